// Antithetic Monte Carlo driver: batches sized from the ratio of the error to
// the tolerance, merged by inverse-variance weighting, until the tolerance is
// met or the budget is spent.
#include "methods/montecarlo/ranmvt.h"

#include <cmath>
#include <cstdint>

#include "common/numeric.h"
#include "methods/montecarlo/rcrude.h"
#include "setup/integrand.h"
#include "setup/setup.h"

namespace mvtbox {
namespace {

constexpr std::int64_t kMinBatch = 10;

}  // namespace

void ranmvt(LibraryState& state, const Problem& p, Result& result) {
  if (!screen_problem(p, 1, kMaxSetupVariables, result)) return;
  SetupResult setup;
  result.status = to_int32(mvtnit(state.transform, p.n, p.nu, p.correlation, p.lower, p.upper,
                                  p.limit_kind, setup));
  const int m = p.n - setup.infinite_count;
  if (answer_without_integration(m, setup.lower_probability, setup.upper_probability, result))
    return;

  const int ndim = m - 1;
  const Fncmvt integrand{state.transform, state.stdjac};
  // Budget sums in 64 bits: a max_points near 2^31 - 1 must not wrap.
  const std::int64_t max_points = p.max_points;
  std::int64_t batch_size = 10 * static_cast<std::int64_t>(p.n) * p.n + 25;
  rcrude(state.uniform, state.montecarlo, ndim, batch_size, integrand, result.error, result.value,
         0);
  std::int64_t points_used = batch_size;
  for (;;) {
    const double eps = tolerance(p.abs_tol, p.rel_tol, result.value);
    if (tolerance_met(eps, result.error)) return;
    if (points_used >= max_points) break;
    const double ratio = result.error / eps;
    const double predicted = ratio * ratio * static_cast<double>(batch_size);
    const std::int64_t remaining = max_points - points_used;
    // An infinite or NaN prediction fails the comparison and takes the rest.
    std::int64_t k = predicted < static_cast<double>(remaining)
                         ? static_cast<std::int64_t>(predicted)
                         : remaining;
    if (k < kMinBatch) k = kMinBatch;
    batch_size = k;
    rcrude(state.uniform, state.montecarlo, ndim, batch_size, integrand, result.error,
           result.value, 1);
    points_used += batch_size;
  }
  result.status = kBudgetSpent;
}

}  // namespace mvtbox
