#include "methods/adaptive/adaptive_engine.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <vector>

#include "methods/adaptive/adapt.h"
#include "methods/adaptive/adaptive_state.h"
#include "methods/adaptive/workspace_layout.h"
#include "rule_support.h"

namespace mvtbox {
namespace {

using testing::BuiltRule;
using Point = std::vector<double>;

// A tolerance that nothing meets, so that only the budget stops the engine.
constexpr double kNever = -1.0;

// An engine run on its own workspace, with counted evaluations.
struct EngineRun {
  int ndim;
  int length;
  std::vector<double> workspace;
  std::int32_t split_axis = 0;
  double error = -5.0, value = -5.0;
  std::int32_t status = -5;
  std::int64_t calls = 0;

  EngineRun(int d, int workspace_length = kAdaptiveWorkspaceLength)
      : ndim(d), length(workspace_length), workspace(workspace_length, 0.0) {}

  // A new integration; returns the evaluations spent.
  template <class F>
  std::int64_t call(std::int64_t min_points, std::int64_t budget, const F& f,
                    double abs_tol = kNever) {
    return run(AdaptStart::fresh, min_points, budget, f, abs_tol);
  }
  // A continuation of the stored one.
  template <class F>
  std::int64_t resume(std::int64_t budget, const F& f, double abs_tol = kNever) {
    return run(AdaptStart::continuation, 0, budget, f, abs_tol);
  }
  template <class F>
  std::int64_t run(AdaptStart start, std::int64_t min_points, std::int64_t budget, const F& f,
                   double abs_tol) {
    auto counted = [&](int n, const double* x) {
      ++calls;
      return f(n, x);
    };
    std::int64_t spent = -7;
    adapt(ndim, start, min_points, budget, counted, abs_tol, 0.0, length, workspace.data(),
          split_axis, error, value, status, spent);
    return spent;
  }
  RegionStorage storage() {
    return carve_workspace(ndim, rule_size(ndim).generator_count, length, workspace.data());
  }
  int regions() const { return static_cast<int>(workspace[length - 1]); }
  Point lower(int r) { return corner(storage().region_lower, r); }
  Point upper(int r) { return corner(storage().region_upper, r); }
  Point mesh(int r) { return corner(storage().region_mesh, r); }
  Point corner(const double* base, int r) {
    return Point(base + (r - 1) * ndim, base + r * ndim);
  }
};

double linear(int ndim, const double* x) {
  double s = 1.0;
  for (int i = 0; i < ndim; ++i) s = s + 0.5 * x[i];
  return s;
}
double quartic_in_two(int, const double* x) { return std::pow(x[1], 4); }
double constant(int, const double*) { return 0.25; }

TEST(Adbase, SplitKeepsTheLowerHalfAndAppendsTheUpper) {
  // Direction finder: cube (default 1), then region 1 (default 2) -> split 2.
  // 9 + 21, then 9 + 42 for the split, then 9 for the next, unaffordable one.
  EngineRun run(2);
  EXPECT_EQ(run.call(0, 90, linear), 90);
  EXPECT_EQ(run.status, kBudgetSpent);
  ASSERT_EQ(run.regions(), 2);
  EXPECT_EQ(run.lower(1), (Point{0.0, 0.0}));
  EXPECT_EQ(run.upper(1), (Point{1.0, 0.5}));
  EXPECT_EQ(run.lower(2), (Point{0.0, 0.5}));
  EXPECT_EQ(run.upper(2), (Point{1.0, 1.0}));
  EXPECT_EQ(run.mesh(1), (Point{1.0, 1.0}));
  EXPECT_EQ(run.mesh(2), (Point{1.0, 1.0}));
  EXPECT_EQ(run.split_axis, 1);
  EXPECT_EQ(run.calls, 90);
  const RegionStorage s = run.storage();
  EXPECT_EQ(run.value, s.region_value[1] + (s.region_value[0] + 0.0));
  EXPECT_NEAR(run.value, 1.5, 1e-14);  // the integral of the linear function
}

// A new integration starts afresh on a state a previous one has left: the
// same regions, the same bits, whatever direction was chosen last.
TEST(Adbase, NewIntegrationOnAUsedStateRepeatsTheFirst) {
  EngineRun first(2);
  first.call(0, 90, linear);
  EngineRun again = first;
  ASSERT_NE(again.split_axis, 0);
  EXPECT_EQ(again.call(0, 90, linear), 90);
  EXPECT_EQ(again.workspace, first.workspace);
  EXPECT_EQ(again.split_axis, first.split_axis);
  EXPECT_EQ(again.value, first.value);
  EXPECT_EQ(again.error, first.error);
}

TEST(Adbase, FullStorageRefinesTheMeshInstead) {
  // 59 doubles hold exactly one region in two dimensions.
  const int length = 59;
  ASSERT_EQ(max_regions(2, 6, length), 1);
  EngineRun run(2, length);
  // 9 + 21; 9 + 42 (mesh 1 -> 2 along 2); 18 + 63 (2 -> 3); 27, then 84 is
  // more than the budget.
  EXPECT_EQ(run.call(0, 200, quartic_in_two), 189);
  EXPECT_EQ(run.status, kBudgetSpent);
  EXPECT_EQ(run.regions(), 1);
  EXPECT_EQ(run.lower(1), (Point{0.0, 0.0}));
  EXPECT_EQ(run.upper(1), (Point{1.0, 1.0}));
  EXPECT_EQ(run.mesh(1), (Point{1.0, 3.0}));
  // The region holds the estimate of three pieces of half-width E/6.
  BuiltRule rule(2);
  Point lower = {0, 0}, upper = {1, 1}, hw = {0.5, 1.0 / 6.0}, centre(2), point(2);
  double error, value;
  basrul(2, lower.data(), upper.data(), hw.data(), quartic_in_two, rule.weights.data(), 6,
         rule.generators.data(), centre.data(), point.data(), error, value);
  EXPECT_EQ(run.value, value);
  EXPECT_EQ(run.error, error);
  EXPECT_NEAR(value, 0.2, 1e-6);
}

TEST(Adapt, FirstPassCountsWithABudgetOfOneRule) {
  EngineRun met(2);
  EXPECT_EQ(met.call(0, 21, constant, 1e-12), 30);
  EXPECT_EQ(met.status, kToleranceMet);
  // Not met: the split it cannot afford still had its direction found.
  EngineRun spent(2);
  EXPECT_EQ(spent.call(0, 21, quartic_in_two), 39);
  EXPECT_EQ(spent.status, kBudgetSpent);
  EXPECT_EQ(spent.calls, 39);
  EXPECT_EQ(spent.regions(), 1);
}

TEST(Adapt, FirstBoxMeetingTheToleranceCostsOneRuleAndOneDirectionFinder) {
  for (int d = 1; d <= 19; ++d) {
    const std::int64_t points = rule_size(d).point_count;
    const std::int64_t expected = d == 1 ? points : 4 * d + 1 + points;
    EngineRun run(d);
    EXPECT_EQ(run.call(0, 10 * points, constant, 1e-10), expected) << d;
    EXPECT_EQ(run.calls, expected) << d;
    EXPECT_EQ(run.status, kToleranceMet) << d;
    EXPECT_EQ(run.regions(), 1) << d;
    EXPECT_NEAR(run.value, 0.25, 1e-14) << d;
  }
}

TEST(Adapt, RefusalsSpendNothingAndTouchNothing) {
  struct Row {
    int ndim, length;
    std::int64_t min_points, budget;
  };
  const Row rows[] = {
      {2, 8000, 1, 0},    // no budget
      {2, 8000, 0, 20},   // below one rule application
      {2, 8000, 30, 25},  // budget below min_points
      {2, 58, 0, 210},    // no room for one region
      {19, 8000, 0, 1482},
  };
  for (const Row& row : rows) {
    EngineRun run(row.ndim, row.length);
    for (std::size_t k = 0; k < run.workspace.size(); ++k) run.workspace[k] = 0.5 * k;
    const std::vector<double> before = run.workspace;
    EXPECT_EQ(run.call(row.min_points, row.budget, constant), 0);
    EXPECT_EQ(run.status, kRefused);
    EXPECT_EQ(run.error, -5.0);
    EXPECT_EQ(run.value, -5.0);
    EXPECT_EQ(run.calls, 0);
    EXPECT_EQ(run.workspace, before);
  }
  EngineRun smallest(2, 59);
  smallest.call(0, 210, constant, 1e-12);
  EXPECT_EQ(smallest.status, kToleranceMet);
  // A continuation with nothing stored to take up.
  EngineRun empty(2);
  EXPECT_EQ(empty.resume(210, constant), 0);
  EXPECT_EQ(empty.status, kRefused);
  // The least budget of a call: one rule application (none below one dimension).
  EXPECT_EQ(adaptive_rule_points(2), 21);
  EXPECT_EQ(adaptive_rule_points(19), rule_size(19).point_count);
  EXPECT_EQ(adaptive_rule_points(0), 0);
}

TEST(Adapt, ContinuationThatCannotAffordTheNextStepOnlyFindsItsDirection) {
  EngineRun run(3);
  run.call(0, 390, quartic_in_two);
  ASSERT_EQ(run.status, kBudgetSpent);
  const std::vector<double> regions_before(run.workspace.begin(),
                                           run.workspace.begin() + 3 * 661 * 4);
  const int count = run.regions();
  // Top region: one piece, 13 evaluations to find its direction, then a
  // split of 78 that a budget of 90 cannot pay ...
  EngineRun exact = run;
  EXPECT_EQ(run.resume(90, quartic_in_two), 13);
  EXPECT_EQ(run.status, kBudgetSpent);
  EXPECT_EQ(run.regions(), count);
  EXPECT_EQ(std::vector<double>(run.workspace.begin(), run.workspace.begin() + 3 * 661 * 4),
            regions_before);
  // ... but a budget of exactly 13 + 78 can; the next direction finder (13)
  // is then spent on a split it cannot afford.
  EXPECT_EQ(exact.resume(91, quartic_in_two), 104);
  EXPECT_EQ(exact.status, kBudgetSpent);
  EXPECT_EQ(exact.regions(), count + 1);
  // The stored regions met a lax tolerance already: nothing is spent.
  EXPECT_EQ(run.resume(78, quartic_in_two, 1.0), 0);
  EXPECT_EQ(run.status, kToleranceMet);
}

// Bits of long runs with mesh refinements on polynomials (a workspace of
// five regions: splits until the storage is full, then refinements up to
// mesh 5; and one region refined up to mesh 10):
// + - * / sqrt only, so exact. Computed by this implementation and confirmed
// equal to an independent literal transcription.
TEST(Adapt, SplitsThenMeshRefinementsBits) {
  auto f = [](int, const double* x) {
    return 1.0 + x[0] * x[0] * x[0] * x[0] * x[0] * x[0] * x[0] * x[0] * x[0] +
           0.5 * x[1] * x[1] * x[1] * x[1];
  };
  EngineRun run(2, 95);
  EXPECT_EQ(run.call(0, 3000, f), 2859);
  EXPECT_EQ(run.status, kBudgetSpent);
  EXPECT_EQ(run.value, 1.2000000000064757);
  EXPECT_EQ(run.error, 1.7994532192704063e-09);
  EXPECT_EQ(run.mesh(2), (Point{2.0, 5.0}));

  // One dimension, room for one region (38 doubles): refinements only, the
  // last from mesh 9 to 10 (9 + 18 + 27 + ... + 90 = 495 evaluations).
  auto g = [](int, const double* x) {
    return 1.0 + x[0] * x[0] * x[0] * x[0] * x[0] * x[0] * x[0] * x[0] * x[0];
  };
  EngineRun line(1, 38);
  ASSERT_EQ(max_regions(1, 5, 38), 1);
  EXPECT_EQ(line.call(0, 495, g), 495);
  EXPECT_EQ(line.status, kBudgetSpent);
  EXPECT_EQ(line.mesh(1), (Point{10.0}));
  EXPECT_EQ(line.value, 1.1000000000003842);
  EXPECT_EQ(line.error, 1.4969708137809956e-09);
}

// After a long run on a workspace of five regions (storage full, then mesh
// refinements): the heap holds every region once in order, the regions tile
// the cube, each stored estimate is that of its region's extent and mesh, and
// the totals are the in-order sums.
TEST(Adapt, StorageStaysConsistentThroughSplitsAndMeshRefinements) {
  const int d = 2, length = 95;
  ASSERT_EQ(max_regions(d, 6, length), 5);
  auto peak = [](int, const double* x) {
    const double u = x[0] - 0.3, v = x[1] - 0.6;
    return std::exp(-20.0 * (u * u + 2.0 * v * v));
  };
  EngineRun run(d, length);
  run.call(0, 3000, peak);
  ASSERT_EQ(run.status, kBudgetSpent);
  ASSERT_EQ(run.regions(), 5);
  const RegionStorage s = run.storage();
  double value = 0.0, error = 0.0, volume = 0.0, pieces = 0.0;
  std::vector<int> seen(6, 0);
  BuiltRule rule(d);
  for (int r = 1; r <= 5; ++r) {
    value = s.region_value[r - 1] + value;
    error = s.region_error[r - 1] + error;
    const int at = static_cast<int>(s.heap[r - 1]);
    ASSERT_TRUE(at >= 1 && at <= 5);
    ++seen[at];
    if (r > 1) {
      const int parent = static_cast<int>(s.heap[r / 2 - 1]);
      EXPECT_GE(s.region_error[parent - 1], s.region_error[at - 1]);
    }
    Point lo = run.lower(r), up = run.upper(r), mesh = run.mesh(r), hw(d), c(d), p(d);
    volume += (up[0] - lo[0]) * (up[1] - lo[1]);
    pieces += mesh[0] * mesh[1];
    for (int i = 0; i < d; ++i) hw[i] = (up[i] - lo[i]) / (2.0 * mesh[i]);
    double e, v;
    basrul(d, lo.data(), up.data(), hw.data(), peak, rule.weights.data(), 6,
           rule.generators.data(), c.data(), p.data(), e, v);
    EXPECT_NEAR(s.region_value[r - 1], v, 1e-15) << r;
    EXPECT_NEAR(s.region_error[r - 1], e, 1e-15 + 1e-12 * e) << r;
  }
  for (int r = 1; r <= 5; ++r) EXPECT_EQ(seen[r], 1);
  EXPECT_EQ(volume, 1.0);  // dyadic cuts: exact
  EXPECT_GT(pieces, 5.0);  // some mesh was refined
  EXPECT_EQ(run.value, value);
  EXPECT_EQ(run.error, error);
  // pi/(20 sqrt 2) times the mass inside the cube, to the error estimate.
  const double inside = 0.25 * (std::erf(std::sqrt(20.0) * 0.7) + std::erf(std::sqrt(20.0) * 0.3)) *
                        (std::erf(std::sqrt(40.0) * 0.4) + std::erf(std::sqrt(40.0) * 0.6));
  EXPECT_NEAR(run.value, kPi / (20.0 * std::sqrt(2.0)) * inside, run.error);
}

}  // namespace
}  // namespace mvtbox
