// The hash that numbers a result's substream: words mixed one at a time by
// splitmix64's output function (Steele, Lea and Flood, "Fast splittable
// pseudorandom number generators", 2014), a bijection of 64-bit words in
// which every input bit changes about half the output bits.
#pragma once

#include <cstdint>
#include <cstring>

namespace mvtbox::cli {

inline std::uint64_t mix(std::uint64_t z) {
  z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ULL;
  z = (z ^ (z >> 27)) * 0x94D049BB133111EBULL;
  return z ^ (z >> 31);
}

// The bits of a double as a word, so that -0 and 0 (and every NaN) differ.
inline std::uint64_t bits(double x) {
  std::uint64_t word = 0;
  std::memcpy(&word, &x, sizeof word);
  return word;
}

}  // namespace mvtbox::cli
