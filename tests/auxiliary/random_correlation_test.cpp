#include <gtest/gtest.h>

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <cstdint>

#include "auxiliary/auxiliary.h"
#include "random/uniform.h"

namespace mvtbox {
namespace {

constexpr double kSentinel = -123.25;
constexpr int kMaxN = 12;
constexpr int kMaxPacked = kMaxN * (kMaxN + 1) / 2;

bool same_state(const UniformState& a, const UniformState& b) {
  return a.x1 == b.x1 && a.x2 == b.x2 && a.x3 == b.x3 && a.y1 == b.y1 && a.y2 == b.y2 &&
         a.y3 == b.y3;
}

// Mode 0 draws one uniform whatever n; other modes one per packed entry.
// Entries past n(n+1)/2 are never written.
TEST(Rancov, DrawsTheStatedNumberOfUniforms) {
  struct Case {
    std::int32_t n;
    std::int32_t mode;
    int draws;
  };
  constexpr Case kCases[] = {
      {0, 0, 1}, {0, 1, 0}, {1, 0, 1}, {1, 1, 1}, {1, -4, 1}, {5, 0, 1}, {5, 1, 15}, {9, 7, 45},
  };
  for (const Case& c : kCases) {
    UniformState uniform;
    UniformState expected;
    for (int k = 0; k < c.draws; ++k) uni(expected);
    double cov[kMaxPacked + 1];
    std::fill(cov, cov + kMaxPacked + 1, kSentinel);
    rancov(uniform, c.n, cov, c.mode);
    EXPECT_TRUE(same_state(uniform, expected)) << c.n << " " << c.mode;
    const int written = c.n * (c.n + 1) / 2;
    for (int k = 0; k < written; ++k) EXPECT_NE(cov[k], kSentinel) << c.n << " " << c.mode;
    EXPECT_EQ(cov[written], kSentinel) << c.n << " " << c.mode;
    if (c.n == 1) {
      EXPECT_EQ(cov[0], 1.0) << c.mode;
    }
  }
}

TEST(Rancov, ModeZeroIsAnEquicorrelationMatrix) {
  UniformState uniform;
  UniformState copy = uniform;
  const double rho = uni(copy);
  constexpr int n = 6;
  double cov[n * (n + 1) / 2];
  rancov(uniform, n, cov, 0);
  for (int i = 1; i <= n; ++i) {
    for (int j = 1; j < i; ++j) EXPECT_EQ(cov[lower_index_from_one(i, j)], rho);
    EXPECT_EQ(cov[lower_index_from_one(i, i)], 1.0);
  }
}

// The second mode is L L^T for L with unit rows and non-negative diagonal: a
// correlation matrix, positive semi-definite, whose Cholesky factor has unit rows.
TEST(Rancov, SecondModeIsACorrelationMatrix) {
  constexpr double kRounding = 1e-14;
  UniformState uniform;
  for (int round = 0; round < 20; ++round) {
    for (int n = 1; n <= kMaxN; ++n) {
      double cov[kMaxPacked];
      rancov(uniform, n, cov, 1);
      for (int i = 1; i <= n; ++i) {
        EXPECT_NEAR(cov[lower_index_from_one(i, i)], 1.0, 4 * DBL_EPSILON);
        for (int j = 1; j < i; ++j) EXPECT_LE(std::fabs(cov[lower_index_from_one(i, j)]), 1.0 + kRounding);
      }
      double factor[kMaxPacked];
      std::copy(cov, cov + n * (n + 1) / 2, factor);
      cholsk(n, factor);
      for (int i = 1; i <= n; ++i) {
        EXPECT_GE(factor[lower_index_from_one(i, i)], 0.0);
        double norm2 = 0.0;
        for (int j = 1; j <= i; ++j) norm2 += factor[lower_index_from_one(i, j)] * factor[lower_index_from_one(i, j)];
        EXPECT_NEAR(norm2, 1.0, kRounding) << n << " " << i;
      }
      cholpd(n, factor);
      for (int k = 0; k < n * (n + 1) / 2; ++k) EXPECT_NEAR(factor[k], cov[k], kRounding);
    }
  }
}

// The second mode from a fresh stream for n = 4 (ten uniforms), computed by
// this implementation with + - * / and sqrt only, so exact everywhere. Each
// row of L is divided by its norm and by the sign of its diagonal draw.
TEST(Rancov, SecondModeFromAFreshStreamGivesExactBits) {
  constexpr double kExpected[10] = {
      1.0,                 0.12847944908808642,  0.99999999999999978, -0.016637249577211827,
      0.75122399815181462, 1.0,                  0.10940606378080348, -0.77593775511940288,
      -0.98240258065467545, 1.0};
  UniformState uniform;
  double cov[10];
  rancov(uniform, 4, cov, 1);
  for (int k = 0; k < 10; ++k) EXPECT_EQ(cov[k], kExpected[k]) << k;
}

// A state whose next uniform is exactly 1/2 (x3 becomes 2^30, y3 stays 0):
// the single draw of row 1 is then 0, and that row is drawn again.
TEST(Rancov, RowOfZeroDrawsIsDrawnAgain) {
  UniformState uniform;
  uniform.x1 = 0;
  uniform.x2 = 193503514;  // 2^30 / 63308 modulo 2^31 - 1
  uniform.x3 = 12345;
  uniform.y1 = 0;
  uniform.y2 = 0;
  uniform.y3 = 0;
  UniformState probe = uniform;
  ASSERT_EQ(uni(probe), 0.5);
  ASSERT_NE(uni(probe), 0.5);

  double cov[1] = {kSentinel};
  rancov(uniform, 1, cov, 1);
  EXPECT_EQ(cov[0], 1.0);
  EXPECT_TRUE(same_state(uniform, probe));  // two draws
}

}  // namespace
}  // namespace mvtbox
