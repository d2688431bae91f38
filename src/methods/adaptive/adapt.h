// Entry of the adaptive engine: checks the workspace and the budget, carves
// the workspace into the engine's arrays, restores the stored region count of
// a continuation, runs the engine and saves the count again.
#pragma once

#include <cstdint>

#include "common/integrand.h"
#include "common/numeric.h"
#include "common/stop.h"
#include "common/block_evaluator.h"
#include "contract/driver_contract.h"
#include "methods/adaptive/adaptive_engine.h"
#include "methods/adaptive/workspace_layout.h"

namespace mvtbox {

// The evaluations of one rule application in ndim dimensions (0 below one
// dimension, where no rule exists): the least budget of any engine call.
inline std::int64_t adaptive_rule_points(int ndim) {
  return ndim < 1 ? 0 : rule_size(ndim).point_count;
}

// Integrates f over [0, 1]^ndim with at most about call_budget evaluations.
// AdaptStart::fresh starts a new integration, spending at least min_points
// before the tolerance may stop it; AdaptStart::continuation continues the
// one stored in `workspace` and `split_axis` (min_points is not read). On
// return points_spent holds the evaluations spent: 0 when the call is refused
// (status 2: the workspace or the budget is too small, below one rule
// application or below min_points, or there is no integration to continue),
// in which case error, value and the workspace are untouched. The last
// workspace element keeps the region count between calls. With a pool in
// `par` the engine evaluates on its threads, with the same bits; a stop
// request ends it with status kStopped (see adbase).
template <Integrand F>
void adapt(int ndim, AdaptStart start, std::int64_t min_points, std::int64_t call_budget,
           const F& f, double abs_tol, double rel_tol, int workspace_length, double* workspace,
           std::int32_t& split_axis, double& error, double& value, std::int32_t& status,
           std::int64_t& points_spent, const Parallel<F>& par = {},
           const StopCheck& stop = {}) {
  points_spent = 0;
  if (ndim < 1) {
    // DEPARTURE(choice): no rule exists below one dimension, so such a call is refused.
    status = kRefused;
    return;
  }
  const RuleSize rule = rule_size(ndim);
  if (workspace_length < minimum_workspace(ndim, rule.generator_count) ||
      call_budget < rule.point_count ||
      (start == AdaptStart::fresh && call_budget < min_points)) {
    status = kRefused;
    return;
  }
  const RegionStorage storage =
      carve_workspace(ndim, rule.generator_count, workspace_length, workspace);
  double& saved_region_count = workspace[workspace_length - 1];
  int region_count = 0;
  if (start == AdaptStart::continuation) {
    region_count = to_int32(saved_region_count);
    // DEPARTURE(choice): a continuation with no stored integration to take up (no
    // first pass, or another dimension's) is refused instead of reading
    // regions that were never written.
    if (region_count < 1 || region_count > storage.max_regions || split_axis < 1 ||
        split_axis > ndim) {
      status = kRefused;
      return;
    }
  }
  adbase(ndim, start, min_points, call_budget, f, abs_tol, rel_tol, error, value, region_count,
         rule.point_count, rule.generator_count, storage, split_axis, status, points_spent, par,
         stop);
  saved_region_count = static_cast<double>(region_count);
}

}  // namespace mvtbox
