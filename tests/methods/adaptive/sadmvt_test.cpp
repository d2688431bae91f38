#include "api/method_table.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <limits>
#include <memory>

#include "api/context_state.h"
#include "methods/adaptive/adaptive_integration.h"
#include "support/problems.h"

namespace mvtbox {
namespace {

using testing::common_correlation;
using testing::half_correlation_orthant;
using testing::ProblemData;

// ContextState holds the 64 KB workspace: keep fresh instances off the stack.
std::unique_ptr<ContextState> fresh_state() { return std::make_unique<ContextState>(); }

Result run_sadmvt(ContextState& state, const ProblemData& d) {
  Result r;
  r.error = r.value = -9.0;
  r.status = -9;
  sadmvt(state, d.view(), r);
  return r;
}

TEST(ContinuationBudget, GrowsByHalfWithinTheRemainderAndNeverBelowTwoRules) {
  struct Row {
    std::int64_t budget, rule, max_points, used, expected;
  };
  const std::int64_t big = std::numeric_limits<std::int32_t>::max();
  const Row rows[] = {
      {210, 21, 100000, 240, 315},      // 3/2 of the last
      {315, 21, 100000, 570, 472},      // truncated
      {210, 21, 500, 240, 260},         // the remainder caps it
      {210, 21, 250, 240, 42},          // never below two rule applications
      {210, 21, 21, 39, 42},            // remainder negative
      {1431655765, 21, big, 0, big},    // 3/2 of it passes 2^31 - 1: 64-bit
      {big, 2335, big, big - 10, 4670},
  };
  for (const Row& row : rows)
    EXPECT_EQ(continuation_budget(row.budget, row.rule, row.max_points, row.used), row.expected)
        << row.budget << " " << row.max_points << " " << row.used;
}

// Driver sequence on a counted integrand over [0, 1]^ndim.
struct Counted {
  std::int64_t* calls;
  double (*f)(int, const double*);
  double operator()(int n, const double* x) const {
    ++*calls;
    return f(n, x);
  }
};
double constant(int, const double*) { return 0.25; }
double quartic_in_two(int, const double* x) { return std::pow(x[1], 4); }
double steep(int, const double* x) { return std::exp(3.0 * x[0]); }

struct CountRow {
  double (*f)(int, const double*);
  std::int32_t max_points;
  double abs_tol;
  std::int32_t status;
  std::int64_t evaluations;
  double value, error;  // checked when error >= 0
};

TEST(AdaptiveIntegrate, EvaluationCountsOfSmallBudgets) {
  const CountRow rows[] = {
      // Refused before any evaluation, answered like the other refusal.
      {constant, 20, 1e-12, kRefused, 0, 0.0, 1.0},
      // One rule application and one direction finder, tolerance met.
      {constant, 21, 1e-12, kToleranceMet, 30, 0.25, -1.0},
      // 39 in the first pass; the continuation's budget of 2 x 21 buys only
      // the next direction finder (9); then the budget is spent.
      {quartic_in_two, 21, 0.0, kBudgetSpent, 48, 0.2, -1.0},
  };
  for (const CountRow& row : rows) {
    AdaptiveState state;
    std::int64_t calls = 0;
    Result r;
    r.value = r.error = -9.0;
    adaptive_integrate(state, 2, Counted{&calls, row.f}, row.max_points, row.abs_tol, 0.0, r);
    EXPECT_EQ(r.status, row.status) << row.max_points;
    EXPECT_EQ(calls, row.evaluations) << row.max_points;
    if (row.error >= 0.0) {
      EXPECT_EQ(r.value, row.value);
      EXPECT_EQ(r.error, row.error);
    } else {
      EXPECT_NEAR(r.value, row.value, 1e-3);
    }
  }
}

double linear(int ndim, const double* x) {
  double s = 1.0;
  for (int i = 0; i < ndim; ++i) s = s + 0.5 * x[i];
  return s;
}
double ninth_degree(int, const double* x) {
  return 1.0 + x[0] * x[0] * x[0] * x[0] * x[0] * x[0] * x[0] * x[0] * x[0] +
         0.5 * x[1] * x[1] * x[1] * x[1];
}

// Value, error and evaluations of whole runs in two dimensions (21-point
// rule) on polynomials: + - * / sqrt only, so the bits are exact. Computed by
// this implementation and confirmed equal to an independent literal
// transcription.
TEST(AdaptiveIntegrate, GoldenRuns) {
  struct Row {
    double (*f)(int, const double*);
    std::int32_t max_points;
    double abs_tol;
    std::int32_t status;
    std::int64_t evaluations;
    double value, error;
    const char* what;
  };
  const Row rows[] = {
      {linear, 21, 1e-12, kToleranceMet, 30, 1.5, 9.437916079723832e-17,
       "the first pass meets the tolerance: its own error, unscaled"},
      {linear, 500, 0.0, kBudgetSpent, 507, 1.5, 1.1418640590270057e-17,
       "the one continuation leaves the value unchanged: only the scaled engine error"},
      {ninth_degree, 549, 0.0, kBudgetSpent, 507, 1.2000000099332542, 8.4438450850887499e-08,
       "ends with exactly two rule applications of budget left"},
      {ninth_degree, 3000, 1e-9, kToleranceMet, 1647, 1.2000000000382669, 3.8596380216420041e-10,
       "the combined error of the third continuation meets the tolerance"},
  };
  for (const Row& row : rows) {
    AdaptiveState state;
    std::int64_t calls = 0;
    Result r;
    adaptive_integrate(state, 2, Counted{&calls, row.f}, row.max_points, row.abs_tol, 0.0, r);
    EXPECT_EQ(r.status, row.status) << row.what;
    EXPECT_EQ(calls, row.evaluations) << row.what;
    EXPECT_EQ(r.value, row.value) << row.what;
    EXPECT_EQ(r.error, row.error) << row.what;
  }
}

// ndim = 1: with 1328 regions stored (23895 evaluations) only mesh
// refinements remain; here the remaining budget of 35 cannot pay the next
// one, and the continuation spends nothing. The loop ends with status 1.
TEST(AdaptiveIntegrate, OneDimensionalLoopEndsWhenAContinuationSpendsNothing) {
  auto state = std::make_unique<AdaptiveState>();
  std::int64_t calls = 0;
  Result r;
  const std::int32_t max_points = 23975;
  adaptive_integrate(*state, 1, Counted{&calls, steep}, max_points, 0.0, 0.0, r);
  EXPECT_EQ(r.status, kBudgetSpent);
  EXPECT_EQ(calls, 23940);
  EXPECT_GT(max_points - calls, 2 * 9);  // the budget test alone would go on
  EXPECT_NEAR(r.value, (std::exp(3.0) - 1.0) / 3.0, 1e-12);
}

// NaN estimates keep their regions at the top of the heap, so the same
// corner is split until its extents are a few ulps wide; stepping over the
// pieces of such a box must still end, and so must the whole run.
TEST(AdaptiveIntegrate, RegionsSplitToTheLastBitStillEnd) {
  auto state = std::make_unique<AdaptiveState>();
  std::int64_t calls = 0;
  auto partly_nan = [](int, const double* x) {
    return x[0] > 0.7 && x[2] < 0.2 ? std::numeric_limits<double>::quiet_NaN() : std::exp(x[0]);
  };
  Result r;
  adaptive_integrate(*state, 3, Counted{&calls, partly_nan}, 23975, 0.0, 0.0, r);
  EXPECT_EQ(r.status, kBudgetSpent);
  EXPECT_TRUE(std::isnan(r.value));
  // Ends near the budget: the last direction finder may run over it.
  EXPECT_LT(calls, 2 * 23975);
}

TEST(Sadmvt, OrthantProbabilitiesWithHalfCorrelations) {
  for (int n = 3; n <= 8; ++n) {
    for (int nu : {1, 5}) {
      auto state = fresh_state();
      ProblemData d = half_correlation_orthant(n, nu);
      d.abs_tol = 1e-4;
      d.max_points = 200000;
      const Result r = run_sadmvt(*state, d);
      const double exact = 1.0 / (n + 1);
      EXPECT_NEAR(r.value, exact, std::max(r.error, 1e-4)) << n << " " << nu;
      EXPECT_EQ(r.status, kToleranceMet) << n << " " << nu;
      EXPECT_LE(r.error, 1e-4) << n << " " << nu;
    }
  }
}

// The method draws nothing random: a problem gives the same bits on a fresh
// state and after other problems, with any method, have run.
TEST(Sadmvt, SameProblemSameBits) {
  ProblemData a = common_correlation(5, 4, 0.3, -1.0, 1.5, 2);
  a.correlation[2] = -0.2;
  a.max_points = 20000;
  a.abs_tol = 1e-6;
  ProblemData b = common_correlation(7, 2, 0.6, -0.5, 2.0, 2);
  b.max_points = 20000;
  auto fresh = fresh_state();
  const Result first = run_sadmvt(*fresh, a);
  auto used = fresh_state();
  run_sadmvt(*used, b);
  Result mc;
  ranmvt(*used, b.view(), mc);
  const Result again = run_sadmvt(*used, a);
  EXPECT_EQ(first.value, again.value);
  EXPECT_EQ(first.error, again.error);
  EXPECT_EQ(first.status, again.status);
  EXPECT_EQ(first.status, kBudgetSpent);
}

// Against the Monte Carlo driver on fresh states: the two estimates differ by
// less than the sum of their error estimates (3 standard errors for Monte
// Carlo).
TEST(Sadmvt, AgreesWithMonteCarlo) {
  struct Row {
    int n, nu;
    double rho, lower, upper;
    std::int32_t code;
  };
  const Row rows[] = {
      {3, 3, 0.25, -1.0, 1.0, 2}, {4, 8, -0.2, -0.5, 2.0, 2}, {6, 1, 0.5, 0.0, 1.0, 0},
      {5, 12, 0.4, -1.5, 0.0, 1}, {10, 6, 0.3, -2.0, 2.0, 2}, {20, 5, 0.5, -1.0, 3.0, 2},
  };
  for (const Row& row : rows) {
    ProblemData d = common_correlation(row.n, row.nu, row.rho, row.lower, row.upper, row.code);
    d.abs_tol = 5e-4;
    d.max_points = 50000;
    auto s1 = fresh_state();
    auto s2 = fresh_state();
    const Result adaptive = run_sadmvt(*s1, d);
    Result mc;
    ranmvt(*s2, d.view(), mc);
    EXPECT_NEAR(adaptive.value, mc.value, adaptive.error + mc.error) << row.n;
    EXPECT_GT(adaptive.value, 0.0);
  }
}

TEST(Sadmvt, BadInputIsAnsweredByStatus) {
  auto state = fresh_state();
  // Below the rule's point count for n = 3 (21): refused, nothing integrated.
  ProblemData d = common_correlation(3, 5, 0.5, -1.0, 1.0, 2);
  d.max_points = 20;
  Result r = run_sadmvt(*state, d);
  EXPECT_EQ(r.status, kRefused);
  EXPECT_EQ(r.value, 0.0);
  EXPECT_EQ(r.error, 1.0);
  d.max_points = 21;
  r = run_sadmvt(*state, d);
  EXPECT_NE(r.status, kRefused);
  EXPECT_GT(r.value, 0.0);
  // Too many variables.
  r = run_sadmvt(*state, common_correlation(21, 5, 0.1, -1.0, 1.0, 2));
  EXPECT_EQ(r.status, kRefused);
  EXPECT_EQ(r.value, 0.0);
  EXPECT_EQ(r.error, 1.0);
}

// A budget of 2^31 - 1: the budgets of the continuation loop grow past
// 32 bits' reach without wrapping, and the loop ends on the tolerance.
TEST(Sadmvt, LargestBudget) {
  auto state = fresh_state();
  ProblemData d = half_correlation_orthant(4, 5);
  d.max_points = std::numeric_limits<std::int32_t>::max();
  d.abs_tol = 1e-6;
  const Result r = run_sadmvt(*state, d);
  EXPECT_EQ(r.status, kToleranceMet);
  EXPECT_LE(r.error, 1e-6);
  EXPECT_NEAR(r.value, 0.2, 1e-5);
}

}  // namespace
}  // namespace mvtbox
