// Marsaglia's rectangle-wedge-tail normal generator over 64 strips of equal
// area: a point under the density is accepted from a strip's rectangle at
// once, from its wedge after one more uniform, and from the tail by a
// rejection loop on exponential variates. G. Marsaglia and W. W. Tsang, A
// fast, easily implemented method for sampling from decreasing or symmetric
// unimodal density functions, SIAM Journal on Scientific and Statistical
// Computing 5(2), 349-359, 1984.
#include "random/normal.h"

#include <cmath>
#include <cstdint>

#include "common/numeric.h"

namespace mvtbox {
namespace {

// Strip bounds: V[j-1] and V[j] bound strip j = 1 ... 64; the last four agree.
constexpr double kStripBound[65] = {
    0.340945,  0.4573146, 0.5397793, 0.6062427, 0.6631691, 0.7136975, 0.7596125, 0.8020356,
    0.8417227, 0.8792102, 0.9148948, 0.9490791, 0.9820005, 1.0138492, 1.044781,  1.0749254,
    1.1043917, 1.1332738, 1.161653,  1.189601,  1.2171815, 1.2444516, 1.2714635, 1.298265,
    1.3249008, 1.3514125, 1.3778399, 1.4042211, 1.4305929, 1.4569915, 1.4834526, 1.5100121,
    1.5367061, 1.5635712, 1.5906454, 1.617968,  1.6455802, 1.6735255, 1.7018503, 1.7306045,
    1.7598422, 1.7896223, 1.8200099, 1.851077,  1.8829044, 1.915583,  1.9492166, 1.9839239,
    2.019843,  2.0571356, 2.095993,  2.136645,  2.1793713, 2.2245175, 2.2725185, 2.3239338,
    2.3795007, 2.4402218, 2.5075117, 2.5834658, 2.6713916, 2.7769943, 2.7769943, 2.7769943,
    2.7769943};

constexpr double kStripScale = 128.0;         // uniform -> strip index, taken mod 64
constexpr std::int32_t kStripCount = 64;
constexpr double kAcceptBelow = 0.9689279;    // wedge sum at or below it: x accepted
constexpr double kSubstituteAbove = 1.301198; // wedge sum above it: substitute z accepted
constexpr double kSubstitute = 0.4878992;     // z = kSubstitute - kSubstitute * w
constexpr double kSubstituteTestA = 12.67706;
constexpr double kSubstituteTestB = 12.37586;
constexpr double kWedgeSlope = 0.01958303;
constexpr double kTailStart = 2.7769943;
// Tail scale 0.3601016, held in single precision.
constexpr double kTailScale = 0.3601016104221344;
constexpr double kTailFactor = -2.0;

}  // namespace

double rnor(UniformState& uniform) {
  double u = uni(uniform);
  const std::int32_t j = to_int32(kStripScale * uni(uniform)) % kStripCount + 1;
  const double x = (u + u - 1.0) * kStripBound[j];
  const double ax = std::fabs(x);
  // Rectangle: the strip's part that lies wholly under the density.
  if (ax <= kStripBound[j - 1]) return x;

  // Wedge: w is the position of |x| across the strip's overhang.
  const double w = (ax - kStripBound[j - 1]) / (kStripBound[j] - kStripBound[j - 1]);
  u = uni(uniform);
  const double s = u + w;
  if (s <= kAcceptBelow) return x;
  const double z = kSubstitute - kSubstitute * w;
  if (s > kSubstituteAbove) return sign_transfer(z, x);
  if (u > kSubstituteTestA - kSubstituteTestB * std::exp(-(z * z) / 2.0)) return sign_transfer(z, x);
  if (std::exp(-(x * x) / 2.0) >=
      std::exp(-(kStripBound[j] * kStripBound[j]) / 2.0) + (kWedgeSlope * u) / kStripBound[j])
    return x;

  // Tail beyond kTailStart by rejection: y is a scaled negative exponential.
  double y;
  for (;;) {
    y = kTailScale * std::log(uni(uniform));
    const double e = std::log(uni(uniform));
    if (y * y < kTailFactor * e) break;
  }
  return sign_transfer(kTailStart - y, x);
}

}  // namespace mvtbox
