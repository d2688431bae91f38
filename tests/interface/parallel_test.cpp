// Threads within one problem change nothing but the time: value, error,
// status, evaluations and the stream afterwards are the bits of one thread,
// for every method, for problems that meet the tolerance in the first pass,
// that run many passes, that stop at the budget, and that are refused.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <limits>
#include <memory>
#include <vector>

#include "api/context_state.h"
#include "api/method_table.h"
#include "methods/adaptive/workspace_layout.h"
#include "mvtbox/mvtbox.h"
#include "support/problems.h"

namespace {

constexpr double kInf = std::numeric_limits<double>::infinity();

struct Case {
  const char* what;
  int n;
  int nu;
  double rho;
  double lower;  // every variable alike
  double upper;
  std::int64_t max_points;
  double abs_tol;
};

const Case kCases[] = {
    {"20-variable orthant, many passes", 20, 5, 0.5, -kInf, 0.0, 150000, 1e-5},
    {"first pass meets the tolerance", 20, 5, 0.3, -2.0, 2.0, 400000, 0.5},
    {"budget spent", 14, 5, 0.2, -1.5, 2.0, 60000, 1e-9},
    {"refused: nu above the cap", 12, 2000000, 0.2, -1.0, 1.0, 50000, 1e-4},
    {"small problem, stays on one thread", 3, 4, 0.4, -1.0, 1.0, 50000, 1e-4},
};

// The adaptive method's own paths through the driver: splits until the
// workspace is full, then mesh refinements; many splits before the tolerance
// is met; the pair rule of 12 and more integration variables. (The driver
// never asks for a starting grid; the engine's tests cover that.)
const Case kAdaptiveCases[] = {
    {"adaptive: workspace full, then meshes refined", 8, 5, 0.5, -kInf, 1.0, 300000, 1e-12},
    {"adaptive: many splits, tolerance met", 6, 3, 0.3, -1.5, 2.0, 200000, 1e-5},
    {"adaptive: pair rule", 13, 5, 0.4, -kInf, 1.5, 50000, 1e-9},
};

struct Outcome {
  mvtbox_result r;
  std::int32_t stream[6];
};

Outcome run(int method, const Case& c, int threads) {
  mvtbox_context* ctx = mvtbox_context_new();
  mvtbox_context_seed(ctx, 2024);
  EXPECT_EQ(mvtbox_context_set_threads(ctx, threads), 0);
  const std::vector<double> lower(c.n, c.lower), upper(c.n, c.upper);
  const std::vector<double> corr(c.n * (c.n - 1) / 2 + 1, c.rho);
  const mvtbox_problem p{c.n, c.nu, lower.data(), upper.data(), corr.data()};
  const mvtbox_options o{c.max_points, c.abs_tol, 0.0};
  Outcome out;
  mvtbox_probability(ctx, method, &p, &o, &out.r);
  mvtbox_context_get_stream(ctx, out.stream);
  mvtbox_context_free(ctx);
  return out;
}

TEST(Parallel, EveryThreadCountGivesTheSerialBits) {
  for (int m = 0; m < MVTBOX_LEGACY_METHOD_COUNT; ++m) {
    for (const Case& c : kCases) {
      const Outcome serial = run(m, c, 1);
      for (const int threads : {2, 3, 8}) {
        const Outcome o = run(m, c, threads);
        const char* name = mvtbox_method_get_info(m)->name;
        EXPECT_EQ(o.r.value, serial.r.value) << name << ", " << c.what << ", " << threads;
        EXPECT_EQ(o.r.error, serial.r.error) << name << ", " << c.what << ", " << threads;
        EXPECT_EQ(o.r.status, serial.r.status) << name << ", " << c.what << ", " << threads;
        EXPECT_EQ(o.r.evaluations, serial.r.evaluations) << name << ", " << c.what;
        for (int i = 0; i < 6; ++i) EXPECT_EQ(o.stream[i], serial.stream[i]) << name;
      }
    }
  }
}

TEST(Parallel, AdaptiveCasesGiveTheSerialBits) {
  for (const Case& c : kAdaptiveCases) {
    const Outcome serial = run(MVTBOX_ADAPTIVE, c, 1);
    for (const int threads : {2, 3, 8}) {
      const Outcome o = run(MVTBOX_ADAPTIVE, c, threads);
      EXPECT_EQ(o.r.value, serial.r.value) << c.what << ", " << threads;
      EXPECT_EQ(o.r.error, serial.r.error) << c.what << ", " << threads;
      EXPECT_EQ(o.r.status, serial.r.status) << c.what << ", " << threads;
      EXPECT_EQ(o.r.evaluations, serial.r.evaluations) << c.what << ", " << threads;
    }
  }
}

// The cases cover what they claim (checked once, on one thread).
TEST(Parallel, CasesReachTheirExits) {
  EXPECT_EQ(run(MVTBOX_LATTICE, kCases[1], 1).r.status, MVTBOX_TOLERANCE_MET);
  EXPECT_EQ(run(MVTBOX_LATTICE, kCases[2], 1).r.status, MVTBOX_BUDGET_SPENT);
  EXPECT_EQ(run(MVTBOX_MONTECARLO, kCases[2], 1).r.status, MVTBOX_BUDGET_SPENT);
  EXPECT_EQ(run(MVTBOX_SPHERICAL, kCases[2], 1).r.status, MVTBOX_BUDGET_SPENT);
  EXPECT_EQ(run(MVTBOX_ADAPTIVE, kCases[3], 1).r.reason, MVTBOX_REASON_DEGREES_OF_FREEDOM);
  const Outcome splits = run(MVTBOX_ADAPTIVE, kAdaptiveCases[1], 1);
  EXPECT_EQ(splits.r.status, MVTBOX_TOLERANCE_MET);
  EXPECT_GT(splits.r.evaluations, 20000);
  {
    // The first adaptive case on the driver itself: every region of the
    // workspace is in use and some mesh has been refined.
    const Case& c = kAdaptiveCases[0];
    auto state = std::make_unique<mvtbox::ContextState>();
    mvtbox::testing::ProblemData d =
        mvtbox::testing::common_correlation(c.n, c.nu, c.rho, 0.0, c.upper, 0);
    d.max_points = static_cast<std::int32_t>(c.max_points);
    d.abs_tol = c.abs_tol;
    mvtbox::Result r;
    mvtbox::sadmvt(*state, d.view(), r);
    EXPECT_EQ(r.status, mvtbox::kBudgetSpent);
    const int ndim = c.n - 1, length = mvtbox::kAdaptiveWorkspaceLength;
    const int generators = mvtbox::rule_size(ndim).generator_count;
    double* w = state->adaptive.workspace;
    const int regions = static_cast<int>(w[length - 1]);
    EXPECT_EQ(regions, mvtbox::max_regions(ndim, generators, length));
    const mvtbox::RegionStorage storage = mvtbox::carve_workspace(ndim, generators, length, w);
    EXPECT_GT(*std::max_element(storage.region_mesh, storage.region_mesh + regions * ndim), 1.0);
  }
  // The orthant with every correlation 1/2 is exactly 1/21.
  const Outcome orthant = run(MVTBOX_LATTICE, kCases[0], 8);
  EXPECT_NEAR(orthant.r.value, 1.0 / 21.0, orthant.r.error + 1e-12);
}

}  // namespace
