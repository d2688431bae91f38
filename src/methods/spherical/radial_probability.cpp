// Radial probability along one direction: the interval of signed radii r for
// which r * direction satisfies every finite limit, and the mass that the
// radius distribution puts on it, both half-lines of the line counted (the
// radial part of I. Deak, Three digit accurate multiple normal probabilities,
// Numerische Mathematik 35(4), 369-380, 1980, with the t radius).
#include <cmath>
#include <limits>

#include "methods/spherical/radial.h"

namespace mvtbox {

double sphlmt(SphnctCache& cache, int m, Dof nu, const double* scaled_lower,
              const double* scaled_upper, const std::int32_t* ordered_kind,
              const double* direction) {
  // DEPARTURE(mend): start from the whole line; a cut at +-10 m loses visible
  // mass for small nu, where the radius has heavy tails (sphnct(m, nu, +inf) is 1).
  double radial_min = -std::numeric_limits<double>::infinity();
  double radial_max = std::numeric_limits<double>::infinity();
  for (int i = 0; i < m; ++i) {
    const double z = direction[i];
    const bool has_upper = ordered_kind[i] != 1;
    const bool has_lower = ordered_kind[i] != 0;
    if (z > 0.0) {
      if (has_upper) {
        const double t = scaled_upper[i] / z;
        if (t < radial_max) radial_max = t;
      }
      if (has_lower) {
        const double t = scaled_lower[i] / z;
        if (t > radial_min) radial_min = t;
      }
    } else if (z == 0.0) {
      // DEPARTURE(mend): a zero component (of either sign) takes no division: this
      // coordinate is 0 at every radius, so it bounds nothing when 0 lies
      // within its finite limits and empties the interval otherwise.
      if ((has_upper && !(0.0 <= scaled_upper[i])) || (has_lower && !(scaled_lower[i] <= 0.0)))
        return 0.0;
    } else {
      // z < 0 (a NaN component also lands here and, as its quotients are NaN,
      // bounds nothing).
      if (has_upper) {
        const double t = scaled_upper[i] / z;
        if (t > radial_min) radial_min = t;
      }
      if (has_lower) {
        const double t = scaled_lower[i] / z;
        if (t < radial_max) radial_max = t;
      }
    }
  }
  // An empty interval, or a NaN bound.
  if (!(radial_max > radial_min)) return 0.0;
  if (radial_min >= 0.0) {
    return sphnct(cache, m, nu, radial_max) - sphnct(cache, m, nu, radial_min);
  }
  if (radial_max >= 0.0) {
    // The interval crosses the origin: both half-lines contribute.
    return sphnct(cache, m, nu, -radial_min) + sphnct(cache, m, nu, radial_max);
  }
  return sphnct(cache, m, nu, -radial_min) - sphnct(cache, m, nu, -radial_max);
}

}  // namespace mvtbox
