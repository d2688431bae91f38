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

// Fractional entries make the order of each sum over k visible in the last
// bits. Golden values computed by this implementation, with + - * / and sqrt
// only, so exact everywhere. The exact product of the decimal factor (Python
// fractions) is 0.81; 0.27 0.73; -0.18 0.3 0.7325; 0.09 -0.25 -0.0025 0.555:
// each entry within an ulp of it, -0.0025 (formed by cancellation) within 6.
TEST(Cholpd, FractionalFactorGivesExactBits) {
  double cov[10] = {0.9, 0.3, 0.8, -0.2, 0.45, 0.7, 0.1, -0.35, 0.25, 0.6};
  constexpr double kExpected[10] = {0.81000000000000005,   0.27000000000000002,
                                    0.73000000000000009,   -0.18000000000000002,
                                    0.30000000000000004,   0.73249999999999993,
                                    0.090000000000000011,  -0.24999999999999997,
                                    -0.0025000000000000022, 0.55499999999999994};
  cholpd(4, cov);
  for (int k = 0; k < 10; ++k) EXPECT_EQ(cov[k], kExpected[k]) << k;
}

// A unit-diagonal correlation matrix; its factor, checked against a 40-digit
// Cholesky factorisation (mpmath) to 3e-16. Row 5 sums four products, so the
// order of the sum shows.
TEST(Cholsk, FractionalMatrixGivesExactBits) {
  double cov[15] = {1.0, 0.3, 1.0, -0.2, 0.45, 1.0, 0.1, -0.35, 0.25, 1.0,
                    0.15, 0.05, -0.4, 0.3, 1.0};
  constexpr double kExpected[15] = {
      1.0,                  0.29999999999999999,  0.95393920141694566, -0.20000000000000001,
      0.53462526672817834,  0.82108210562392847,  0.10000000000000001, -0.39834823795432894,
      0.58820796319758217,  0.69665635240743562,  0.14999999999999999, 0.005241424183609596,
      -0.45403765987435662, 0.79545169910904445,  0.37226190413857785};
  cholsk(5, cov);
  for (int k = 0; k < 15; ++k) EXPECT_EQ(cov[k], kExpected[k]) << k;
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
      for (int j = 1; j < i; ++j) factor[lower_index_from_one(i, j)] = 2.0 * uni(uniform) - 1.0;
      factor[lower_index_from_one(i, i)] = 1.0 + uni(uniform);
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
