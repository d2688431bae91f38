#include "setup/integrand.h"

#include <gtest/gtest.h>

#include <cmath>
#include <numbers>

#include "setup/setup.h"

namespace mvtbox {
namespace {

struct Prepared {
  TransformState transform;
  StdjacCache cache;
  SetupResult setup;
  int ndim = 0;

  Prepared(int n, Dof nu, const double* lower, const double* upper, const std::int32_t* kind,
           const double* corr) {
    mvtnit(transform, n, nu, corr, lower, upper, kind, setup);
    ndim = n - setup.infinite_count - 1;
  }
  double operator()(const double* w) { return fncmvt(transform, cache, ndim, w); }
};

// Product midpoint rule over [0, 1]^ndim with `m` points per direction.
double midpoint(Prepared& f, int m) {
  double w[2];
  double sum = 0.0;
  if (f.ndim == 1) {
    for (int i = 0; i < m; ++i) {
      w[0] = (i + 0.5) / m;
      sum += f(w);
    }
    return sum / m;
  }
  for (int i = 0; i < m; ++i) {
    for (int j = 0; j < m; ++j) {
      w[0] = (i + 0.5) / m;
      w[1] = (j + 0.5) / m;
      sum += f(w);
    }
  }
  return sum / (static_cast<double>(m) * m);
}

// Orthant probabilities of elliptical distributions do not depend on nu:
// P(T1 < 0, T2 < 0) = 1/4 + asin(rho)/(2 pi) and, for three variables,
// 1/8 + (asin r12 + asin r13 + asin r23)/(4 pi). The integral of the
// transformed integrand must reproduce them.
TEST(Fncmvt, IntegratesToOrthantProbabilities) {
  const double zero[3] = {0.0, 0.0, 0.0};
  const std::int32_t upper_only[3] = {0, 0, 0};
  for (Dof nu : {1, 3, 10}) {
    for (double rho : {0.3, -0.6, 0.9}) {
      const double corr[1] = {rho};
      Prepared f(2, nu, zero, zero, upper_only, corr);
      ASSERT_EQ(f.ndim, 1);
      EXPECT_NEAR(midpoint(f, 100000), 0.25 + std::asin(rho) / (2.0 * std::numbers::pi), 1e-7)
          << "nu=" << nu << " rho=" << rho;
    }
    const double corr3[3] = {0.4, -0.2, 0.5};
    Prepared f(3, nu, zero, zero, upper_only, corr3);
    ASSERT_EQ(f.ndim, 2);
    const double exact =
        0.125 + (std::asin(0.4) + std::asin(-0.2) + std::asin(0.5)) / (4.0 * std::numbers::pi);
    EXPECT_NEAR(midpoint(f, 600), exact, 2e-5) << "nu=" << nu;
  }
}

// A singular position (correlation 1) contributes the indicator that the
// variable, equal to the first, lies within its own limits: the integral is
// the univariate probability of the intersection.
TEST(Fncmvt, PerfectlyCorrelatedPairIntegratesToTheUnivariateProbability) {
  const double lower[2] = {-1.0, -0.5};
  const double upper[2] = {1.0, 2.0};
  const std::int32_t kind[2] = {2, 2};
  const double corr[1] = {1.0};
  Prepared f(2, 4, lower, upper, kind, corr);
  EXPECT_NEAR(midpoint(f, 200000), studnt(4, 1.0) - studnt(4, -0.5), 1e-5);
}

TEST(Fncmvt, ZeroFirstIntervalGivesZeroEverywhere) {
  const double lower[3] = {40.0, -1.0, -1.0};
  const double upper[3] = {41.0, 1.0, 1.0};
  const std::int32_t kind[3] = {2, 2, 2};
  const double corr[3] = {0.2, 0.3, 0.1};
  Prepared f(3, 30, lower, upper, kind, corr);
  ASSERT_EQ(f.setup.lower_probability, f.setup.upper_probability);
  for (double a : {0.0, 0.3, 1.0}) {
    const double w[2] = {a, 1.0 - a};
    EXPECT_EQ(f(w), 0.0);
  }
}

// The ends of the cube reach the quantile at probabilities 0 and 1, which
// give finite values, so the integrand stays finite there.
TEST(Fncmvt, FiniteAtTheCornersOfTheCube) {
  const double lower[3] = {0.0, 0.0, 0.0};
  const double upper[3] = {1.0, 0.5, 2.0};
  const std::int32_t kind[3] = {0, 0, 0};
  const double corr[3] = {0.5, 0.5, 0.5};
  for (Dof nu : {1, 2, 7}) {
    Prepared f(3, nu, lower, upper, kind, corr);
    for (double a : {0.0, 1.0}) {
      for (double b : {0.0, 1.0}) {
        const double w[2] = {a, b};
        const double v = f(w);
        EXPECT_TRUE(std::isfinite(v));
        EXPECT_GE(v, 0.0);
        EXPECT_LE(v, 1.0);
      }
    }
  }
}

}  // namespace
}  // namespace mvtbox
