// Batches of randomized rule evaluations merged by inverse-variance
// weighting, and the batch loop of the spherical-radial method around them
// (references in sphmvt.cpp).
#pragma once

#include <algorithm>
#include <cmath>
#include <concepts>
#include <cstdint>
#include <vector>

#include "common/stop.h"
#include "contract/batch_combination.h"
#include "contract/driver_contract.h"

namespace mvtbox {

inline constexpr std::int64_t kSphericalFirstBatch = 25;  // rule evaluations, plus rule_points/n^3
inline constexpr std::int64_t kSphericalMinBatch = 10;    // no later batch is smaller

// A randomized rule: each call r(m) returns one independent estimate.
template <class R>
concept RandomizedRule = requires(R r, int m) {
  { r(m) } -> std::convertible_to<double>;
};

// A rule that makes `count` successive evaluations at once,
// r.evaluate(m, count, values), with the bits of as many calls r(m).
template <class R>
concept BlockRule = requires(const R r, int m, std::int64_t count, double* values) {
  r.evaluate(m, count, values);
};

// Rule evaluations made at once by a BlockRule (each holds a copy of a
// rotated factor, up to 20 KB).
inline constexpr std::int64_t kSphericalRuleBlock = 256;

// Runs batch_size rule evaluations and merges their mean into `value`;
// `error` becomes three standard errors of the combined estimate. resume <= 0
// starts a new estimate. inverse_variance_sum carries the weights from one
// batch of a problem to the next. A stop request ends the batch between rule
// evaluations (or blocks of them) and drops it: value, error and the weights
// stay as they were (after the reset of a new estimate).
template <class R>
  requires RandomizedRule<R> || BlockRule<R>
BatchMoments tcrude(double& inverse_variance_sum, const R& rule, int m, std::int64_t batch_size,
                    double& error, double& value, int resume, const StopCheck& stop = {}) {
  if (resume <= 0) {
    inverse_variance_sum = 0.0;
    value = 0.0;
  }
  BatchMoments b;
  if constexpr (BlockRule<R>) {
    std::vector<double> values;
    for (std::int64_t first = 0; first < batch_size && !stop.requested();
         first += kSphericalRuleBlock) {
      const std::int64_t count = std::min(kSphericalRuleBlock, batch_size - first);
      values.resize(static_cast<std::size_t>(count));
      rule.evaluate(m, count, values.data());
      for (std::int64_t k = 0; k < count; ++k) b.add(values[k], first + k + 1);
    }
  } else {
    for (std::int64_t k = 1; k <= batch_size && !stop.requested(); ++k) b.add(rule(m), k);
  }
  if (stop.requested()) return b;
  merge_batch(b, inverse_variance_sum, value, error);
  return b;
}

// The batch loop: a first batch of rule_points/n^3 + 25 evaluations (25 for
// every m >= 2), then batches sized from the error ratio until the tolerance
// is met (status 0) or max_points radial evaluations are spent (status 1;
// each rule evaluation spends rule_points of them). n counts every variable.
// A stop request ends it with status kStopped and the estimate of the
// batches merged before (value 0, error 1 when the first did not end);
// progress is the radial evaluations against max_points (or the first
// batch, when that is more).
template <class R>
  requires RandomizedRule<R> || BlockRule<R>
void spherical_estimate(const R& rule, int n, int m, std::int32_t rule_points,
                        std::int64_t max_points, double abs_tol, double rel_tol,
                        Result& result, const StopCheck& stop = {}) {
  // DEPARTURE(mend): budget arithmetic in 64 bits, so a max_points near 2^31 - 1
  // cannot wrap.
  double inverse_variance_sum = 0.0;
  const std::int64_t per_rule = rule_points;
  // DEPARTURE(mend): the cube in 64 bits; m >= 2 here, so n >= 2 and it is positive.
  const std::int64_t cube = static_cast<std::int64_t>(n) * n * n;
  std::int64_t batch_size = per_rule / cube + kSphericalFirstBatch;
  const double total = static_cast<double>(std::max(max_points, batch_size * per_rule));
  std::int64_t points_used = 0;
  const auto stopped = [&] { stop_result(result, points_used); };
  if (stop.poll(0.0, total)) return stopped();
  BatchMoments batch =
      tcrude(inverse_variance_sum, rule, m, batch_size, result.error, result.value, 0, stop);
  if (stop.requested()) return stopped();
  points_used = batch_size * per_rule;
  for (;;) {
    // DEPARTURE(mend): a batch whose rule values are all 0 meets no tolerance:
    // its zero error only says that no direction reached the region.
    const bool blind = batch.mean == 0.0 && batch.variance == 0.0;
    const double tol = tolerance(abs_tol, rel_tol, result.value);
    if (!blind && tolerance_met(tol, result.error)) {
      result.evaluations = points_used;
      return;
    }
    if (points_used >= max_points) break;
    const std::int64_t remaining = (max_points - points_used) / per_rule;
    batch_size = blind ? (remaining < kSphericalMinBatch ? kSphericalMinBatch : remaining)
                       : next_batch_size(result.error, tol, batch_size, remaining);
    if (stop.poll(static_cast<double>(points_used), total)) return stopped();
    batch = tcrude(inverse_variance_sum, rule, m, batch_size, result.error, result.value, 1, stop);
    if (stop.requested()) return stopped();
    points_used += batch_size * per_rule;
  }
  // DEPARTURE(mend): status 1 whenever the budget is spent without the
  // tolerance test passing (a NaN error included).
  result.status = kBudgetSpent;
  result.evaluations = points_used;
}

}  // namespace mvtbox
