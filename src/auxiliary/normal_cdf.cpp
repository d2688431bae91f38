// Standard normal distribution function: Hart's rational approximation 5666
// (Hart et al., Computer Approximations, 1968) in the centre and the Laplace
// continued fraction for the Mills ratio in the tails.
#include <cmath>

#include "auxiliary/auxiliary.h"

namespace mvtbox {
namespace {

// Rational approximation of Phi(-x) exp(x^2/2), coefficients of x^0 .. x^6
// (numerator) and x^0 .. x^7 (denominator).
constexpr double kNum[7] = {220.2068679123761, 221.2135961699311, 112.0792914978709,
                            33.912866078383,   6.37396220353165,  0.7003830644436881,
                            0.03526249659989109};
constexpr double kDen[8] = {440.4137358247522, 793.8265125199484, 637.3336333788311,
                            296.5642487796737, 86.78073220294608, 16.06417757920695,
                            1.755667163182642, 0.08838834764831845};

constexpr double kCutOff = 37.0;                   // Phi(-37) is below 1e-299
constexpr double kTailSwitch = 7.071067811865475;  // 10/sqrt(2)
constexpr double kFractionTail = 0.65;             // closes the continued fraction
constexpr double kSqrtTwoPi = 2.506628274631001;

}  // namespace

double phi(double z) {
  const double x = std::fabs(z);
  double p;
  if (x > kCutOff) {
    p = 0.0;
  } else {
    const double e = std::exp(-(x * x) / 2.0);
    if (x < kTailSwitch) {
      double num = kNum[6];
      for (int k = 5; k >= 0; --k) num = num * x + kNum[k];
      double den = kDen[7];
      for (int k = 6; k >= 0; --k) den = den * x + kDen[k];
      p = e * num / den;
    } else {
      p = e / (x + 1.0 / (x + 2.0 / (x + 3.0 / (x + 4.0 / (x + kFractionTail))))) / kSqrtTwoPi;
    }
  }
  return z > 0.0 ? 1.0 - p : p;
}

}  // namespace mvtbox
