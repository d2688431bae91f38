// Small numeric helpers shared by every subsystem. They fix the integer
// conversions and powers on which the bit-exact results depend.
#pragma once

#include <cmath>
#include <cstdint>

namespace mvtbox {

inline constexpr double kPi = 3.141592653589793;

// Truncation toward zero to a 32-bit signed integer. The value is truncated
// first and the range judged afterwards (2147483647.9 gives 2147483647);
// NaN, infinities and values outside the range give INT32_MIN.
inline std::int32_t to_int32(double x) {
  const double t = std::trunc(x);
  if (!(t >= -2147483648.0 && t <= 2147483647.0)) return INT32_MIN;
  return static_cast<std::int32_t>(t);
}

// |a| with the sign of b; a b of negative zero counts as non-negative.
inline double sign_transfer(double a, double b) {
  return b >= 0.0 ? std::fabs(a) : -std::fabs(a);
}

// x - y*trunc(x/y): the remainder that keeps the sign of x. With y = 1 this
// is the fractional part used by the lattice rules.
inline double remainder_trunc(double x, double y) { return x - y * std::trunc(x / y); }

// x^k by right-to-left binary powering. A negative k powers 1/x by -k; the
// order of the squarings fixes the rounding, so it must not be replaced by pow.
inline double ipow(double x, std::int64_t k) {
  double base = x;
  std::uint64_t u;
  if (k < 0) {
    base = 1.0 / x;
    u = static_cast<std::uint64_t>(-(k + 1)) + 1u;  // -k without overflow at INT64_MIN
  } else {
    u = static_cast<std::uint64_t>(k);
  }
  double result = 1.0;
  for (;;) {
    if (u & 1u) result = result * base;
    u /= 2u;
    if (u == 0u) break;
    base = base * base;
  }
  return result;
}

// b^k for integers, k >= 0, by the same right-to-left method. The caller keeps
// the result in range (it is used for 2^d with d <= 11).
inline std::int64_t ipow_int(std::int64_t b, int k) {
  std::int64_t result = 1;
  std::int64_t base = b;
  unsigned u = k > 0 ? static_cast<unsigned>(k) : 0u;
  while (u != 0u) {
    if (u & 1u) result *= base;
    u /= 2u;
    if (u != 0u) base *= base;
  }
  return result;
}

}  // namespace mvtbox
