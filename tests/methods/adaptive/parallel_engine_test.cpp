// The adaptive engine on a pool gives the bits of one thread: value, error,
// status, evaluations, the direction and every stored region, heap entry and
// mesh, for the starting grid (a region per cell, or the whole cube one
// meshed region), splits, full storage with mesh refinements, the pair rule
// of the larger dimensions, continuations and NaN estimates. The driver
// always starts with min_points = 0, so the starting grid is reached here
// only.
#include "methods/adaptive/adapt.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>
#include <numeric>
#include <vector>

#include "common/thread_pool.h"
#include "methods/adaptive/adaptive_state.h"
#include "methods/adaptive/parallel_evaluation.h"
#include "methods/adaptive/workspace_layout.h"

namespace mvtbox {
namespace {

// A tolerance that nothing meets, so that only the budget stops the engine.
constexpr double kNever = -1.0;

double peak(int ndim, const double* x) {
  double s = 0.0;
  for (int i = 0; i < ndim; ++i) {
    const double u = x[i] - 0.3 - 0.05 * i;
    s = s + (i + 1) * u * u;
  }
  return std::exp(-4.0 * s);
}
// NaN on part of the cube: NaN estimates rise to the top of the heap.
double nan_corner(int ndim, const double* x) {
  return x[0] > 0.7 && x[ndim - 1] < 0.4 ? std::numeric_limits<double>::quiet_NaN()
                                          : peak(ndim, x);
}

// Each copy counts its evaluations in a counter of its own.
struct Counted {
  double (*f)(int, const double*);
  std::int64_t* calls;
  double operator()(int n, const double* x) const {
    ++*calls;
    return f(n, x);
  }
};

struct Case {
  const char* what;
  double (*f)(int, const double*);
  int ndim;
  int workspace_length;
  std::int64_t min_points;
  std::int64_t budget;
  std::int64_t continuation_budget;  // 0: none
  double abs_tol;
};

const Case kCases[] = {
    {"starting grid, a region per cell", peak, 6, kAdaptiveWorkspaceLength, 6000, 12000, 0,
     kNever},
    // About 4000 cells, more than the storage holds: several blocks of
    // rules and of differences.
    {"starting grid, the cube one meshed region", peak, 6, kAdaptiveWorkspaceLength, 700000,
     705000, 0, kNever},
    {"splits, then a continuation", peak, 6, kAdaptiveWorkspaceLength, 0, 30000, 20000, kNever},
    {"tolerance met after splits", peak, 6, kAdaptiveWorkspaceLength, 0, 200000, 0, 1e-5},
    // Room for four regions: then the top region's mesh is refined.
    {"full storage, mesh refinements", peak, 6, 187, 0, 60000, 30000, kNever},
    {"one dimension, one region refined", peak, 1, 38, 0, 1000000, 0, kNever},
    {"pair rule", peak, 12, kAdaptiveWorkspaceLength, 0, 25000, 0, kNever},
    {"NaN estimates", nan_corner, 6, 400, 0, 40000, 0, kNever},
};

struct Outcome {
  std::vector<double> workspace;
  std::int32_t split_axis = 0;
  double error = -5.0, value = -5.0;
  std::int32_t status = -5;
  std::int64_t spent = 0;
  std::int64_t calls = 0;           // on the caller's integrand
  std::int64_t pool_calls = 0;      // on the pool's copies
};

// Runs a case on `threads` threads (1: the serial code, no pool at all).
Outcome run(const Case& c, int threads) {
  Outcome o;
  o.workspace.assign(static_cast<std::size_t>(c.workspace_length), 0.0);
  std::vector<std::int64_t> slot_calls(static_cast<std::size_t>(threads), 0);
  ThreadPool pool(threads);
  std::vector<Counted> slots;
  for (std::int64_t& k : slot_calls) slots.push_back(Counted{c.f, &k});
  const Parallel<Counted> par =
      threads == 1 ? Parallel<Counted>{} : Parallel<Counted>{&pool, slots.data()};
  const Counted f{c.f, &o.calls};
  adapt(c.ndim, AdaptStart::fresh, c.min_points, c.budget, f, c.abs_tol, 0.0,
        c.workspace_length, o.workspace.data(), o.split_axis, o.error, o.value, o.status,
        o.spent, par);
  if (c.continuation_budget > 0) {
    adapt(c.ndim, AdaptStart::continuation, 0, c.continuation_budget, f, c.abs_tol, 0.0,
          c.workspace_length, o.workspace.data(), o.split_axis, o.error, o.value, o.status,
          o.spent, par);
  }
  o.pool_calls = std::accumulate(slot_calls.begin(), slot_calls.end(), std::int64_t{0});
  return o;
}

bool same_bits(double a, double b) { return std::memcmp(&a, &b, sizeof a) == 0; }

TEST(ParallelEngine, EveryThreadCountGivesTheSerialBits) {
  for (const Case& c : kCases) {
    const Outcome serial = run(c, 1);
    ASSERT_NE(serial.status, kRefused) << c.what;
    std::vector<double> layout(serial.workspace);
    const RegionStorage s =
        carve_workspace(c.ndim, rule_size(c.ndim).generator_count, c.workspace_length,
                        layout.data());
    // The two scratch vectors of the rule and the direction finder hold
    // whatever the last of them left.
    const std::size_t scratch = static_cast<std::size_t>(s.work - layout.data());
    for (const int threads : {2, 3, 8}) {
      const Outcome o = run(c, threads);
      EXPECT_TRUE(same_bits(o.value, serial.value)) << c.what << ", " << threads;
      EXPECT_TRUE(same_bits(o.error, serial.error)) << c.what << ", " << threads;
      EXPECT_EQ(o.status, serial.status) << c.what << ", " << threads;
      EXPECT_EQ(o.spent, serial.spent) << c.what << ", " << threads;
      EXPECT_EQ(o.split_axis, serial.split_axis) << c.what << ", " << threads;
      // The same evaluations, most of them on the pool.
      EXPECT_EQ(o.calls + o.pool_calls, serial.calls) << c.what << ", " << threads;
      EXPECT_GT(o.pool_calls, serial.calls / 2) << c.what << ", " << threads;
      std::size_t differing = 0;
      for (std::size_t k = 0; k < o.workspace.size(); ++k) {
        if (k >= scratch && k < scratch + 2 * static_cast<std::size_t>(c.ndim)) continue;
        if (!same_bits(o.workspace[k], serial.workspace[k])) ++differing;
      }
      EXPECT_EQ(differing, 0u) << c.what << ", " << threads;
    }
  }
}

// The cases reach what they claim (on one thread).
TEST(ParallelEngine, CasesReachTheirPaths) {
  auto regions = [](const Case& c, const Outcome& o) {
    return static_cast<int>(o.workspace[c.workspace_length - 1]);
  };
  auto storage = [](const Case& c, Outcome& o) {
    return carve_workspace(c.ndim, rule_size(c.ndim).generator_count, c.workspace_length,
                           o.workspace.data());
  };
  auto largest_mesh = [&](const Case& c, Outcome& o) {
    const RegionStorage s = storage(c, o);
    double m = 0.0;
    for (int k = 0; k < regions(c, o) * c.ndim; ++k) m = std::fmax(m, s.region_mesh[k]);
    return m;
  };
  Outcome grid = run(kCases[0], 1);
  EXPECT_GT(regions(kCases[0], grid), 20);
  EXPECT_EQ(largest_mesh(kCases[0], grid), 1.0);
  Outcome meshed = run(kCases[1], 1);
  EXPECT_EQ(regions(kCases[1], meshed), 1);
  const RegionStorage ms = storage(kCases[1], meshed);
  double cells = 1.0;
  for (int i = 0; i < 6; ++i) cells = cells * ms.region_mesh[i];
  EXPECT_GT(cells * (6 * 161), static_cast<double>(kAdaptiveBlockCoordinates));
  EXPECT_EQ(run(kCases[3], 1).status, kToleranceMet);
  Outcome full = run(kCases[4], 1);
  EXPECT_EQ(regions(kCases[4], full), 4);
  EXPECT_GE(largest_mesh(kCases[4], full), 3.0);
  Outcome line = run(kCases[5], 1);
  EXPECT_GT(largest_mesh(kCases[5], line), 100.0);
  EXPECT_TRUE(std::isnan(run(kCases[7], 1).error));
}

}  // namespace
}  // namespace mvtbox
