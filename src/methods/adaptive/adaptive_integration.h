// The adaptive method's sequence of engine calls for one problem: a query of
// the rule size, a first pass of at most ten rule applications, then
// continuations with budgets growing by half until a combined error estimate
// meets the tolerance or the budget is spent. (The engine and its rule:
// adaptive_engine.h, basic_rule.cpp; references in sadmvt.cpp.)
#pragma once

#include <cmath>
#include <cstdint>

#include "common/integrand.h"
#include "common/stop.h"
#include "common/block_evaluator.h"
#include "contract/driver_contract.h"
#include "methods/adaptive/adapt.h"
#include "methods/adaptive/adaptive_state.h"

namespace mvtbox {

// The first pass may spend this many rule applications.
inline constexpr std::int64_t kFirstPassRuleApplications = 10;
// A continuation always gets at least this many rule applications.
inline constexpr std::int64_t kContinuationRuleApplications = 2;

// Budget of the next continuation: 3/2 of the last (truncated), capped by
// what remains of max_points, but never below two rule applications.
// DEPARTURE(mend): in 64 bits, so a max_points near 2^31 cannot wrap.
inline std::int64_t continuation_budget(std::int64_t call_budget, std::int64_t rule_point_count,
                                        std::int64_t max_points, std::int64_t points_used) {
  const std::int64_t grown = 3 * call_budget / 2;
  const std::int64_t remaining = max_points - points_used;
  const std::int64_t capped = grown < remaining ? grown : remaining;
  const std::int64_t least = kContinuationRuleApplications * rule_point_count;
  return least > capped ? least : capped;
}

// Integrates f over [0, 1]^ndim (ndim >= 1) into `result` on `state`.
// result.status: 0 tolerance met, 1 budget spent, 2 max_points below the
// rule's point count (value 0, error 1). Nothing random: the same problem
// gives the same bits whatever ran before, and the same bits with a pool in
// `par`, whose threads then evaluate the integrand. A stop request ends it
// with status kStopped and the estimate of the last engine call that ended
// (value 0, error 1 when the first pass did not); progress is the
// evaluations against max_points (or the first pass, when that is more).
template <Integrand F>
void adaptive_integrate(AdaptiveState& state, int ndim, const F& f, std::int64_t max_points,
                        double abs_tol, double rel_tol, Result& result,
                        const Parallel<F>& par = {}, const StopCheck& stop = {}) {
  double* const workspace = state.workspace;
  constexpr int W = kAdaptiveWorkspaceLength;

  const std::int64_t rule_point_count = adaptive_rule_points(ndim);
  const std::int64_t first_cap = kFirstPassRuleApplications * rule_point_count;
  std::int64_t call_budget = first_cap <= max_points ? first_cap : max_points;
  std::int64_t points_used = 0;
  const double total = static_cast<double>(max_points > call_budget ? max_points : call_budget);
  if (call_budget >= rule_point_count && stop.poll(0.0, total)) {
    result.status = kStopped;
    result.value = 0.0;
    result.error = 1.0;
    return;
  }
  adapt(ndim, AdaptStart::fresh, 0, call_budget, f, abs_tol, rel_tol, W, workspace,
        state.split_axis, result.error, result.value, result.status, points_used, par, stop);
  if (result.status == kRefused) {
    // DEPARTURE(choice): a budget below one rule application answers like the
    // driver's other refusal, so nothing unset reaches the caller.
    refuse(result, kBudget);
    return;
  }
  result.evaluations = points_used;
  if (result.status == kStopped) {
    result.value = 0.0;
    result.error = 1.0;
    return;
  }
  if (tolerance_met(tolerance(abs_tol, rel_tol, result.value), result.error)) return;

  const double points_per_rule = static_cast<double>(rule_point_count);
  for (;;) {
    const double previous_value = result.value;
    const double previous_error = result.error;
    if (stop.poll(static_cast<double>(points_used), total)) {
      result.status = kStopped;
      return;
    }
    call_budget = continuation_budget(call_budget, rule_point_count, max_points, points_used);
    std::int64_t spent = 0;
    adapt(ndim, AdaptStart::continuation, 0, call_budget, f, abs_tol, rel_tol, W, workspace,
          state.split_axis, result.error, result.value, result.status, spent, par, stop);
    points_used = points_used + spent;
    result.evaluations = points_used;
    if (result.status == kStopped) {
      result.value = previous_value;
      result.error = previous_error;
      return;
    }
    // The change of the estimate plus the engine's error sum scaled as if it
    // fell with the square root of the evaluations spent.
    const double engine_error = result.error;
    result.error = std::fabs(result.value - previous_value) +
                   std::sqrt(engine_error * engine_error * points_per_rule /
                             static_cast<double>(points_used));
    if (tolerance_met(tolerance(abs_tol, rel_tol, result.value), result.error)) {
      result.status = kToleranceMet;
      return;
    }
    // DEPARTURE(mend): a continuation that spent nothing (ndim = 1 with full storage
    // and a mesh refinement dearer than the budget) would repeat forever.
    if (spent == 0) {
      result.status = kBudgetSpent;
      return;
    }
    if (!(max_points - points_used > kContinuationRuleApplications * rule_point_count)) return;
  }
}

}  // namespace mvtbox
