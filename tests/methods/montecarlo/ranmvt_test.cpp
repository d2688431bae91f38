#include "api/method_table.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "distributions/student_t.h"
#include "methods/montecarlo/rcrude.h"
#include "support/problems.h"

namespace mvtbox {
namespace {

using testing::common_correlation;
using testing::half_correlation_orthant;
using testing::ProblemData;

// Counts its evaluations and returns a smooth function of the point.
struct CountingIntegrand {
  long* calls;
  double operator()(int ndim, const double* w) const {
    ++*calls;
    double s = 0.0;
    for (int i = 0; i < ndim; ++i) s += w[i] * w[i];
    return s;
  }
};

TEST(Rcrude, OddBatchMakesPairsAndDrawsOneUniformPerCoordinate) {
  UniformState uniform;
  double mc = 0.0;
  long calls = 0;
  double error = 0.0;
  double value = 0.0;
  // n = 3 with every limit finite: first batch 10*9 + 25 = 115, ndim 2.
  rcrude(uniform, mc, 2, 115, CountingIntegrand{&calls}, error, value, 0);
  EXPECT_EQ(calls, 114);
  UniformState replay;
  for (int i = 0; i < 57 * 2; ++i) uni(replay);
  EXPECT_EQ(uni(uniform), uni(replay));
}

// Two batches merged: (mu1 v2 + mu2 v1)/(v1 + v2) and 3 sqrt(v1 v2/(v1 + v2)),
// with each batch's mean and variance found by running it alone on the same
// stream.
TEST(Rcrude, MergesBatchesByInverseVariance) {
  long calls = 0;
  const CountingIntegrand counting{&calls};
  UniformState u1;
  double mc = 0.0;
  double e1, m1, e2, m2;
  rcrude(u1, mc, 3, 400, counting, e1, m1, 0);
  UniformState u2 = u1;
  rcrude(u2, mc, 3, 1000, counting, e2, m2, 0);
  const double v1 = (e1 / 3.0) * (e1 / 3.0);
  const double v2 = (e2 / 3.0) * (e2 / 3.0);

  UniformState u;
  double error, value;
  rcrude(u, mc, 3, 400, counting, error, value, 0);
  EXPECT_EQ(value, m1);  // after the first batch: the batch mean
  EXPECT_EQ(error, e1);  // and 3 sqrt(var)
  rcrude(u, mc, 3, 1000, counting, error, value, 1);
  EXPECT_NEAR(value, (m1 * v2 + m2 * v1) / (v1 + v2), 1e-15);
  EXPECT_NEAR(error, 3.0 * std::sqrt(v1 * v2 / (v1 + v2)), 1e-15 * error);
}

TEST(Rcrude, ConstantBatchReplacesTheEstimateWithZeroError) {
  UniformState u;
  double mc = 0.0;
  double error, value;
  long calls = 0;
  rcrude(u, mc, 2, 100, CountingIntegrand{&calls}, error, value, 0);
  const double weights = mc;
  auto constant = [](int, const double*) { return 0.25; };
  rcrude(u, mc, 2, 100, constant, error, value, 1);
  EXPECT_EQ(value, 0.25);
  EXPECT_EQ(error, 0.0);
  EXPECT_EQ(mc, weights);
}

TEST(NextBatchSize, FollowsTheErrorRatioWithinTheBudget) {
  struct Case {
    double error, tol;
    std::int64_t batch, remaining, expected;
  };
  const double inf = std::numeric_limits<double>::infinity();
  const double nan = std::numeric_limits<double>::quiet_NaN();
  const Case cases[] = {
      {2e-3, 1e-3, 1000, 1000000, 4000},  // error = 2 eps: four times the batch
      {2e-3, 1e-3, 1000, 3000, 3000},     // capped by the remaining budget
      {2e-3, 1e-3, 1000, 4, 10},          // never fewer than 10
      {1.1e-3, 1e-3, 3, 1000000, 10},     // small prediction: 10
      {1e-3, 0.0, 1000, 777, 777},        // zero tolerance: the rest
      {nan, 1e-3, 1000, 777, 777},        // NaN error: the rest
      {inf, 1e-3, 1000, 5, 10},
      {3e-3, 1e-3, 1000, 3000000000LL, 9000},  // 64-bit remaining budget
  };
  for (const Case& c : cases)
    EXPECT_EQ(next_batch_size(c.error, c.tol, c.batch, c.remaining), c.expected)
        << c.error << " " << c.tol << " " << c.batch << " " << c.remaining;
}

TEST(Antithetic, NaNIntegrandSpendsTheBudgetAndEndsWithStatusOne) {
  UniformState u;
  long calls = 0;
  auto nan_integrand = [&calls](int, const double*) {
    ++calls;
    return std::numeric_limits<double>::quiet_NaN();
  };
  Result r;
  antithetic_estimate(u, 3, 2, nan_integrand, 1000, 1e-3, 0.0, r);
  EXPECT_EQ(r.status, kBudgetSpent);
  EXPECT_TRUE(std::isnan(r.error));
  // 115 first, then the remaining 885.
  EXPECT_EQ(calls, 114 + 884);
}

TEST(Antithetic, FirstBatchIsMadeEvenWithoutBudget) {
  UniformState u;
  long calls = 0;
  Result r;
  antithetic_estimate(u, 3, 2, CountingIntegrand{&calls}, 0, 0.0, 0.0, r);
  EXPECT_EQ(calls, 114);
  EXPECT_EQ(r.status, kBudgetSpent);
  Result met;
  antithetic_estimate(u, 3, 2, CountingIntegrand{&calls}, 0, 1.0, 0.0, met);
  EXPECT_EQ(met.status, kToleranceMet);
}

// The first batch is sized by every variable of the problem, unbounded ones
// included: n = 4 gives 185 points, 92 pairs, 2 uniforms each.
TEST(Ranmvt, FirstBatchCountsUnboundedVariables) {
  ProblemData d = common_correlation(4, 3, 0.5, -1.0, 1.0, 2);
  d.kind[1] = -1;
  d.max_points = 0;
  d.abs_tol = 0.0;
  ContextState s;
  Result r;
  ranmvt(s, d.view(), r);
  EXPECT_EQ(r.status, kBudgetSpent);
  UniformState replay;
  for (int i = 0; i < 92 * 2; ++i) uni(replay);
  EXPECT_EQ(uni(s.uniform), uni(replay));
}

// A budget near the 32-bit limit behaves exactly as any large budget once the
// tolerance is met early.
TEST(Ranmvt, LargestBudgetBehavesAsALargeOne) {
  ProblemData d = half_correlation_orthant(4, 3);
  d.abs_tol = 1e-3;
  Result a, b;
  {
    ContextState s;
    d.max_points = 2147483647;
    ranmvt(s, d.view(), a);
  }
  {
    ContextState s;
    d.max_points = 50000000;
    ranmvt(s, d.view(), b);
  }
  EXPECT_EQ(a.status, kToleranceMet);
  EXPECT_EQ(a.value, b.value);
  EXPECT_EQ(a.error, b.error);
}

TEST(Ranmvt, ZeroToleranceRunsToTheBudget) {
  ProblemData d = half_correlation_orthant(3, 2);
  d.abs_tol = 0.0;
  d.max_points = 5000;
  ContextState s;
  Result r;
  ranmvt(s, d.view(), r);
  EXPECT_EQ(r.status, kBudgetSpent);
  EXPECT_NEAR(r.value, 0.25, r.error);
}

// Orthant probabilities with correlations 1/2 are exactly 1/(n + 1).
TEST(Ranmvt, OrthantProbabilitiesLieWithinTheReportedError) {
  for (int n : {3, 5, 10, 20}) {
    for (int nu : {1, 4, 15}) {
      ProblemData d = half_correlation_orthant(n, nu);
      d.abs_tol = 2e-3;
      d.max_points = 200000;
      ContextState s;
      Result r;
      ranmvt(s, d.view(), r);
      EXPECT_EQ(r.status, kToleranceMet) << "n=" << n << " nu=" << nu;
      EXPECT_LE(r.error, 2e-3);
      EXPECT_NEAR(r.value, 1.0 / (n + 1), r.error) << "n=" << n << " nu=" << nu;
    }
  }
}

// Over repeated runs on the continuing stream, the true error exceeds the
// reported three standard errors rarely (about 0.3% for a normal estimate).
TEST(Ranmvt, ReportedErrorIsHonest) {
  ProblemData d = half_correlation_orthant(4, 5);
  d.abs_tol = 5e-3;
  ContextState s;
  int misses = 0;
  constexpr int kRuns = 1000;
  for (int i = 0; i < kRuns; ++i) {
    Result r;
    ranmvt(s, d.view(), r);
    if (std::fabs(r.value - 0.2) > r.error) ++misses;
  }
  EXPECT_LE(misses, 10);  // 1% against an expected 0.3%
}

TEST(Ranmvt, FreshStatesReplayTheSameBitsAndTheStreamContinues) {
  const ProblemData d = common_correlation(5, 4, 0.3, -1.0, 1.5, 2);
  ContextState s1, s2;
  Result a1, a2, b1;
  ranmvt(s1, d.view(), a1);
  ranmvt(s2, d.view(), a2);
  EXPECT_EQ(a1.value, a2.value);
  EXPECT_EQ(a1.error, a2.error);
  ranmvt(s1, d.view(), b1);
  EXPECT_NE(a1.value, b1.value);
  EXPECT_NEAR(a1.value, b1.value, a1.error + b1.error);
}

// A fresh state gives a fixed answer: the stream is pinned, and only the last
// bits of the C library's functions can move it (hence the tolerance).
TEST(Ranmvt, GoldenResultsFromAFreshState) {
  ProblemData d = common_correlation(4, 3, 0.0, -1.0, 1.5, 2);
  d.kind = {2, 0, 1, 2};
  d.correlation = {0.3, -0.2, 0.4, 0.1, 0.5, -0.3};
  d.abs_tol = 1e-3;
  ContextState s;
  Result first, second;
  ranmvt(s, d.view(), first);
  ranmvt(s, d.view(), second);
  EXPECT_NEAR(first.value, 0.39660042281058144, 1e-15);
  EXPECT_NEAR(first.error, 0.0009579172506147596, 1e-17);
  EXPECT_EQ(first.status, kToleranceMet);
  EXPECT_NEAR(second.value, 0.39680669293689397, 1e-15);
  EXPECT_NEAR(second.error, 0.00075725448105834362, 1e-17);
}

// Perfect correlation: every variable equals the first, so the probability is
// the univariate one of the intersection of the intervals.
TEST(Ranmvt, PerfectlyCorrelatedVariablesGiveTheUnivariateProbability) {
  struct Case {
    ProblemData d;
    double expected;
  };
  ProblemData pair = common_correlation(2, 3, 1.0, 0.0, 0.0, 2);
  pair.lower = {-1.0, -0.5};
  pair.upper = {1.0, 2.0};
  ProblemData five = common_correlation(5, 5, 1.0, 0.0, 0.0, 2);
  five.lower = {-1.0, -0.5, -2.0, -3.0, -1.5};
  five.upper = {1.0, 2.0, 0.5, 3.0, 1.5};
  ProblemData mixed = common_correlation(3, 2, 1.0, 0.0, 0.0, 0);
  mixed.kind = {0, 1, 2};
  mixed.lower = {0.0, -0.3, -1.0};
  mixed.upper = {0.8, 0.0, 1.0};
  const Case cases[] = {
      {pair, studnt(3, 1.0) - studnt(3, -0.5)},
      {five, studnt(5, 0.5) - studnt(5, -0.5)},
      {mixed, studnt(2, 0.8) - studnt(2, -0.3)},
  };
  for (const Case& c : cases) {
    ContextState s;
    Result r;
    ProblemData d = c.d;
    // The integrand is an indicator along the singular directions, so the
    // error falls slowly: a loose tolerance.
    d.abs_tol = 5e-3;
    d.max_points = 1000000;
    ranmvt(s, d.view(), r);
    EXPECT_EQ(r.status, kToleranceMet);
    EXPECT_NEAR(r.value, c.expected, r.error) << "n=" << d.n;
  }
}

}  // namespace
}  // namespace mvtbox
