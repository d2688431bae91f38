// Standard normal quantile: M. J. Wichura, Algorithm AS 241: The percentage
// points of the normal distribution, Applied Statistics 37(3), 477-484, 1988
// (PPND16), rational approximations of degree 7 accurate to about 1 part in 10^16.
#include <cmath>

#include "distributions/quantiles.h"

namespace mvtbox {
namespace {

// Central region |p - 1/2| <= 0.425, in r = 0.180625 - q^2; coefficients of
// r^0 .. r^7 (the denominator's constant term is 1).
constexpr double kCentralNum[8] = {
    3.3871328727963665, 133.14166789178438, 1971.5909503065513, 13731.69376550946,
    45921.95393154987,  67265.7709270087,   33430.57558358813,  2509.0809287301227};
constexpr double kCentralDen[8] = {
    1.0,               42.31333070160091, 687.1870074920579,  5394.196021424751,
    21213.794301586597, 39307.89580009271, 28729.085735721943, 5226.495278852854};
// Intermediate tail, r = sqrt(-log(min(p, 1-p))) <= 5, in r - 1.6.
constexpr double kNearTailNum[8] = {
    1.4234371107496835, 4.630337846156546,  5.769497221460691,    3.6478483247632045,
    1.2704582524523684, 0.2417807251774506, 0.022723844989269184, 0.0007745450142783414};
constexpr double kNearTailDen[8] = {
    1.0,                 2.053191626637759,    1.6763848301838038,    0.6897673349851,
    0.14810397642748008, 0.015198666563616457, 0.0005475938084995345, 1.0507500716444169e-09};
// Far tail, r > 5, in r - 5.
constexpr double kFarTailNum[8] = {
    6.657904643501103,    5.463784911164114,     1.7848265399172913,     0.29656057182850487,
    0.026532189526576124, 0.0012426609473880784, 2.7115555687434876e-05, 2.0103343992922881e-07};
constexpr double kFarTailDen[8] = {
    1.0,                   0.599832206555888,      0.1369298809227358,    0.014875361290850615,
    0.0007868691311456133, 1.8463183175100548e-05, 1.421511758316446e-07, 2.0442631033899397e-15};

constexpr double kCentralHalfWidth = 0.425;
constexpr double kCentralShift = 0.180625;  // 0.425^2
constexpr double kTailSwitch = 5.0;
constexpr double kNearTailShift = -1.6;
constexpr double kFarTailShift = -5.0;
// The value for p at or beyond the ends of (0, 1), in place of an infinity.
constexpr double kQuantileBound = 8.5;

// Horner's scheme from the highest coefficient.
double horner(const double (&coef)[8], double r) {
  double v = coef[7];
  for (int k = 6; k >= 0; --k) v = v * r + coef[k];
  return v;
}

}  // namespace

double phinv(double p) {
  const double q = (2.0 * p - 1.0) / 2.0;
  if (std::fabs(q) <= kCentralHalfWidth) {
    const double r = kCentralShift - q * q;
    return horner(kCentralNum, r) * q / horner(kCentralDen, r);
  }
  double r = 1.0 - p < p ? 1.0 - p : p;  // the smaller tail; a tie takes p
  double value;
  if (r <= 0.0) {
    value = kQuantileBound;
  } else {
    r = std::sqrt(-std::log(r));
    if (r <= kTailSwitch) {
      r = r + kNearTailShift;
      value = horner(kNearTailNum, r) / horner(kNearTailDen, r);
    } else {
      r = r + kFarTailShift;
      value = horner(kFarTailNum, r) / horner(kFarTailDen, r);
    }
  }
  return q < 0.0 ? -value : value;
}

}  // namespace mvtbox
