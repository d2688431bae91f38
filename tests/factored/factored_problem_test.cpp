// The factored problem (src/factored): standardizing, dropping, ordering, factoring
// and singular rows, and the normal interval functions it rests on.
#include "factored/factored_problem.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <vector>

#include "factored/chi_radius.h"
#include "factored/normal_interval.h"
#include "support/ulps.h"

namespace mvtbox::general {
namespace {

constexpr double kInf = INFINITY;
using mvtbox::testing::kFewUlps;
using mvtbox::testing::ulps_apart;

FactoredProblem factor(int n, const std::vector<double>& lower, const std::vector<double>& upper,
                       const std::vector<double>& matrix, bool covariance = false,
                       double nu = kInf, const double* delta = nullptr, bool shifted = false) {
  GeneralInput in;
  in.n = n;
  in.nu = nu;
  in.lower = lower.data();
  in.upper = upper.data();
  in.covariance = covariance;
  in.matrix = matrix.data();
  in.delta = delta;
  in.shifted = shifted;
  FactoredProblem f;
  factor_problem(in, f);
  return f;
}

// Variables without a finite limit leave; the others keep their index.
TEST(GeneralSetup, DropsVariablesWithoutFiniteLimits) {
  const FactoredProblem f =
      factor(3, {-kInf, 0.0, -kInf}, {kInf, kInf, 1.0}, {0.3, 0.2, 0.4});
  ASSERT_EQ(f.n, 2);
  EXPECT_FALSE(f.empty);
  std::vector<int> kept(f.original.begin(), f.original.end());
  std::sort(kept.begin(), kept.end());
  EXPECT_EQ(kept, (std::vector<int>{1, 2}));
}

// A covariance matrix gives the factor of its correlation matrix with the
// limits divided by the standard deviations.
TEST(GeneralSetup, CovarianceIsStandardized) {
  // Sigma = D R D with D = diag(2, 0.5, 3).
  const double d[3] = {2.0, 0.5, 3.0};
  const std::vector<double> r = {0.3, -0.2, 0.4};
  std::vector<double> sigma = {4.0, 0.3 * 2 * 0.5, 0.25, -0.2 * 2 * 3, 0.4 * 0.5 * 3, 9.0};
  const std::vector<double> lo = {-1.0, -kInf, 0.5}, up = {1.5, 0.2, kInf};
  std::vector<double> slo(3), sup(3);
  for (int i = 0; i < 3; ++i) {
    slo[i] = lo[i] * d[i];
    sup[i] = up[i] * d[i];
  }
  const FactoredProblem a = factor(3, lo, up, r);
  const FactoredProblem b = factor(3, slo, sup, sigma, true);
  ASSERT_EQ(a.n, b.n);
  EXPECT_EQ(a.original, b.original);
  for (std::size_t k = 0; k < a.factor.size(); ++k)
    EXPECT_NEAR(a.factor[k], b.factor[k], 1e-15) << k;
  for (int i = 0; i < a.n; ++i) {
    EXPECT_LE(ulps_apart(a.lower[i], b.lower[i]), kFewUlps);
    EXPECT_LE(ulps_apart(a.upper[i], b.upper[i]), kFewUlps);
  }
}

// The ordering puts the variable with the smallest interval probability
// first, and the factor reproduces the matrix.
TEST(GeneralSetup, OrdersBySmallestProbabilityAndFactorsExactly) {
  const std::vector<double> r = {0.5, 0.25, 0.125, 0.1, 0.2, 0.3};  // 4 x 4
  const FactoredProblem f =
      factor(4, {-1.0, -kInf, -0.1, -2.0}, {1.0, 3.0, 0.1, 2.0}, r);
  ASSERT_EQ(f.n, 4);
  EXPECT_EQ(f.original[0], 2);  // [-0.1, 0.1]: the narrowest
  // L L^T, with row i scaled back by its pivot, is the reordered matrix.
  const auto corr = [&](int i, int j) {
    if (i == j) return 1.0;
    const int a = std::max(i, j), b = std::min(i, j);
    return r[static_cast<std::size_t>(a) * (a - 1) / 2 + b];
  };
  std::vector<double> pivot(4);
  for (int i = 0; i < 4; ++i) {
    // Row i of the unscaled factor is the stored row times the pivot; the
    // pivot follows from the unit diagonal of the correlation matrix.
    double s = 1.0;
    for (int j = 0; j < i; ++j) s += f.row(i)[j] * f.row(i)[j];
    pivot[i] = 1.0 / std::sqrt(s);
  }
  for (int i = 0; i < 4; ++i)
    for (int j = 0; j <= i; ++j) {
      double s = 0.0;
      for (int k = 0; k <= j; ++k) s += f.row(i)[k] * pivot[i] * f.row(j)[k] * pivot[j];
      EXPECT_NEAR(s, corr(f.original[i], f.original[j]), 1e-14) << i << "," << j;
    }
}

// The same at sizes where the factor's columns are computed several rows at
// a time (and a remainder): random correlation matrices (a Gram matrix
// scaled to a unit diagonal) and boxes of random widths, the narrowest box
// first and L L^T the reordered matrix.
TEST(GeneralSetup, FactorsLargerMatricesExactly) {
  for (const int n : {9, 17, 30}) {
    SCOPED_TRACE(n);
    std::uint64_t state = 77 + static_cast<std::uint64_t>(n);
    const auto uniform = [&state] {
      state = state * 6364136223846793005ULL + 1442695040888963407ULL;
      return static_cast<double>(state >> 11) * 0x1.0p-53;
    };
    const int rank = n + 3;  // full rank
    std::vector<double> x(static_cast<std::size_t>(n) * rank);
    for (double& v : x) v = 2.0 * uniform() - 1.0;
    const auto gram = [&](int i, int j) {
      double s = 0.0;
      for (int k = 0; k < rank; ++k) s += x[i * rank + k] * x[j * rank + k];
      return s;
    };
    const auto corr = [&](int i, int j) {
      return i == j ? 1.0 : gram(i, j) / std::sqrt(gram(i, i) * gram(j, j));
    };
    std::vector<double> r, lower, upper;
    for (int i = 1; i < n; ++i)
      for (int j = 0; j < i; ++j) r.push_back(corr(i, j));
    int narrowest = 0;
    for (int i = 0; i < n; ++i) {
      const double width = 0.5 + 3.0 * uniform();
      lower.push_back(-width);
      upper.push_back(width);
      if (width < upper[narrowest]) narrowest = i;
    }
    const FactoredProblem f = factor(n, lower, upper, r);
    ASSERT_EQ(f.n, n);
    EXPECT_EQ(f.original[0], narrowest);
    std::vector<double> pivot(static_cast<std::size_t>(n));
    for (int i = 0; i < n; ++i) {
      ASSERT_TRUE(f.independent[i]);
      double s = 1.0;
      for (int j = 0; j < i; ++j) s += f.row(i)[j] * f.row(i)[j];
      pivot[i] = 1.0 / std::sqrt(s);
    }
    for (int i = 0; i < n; ++i)
      for (int j = 0; j <= i; ++j) {
        double s = 0.0;
        for (int k = 0; k <= j; ++k) s += f.row(i)[k] * pivot[i] * f.row(j)[k] * pivot[j];
        EXPECT_NEAR(s, corr(f.original[i], f.original[j]), 1e-13) << i << "," << j;
      }
  }
}

// |r| = 1 pairs are intersected into a bound on the row they repeat; a
// variable depending on two rows stays a constraint row with a zero diagonal.
TEST(GeneralSetup, SingularRowsBecomeBoundsOrConstraints) {
  const FactoredProblem pair = factor(2, {-1.0, -0.5}, {1.0, 2.0}, {-1.0});
  EXPECT_EQ(pair.n, 1);
  ASSERT_EQ(pair.bounds.size(), 1u);
  EXPECT_EQ(pair.bounds[0].row, 0);
  // X2 = -X1 in [-0.5, 2]: X1 in [-2, 0.5], whichever variable is the row.
  const double lo = std::max(pair.lower[0], pair.bounds[0].lower_coef);
  const double hi = std::min(pair.upper[0], pair.bounds[0].upper_coef);
  EXPECT_DOUBLE_EQ(hi - lo, pair.original[0] == 0 ? 1.5 : 1.5);

  // X3 = (X1 + X2) / sqrt 2 with X1, X2 independent.
  const double h = std::sqrt(0.5);
  const FactoredProblem plane = factor(3, {-1.0, -1.0, -1.0}, {1.0, 1.0, 1.0}, {0.0, h, h});
  ASSERT_EQ(plane.n, 3);
  EXPECT_EQ(plane.independent_count(), 2);
  EXPECT_FALSE(plane.independent[2]);
  EXPECT_EQ(plane.row(2)[2], 0.0);
}

TEST(GeneralSetup, EmptyBoxIsFlagged) {
  EXPECT_TRUE(factor(2, {0.0, 1.0}, {1.0, 1.0}, {0.2}).empty);
  EXPECT_TRUE(factor(1, {kInf}, {kInf}, {}).empty);
  EXPECT_FALSE(factor(2, {0.0, -kInf}, {1.0, kInf}, {0.2}).empty);
}

// Shifted and normal problems fold delta into the limits; a noncentral t
// keeps it, standardized.
TEST(GeneralSetup, DeltaKinds) {
  const double delta[2] = {1.0, -2.0};
  const std::vector<double> sigma = {4.0, 0.0, 1.0};
  const FactoredProblem shifted = factor(2, {0.0, -kInf}, {3.0, 0.0}, sigma, true, 5.0, delta, true);
  EXPECT_FALSE(shifted.noncentral);
  const FactoredProblem nc = factor(2, {0.0, -kInf}, {3.0, 0.0}, sigma, true, 5.0, delta, false);
  EXPECT_TRUE(nc.noncentral);
  const FactoredProblem normal = factor(2, {0.0, -kInf}, {3.0, 0.0}, sigma, true, kInf, delta);
  EXPECT_FALSE(normal.noncentral);
  for (int i = 0; i < 2; ++i) {
    const int v = shifted.original[i];
    const double s = v == 0 ? 2.0 : 1.0;
    EXPECT_DOUBLE_EQ(shifted.upper[i], ((v == 0 ? 3.0 : 0.0) - delta[v]) / s);
    EXPECT_DOUBLE_EQ(nc.delta[nc.original[i] == v ? i : 1 - i], delta[v] / s);
    EXPECT_DOUBLE_EQ(normal.upper[i], shifted.upper[i]);
  }
}

// The tails keep their relative accuracy: P(Y > 30) (mpmath, 30 digits), to
// the rounding of 30 / sqrt 2 magnified by the slope of log erfc (about 900
// ulps); and the conditional quantile stays inside the interval far out.
TEST(GeneralSetup, NormalIntervalInTheTails) {
  const double q30 = 4.90671392714818705953e-198;
  const double slope_allowance = 2e-13 * q30;
  EXPECT_NEAR(normal_interval(30.0, kInf).probability, q30, slope_allowance);
  EXPECT_NEAR(normal_interval(-kInf, -30.0).probability, q30, slope_allowance);
  const double q31 = 2.69525008120050007859e-211;
  EXPECT_NEAR(normal_interval(30.0, 31.0).probability, q30 - q31, slope_allowance);
  for (const double w : {0.0, 0.25, 0.5, 0.999}) {
    const double y = normal_interval_quantile(normal_interval(30.0, 31.0), w);
    EXPECT_GE(y, 30.0 - 1e-9);
    EXPECT_LE(y, 31.0 + 1e-9);
    const double z = normal_interval_quantile(normal_interval(-31.0, -30.0), w);
    EXPECT_GE(z, -31.0 - 1e-9);
    EXPECT_LE(z, -30.0 + 1e-9);
  }
  // The middle: the quantile of the whole line is the normal quantile.
  EXPECT_NEAR(normal_interval_quantile(normal_interval(-kInf, kInf), 0.975), 1.959963984540054,
              1e-14);
}

// S = sqrt(W / nu): its median for nu = 2 is sqrt(log 4 / 2) (W exponential
// with mean 2), it tends to 1 as nu grows, and the ends stay finite.
TEST(GeneralSetup, ChiRadius) {
  EXPECT_NEAR(chi_radius(2.0, 0.5), std::sqrt(std::log(4.0) / 2.0), 1e-15);
  EXPECT_NEAR(chi_radius(1e9, 0.5), 1.0, 1e-8);
  EXPECT_LT(chi_radius(3.0, 0.1), chi_radius(3.0, 0.9));
  EXPECT_GT(chi_radius(3.0, 0.0), 0.0);
  EXPECT_TRUE(std::isfinite(chi_radius(3.0, 1.0)));
  EXPECT_NEAR(chi_radius(3.0, 0.9) * chi_radius(3.0, 0.9) * 3.0, 6.251388631170325, 1e-12);
}

}  // namespace
}  // namespace mvtbox::general
