#include "setup/integrand.h"

#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <cstdint>
#include <numbers>
#include <random>
#include <vector>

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

// A problem of the pairing table: n variables with limit codes drawn from
// finite, one-sided and infinite (or all finite), a random correlation
// matrix, and optionally variables 1 and 2 perfectly correlated and
// uncorrelated with the rest, which leaves an exact zero on the factor's
// diagonal wherever the two are placed.
struct PairProblem {
  std::vector<double> lower, upper, corr;
  std::vector<std::int32_t> kind;
};

// A uniform double in [0, 1) from the top 53 bits, the same on every platform.
double uni(std::mt19937_64& g) { return static_cast<double>(g() >> 11) * 0x1p-53; }

PairProblem pair_problem(std::mt19937_64& u, int n, bool mixed_kinds, bool singular) {
  PairProblem p;
  constexpr std::int32_t kKinds[] = {2, 2, 0, 1, -1};
  for (int i = 0; i < n; ++i) {
    const double a = -3.0 * uni(u);
    p.lower.push_back(a);
    p.upper.push_back(i % 7 == 3 ? 40.0 : a + 3.0 * uni(u));
    p.kind.push_back(mixed_kinds ? kKinds[static_cast<int>(5.0 * uni(u)) % 5] : 2);
  }
  // Unit rows of a random lower triangle; their inner products correlate.
  std::vector<std::vector<double>> rows(n, std::vector<double>(n, 0.0));
  for (int i = 0; i < n; ++i) {
    double norm = 0.0;
    for (int k = 0; k <= i; ++k) {
      rows[i][k] = 2.0 * uni(u) - 1.0;
      norm += rows[i][k] * rows[i][k];
    }
    for (double& v : rows[i]) v /= std::sqrt(norm);
  }
  for (int i = 1; i < n; ++i) {
    for (int j = 0; j < i; ++j) {
      double c = 0.0;
      for (int k = 0; k < n; ++k) c += rows[i][k] * rows[j][k];
      if (singular && (i <= 1 || j <= 1)) c = i == 1 && j == 0 ? 1.0 : 0.0;
      p.corr.push_back(c);
    }
  }
  return p;
}

// The paired evaluation gives the bits of two single ones over a table of
// problems (n = 2..20, closed-form, odd, even, moderate and large nu, mixed
// limit codes, singular rows) at pairs (w, 1 - w) and (w, w') whose
// coordinates include the ends of the cube and values next to them. The
// paired and the single evaluations fill tables of their own.
TEST(Fncmvt, PairGivesTheBitsOfTwoSingleEvaluations) {
  constexpr double kEdges[] = {0.0, 1e-300, 1e-17, 1e-9, 0.5, 1.0 - 1e-9, 1.0 - 0x1p-53, 1.0};
  std::mt19937_64 u(14);
  int singular_rows = 0;
  for (int n = 2; n <= 20; ++n) {
    for (Dof nu : {1, 2, 3, 4, 5, 30, 10001}) {
      for (int variant = 0; variant < 3; ++variant) {
        const PairProblem p = pair_problem(u, n, variant == 1, variant == 2);
        Prepared single(n, nu, p.lower.data(), p.upper.data(), p.kind.data(), p.corr.data());
        if (single.ndim < 1) continue;
        StdjacCache paired_cache;
        const Fncmvt paired{single.transform, paired_cache};
        const double* f = single.transform.factor;
        for (int i = 1, row = 1; i <= single.ndim; row += i + 1, ++i) {
          if (f[row + i] == 0.0) ++singular_rows;
        }
        std::vector<double> w1(single.ndim), w2(single.ndim);
        for (int trial = 0; trial < 6; ++trial) {
          for (int j = 0; j < single.ndim; ++j) {
            const double r = uni(u);
            w1[j] = (trial + j) % 3 == 0 ? kEdges[static_cast<int>(8.0 * r) % 8] : r;
            w2[j] = trial % 2 == 0 ? 1.0 - w1[j] : uni(u);
          }
          double f1 = -1.0;
          double f2 = -1.0;
          paired.pair(single.ndim, w1.data(), w2.data(), f1, f2);
          const double s1 = single(w1.data());
          const double s2 = single(w2.data());
          ASSERT_EQ(std::bit_cast<std::uint64_t>(f1), std::bit_cast<std::uint64_t>(s1))
              << "n=" << n << " nu=" << nu << " variant=" << variant << " trial=" << trial;
          ASSERT_EQ(std::bit_cast<std::uint64_t>(f2), std::bit_cast<std::uint64_t>(s2))
              << "n=" << n << " nu=" << nu << " variant=" << variant << " trial=" << trial;
        }
      }
    }
  }
  EXPECT_GT(singular_rows, 0);
}

}  // namespace
}  // namespace mvtbox
