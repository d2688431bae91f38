#include "api/method_table.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <limits>
#include <vector>

#include "distributions/student_t.h"
#include "methods/spherical/tcrude.h"
#include "support/problems.h"

namespace mvtbox {
namespace {

using testing::common_correlation;
using testing::half_correlation_orthant;
using testing::ProblemData;

constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
constexpr double kInf = std::numeric_limits<double>::infinity();

Result solve(ContextState& state, const ProblemData& d) {
  Result r;
  r.status = -1;
  sphmvt(state, d.view(), r);
  return r;
}

TEST(Sphmvt, RefusesBadProblemsBeforeAnySetUp) {
  ProblemData negative = common_correlation(2, 3, 0.5, -1.0, 1.0, 2);
  negative.n = -1;
  ProblemData too_many = common_correlation(51, 3, 0.0, -1.0, 1.0, 2);
  ProblemData no_dof = common_correlation(3, 0, 0.5, -1.0, 1.0, 2);
  ProblemData nan_limit = common_correlation(3, 3, 0.5, -1.0, 1.0, 2);
  nan_limit.upper[1] = kNaN;
  ProblemData inf_corr = common_correlation(3, 3, 0.5, -1.0, 1.0, 2);
  inf_corr.correlation[2] = kInf;
  static ContextState state;
  for (const ProblemData* d : {&negative, &too_many, &no_dof, &nan_limit, &inf_corr}) {
    const Result r = solve(state, *d);
    EXPECT_EQ(r.status, kRefused);
    EXPECT_EQ(r.value, 0.0);
    EXPECT_EQ(r.error, 1.0);
  }
}

TEST(Sphmvt, ProblemsThatNeedNoIntegration) {
  static ContextState state;
  ProblemData none;  // n = 0
  Result r = solve(state, none);
  EXPECT_EQ(r.status, kToleranceMet);
  EXPECT_EQ(r.value, 1.0);
  EXPECT_EQ(r.error, 0.0);

  r = solve(state, common_correlation(4, 3, 0.5, -1.0, 1.0, -1));
  EXPECT_EQ(r.status, kToleranceMet);
  EXPECT_EQ(r.value, 1.0);
  EXPECT_EQ(r.error, 0.0);

  // One finite variable, the third of five: F(b) - F(a).
  ProblemData one = common_correlation(5, 6, 0.3, -1.0, 1.0, -1);
  one.kind[2] = 2;
  one.lower[2] = -0.7;
  one.upper[2] = 1.9;
  r = solve(state, one);
  EXPECT_EQ(r.status, kToleranceMet);
  EXPECT_EQ(r.value, studnt(6, 1.9) - studnt(6, -0.7));
  EXPECT_EQ(r.error, 2.000000033724767e-16);

  // An empty box is 0 exactly.
  ProblemData empty = common_correlation(3, 3, 0.5, -1.0, 1.0, 2);
  empty.lower[1] = 2.0;
  r = solve(state, empty);
  EXPECT_EQ(r.status, kToleranceMet);
  EXPECT_EQ(r.value, 0.0);
  EXPECT_EQ(r.error, 0.0);
}

// P(T_i < 0 for all i) = 1/(n + 1) with all correlations 1/2, for every nu;
// nu = 1 included, since no radial cut loses the heavy tail.
TEST(Sphmvt, OrthantProbabilities) {
  const struct {
    int n, nu;
    double abs_tol;
  } cases[] = {{2, 1, 1e-3}, {2, 5, 1e-3}, {3, 1, 1e-3}, {5, 3, 1e-3},
               {10, 1, 5e-4}, {20, 5, 1e-3}, {50, 1, 2e-3}, {50, 5, 2e-3}};
  static ContextState state;
  for (const auto& c : cases) {
    ProblemData d = half_correlation_orthant(c.n, c.nu);
    d.abs_tol = c.abs_tol;
    d.max_points = 3000000;
    const Result r = solve(state, d);
    const double exact = 1.0 / (c.n + 1);
    EXPECT_EQ(r.status, kToleranceMet) << "n=" << c.n << " nu=" << c.nu;
    EXPECT_LE(r.error, c.abs_tol);
    EXPECT_NEAR(r.value, exact, r.error) << "n=" << c.n << " nu=" << c.nu;
  }
}

// Lower limits that are positive but whose squares underflow lie at the
// origin for every purpose: the orthant probability 1/4, not NaN.
TEST(Sphmvt, LimitsWithUnderflowingSquares) {
  ProblemData d = common_correlation(3, 3, 0.5, 1e-170, 0.0, 1);
  d.abs_tol = 2e-3;
  ContextState state;
  const Result r = solve(state, d);
  EXPECT_EQ(r.status, kToleranceMet);
  EXPECT_NEAR(r.value, 0.25, r.error);
}

// Agreement with the Monte Carlo method on mixed limits and correlations,
// within the error of the difference.
TEST(Sphmvt, AgreesWithMonteCarlo) {
  ProblemData d = common_correlation(5, 4, 0.0, -1.0, 1.5, 2);
  d.kind = {2, 0, 1, -1, 2};
  d.lower = {-1.2, 0.0, -0.4, 0.0, -2.0};
  d.upper = {0.8, 1.1, 0.0, 0.0, 0.3};
  d.correlation = {0.3, -0.2, 0.4, 0.1, 0.25, -0.3, 0.35, 0.2, 0.15, 0.05};
  d.abs_tol = 2e-4;
  d.max_points = 2000000;
  static ContextState state;
  const Result sph = solve(state, d);
  Result mc;
  ranmvt(state, d.view(), mc);
  EXPECT_EQ(sph.status, kToleranceMet);
  EXPECT_EQ(mc.status, kToleranceMet);
  EXPECT_NEAR(sph.value, mc.value, std::hypot(sph.error, mc.error));
}

// A far tail of a light-tailed problem: no direction of any batch reaches
// it, so every batch is blind and the budget ends with status 1, not a
// zero error that meets the tolerance.
TEST(Sphmvt, TailThatNoBatchReachesEndsWithBudgetSpent) {
  ProblemData d = common_correlation(10, 200, 0.0, 8.0, 0.0, 1);
  d.abs_tol = 1e-6;
  d.rel_tol = 1e-3;
  d.max_points = 20000;
  static ContextState state;
  const Result r = solve(state, d);
  EXPECT_EQ(r.status, kBudgetSpent);
  EXPECT_EQ(r.value, 0.0);
  EXPECT_EQ(r.error, 0.0);
}

// A problem's answer does not depend on the estimate of the one before: the
// same random stream with a fresh state gives the same bits.
TEST(Sphmvt, SuccessiveProblemsShareNoEstimate) {
  static ContextState a;
  static ContextState b;
  ProblemData first = half_correlation_orthant(4, 3);
  first.max_points = 20000;
  ProblemData second = common_correlation(3, 2, 0.4, -1.0, 0.5, 2);
  second.max_points = 20000;
  solve(a, first);
  b.uniform = a.uniform;
  const Result ra = solve(a, second);
  const Result rb = solve(b, second);
  EXPECT_EQ(ra.value, rb.value);
  EXPECT_EQ(ra.error, rb.error);
  EXPECT_EQ(ra.status, rb.status);
}

// A rule of prescribed values that counts its calls.
struct ScriptedRule {
  std::vector<double> values;  // cycled
  long* calls;
  double operator()(int) const {
    const double v = values[static_cast<std::size_t>(*calls) % values.size()];
    ++*calls;
    return v;
  }
};

struct LoopCase {
  const char* what;
  std::vector<double> values;
  int m;
  std::int32_t max_points;
  double abs_tol;
  long calls;
  std::int32_t status;
};

// The batch loop with m = 2 (rule_points 4, n = 3): the first batch of 25,
// the remaining budget taken for a zero tolerance, at least 10 when little
// remains, the whole remaining budget (and never fewer than 10) after a blind
// batch; a batch of one nonzero value has zero variance but is not blind.
TEST(SphericalEstimate, BatchSizing) {
  const std::vector<double> alternating = {0.25, 0.75};
  const LoopCase cases[] = {
      {"budget within the first batch", alternating, 2, 100, 0.0, 25, kBudgetSpent},
      {"no budget at all", alternating, 2, 0, 0.0, 25, kBudgetSpent},
      {"zero tolerance takes the rest", alternating, 2, 1000, 0.0, 25 + 225, kBudgetSpent},
      {"never fewer than 10", alternating, 2, 108, 0.0, 25 + 10, kBudgetSpent},
      {"first batch meets the tolerance", alternating, 2, 1000, 1.0, 25, kToleranceMet},
      {"blind batches spend the budget", {0.0}, 2, 1000, 1.0, 25 + 225, kBudgetSpent},
      {"a blind batch runs 10 when fewer remain", {0.0}, 2, 108, 1.0, 25 + 10, kBudgetSpent},
      {"a constant nonzero batch is not blind", {0.5}, 2, 1000, 1e-6, 25, kToleranceMet},
      {"NaN never meets the tolerance", {kNaN}, 2, 1000, 1.0, 25 + 225, kBudgetSpent},
  };
  for (const auto& c : cases) {
    long calls = 0;
    Result r;
    spherical_estimate(ScriptedRule{c.values, &calls}, 3, c.m, 2 * c.m * (c.m - 1),
                       c.max_points, c.abs_tol, 0.0, r);
    EXPECT_EQ(calls, c.calls) << c.what;
    EXPECT_EQ(r.status, c.status) << c.what;
  }
}

// After the first batch, value is its mean and error three standard errors;
// with error = 2 tol the next batch is 4 * 25.
TEST(SphericalEstimate, FirstBatchAndErrorRatio) {
  const std::vector<double> values = {0.1, 0.9, 0.4, 0.6, 0.3};
  long calls = 0;
  double ivs = 0.0;
  double error = 0.0, value = 0.0;
  const BatchMoments first = tcrude(ivs, ScriptedRule{values, &calls}, 2, 25, error, value, 0);
  EXPECT_EQ(value, first.mean);
  EXPECT_EQ(error, 3.0 * std::sqrt(first.variance));
  EXPECT_NEAR(first.mean, 0.46, 1e-15);

  calls = 0;
  ivs = 0.0;
  Result r;
  spherical_estimate(ScriptedRule{values, &calls}, 3, 2, 4, 100000, error / 2.0, 0.0, r);
  EXPECT_EQ(calls, 25 + 100);
  EXPECT_EQ(r.status, kToleranceMet);
}

// Two batches of five and six values merged by inverse-variance weighting.
// The value and error after each are pinned as this implementation forms them
// and confirmed by replaying the running mean and variance and the merge in
// double precision outside the library: + - * / and sqrt only, so exact.
TEST(SphericalEstimate, TwoScriptedBatches) {
  long calls = 0;
  double ivs = 0.0;
  double error = 0.0, value = 0.0;
  tcrude(ivs, ScriptedRule{{0.21, 0.67, 0.84, 0.93, 0.34}, &calls}, 2, 5, error, value, 0);
  EXPECT_EQ(value, 0.5980000000000001);
  EXPECT_EQ(error, 0.41950685334091986);
  calls = 0;
  tcrude(ivs, ScriptedRule{{0.88, 0.69, 0.48, 0.99, 0.23, 0.73}, &calls}, 2, 6, error, value, 1);
  EXPECT_EQ(value, 0.6396665126574859);
  EXPECT_EQ(error, 0.26305659723974745);
}

// A blind first batch meets no tolerance; the next batch takes the whole
// remaining budget, and when that batch passes the test the status is 0.
TEST(SphericalEstimate, BlindBatchThenAPassingOne) {
  std::vector<double> values(25, 0.0);
  for (int k = 0; k < 2000; ++k) values.push_back(k % 2 ? 0.5 : 0.5 + 1e-9);
  long calls = 0;
  Result r;
  spherical_estimate(ScriptedRule{values, &calls}, 3, 2, 4, 25 * 4 + 400, 1e-6, 0.0, r);
  EXPECT_EQ(calls, 25 + 100);
  EXPECT_EQ(r.status, kToleranceMet);
  EXPECT_NEAR(r.value, 0.5, 1e-8);
}

// A budget at the top of the 32-bit range: the sums are formed in 64 bits,
// and the loop still ends once the budget is spent.
TEST(SphericalEstimate, LargestBudgetEnds) {
  long calls = 0;
  Result r;
  constexpr std::int32_t kMax = std::numeric_limits<std::int32_t>::max();
  spherical_estimate(ScriptedRule{{0.25, 0.75}, &calls}, 50, 50, 4900, kMax, 0.0, 0.0, r);
  const long rest = (kMax - 25L * 4900) / 4900;
  EXPECT_EQ(calls, 25 + rest + 10);
  EXPECT_EQ(r.status, kBudgetSpent);
}

}  // namespace
}  // namespace mvtbox
