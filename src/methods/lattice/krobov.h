// Randomized Korobov lattice integration over the unit cube: passes of
// randomly shifted antithetic lattice rules on ever larger prime lattices,
// combined by inverse-variance weighting, until the tolerance or the budget
// stops them. Each pass's shifted rules are independent estimates, so their
// spread gives the error estimate.
//
// References:
//   N. M. Korobov, The approximate computation of multiple integrals, Doklady
//   Akademii Nauk SSSR 124, 1207-1210, 1959.
//   R. Cranley and T. N. L. Patterson, Randomization of number theoretic
//   methods for multiple integration, SIAM Journal on Numerical Analysis
//   13(6), 904-914, 1976.
//   I. H. Sloan and S. Joe, Lattice Methods for Multiple Integration, Oxford
//   University Press, 1994.
#pragma once

#include <cmath>
#include <algorithm>
#include <cstdint>
#include <vector>

#include "common/integrand.h"
#include "common/numeric.h"
#include "common/stop.h"
#include "common/block_evaluator.h"
#include "contract/batch_combination.h"
#include "contract/driver_contract.h"
#include "methods/lattice/krosum.h"
#include "methods/lattice/lattice_tables.h"
#include "random/uniform.h"

namespace mvtbox {

inline constexpr std::int64_t kMinSampleSize = 16;  // a pass draws sample_size / 2 shifts
inline constexpr std::int64_t kLargestLatticeSize = kLatticeSizes[kLatticeSizeCount - 1];

// The sample size after a pass on the largest lattice: 3/2 of the last one,
// capped by what the budget still holds on that lattice, never below 16.
// DEPARTURE(mend): budget figures in 64 bits, so a max_points near 2^31 - 1 cannot wrap.
constexpr std::int64_t next_sample_size(std::int64_t sample_size, std::int64_t max_points,
                                        std::int64_t points_used) {
  const std::int64_t grown = 3 * sample_size / 2;
  const std::int64_t affordable = (max_points - points_used) / kLargestLatticeSize;
  const std::int64_t capped = grown < affordable ? grown : affordable;
  return capped > kMinSampleSize ? capped : kMinSampleSize;
}

// Whether a pass of sample_size shifted-rule halves on a lattice of `size`
// points still fits the budget. The full sample_size counts, even when odd.
constexpr bool next_pass_fits(std::int64_t points_used, std::int64_t sample_size,
                              std::int64_t size, std::int64_t max_points) {
  return points_used + sample_size * size <= max_points;
}

// Lattice points of one pass evaluated between two reductions (their
// values are buffered): on several threads enough for every thread to take
// its share (8 MB), on one a block that stays in cache. A group holds whole
// shifted rules, at least one.
inline constexpr std::int64_t kParallelPointBlock = std::int64_t{1} << 19;
inline constexpr std::int64_t kSerialPointBlock = std::int64_t{1} << 12;

// The pass of `shifts` shifted-rule sums, a group of whole rules at a time:
// the group's shifts are drawn first, in stream order (the sums draw
// nothing), the point values are computed into a buffer by the block
// evaluator (on the pool's threads when the group is worth it), and each
// shift's sum is then formed in the serial order. So one thread and many
// give the same bits. A stop request ends it after the group under way (the
// caller drops the pass).
template <Integrand F>
void lattice_pass(UniformState& uniform, int ndim, std::int32_t size, std::int64_t shifts,
                  const double* lattice_vector, const F& integrand, const Parallel<F>& par,
                  BatchMoments& pass, const StopCheck& stop) {
  const BlockEvaluator evaluator = par.evaluator();
  const std::int64_t block = evaluator.slots() > 1 ? kParallelPointBlock : kSerialPointBlock;
  const std::int64_t group = std::max<std::int64_t>(1, block / size);
  std::vector<double> shift_values;
  std::vector<double> values;
  for (std::int64_t first = 0; first < shifts; first += group) {
    if (stop.requested()) return;
    const std::int64_t count = std::min(group, shifts - first);
    shift_values.resize(static_cast<std::size_t>(count * ndim));
    for (double& s : shift_values) s = uni(uniform);
    values.resize(2 * static_cast<std::size_t>(count) * size);
    lattice_values(evaluator, par, integrand, ndim, size, count, lattice_vector,
                   shift_values.data(), values.data());
    for (std::int64_t i = 0; i < count; ++i)
      pass.add(lattice_mean(&values[2 * static_cast<std::size_t>(i) * size], size), first + i + 1);
  }
}

// Integrates `integrand` over [0, 1]^ndim, 1 <= ndim <= 40. The first lattice
// is the smallest with min_points < 16 P (else the largest, with sample size
// min_points / P). `result` gets the weighted mean, three standard errors
// and status 0 (tolerance met) or 1 (the next pass would exceed max_points).
// The first pass always runs. With a pool in `par` the passes are evaluated
// on its threads, with the same bits. A stop request ends it with status
// kStopped and the estimate of the passes merged before (value 0, error 1
// when the first pass did not end); progress is the evaluations against
// max_points (or the first pass, when that is more).
template <Integrand F>
void krobov(UniformState& uniform, int ndim, std::int64_t min_points, std::int64_t max_points,
            const F& integrand, double abs_tol, double rel_tol, Result& result,
            const Parallel<F>& par = {}, const StopCheck& stop = {}) {
  // DEPARTURE(choice): a dimension outside the table and the fixed arrays is
  // refused by status instead of reading or writing past them.
  if (ndim < 1 || ndim > kMaxLatticeDimension) {
    refuse(result, kDimension);
    return;
  }
  result.status = kBudgetSpent;
  result.value = 0.0;
  std::int64_t points_used = 0;
  double inverse_variance_sum = 0.0;

  int size_index = kLatticeSizeCount - 1;
  std::int64_t sample_size = kMinSampleSize;
  for (int i = 0; i < kLatticeSizeCount; ++i) {
    if (min_points < kMinSampleSize * kLatticeSizes[i]) {
      size_index = i;
      break;
    }
  }
  if (min_points >= kMinSampleSize * kLargestLatticeSize) {
    const std::int64_t wanted = min_points / kLargestLatticeSize;
    sample_size = wanted > kMinSampleSize ? wanted : kMinSampleSize;
  }

  const double total = static_cast<double>(
      std::max(max_points, 2 * (sample_size / 2) * std::int64_t{kLatticeSizes[size_index]}));
  const auto stopped = [&] { stop_result(result, points_used); };

  double lattice_vector[kMaxLatticeDimension];
  for (;;) {
    if (stop.poll(static_cast<double>(points_used), total)) return stopped();
    const std::int32_t size = kLatticeSizes[size_index];
    // The components are rounded fractions carried from one to the next, not
    // the exact residues C^(i-1) mod P over P.
    lattice_vector[0] = 1.0 / static_cast<double>(size);
    if (ndim >= kMinLatticeDimension) {
      const double generator = static_cast<double>(lattice_generator(ndim, size_index));
      for (int i = 1; i < ndim; ++i)
        lattice_vector[i] = remainder_trunc(lattice_vector[i - 1] * generator, 1.0);
    }

    // Running mean of the shifted-rule values and running variance of that mean.
    BatchMoments pass;
    const std::int64_t shifts = sample_size / 2;
    lattice_pass(uniform, ndim, size, shifts, lattice_vector, integrand, par, pass, stop);
    if (stop.requested()) return stopped();
    points_used += 2 * shifts * size;
    result.evaluations = points_used;
    merge_batch(pass, inverse_variance_sum, result.value, result.error);

    if (tolerance_met(tolerance(abs_tol, rel_tol, result.value), result.error)) {
      result.status = kToleranceMet;
      return;
    }
    if (size_index < kLatticeSizeCount - 1)
      ++size_index;
    else
      sample_size = next_sample_size(sample_size, max_points, points_used);
    if (!next_pass_fits(points_used, sample_size, kLatticeSizes[size_index], max_points)) return;
  }
}

}  // namespace mvtbox
