#include "contract/driver_contract.h"

#include <cmath>
#include <cstdint>
#include <memory>

#include "matrix/correlation.h"
#include "matrix/packed.h"

namespace mvtbox {
namespace {

// The refusals of the legacy entry points' input, in their order; false with
// `result` refused.
bool acceptable_problem(const Problem& p, std::int32_t min_n, std::int32_t max_n,
                        Result& result) {
  if (p.n < min_n || p.n > max_n) {
    refuse(result, kDimension);
    return false;
  }
  // DEPARTURE(mend): nu < 1 is no t distribution; the set-up would compute
  // meaningless numbers for it and report them with status 0.
  if (p.nu < 1) {
    refuse(result, kDegreesOfFreedom);
    return false;
  }
  // DEPARTURE(mend): a NaN limit or a non-finite correlation makes every
  // number meaningless, so such a problem is refused rather than integrated.
  std::int32_t finite_count = 0;
  for (std::int32_t i = 0; i < p.n; ++i) {
    const std::int32_t kind = p.limit_kind[i];
    if (kind < 0) continue;
    ++finite_count;
    const bool reads_lower = kind != 0;
    const bool reads_upper = kind != 1;
    if ((reads_lower && std::isnan(p.lower[i])) || (reads_upper && std::isnan(p.upper[i]))) {
      refuse(result, kNanLimit);
      return false;
    }
  }
  const std::int64_t entries = packed_size<std::int64_t>(p.n);
  for (std::int64_t k = 0; k < entries; ++k) {
    // DEPARTURE(mend): an entry outside [-1, 1] is no correlation (it made the methods
    // return "probabilities" outside [0, 1] with status 0); written as a
    // negated interval test so that NaN and infinities are refused too.
    if (!(p.correlation[k] >= -1.0 && p.correlation[k] <= 1.0)) {
      refuse(result, kCorrelationEntry);
      return false;
    }
  }
  // DEPARTURE(mend): a matrix of the variables with a finite limit that is
  // plainly not positive semi-definite (the context API's test and tolerance)
  // is no correlation matrix: strongly indefinite ones were answered with
  // negative "probabilities" and status 0. Singular and rounded matrices pass.
  if (finite_count >= 2) {
    const std::unique_ptr<bool[]> finite(new bool[static_cast<std::size_t>(p.n)]);
    for (std::int32_t i = 0; i < p.n; ++i) finite[i] = p.limit_kind[i] >= 0;
    if (!acceptable_correlation(p.n, p.correlation, finite.get())) {
      refuse(result, kNotPositiveSemidefinite);
      return false;
    }
  }
  return true;
}

}  // namespace

bool screen_problem(const Problem& p, std::int32_t min_n, std::int32_t max_n, Result& result) {
  if (!p.validated && !acceptable_problem(p, min_n, max_n, result)) return false;
  // DEPARTURE(mend): reversed or equal limits give exactly 0, not the negative
  // difference the integration would produce.
  for (std::int32_t i = 0; i < p.n; ++i) {
    // Both limits read: every code but -1 (none), 0 (upper) and 1 (lower).
    const std::int32_t kind = p.limit_kind[i];
    const bool reads_both = kind >= 0 && kind != 0 && kind != 1;
    if (reads_both && !(p.lower[i] < p.upper[i])) {
      result.status = kToleranceMet;
      result.value = 0.0;
      result.error = 0.0;
      return false;
    }
  }
  return true;
}

bool answer_without_integration(std::int32_t m, double lower_probability,
                                double upper_probability, Result& result) {
  if (m == 0) {
    result.value = 1.0;
    result.error = 0.0;
    return true;
  }
  if (m == 1) {
    // DEPARTURE(mend): at large nu the rounded t series' difference fell below 0; clip at 0.
    const double difference = upper_probability - lower_probability;
    result.value = difference > 0.0 ? difference : 0.0;
    result.error = kSingleVariableError;
    return true;
  }
  return false;
}

}  // namespace mvtbox
