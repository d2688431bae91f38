// Distribution function of the radius of a spherical t vector, the
// regularized incomplete beta ratio I_u(m/2, nu/2), u = r^2/(nu + r^2), by
// its finite series in u when m/2 is an integer or a half-integer: for even m
// the series closes by itself; for odd m it is added to the t(nu) distribution
// function through a density term with Gamma((nu+1)/2)/(sqrt(pi) Gamma(nu/2)).
#include <cmath>

#include "common/numeric.h"
#include "methods/spherical/radial.h"

namespace mvtbox {
namespace {

// Refreshes the density constant when nu changes: 1/2 (even nu) or 1/pi (odd
// nu), raised step by step by (k + 1)/k for k = nu - 2, nu - 4, ... >= 1.
double density_constant(SphnctCache& cache, Dof nu) {
  if (nu != cache.cached_nu) {
    cache.cached_nu = nu;
    double c = nu % 2 == 0 ? 0.5 : 1.0 / kPi;
    for (Dof k = nu - 2; k >= 1; k -= 2) {
      c = static_cast<double>(k + 1) * c / static_cast<double>(k);
    }
    cache.density_constant = c;
  }
  return cache.density_constant;
}

}  // namespace

double sphnct(SphnctCache& cache, int m, Dof nu, double r) {
  if (r <= 0.0) return 0.0;
  // DEPARTURE(mend): with no radial cut sphlmt leaves an unbounded half-line at
  // +inf, and the whole mass lies below an infinite radius (the series gives NaN).
  if (std::isinf(r * r)) return 1.0;
  const double dnu = static_cast<double>(nu);
  if (m <= 1) return 2.0 * studnt(nu, r) - 1.0;
  if (m == 2) {
    const double s = std::sqrt(1.0 + r * r / dnu);
    return 1.0 - 1.0 / ipow(s, nu);
  }
  const double q = r * r / dnu;
  // DEPARTURE(mend): a radius whose square underflows gets 0 (the mass below it
  // is far below the smallest double); the series would form 0/0 there.
  if (q == 0.0) return 0.0;
  const double u = q / (q + 1.0);
  double g = 1.0;
  for (int k = m - 2; k >= 2; k -= 2) {
    g = u * g * static_cast<double>(nu + k - 2) / static_cast<double>(k) + 1.0;
  }
  g = g * ipow(std::sqrt(u / q), nu);
  if (m % 2 == 0) return 1.0 - g;
  const double c = density_constant(cache, nu);
  return 2.0 * (studnt(nu, r) - std::sqrt(u) * c * g) - 1.0;
}

}  // namespace mvtbox
