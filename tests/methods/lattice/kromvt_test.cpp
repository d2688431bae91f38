#include "api/method_table.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <limits>

#include "random/uniform.h"
#include "support/problems.h"

namespace mvtbox {
namespace {

using testing::common_correlation;
using testing::half_correlation_orthant;
using testing::ProblemData;

bool same_state(const UniformState& a, const UniformState& b) {
  return a.x1 == b.x1 && a.x2 == b.x2 && a.x3 == b.x3 && a.y1 == b.y1 && a.y2 == b.y2 &&
         a.y3 == b.y3;
}

// Orthant probabilities with correlations 1/2 are exactly 1/(n + 1) for every nu.
TEST(Kromvt, OrthantProbabilitiesLieWithinTheReportedError) {
  for (int n : {2, 3, 5, 10, 20}) {
    for (int nu : {1, 5, 30}) {
      ProblemData d = half_correlation_orthant(n, nu);
      d.abs_tol = 5e-4;
      d.max_points = 1000000;
      ContextState s;
      Result r;
      kromvt(s, d.view(), r);
      EXPECT_EQ(r.status, kToleranceMet) << "n=" << n << " nu=" << nu;
      EXPECT_LE(r.error, 5e-4);
      EXPECT_NEAR(r.value, 1.0 / (n + 1), r.error) << "n=" << n << " nu=" << nu;
    }
  }
}

// The Monte Carlo problems (every correlation 1/2, upper limits 1, nu = 5) at
// an equal budget with no tolerance: both run to the budget, agree within
// their summed error estimates, and the lattice's error is the smaller, by
// far in few dimensions.
TEST(Kromvt, AgreesWithMonteCarloWithASmallerErrorAtEqualBudget) {
  struct Case {
    int n;
    double error_ratio;  // lattice error below this fraction of Monte Carlo's
  };
  for (const Case c : {Case{5, 0.05}, Case{10, 0.5}, Case{20, 0.5}}) {
    ProblemData d = common_correlation(c.n, 5, 0.5, 0.0, 1.0, 0);
    d.abs_tol = 0.0;
    d.max_points = 100000;
    ContextState s1, s2;
    Result lattice, montecarlo;
    kromvt(s1, d.view(), lattice);
    ranmvt(s2, d.view(), montecarlo);
    EXPECT_EQ(lattice.status, kBudgetSpent);
    EXPECT_EQ(montecarlo.status, kBudgetSpent);
    EXPECT_NEAR(lattice.value, montecarlo.value, lattice.error + montecarlo.error) << c.n;
    EXPECT_LT(lattice.error, c.error_ratio * montecarlo.error) << c.n;
  }
}

// Zero tolerances are met only by an error of exactly 0: the call spends the
// budget (here four passes, 22,816 points) and overwrites the set-up's status.
TEST(Kromvt, ZeroToleranceRunsToTheBudget) {
  ProblemData d = half_correlation_orthant(3, 2);
  d.abs_tol = 0.0;
  d.max_points = 25000;
  ContextState s;
  Result r;
  kromvt(s, d.view(), r);
  EXPECT_EQ(r.status, kBudgetSpent);
  EXPECT_NEAR(r.value, 0.25, r.error);
  // ndim = 2: two uniforms per shift, 8 shifts per pass.
  UniformState replay;
  for (int k = 0; k < 4 * 8 * 2; ++k) uni(replay);
  EXPECT_TRUE(same_state(s.uniform, replay));
}

// A budget near the 32-bit limit behaves exactly as any large budget once the
// tolerance is met early.
TEST(Kromvt, LargestBudgetBehavesAsALargeOne) {
  ProblemData d = half_correlation_orthant(4, 3);
  d.abs_tol = 1e-4;
  Result a, b;
  {
    ContextState s;
    d.max_points = std::numeric_limits<std::int32_t>::max();
    kromvt(s, d.view(), a);
  }
  {
    ContextState s;
    d.max_points = 50000000;
    kromvt(s, d.view(), b);
  }
  EXPECT_EQ(a.status, kToleranceMet);
  EXPECT_EQ(a.value, b.value);
  EXPECT_EQ(a.error, b.error);
}

TEST(Kromvt, FreshStatesReplayTheSameBitsAndTheStreamContinues) {
  const ProblemData d = common_correlation(5, 4, 0.3, -1.0, 1.5, 2);
  ContextState s1, s2;
  Result a1, a2, b1;
  kromvt(s1, d.view(), a1);
  kromvt(s2, d.view(), a2);
  EXPECT_EQ(a1.value, a2.value);
  EXPECT_EQ(a1.error, a2.error);
  kromvt(s1, d.view(), b1);
  EXPECT_NE(a1.value, b1.value);
  EXPECT_NEAR(a1.value, b1.value, a1.error + b1.error);
}

// Problems answered before integration draw nothing from the stream.
TEST(Kromvt, ProblemsWithoutIntegrationLeaveTheStreamAlone) {
  ProblemData one = common_correlation(3, 5, 0.5, -1.0, 1.0, -1);
  one.kind[1] = 2;
  ProblemData refused = common_correlation(21, 5, 0.5, -1.0, 1.0, 2);
  for (const ProblemData* d : {&one, &refused}) {
    ContextState s;
    Result r;
    kromvt(s, d->view(), r);
    EXPECT_TRUE(same_state(s.uniform, UniformState{})) << d->n;
  }
}

}  // namespace
}  // namespace mvtbox
