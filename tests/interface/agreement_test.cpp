// The four methods estimate one probability: on problems with finite,
// one-sided and unbounded limits they agree within their error estimates.
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "api/method_table.h"
#include "support/problems.h"

namespace mvtbox {
namespace {

using testing::NamedDriver;
using testing::ProblemData;

const NamedDriver kDrivers[] = {
    {"montecarlo", ranmvt}, {"lattice", kromvt}, {"adaptive", sadmvt}, {"spherical", sphmvt}};

ProblemData make(int nu, std::vector<double> lower, std::vector<double> upper,
                 std::vector<std::int32_t> kind, std::vector<double> corr) {
  ProblemData d;
  d.n = static_cast<int>(kind.size());
  d.nu = nu;
  d.lower = std::move(lower);
  d.upper = std::move(upper);
  d.kind = std::move(kind);
  d.correlation = std::move(corr);
  d.max_points = 2000000;
  d.abs_tol = 1e-3;
  return d;
}

TEST(Agreement, FourMethodsAgreeWithinTheirErrors) {
  const ProblemData problems[] = {
      // Mixed limits with one unbounded variable, general correlations.
      make(5, {-1.5, 0.0, -0.5, -2.0, 0.0}, {2.0, 1.0, 0.0, 1.5, 0.0}, {2, 0, 1, 2, -1},
           {0.3, 0.2, 0.5, 0.1, 0.2, 0.3, 0.4, 0.3, 0.2, 0.25}),
      // Negative correlations, many degrees of freedom.
      make(12, {-1.0, -0.5, 0.2, -2.0}, {1.0, 2.0, 2.5, 0.3}, {2, 2, 2, 2},
           {-0.4, 0.2, -0.3, 0.1, 0.3, -0.2}),
      // Heavy tails: one degree of freedom, one-sided limits.
      make(1, {0.5, 0.0, -1.0}, {0.0, 2.0, 0.0}, {1, 0, 1}, {0.6, 0.3, 0.45}),
  };
  for (const ProblemData& d : problems) {
    Result results[4];
    for (int k = 0; k < 4; ++k) {
      ContextState state;
      kDrivers[k].run(state, d.view(), results[k]);
      EXPECT_EQ(results[k].status, kToleranceMet) << kDrivers[k].name << " n=" << d.n;
      EXPECT_LE(results[k].error, d.abs_tol) << kDrivers[k].name;
    }
    for (int i = 0; i < 4; ++i)
      for (int j = i + 1; j < 4; ++j)
        EXPECT_NEAR(results[i].value, results[j].value, results[i].error + results[j].error)
            << kDrivers[i].name << " vs " << kDrivers[j].name << " n=" << d.n;
  }
}

// Large degrees of freedom put the conditional limits of the set-up far out,
// where studnt rounds a few ulps above 1. The ordering must still take a
// candidate for every position; once it dropped a variable and three methods
// agreed, with a zero error, on P(T1 <= 1) alone.
const NamedDriver kCubeDrivers[] = {{"montecarlo", ranmvt}, {"lattice", kromvt}, {"adaptive", sadmvt}};

ProblemData equicorrelated(int nu, std::vector<double> upper, double rho, double abs_tol) {
  const int n = static_cast<int>(upper.size());
  ProblemData d = make(nu, std::vector<double>(n, 0.0), std::move(upper),
                       std::vector<std::int32_t>(n, 0),
                       std::vector<double>(static_cast<std::size_t>(n * (n - 1) / 2), rho));
  d.abs_tol = abs_tol;
  return d;
}

TEST(Agreement, LargeDegreesOfFreedomKeepEveryVariable) {
  struct Case {
    int nu;
    std::vector<double> upper;
    double expected;  // the value the spherical method, which orders nothing, agrees with
  };
  const Case cases[] = {{2000, {1.0, 1.5, 2.0}, 0.799589}, {100000, {2.0, 2.0, 2.0}, 0.942534}};
  for (const Case& c : cases) {
    const ProblemData d = equicorrelated(c.nu, c.upper, 0.5, 2e-3);
    for (const NamedDriver& m : kCubeDrivers) {
      ContextState state;
      Result r;
      m.run(state, d.view(), r);
      EXPECT_EQ(r.status, kToleranceMet) << m.name << " nu=" << c.nu;
      EXPECT_GT(r.error, 1e-12) << m.name << " nu=" << c.nu;
      // The reference holds six digits; allow for their rounding too.
      EXPECT_NEAR(r.value, c.expected, r.error + 1e-6) << m.name << " nu=" << c.nu;
    }
  }
}

// Swept over nu the value falls smoothly toward its normal limit: no jump
// between neighbouring degrees of freedom, where the fault dropped a variable
// for a third of the nu between 1100 and 1900.
TEST(Agreement, ValueMovesSmoothlyWithLargeDegreesOfFreedom) {
  const std::vector<double> uppers[] = {{1.0, 1.5, 2.0}, {0.5, 1.0, 1.5, 2.5}, {2.0, 2.0, 2.0}};
  for (const std::vector<double>& upper : uppers) {
    double previous = 0.0;
    for (int nu = 1000; nu <= 3000; nu += 50) {
      const ProblemData d = equicorrelated(nu, upper, 0.5, 1e-4);
      ContextState state;
      Result r;
      sadmvt(state, d.view(), r);
      ASSERT_EQ(r.status, kToleranceMet) << "nu=" << nu;
      if (nu > 1000) {
        // The t probability of an upper orthant-like box falls with nu here,
        // by about 1e-6 per step of 50.
        EXPECT_LE(r.value, previous + 2e-4) << "nu=" << nu;
        EXPECT_NEAR(r.value, previous, 5e-4) << "nu=" << nu;
      }
      previous = r.value;
    }
  }
}

}  // namespace
}  // namespace mvtbox
