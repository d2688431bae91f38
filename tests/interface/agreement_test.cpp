// The four methods estimate one probability: on problems with finite,
// one-sided and unbounded limits they agree within their error estimates.
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "methods/adaptive/sadmvt.h"
#include "methods/lattice/kromvt.h"
#include "methods/montecarlo/ranmvt.h"
#include "methods/spherical/sphmvt.h"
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
      LibraryState state;
      kDrivers[k].driver(state, d.view(), results[k]);
      EXPECT_EQ(results[k].status, kToleranceMet) << kDrivers[k].name << " n=" << d.n;
      EXPECT_LE(results[k].error, d.abs_tol) << kDrivers[k].name;
    }
    for (int i = 0; i < 4; ++i)
      for (int j = i + 1; j < 4; ++j)
        EXPECT_NEAR(results[i].value, results[j].value, results[i].error + results[j].error)
            << kDrivers[i].name << " vs " << kDrivers[j].name << " n=" << d.n;
  }
}

}  // namespace
}  // namespace mvtbox
