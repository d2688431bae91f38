// Globally adaptive subdivision: the box with the largest error estimate is
// cut in two along the direction of the largest fourth differences, or, once
// the region storage is full, its mesh along that direction is refined, until
// the summed error meets the tolerance or the next refinement would exceed the
// call's budget of evaluations. The subdivision strategy is that of A. C. Genz
// and A. A. Malik, An adaptive algorithm for numerical integration over an
// n-dimensional rectangular region, Journal of Computational and Applied
// Mathematics 6(4), 295-302, 1980; the regions are kept in a heap on their
// error estimates as in J. Berntsen, T. O. Espelid and A. Genz, An adaptive
// algorithm for the approximate calculation of multiple integrals, ACM
// Transactions on Mathematical Software 17(4), 437-451, 1991.
#pragma once

#include <cmath>
#include <cstdint>
#include <new>
#include <optional>
#include <type_traits>
#include <vector>

#include "common/integrand.h"
#include "common/numeric.h"
#include "common/stop.h"
#include "common/block_evaluator.h"
#include "contract/driver_contract.h"
#include "methods/adaptive/basic_rule.h"
#include "methods/adaptive/parallel_evaluation.h"
#include "methods/adaptive/region_heap.h"
#include "methods/adaptive/rule_application.h"
#include "methods/adaptive/subdivision_direction.h"
#include "methods/adaptive/workspace_layout.h"

