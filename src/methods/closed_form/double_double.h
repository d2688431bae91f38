// Exact products and squares of doubles as an unevaluated sum hi + lo (Dekker,
// "A floating-point technique for extending the available precision",
// Numerische Mathematik 18, 1971), without fused multiply-add, so that the
// bits are the same on every CPU.
#pragma once

namespace mvtbox::closed_form {

struct TwoDouble {
  double hi;
  double lo;
};

// Dekker's splitting constant 2^27 + 1: x = high + low with 26-bit halves.
inline constexpr double kDekkerSplit = 134217729.0;

inline TwoDouble split(double x) {
  const double t = kDekkerSplit * x;
  const double high = t - (t - x);
  return {high, x - high};
}

// a * b = hi + lo exactly, for |a|, |b| below about 1e150 (no overflow in the split).
inline TwoDouble two_product(double a, double b) {
  const double p = a * b;
  const TwoDouble sa = split(a);
  const TwoDouble sb = split(b);
  const double err = ((sa.hi * sb.hi - p) + sa.hi * sb.lo + sa.lo * sb.hi) + sa.lo * sb.lo;
  return {p, err};
}

}  // namespace mvtbox::closed_form
