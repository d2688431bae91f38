// Student t distribution function and reciprocal density for integer degrees
// of freedom: the closed forms in theta = atan(t/sqrt(nu)) of Abramowitz and
// Stegun 26.7.3-26.7.4, with the finite cosine series summed backwards
// (Horner in c = cos^2 theta), so no iteration to a tolerance is needed.
#include "distributions/student_t.h"

#include <cmath>

#include "common/numeric.h"

namespace mvtbox {
namespace {

// 2^53: every integer up to here is a double.
constexpr Dof kExactIntegers = Dof{1} << 53;

// c = cos^2 theta = 1/(1 + t^2/nu).
inline double cos_squared(double t2, double dnu) { return 1.0 / (t2 / dnu + 1.0); }

// One step of the backward series: j - 1 over j times c s, plus one.
inline double series_step(double j, double c, double s) { return (j - 1.0) * c * s / j + 1.0; }

// The closed form from the summed series s, clipped at zero: rounding can
// push a far lower tail below zero; NaN also ends there.
inline double closed_form(Dof nu, double dnu, double t, double t2, double c, double s) {
  double f;
  if (nu % 2 == 1) {
    const double u = t / std::sqrt(dnu);  // tan theta
    f = (2.0 * (std::atan(u) + c * u * s) / kPi + 1.0) / 2.0;
  } else {
    const double u = t / std::sqrt(t2 + dnu);  // sin theta
    f = (s * u + 1.0) / 2.0;
  }
  return f > 0.0 ? f : 0.0;
}

}  // namespace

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
  const double c = cos_squared(t2, dnu);
  double s = 1.0;
  if (nu <= kExactIntegers) {
    // The same terms with j and j - 1 stepped as doubles: below 2^53 every
    // integer and the differences taken here are exact, so the operands are
    // the conversions' bits, without two conversions per term.
    for (double j = static_cast<double>(nu - 2); j >= 2.0; j -= 2.0) s = series_step(j, c, s);
  } else {
    for (Dof j = nu - 2; j >= 2; j -= 2) {
      s = static_cast<double>(j - 1) * c * s / static_cast<double>(j) + 1.0;
    }
  }
  return closed_form(nu, dnu, t, t2, c, s);
}

namespace {

// f[l] = studnt(nu, t[l]) for the L values, bit for bit: the L series run
// side by side, each with its own order of operations, so the processor
// overlaps the L chains of divisions.
template <int L>
void studnt_lanes(Dof nu, const double* t, double* f) {
  double t2[L];
  bool plain = nu < 3 || nu > kExactIntegers;
  for (int l = 0; l < L; ++l) {
    t2[l] = t[l] * t[l];
    plain = plain || std::isinf(t2[l]);
  }
  if (plain) {
    for (int l = 0; l < L; ++l) f[l] = studnt(nu, t[l]);
    return;
  }
  const double dnu = static_cast<double>(nu);
  double c[L];
  double s[L];
  for (int l = 0; l < L; ++l) {
    c[l] = cos_squared(t2[l], dnu);
    s[l] = 1.0;
  }
  for (double j = static_cast<double>(nu - 2); j >= 2.0; j -= 2.0) {
    for (int l = 0; l < L; ++l) s[l] = series_step(j, c[l], s[l]);
  }
  for (int l = 0; l < L; ++l) f[l] = closed_form(nu, dnu, t[l], t2[l], c[l], s[l]);
}

}  // namespace

// Written out rather than as studnt_lanes<2>: the single evaluation of the
// integrand calls it for every pair of finite limits, and the array form
// measured several per cent slower there.
void studnt_pair(Dof nu, double a, double b, double& fa, double& fb) {
  const double a2 = a * a;
  const double b2 = b * b;
  if (nu < 3 || nu > kExactIntegers || std::isinf(a2) || std::isinf(b2)) {
    fa = studnt(nu, a);
    fb = studnt(nu, b);
    return;
  }
  const double dnu = static_cast<double>(nu);
  const double ca = cos_squared(a2, dnu);
  const double cb = cos_squared(b2, dnu);
  double sa = 1.0;
  double sb = 1.0;
  for (double j = static_cast<double>(nu - 2); j >= 2.0; j -= 2.0) {
    sa = series_step(j, ca, sa);
    sb = series_step(j, cb, sb);
  }
  fa = closed_form(nu, dnu, a, a2, ca, sa);
  fb = closed_form(nu, dnu, b, b2, cb, sb);
}

void studnt_quad(Dof nu, const double t[4], double f[4]) { studnt_lanes<4>(nu, t, f); }

namespace {

// K = sqrt(nu pi) Gamma(nu/2) / Gamma((nu+1)/2) by its product form.
double density_factor(Dof nu) {
  const double dnu = static_cast<double>(nu);
  double k = nu % 2 == 0 ? 2.0 * std::sqrt(dnu) : kPi * std::sqrt(dnu);
  for (Dof j = nu - 2; j >= 1; j -= 2) {
    k = k * static_cast<double>(j) / static_cast<double>(j + 1);
  }
  return k;
}

}  // namespace

double stdjac(StdjacCache& cache, Dof nu, double t) {
  if (nu == 1) return kPi * (t * t + 1.0);
  if (nu == 2) {
    const double r = std::sqrt(t * t + 2.0);
    return r * r * r;
  }

  const double dnu = static_cast<double>(nu);
  double k;
  if (nu >= 3) {
    DofConstants& slot = dof_slot(cache, nu);
    if (slot.density_nu != nu) {
      slot.k = density_factor(nu);
      slot.density_nu = nu;
    }
    k = slot.k;
  } else {
    k = density_factor(nu);  // nu <= 0: a NaN or zero factor, never kept
  }
  const double w = t * t / dnu + 1.0;
  const double r = ipow(w, (nu + 1) / 2) * k;
  return nu % 2 == 0 ? std::sqrt(w) * r : r;
}

}  // namespace mvtbox
