// Combined multiple recursive generator (P. L'Ecuyer, Combined multiple
// recursive random number generators, Operations Research 44(5), 816-822,
// 1996): two order-3 recurrences
//   x(n) = (63308 x(n-2) - 183326 x(n-3)) mod m1,  m1 = 2^31 - 1
//   y(n) = (86098 y(n-1) - 539608 y(n-3)) mod m2,  m2 = 2145483479
// combined as z = x - y mod m1. The products a*v mod m use Schrage's
// decomposition m = a*q + r with r < q, so every intermediate fits in 32 bits.
#include "random/uniform.h"

namespace mvtbox {
namespace {

constexpr std::int32_t kM1 = 2147483647;
constexpr std::int32_t kM2 = 2145483479;
constexpr double kScale = 4.656612873077393e-10;  // 2^-31 exactly

// a*v mod m by Schrage's method, result in [0, m).
template <std::int32_t A, std::int32_t Q, std::int32_t R, std::int32_t M>
inline std::int32_t mulmod(std::int32_t v) {
  static_assert(R < Q && static_cast<std::int64_t>(A) * Q + R == M);
  const std::int32_t k = v / Q;
  std::int32_t h = A * (v - k * Q) - k * R;
  if (h < 0) h += M;
  return h;
}

}  // namespace

double uni(UniformState& s) {
  const std::int32_t p13 = mulmod<183326, 11714, 2883, kM1>(s.x1);
  const std::int32_t p12 = mulmod<63308, 33921, 12979, kM1>(s.x2);
  s.x1 = s.x2;
  s.x2 = s.x3;
  s.x3 = p12 - p13;
  if (s.x3 < 0) s.x3 += kM1;

  const std::int32_t p23 = mulmod<539608, 3976, 2071, kM2>(s.y1);
  const std::int32_t p21 = mulmod<86098, 24919, 7417, kM2>(s.y3);
  s.y1 = s.y2;
  s.y2 = s.y3;
  s.y3 = p21 - p23;
  if (s.y3 < 0) s.y3 += kM2;

  std::int32_t z = s.x3 - s.y3;
  if (z <= 0) z += kM1;
  return static_cast<double>(z) * kScale;
}

}  // namespace mvtbox
