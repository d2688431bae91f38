// On random correlation matrices (rancov, Gram matrices of random unit rows)
// the randomized methods estimate one probability: they agree within their
// error estimates, three standard errors each. The adaptive method is left
// out: its estimate is a heuristic, not a statistical bound.
#include <gtest/gtest.h>

#include <cstdint>

#include "auxiliary/auxiliary.h"
#include "api/method_table.h"
#include "random/uniform.h"
#include "support/problems.h"

namespace mvtbox {
namespace {

using testing::NamedDriver;
using testing::ProblemData;

const NamedDriver kDrivers[] = {{"montecarlo", ranmvt}, {"lattice", kromvt}, {"spherical", sphmvt}};
constexpr int kDriverCount = 3;

// A problem on a random correlation matrix: the strictly lower triangle of
// rancov's packed matrix, with mixed limits.
ProblemData random_problem(UniformState& uniform, int n, int nu) {
  double cov[kPackedFactorSize];
  rancov(uniform, n, cov, 1);
  ProblemData d;
  d.n = n;
  d.nu = nu;
  for (int i = 2; i <= n; ++i)
    for (int j = 1; j < i; ++j) d.correlation.push_back(cov[lower_index_from_one(i, j)]);
  constexpr double kLower[] = {-1.5, -0.5, 0.0, -2.0, -1.0, 0.25};
  constexpr double kUpper[] = {1.0, 2.0, 0.0, 0.5, 1.5, 0.0};
  constexpr std::int32_t kKind[] = {2, 2, 0, 2, 1, 0};
  for (int i = 0; i < n; ++i) {
    d.lower.push_back(kLower[i % 6]);
    d.upper.push_back(kUpper[i % 6]);
    d.kind.push_back(kKind[i % 6]);
  }
  d.max_points = 2000000;
  d.abs_tol = 1e-3;
  return d;
}

TEST(RandomCorrelation, MethodsAgreeWithinTheirErrors) {
  struct Case {
    int n, nu;
  };
  constexpr Case kCases[] = {{3, 4}, {4, 9}, {5, 2}, {6, 15}};
  UniformState uniform;  // the matrices' own stream, apart from the methods'
  for (const Case& c : kCases) {
    const ProblemData d = random_problem(uniform, c.n, c.nu);
    Result results[kDriverCount];
    for (int k = 0; k < kDriverCount; ++k) {
      ContextState state;
      kDrivers[k].run(state, d.view(), results[k]);
      EXPECT_EQ(results[k].status, kToleranceMet) << kDrivers[k].name << " n=" << c.n;
      EXPECT_LE(results[k].error, d.abs_tol) << kDrivers[k].name << " n=" << c.n;
    }
    for (int i = 0; i < kDriverCount; ++i)
      for (int j = i + 1; j < kDriverCount; ++j)
        EXPECT_NEAR(results[i].value, results[j].value, results[i].error + results[j].error)
            << kDrivers[i].name << " vs " << kDrivers[j].name << " n=" << c.n;
  }
}

}  // namespace
}  // namespace mvtbox
