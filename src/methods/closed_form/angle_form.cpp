// The bivariate normal and t lower orthant, one-dimensional in the angle.
//
// Plackett's identity for the normal (R. L. Plackett, "A reduction formula
// for normal multivariate integrals", Biometrika 41, 1954) and its t form
// (A. Genz, Statistics and Computing 14, 2004, section 2.2):
//
//   dL/dr = (1 + (h^2 - 2 r h k + k^2) / (nu (1 - r^2)))^(-nu/2) / (2 pi sqrt(1 - r^2)),
//
// (exp(-(h^2 - 2 r h k + k^2) / (2 (1 - r^2))) for the normal law),
// integrated from r = -1, where L = max(0, P(-k <= T <= h)), in the angle
// r = -cos phi. Every term is positive, so far tails keep their relative
// precision; the integrand is taken in logs (log_quadrature.h), so they keep
// it below the smallest double too.
//
// The integrand has its features at the two singular points phi = 0
// (r = -1), on the scale |h + k|, and phi = pi (r = 1), on the scale |h - k|:
// the first partition is geometric toward both, and for real nu the
// integrand's phi^nu behaviour at phi = 0 is smoothed by phi = phi_1 t^q with
// q = (ceil(nu) + 1)/(nu + 1), which makes its leading power whole.
//
// Accuracy (tests/methods/closed_form/reference_test.cpp, against mpmath at
// 40 digits): within the requested relative tolerance down to 1e-14.
#include "methods/closed_form/angle_form.h"

#include <cmath>

#include "methods/closed_form/closed_form.h"
#include "methods/closed_form/constants.h"
#include "methods/closed_form/log_quadrature.h"
#include "methods/closed_form/normal_tail.h"
#include "methods/closed_form/student_tail.h"

namespace mvtbox::closed_form {
namespace {

// The geometric partition toward a singular point stops at this fraction of
// the feature's scale, or after kMaxGeometricBreaks halvings.
constexpr double kFeatureFraction = 0.125;
constexpr int kMaxGeometricBreaks = 48;

// log of the integrand at phi, from c = cos(phi/2) and s = sin(phi/2):
// Q = (h^2 + 2 h k cos phi + k^2) / sin^2 phi written as a sum of
// non-negative terms, so that no difference loses digits near either end.
struct AngleIntegrand {
  double nu;
  double h;
  double k;
  double operator()(double phi) const {
    const double s = std::sin(0.5 * phi);
    const double c = std::cos(0.5 * phi);
    const double hk = h * k;
    double q;
    if (hk >= 0.0) {
      const double d = h - k;
      q = d * d / (4.0 * s * s * c * c) + hk / (s * s);
    } else {
      const double e = h + k;
      q = e * e / (4.0 * s * s * c * c) - hk / (c * c);
    }
    if (nu == kInfinity) return -0.5 * q;
    return -0.5 * nu * std::log1p(q / nu);
  }
};

double power_of(double nu) {
  if (nu == kInfinity) return 1.0;
  return (std::ceil(nu) + 1.0) / (nu + 1.0);
}

// log(exp(x) + exp(y)).
double log_add(double x, double y) {
  if (x < y) std::swap(x, y);
  if (y == -kInfinity) return x;
  return x + std::log1p(std::exp(y - x));
}

}  // namespace

LogOrthant log_angle_lower(double nu, double h, double k, double r, double rel_tol,
                           double abs_tol) {
  const AngleIntegrand f{nu, h, k};
  const double top = kPi - std::acos(r);  // arccos(-r)
  // Breaks toward phi = 0 down to the scale of |h + k|, and toward phi = pi
  // (from its distance acos r) up to the middle.
  double breaks[2 * kMaxGeometricBreaks + 2];
  int count = 0;
  const double low_scale = kFeatureFraction * std::fabs(h + k);
  double phi1 = 0.5 * top;
  for (int j = 0; j < kMaxGeometricBreaks && phi1 * 0.5 > low_scale; ++j) phi1 *= 0.5;
  for (double b = phi1; b < 0.5 * top; b *= 2.0) breaks[count++] = b;
  const double gap = kPi - top;  // acos r
  double upper_breaks[kMaxGeometricBreaks];
  int upper_count = 0;
  for (double d = 2.0 * gap; upper_count < kMaxGeometricBreaks && kPi - d > 0.5 * top;
       d *= 2.0) {
    upper_breaks[upper_count++] = kPi - d;
  }
  breaks[count++] = 0.5 * top;
  for (int j = upper_count - 1; j >= 0; --j) breaks[count++] = upper_breaks[j];

  // [phi1, top] directly; [0, phi1] in t with phi = phi1 t^q.
  const double q = power_of(nu);
  const double log_jacobian = std::log(phi1 * q);
  auto inner = [&](double t) {
    if (!(t > 0.0)) return -kInfinity;
    return f(phi1 * std::pow(t, q)) + log_jacobian + (q - 1.0) * std::log(t);
  };
  const double abs_scale = kLogTwoPi;
  const LogQuadrature near = log_integrate(inner, 0.0, 1.0, nullptr, 0, rel_tol, abs_tol, abs_scale);
  const LogQuadrature rest = log_integrate(f, phi1, top, breaks + 1, count - 1, rel_tol, abs_tol, abs_scale);
  const double log_integral = log_add(near.log_value, rest.log_value);
  double integral_error = 0.0;
  if (near.log_value > -kInfinity) integral_error += near.relative_error * std::exp(near.log_value - log_integral);
  if (rest.log_value > -kInfinity) integral_error += rest.relative_error * std::exp(rest.log_value - log_integral);

  // The value at r = -1: P(-k <= T <= h).
  const double log_base =
      nu == kInfinity ? log_normal_interval(-k, h) : log_student_interval(nu, -k, h);
  const double log_part = log_integral - kLogTwoPi;
  const double log_value = log_add(log_base, log_part);
  if (log_value == -kInfinity) return {log_value, 0.0};
  const double base_error = 16.0 * kEpsilon * std::exp(log_base - log_value);
  return {log_value, base_error + integral_error * std::exp(log_part - log_value)};
}

}  // namespace mvtbox::closed_form
