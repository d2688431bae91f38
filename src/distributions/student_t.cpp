// Student t distribution function and reciprocal density for integer degrees
// of freedom: the closed forms in theta = atan(t/sqrt(nu)) of Abramowitz and
// Stegun 26.7.3-26.7.4, with the finite cosine series summed backwards
// (Horner in c = cos^2 theta), so no iteration to a tolerance is needed.
#include "distributions/student_t.h"

#include <cmath>

#include "common/numeric.h"

namespace mvtbox {

double studnt(Dof nu, double t) {
  const double t2 = t * t;
  // DEPARTURE(choice): an infinite t, or a finite t whose square overflows, lies
  // beyond the closed forms (literally they give 1/2 or NaN), so answer with
  // the limits. The test reads t2 only when it is infinite, so every t with a
  // finite square keeps the bits of the formulas below.
  if (nu >= 1 && std::isinf(t2)) return t > 0.0 ? 1.0 : 0.0;

  if (nu == 1) return (2.0 * std::atan(t) / kPi + 1.0) / 2.0;
  if (nu == 2) return (t / std::sqrt(t * t + 2.0) + 1.0) / 2.0;

  const double dnu = static_cast<double>(nu);
  const double c = 1.0 / (t2 / dnu + 1.0);
  double s = 1.0;
  for (Dof j = nu - 2; j >= 2; j -= 2) {
    s = static_cast<double>(j - 1) * c * s / static_cast<double>(j) + 1.0;
  }
  double f;
  if (nu % 2 == 1) {
    const double u = t / std::sqrt(dnu);  // tan theta
    f = (2.0 * (std::atan(u) + c * u * s) / kPi + 1.0) / 2.0;
  } else {
    const double u = t / std::sqrt(t2 + dnu);  // sin theta
    f = (s * u + 1.0) / 2.0;
  }
  // Rounding can push a far lower tail below zero; NaN also ends here.
  return f > 0.0 ? f : 0.0;
}

double stdjac(StdjacCache& cache, Dof nu, double t) {
  if (nu == 1) return kPi * (t * t + 1.0);
  if (nu == 2) {
    const double r = std::sqrt(t * t + 2.0);
    return r * r * r;
  }

  const double dnu = static_cast<double>(nu);
  if (dnu != cache.nu) {
    // K = sqrt(nu pi) Gamma(nu/2) / Gamma((nu+1)/2) by its product form.
    cache.nu = dnu;
    double k = nu % 2 == 0 ? 2.0 * std::sqrt(dnu) : kPi * std::sqrt(dnu);
    for (Dof j = nu - 2; j >= 1; j -= 2) {
      k = k * static_cast<double>(j) / static_cast<double>(j + 1);
    }
    cache.k = k;
  }
  const double w = t * t / dnu + 1.0;
  const double r = ipow(w, (nu + 1) / 2) * cache.k;
  return nu % 2 == 0 ? std::sqrt(w) * r : r;
}

}  // namespace mvtbox
