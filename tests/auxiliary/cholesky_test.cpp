#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>

#include "auxiliary/auxiliary.h"
#include "random/uniform.h"

namespace mvtbox {
namespace {

constexpr double kSentinel = -123.25;

// L = [1; 2 3; 4 5 6] and L L^T = [1; 2 13; 4 23 77]: integers, so exact.
constexpr double kFactor[6] = {1, 2, 3, 4, 5, 6};
constexpr double kProduct[6] = {1, 2, 13, 4, 23, 77};

TEST(Cholpd, FormsTheProductInPlace) {
  double cov[6];
  std::copy(kFactor, kFactor + 6, cov);
  cholpd(3, cov);
  for (int k = 0; k < 6; ++k) EXPECT_EQ(cov[k], kProduct[k]) << k;
}

TEST(Cholsk, FactorsInPlace) {
  double cov[6];
  std::copy(kProduct, kProduct + 6, cov);
  cholsk(3, cov);
  for (int k = 0; k < 6; ++k) EXPECT_EQ(cov[k], kFactor[k]) << k;
}

// cholsk undoes cholpd for factors with a positive diagonal, to the
// conditioning of these random factors times rounding.
TEST(Cholsk, InvertsCholpd) {
  constexpr int kMaxN = 10;
  constexpr double kConditionedRounding = 1e-13;
  UniformState uniform;
  for (int n = 1; n <= kMaxN; ++n) {
    double factor[kMaxN * (kMaxN + 1) / 2];
    for (int i = 1; i <= n; ++i) {
      for (int j = 1; j < i; ++j) factor[packed_index(i, j)] = 2.0 * uni(uniform) - 1.0;
      factor[packed_index(i, i)] = 1.0 + uni(uniform);
    }
    double cov[kMaxN * (kMaxN + 1) / 2];
    std::copy(factor, factor + n * (n + 1) / 2, cov);
    cholpd(n, cov);
    cholsk(n, cov);
    for (int k = 0; k < n * (n + 1) / 2; ++k) EXPECT_NEAR(cov[k], factor[k], kConditionedRounding) << n << " " << k;
  }
}

TEST(Cholsk, NegativePivotBecomesZeroAndZeroPivotSpreadsNaN) {
  double indefinite[3] = {1.0, 1.0, 0.5};  // pivot 0.5 - 1 < 0
  cholsk(2, indefinite);
  EXPECT_EQ(indefinite[0], 1.0);
  EXPECT_EQ(indefinite[1], 1.0);
  EXPECT_EQ(indefinite[2], 0.0);

  double singular[6] = {1.0, 1.0, 1.0, 1.0, 1.0, 2.0};  // rows 1 and 2 equal
  cholsk(3, singular);
  EXPECT_EQ(singular[2], 0.0);
  EXPECT_TRUE(std::isnan(singular[4]));  // (3, 2) = 0/0
  EXPECT_TRUE(std::isnan(singular[5]));
}

TEST(PackedCholesky, EmptyMatrixIsLeftUntouched) {
  double cov[1] = {kSentinel};
  cholpd(0, cov);
  cholsk(0, cov);
  EXPECT_EQ(cov[0], kSentinel);
}

}  // namespace
}  // namespace mvtbox
