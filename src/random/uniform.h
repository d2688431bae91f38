// Combined multiple recursive generator (L'Ecuyer 1996) with order-3 components,
// moduli 2^31 - 1 and 2145483479: the library's only source of randomness.
#pragma once

#include <cstdint>

namespace mvtbox {

// The six state words. The defaults are the load-time values; the process-wide
// instance is never reseeded, so every randomized result depends on all draws
// made before it in the process.
struct UniformState {
  std::int32_t x1 = 11111111;
  std::int32_t x2 = 22222222;
  std::int32_t x3 = 33333333;
  std::int32_t y1 = 44444444;
  std::int32_t y2 = 55555555;
  std::int32_t y3 = 88888888;
};

// Next uniform in (0, 1); never 0 and never 1. From a fresh state the first
// three values are 0.6511750794015825, 0.46064964635297656, 0.1962609589099884.
double uni(UniformState& state);

}  // namespace mvtbox
