// Distance in units in the last place, for values that pass through the C
// library's functions (whose last bit may differ between CPUs).
#pragma once

#include <cmath>
#include <cstdint>
#include <cstring>

namespace mvtbox::testing {

inline std::int64_t ulps_apart(double a, double b) {
  if (a == b) return 0;
  if (std::isnan(a) || std::isnan(b)) return INT64_MAX;
  auto ordered = [](double x) {
    std::int64_t i;
    std::memcpy(&i, &x, sizeof i);
    return i < 0 ? INT64_MIN - i : i;
  };
  const std::int64_t ia = ordered(a);
  const std::int64_t ib = ordered(b);
  return ia > ib ? ia - ib : ib - ia;
}

// A few ulps: the allowance for values computed through libm.
inline constexpr std::int64_t kFewUlps = 4;

}  // namespace mvtbox::testing
