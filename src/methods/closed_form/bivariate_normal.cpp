// The bivariate normal upper orthant: A. Genz, "Numerical computation of
// rectangular bivariate and trivariate normal and t probabilities",
// Statistics and Computing 14, 251-260 (2004), section 2.1, after Z. Drezner
// and G. O. Wesolowsky, "On the computation of the bivariate normal
// integral", J. Statist. Comput. Simul. 35, 101-107 (1990).
//
// For |r| < 0.925, Plackett's formula d/dr P = phi_2 integrated from r = 0
// in the angle asin r, by Gauss-Legendre rules of 6, 12 or 20 points as |r|
// grows. Nearer |r| = 1 the integral runs from r = +-1 instead, in
// x = sqrt(1 - r^2), with the singular part of the integrand
// (exp(-(h - k)^2 / 2x^2) / x-type terms) removed by its first terms
// integrated exactly, and the smooth remainder by the same rules.
//
// Accuracy (Genz 2004, and tests/methods/closed_form/reference_test.cpp
// against mpmath at 40 digits): absolute error below 1e-15.
#include "methods/closed_form/bivariate_normal.h"

#include <cmath>

#include "methods/closed_form/constants.h"
#include "methods/closed_form/gauss_tables.h"
#include "methods/closed_form/normal_tail.h"

namespace mvtbox::closed_form {
namespace {


// |r| below these takes the 6- and 12-point rules; above kNearOne the
// integral runs from r = +-1.
constexpr double kSixPointsBelow = 0.3;
constexpr double kTwelvePointsBelow = 0.75;
constexpr double kNearOne = 0.925;
// Below this h k the exp(-h k / 2) of the singular part's exact integral
// would overflow while the term it multiplies is negligible.
constexpr double kSingularPartFrom = -160.0;

struct Rule {
  const double* nodes;
  const double* weights;
  int half;
};

Rule rule_for(double r) {
  const double a = std::fabs(r);
  if (a < kSixPointsBelow) return {kLegendre6Nodes, kLegendre6Weights, 3};
  if (a < kTwelvePointsBelow) return {kLegendre12Nodes, kLegendre12Weights, 6};
  return {kLegendre20Nodes, kLegendre20Weights, 10};
}

}  // namespace

double bivariate_normal_upper(double h, double k, double r) {
  const Rule rule = rule_for(r);
  double hk = h * k;
  if (std::fabs(r) < kNearOne) {
    // Plackett's formula from r = 0: Q(h) Q(k) + (1/2 pi) int_0^asin r
    // exp(-(h^2 + k^2 - 2 h k sin t) / (2 cos^2 t)) dt.
    const double hs = (h * h + k * k) / 2.0;
    const double asr = std::asin(r);
    double sum = 0.0;
    for (int i = 0; i < rule.half; ++i) {
      double sn = std::sin(asr * (rule.nodes[i] + 1.0) / 2.0);
      sum += rule.weights[i] * std::exp((sn * hk - hs) / (1.0 - sn * sn));
      sn = std::sin(asr * (-rule.nodes[i] + 1.0) / 2.0);
      sum += rule.weights[i] * std::exp((sn * hk - hs) / (1.0 - sn * sn));
    }
    return sum * asr / (2.0 * kTwoPi) + normal_upper(h) * normal_upper(k);
  }
  // From r = 1 (after k -> -k when r < 0, which turns the problem into one
  // with correlation |r| on the reflected second variable).
  if (r < 0.0) {
    k = -k;
    hk = -hk;
  }
  const double as = (1.0 - r) * (1.0 + r);
  double a = std::sqrt(as);
  const double bs = (h - k) * (h - k);
  const double c = (4.0 - hk) / 8.0;
  const double d = (12.0 - hk) / 16.0;
  double bvn = a * std::exp(-(bs / as + hk) / 2.0) *
               (1.0 - c * (bs - as) * (1.0 - d * bs / 5.0) / 3.0 + c * d * as * as / 5.0);
  if (hk > kSingularPartFrom) {
    const double b = std::sqrt(bs);
    bvn -= std::exp(-hk / 2.0) * kSqrtTwoPi * normal_upper(b / a) * b *
           (1.0 - c * bs * (1.0 - d * bs / 5.0) / 3.0);
  }
  a /= 2.0;
  for (int i = 0; i < rule.half; ++i) {
    double xs = a * (rule.nodes[i] + 1.0);
    xs *= xs;
    double rs = std::sqrt(1.0 - xs);
    bvn += a * rule.weights[i] *
           (std::exp(-bs / (2.0 * xs) - hk / (1.0 + rs)) / rs -
            std::exp(-(bs / xs + hk) / 2.0) * (1.0 + c * xs * (1.0 + d * xs)));
    xs = as * (-rule.nodes[i] + 1.0) * (-rule.nodes[i] + 1.0) / 4.0;
    rs = std::sqrt(1.0 - xs);
    bvn += a * rule.weights[i] * std::exp(-(bs / xs + hk) / 2.0) *
           (std::exp(-hk * (1.0 - rs) / (2.0 * (1.0 + rs))) / rs - (1.0 + c * xs * (1.0 + d * xs)));
  }
  bvn = -bvn / kTwoPi;
  if (r > 0.0) return bvn + normal_upper(std::fmax(h, k));
  const double band = normal_upper(h) - normal_upper(k);  // k reflected above
  return -bvn + (band > 0.0 ? band : 0.0);
}

}  // namespace mvtbox::closed_form