namespace mvtbox {
namespace detail {

// A count held as a double (a mesh product times the point count), truncated
// toward zero. The counts stay far below 2^53.
// DEPARTURE(mend): a value beyond the 64-bit range saturates, so an absurd
// count fails the budget test instead of wrapping.
inline std::int64_t truncate_count(double x) {
  constexpr double kInt64Limit = 9223372036854775807.0;
  if (!(x < kInt64Limit)) return INT64_MAX;
  return static_cast<std::int64_t>(x);
}

}  // namespace detail

// Whether an engine call starts a new integration or continues the one held
// in its workspace.
enum class AdaptStart { fresh, continuation };

// One engine call. AdaptStart::fresh starts a new integration, which spends
// at least min_points evaluations before stopping with the tolerance met;
// AdaptStart::continuation continues the integration held in `s` with
// region_count regions and the stored split_axis (min_points is not read). On
// return points_spent holds the evaluations spent, error and value the sums
// over the stored regions, status 0 (tolerance met) or 1 (budget).
// DEPARTURE(mend): all counts are 64-bit, as the budgets can approach 2^31 and
// the mesh products grow with them.
//
// The rule applications of the starting grid, of the two halves of a split
// (or of the pieces of a refined mesh) and the direction finder's
// evaluations go through the block evaluator, on the threads of the pool in
// `par` when a batch is worth it, with the bits of one thread (see
// parallel_evaluation.h). The rest stays serial: which region is split
// next depends on the estimates of the split before, through the heap.
//
// A stop request (seen after a step: the direction finder, a rule
// application or a batch of them) ends the call with status kStopped,
// points_spent the evaluations spent, and error and value the totals over the
// regions as they stood before the step (untouched when the starting grid
// did not end). The stored regions are then no longer consistent.
template <Integrand F>
void adbase(int ndim, AdaptStart start, std::int64_t min_points, std::int64_t call_budget,
            const F& f, double abs_tol, double rel_tol, double& error, double& value,
            int& region_count, std::int64_t rule_point_count, int generator_count,
            const RegionStorage& s, std::int32_t& split_axis, std::int32_t& status,
            std::int64_t& points_spent, const Parallel<F>& par = {},
            const StopCheck& stop = {}) {
  // A continuation has no least spend: every count of points reaches 0.
  const std::int64_t least_points = start == AdaptStart::fresh ? min_points : 0;
  const int L = generator_count;
  double* const centre = s.work;          // basrul's centre, differ's point
  double* const second = s.work + ndim;   // basrul's point, differ's differences
  // Region r (from 1), coordinate i (from 0).
  auto lower_of = [&](int r) { return s.region_lower + static_cast<std::int64_t>(r - 1) * ndim; };
  auto upper_of = [&](int r) { return s.region_upper + static_cast<std::int64_t>(r - 1) * ndim; };
  auto mesh_of = [&](int r) { return s.region_mesh + static_cast<std::int64_t>(r - 1) * ndim; };
  auto evaluate = [&](const double* lower, const double* upper, int r) {
    basrul(ndim, lower, upper, s.half_width, f, s.weights, L, s.generators, centre, second,
           s.region_error[r - 1], s.region_value[r - 1]);
  };
  auto store_box = [&](int r) {
    for (int i = 0; i < ndim; ++i) {
      lower_of(r)[i] = s.box_lower[i];
      upper_of(r)[i] = s.box_upper[i];
      mesh_of(r)[i] = s.box_mesh[i];
    }
  };
  // The next cell of the starting grid into s.box_lower/upper, direction 1
  // fastest; false once every direction has wrapped around.
  auto next_cell = [&] {
    for (int i = 0; i < ndim; ++i) {
      s.box_lower[i] = s.box_upper[i];
      s.box_upper[i] = 2.0 * s.half_width[i] + s.box_lower[i];
      if (1.0 > s.box_lower[i] + s.half_width[i]) return true;
      s.box_lower[i] = 0.0;
      s.box_upper[i] = 2.0 * s.half_width[i] + s.box_lower[i];
    }
    return false;
  };
  std::int64_t call_points = 0;
  std::int64_t difference_points = 0;
  // The record, evaluate and replay buffers (parallel_evaluation.h): every
  // batch of evaluations goes through them and the block evaluator, on the
  // pool's threads when the batch is worth it, on this one otherwise, so the
  // one-thread case is the same code. Null for a plain function, which has
  // no copies per thread, and when the buffers cannot be had: then the
  // rules are applied directly, one after the other (the same bits).
  using Evaluation = ParallelEvaluation<SerialOnlyIfFunction<F>>;
  std::optional<Evaluation> buffers;
  bool direct_only = false;
  auto blocks = [&]() -> Evaluation* {
    if constexpr (std::is_object_v<F>) {
      if (direct_only) return nullptr;
      if (!buffers) {
        try {
          buffers.emplace(f, par, ndim, rule_point_count, L, s.max_regions);
        } catch (const std::bad_alloc&) {
          direct_only = true;
          return nullptr;
        }
      }
      return &*buffers;
    } else {
      return nullptr;
    }
  };
  // differ on the box in s.box_*.
  auto find_direction = [&] {
    if (Evaluation* p = blocks()) {
      p->directions(s.box_lower, s.box_upper, s.half_width, centre, second, split_axis,
                    difference_points);
    } else {
      differ(ndim, s.box_lower, s.box_upper, s.half_width, centre, second, f, split_axis,
             difference_points);
    }
  };
  auto halted = [&] {
    if (!stop.requested()) return false;
    status = kStopped;
    points_spent = call_points;
    return true;
  };
  auto job_of = [&](int r) {
    return RuleJob{lower_of(r), upper_of(r), &s.region_error[r - 1], &s.region_value[r - 1]};
  };

  bsinit(ndim, s.weights, L, s.generators);

  if (start == AdaptStart::fresh) {
    region_count = 0;
    for (int i = 0; i < ndim; ++i) {
      s.box_lower[i] = 0.0;
      s.box_mesh[i] = 1.0;
      s.half_width[i] = 1.0 / (2.0 * s.box_mesh[i]);
      s.box_upper[i] = 1.0;
    }
    split_axis = 0;
    std::int64_t refine_points = rule_point_count;
    std::int64_t grid_cells = 1;
    // Starting grid: refine the unit cube's mesh while min_points can pay for
    // the finer grid. With min_points = 0 this runs the direction finder once
    // and only seeds the cyclic default of the next direction.
    for (;;) {
      find_direction();
      if (halted()) return;
      call_points = call_points + difference_points;
      const int d = split_axis - 1;
      const double m = s.box_mesh[d];
      const double finer = (m + 1.0) * static_cast<double>(refine_points) / m;
      if (!(static_cast<double>(least_points) >= static_cast<double>(call_points) + finer)) break;
      refine_points = detail::truncate_count(finer);
      grid_cells = detail::truncate_count((m + 1.0) * static_cast<double>(grid_cells) / m);
      s.box_mesh[d] = m + 1.0;
      s.half_width[d] = 1.0 / (2.0 * s.box_mesh[d]);
    }
    if (grid_cells <= s.max_regions) {
      for (int i = 0; i < ndim; ++i) {
        s.box_upper[i] = 2.0 * s.half_width[i] + s.box_lower[i];
        s.box_mesh[i] = 1.0;
      }
    }
    // Every cell a region of its own, or the whole cube one region whose mesh
    // is the grid.
    if (Evaluation* p = blocks()) {
      // The cells stored first, their rules applied together, then placed
      // into the heap in cell order (a placement reads only the estimates of
      // the regions before it).
      std::vector<RuleJob>& jobs = p->jobs();
      jobs.clear();
      do {
        region_count = region_count + 1;
        store_box(region_count);
        jobs.push_back(job_of(region_count));
      } while (next_cell());
      p->rules(jobs.data(), region_count, s.half_width, s.weights, L, s.generators);
      if (halted()) return;
      for (int r = 1; r <= region_count; ++r) trestr(r, r, s.heap, s.region_error);
    } else {
      for (;;) {
        region_count = region_count + 1;
        const int r = region_count;
        evaluate(s.box_lower, s.box_upper, r);
        if (halted()) return;
        trestr(r, r, s.heap, s.region_error);
        store_box(r);
        if (!next_cell()) break;
      }
    }
    // DEPARTURE(choice): count the rule evaluations actually made, grid_cells rule
    // applications, also when the grid stays one meshed region.
    call_points = call_points + grid_cells * rule_point_count;
  }

  for (;;) {
    // Totals formed afresh from every region, in region order.
    value = 0.0;
    error = 0.0;
    for (int r = 1; r <= region_count; ++r) {
      value = s.region_value[r - 1] + value;
      error = s.region_error[r - 1] + error;
    }
    if (tolerance_met(tolerance(abs_tol, rel_tol, value), error) && call_points >= least_points) {
      status = kToleranceMet;
      points_spent = call_points;
      return;
    }

    const int top = to_int32(s.heap[0]);
    std::int64_t refine_points = rule_point_count;
    for (int i = 0; i < ndim; ++i) {
      s.box_lower[i] = lower_of(top)[i];
      s.box_upper[i] = upper_of(top)[i];
      s.box_mesh[i] = mesh_of(top)[i];
      s.half_width[i] = (s.box_upper[i] - s.box_lower[i]) / (2.0 * s.box_mesh[i]);
      refine_points = detail::truncate_count(s.box_mesh[i] * static_cast<double>(refine_points));
    }
    find_direction();
    if (halted()) return;
    call_points = call_points + difference_points;
    const int d = split_axis - 1;
    const double m = s.box_mesh[d];
    refine_points = detail::truncate_count((m + 1.0) * static_cast<double>(refine_points) / m);
    // The direction finder's evaluations of an abandoned step stay counted.
    if (refine_points > call_budget - call_points) {
      status = kBudgetSpent;
      points_spent = call_points;
      return;
    }
    int new_regions;
    if (region_count + 1 <= s.max_regions) {
      new_regions = 1;
      s.half_width[d] = s.half_width[d] / 2.0;
    } else {
      // Storage full: refine the top region's mesh along d instead.
      new_regions = 0;
      s.half_width[d] = (m * s.half_width[d]) / (m + 1.0);
      mesh_of(top)[d] = m + 1.0;
    }
    if (new_regions == 1) {
      // The top region keeps the lower half, the new region takes the upper.
      const int q = region_count + 1;
      store_box(q);
      upper_of(top)[d] = 2.0 * s.half_width[d] + s.box_lower[d];
      lower_of(q)[d] = upper_of(top)[d];
    }
    call_points = call_points + refine_points;
    if (Evaluation* p = blocks()) {
      // The top region and the new one applied together; the top region's
      // re-placement does not read the new region's estimate.
      const int q = region_count + 1;
      const RuleJob jobs[2] = {job_of(top), job_of(new_regions == 1 ? q : top)};
      p->rules(jobs, 1 + new_regions, s.half_width, s.weights, L, s.generators);
      if (halted()) return;
      trestr(top, region_count, s.heap, s.region_error);
      if (new_regions == 1) trestr(q, q, s.heap, s.region_error);
    } else {
      evaluate(lower_of(top), upper_of(top), top);
      if (halted()) return;
      trestr(top, region_count, s.heap, s.region_error);
      for (int r = region_count + 1; r <= region_count + new_regions; ++r) {
        evaluate(lower_of(r), upper_of(r), r);
        if (halted()) return;
        trestr(r, r, s.heap, s.region_error);
      }
    }
    region_count = region_count + new_regions;
  }
}

}  // namespace mvtbox
