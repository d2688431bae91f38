// Crude Monte Carlo with antithetic pairs: one batch, merged into the running
// estimate by inverse-variance weighting, and the batch loop around it.
// Antithetic variates: J. M. Hammersley and K. W. Morton, A new Monte Carlo
// technique: antithetic variates, Mathematical Proceedings of the Cambridge
// Philosophical Society 52(3), 449-475, 1956.
#pragma once

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <vector>

#include "common/integrand.h"
#include "common/stop.h"
#include "common/block_evaluator.h"
#include "contract/batch_combination.h"
#include "contract/driver_contract.h"
#include "random/uniform.h"

namespace mvtbox {

inline constexpr int kMaxSamplerDimension = 100;
// Pairs drawn ahead of their evaluation (their coordinates are buffered):
// on several threads enough for every thread to take its share (12 MB at
// dimension 19), on one a block that stays in cache.
inline constexpr std::int64_t kParallelPairBlock = std::int64_t{1} << 16;
inline constexpr std::int64_t kSerialPairBlock = std::int64_t{1} << 10;

// Draws batch_size / 2 antithetic pairs (u, 1 - u) of points in [0, 1]^ndim
// and merges the batch mean into `value`; `error` becomes three standard
// errors of the combined estimate. resume <= 0 starts a new estimate.
// inverse_variance_sum carries the weights from one batch of a problem to the
// next.
//
// The pairs go through the block evaluator a block at a time: the block's
// points are drawn first, in stream order (the integrand draws nothing),
// both values of every pair are computed into a buffer (on the pool's
// threads when the block is worth it), and the pair means are added to the
// moments in the serial order. So one thread and many give the same bits.
// A stop request ends the batch after the block under way (whose values are
// then meaningless) and returns false, with value, error and the weights
// untouched (after the reset of a new estimate).
template <Integrand F>
bool rcrude(UniformState& uniform, double& inverse_variance_sum, int ndim,
            std::int64_t batch_size, const F& integrand, double& error, double& value,
            int resume, const Parallel<F>& par = {}, const StopCheck& stop = {}) {
  if (resume <= 0) {
    inverse_variance_sum = 0.0;
    value = 0.0;
  }
  BatchMoments batch;
  const std::int64_t pairs = batch_size / 2;  // an odd size loses its last point
  const BlockEvaluator evaluator = par.evaluator();
  const std::int64_t block = evaluator.slots() > 1 ? kParallelPairBlock : kSerialPairBlock;
  const std::int64_t pair_work = 2 * cube_integrand_work(ndim);
  std::vector<double> points;
  std::vector<double> values;
  for (std::int64_t first = 0; first < pairs; first += block) {
    if (stop.requested()) return false;
    const std::int64_t count = std::min(block, pairs - first);
    points.resize(static_cast<std::size_t>(count * ndim));
    for (double& u : points) u = uni(uniform);
    values.resize(static_cast<std::size_t>(2 * count));
    evaluator.run(count, pair_work, [&](std::size_t begin, std::size_t end, int slot) {
      const F& f = par.at(slot, integrand);
      double reflected[kMaxSamplerDimension];
      for (std::size_t m = begin; m < end; ++m) {
        const double* u = &points[m * ndim];
        for (int k = 0; k < ndim; ++k) reflected[k] = 1.0 - u[k];
        evaluate_pair(f, ndim, u, reflected, values[2 * m], values[2 * m + 1]);
      }
    });
    for (std::int64_t m = 0; m < count; ++m)
      batch.add((values[2 * m + 1] + values[2 * m]) / 2.0, first + m + 1);
  }
  if (stop.requested()) return false;
  merge_batch(batch, inverse_variance_sum, value, error);
  return true;
}

// The batch loop: a first batch of 10 n^2 + 25 points (n counting every
// variable of the problem), then batches sized from the error ratio until the
// tolerance is met (status 0) or the budget is spent (status 1). A stop
// request ends it with status kStopped and the estimate of the batches
// merged before (value 0, error 1 when the first batch did not end);
// progress is the evaluations against max_points (or the first batch, when
// that is more).
template <Integrand F>
void antithetic_estimate(UniformState& uniform, int n, int ndim, const F& integrand,
                         std::int64_t max_points, double abs_tol, double rel_tol,
                         Result& result, const Parallel<F>& par = {},
                         const StopCheck& stop = {}) {
  // DEPARTURE(mend): budget sums in 64 bits, so a max_points near 2^31 - 1 cannot wrap.
  double inverse_variance_sum = 0.0;
  std::int64_t batch_size = 10 * static_cast<std::int64_t>(n) * n + 25;
  const double total = static_cast<double>(std::max(max_points, batch_size));
  std::int64_t points_used = 0;
  const auto stopped = [&] { stop_result(result, points_used); };
  if (stop.poll(0.0, total) ||
      !rcrude(uniform, inverse_variance_sum, ndim, batch_size, integrand, result.error,
              result.value, 0, par, stop))
    return stopped();
  points_used = batch_size;
  for (;;) {
    const double eps = tolerance(abs_tol, rel_tol, result.value);
    if (tolerance_met(eps, result.error)) break;
    if (points_used >= max_points) {
      result.status = kBudgetSpent;
      break;
    }
    if (stop.poll(static_cast<double>(points_used), total)) return stopped();
    batch_size = next_batch_size(result.error, eps, batch_size, max_points - points_used);
    if (!rcrude(uniform, inverse_variance_sum, ndim, batch_size, integrand, result.error,
                result.value, 1, par, stop))
      return stopped();
    points_used += batch_size;
  }
  result.evaluations = points_used;
}

}  // namespace mvtbox
