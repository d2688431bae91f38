/*
 * Moves a generator state forward by raising each component's 3 x 3 step matrix to a power and
 * applying it to that component's triple, and also seeds and checks states. The x and y triples
 * never mix: each has its own matrix and modulus. Substream jumps start from matrices already
 * raised to 2^64 at compile time, so both kinds of jump share the same power and apply steps.
 * Jumps expect words in the ranges that valid_state tests.
 */
#include "random/jump_ahead.h"

#include <array>

namespace mvtbox {
namespace {

// Both moduli must equal those in uniform.cpp, or a jump would land on a different state than
// repeated calls of uni.
constexpr std::uint64_t kM1 = 2147483647;
constexpr std::uint64_t kM2 = 2145483479;

using Matrix = std::array<std::array<std::uint64_t, 3>, 3>;

constexpr Matrix multiply(const Matrix& a, const Matrix& b, std::uint64_t m) {
  Matrix c{};
  for (int i = 0; i < 3; ++i)
    for (int j = 0; j < 3; ++j) {
      std::uint64_t s = 0;
      // Entries are below 2^31, so each product is below 2^62 and is reduced
      // before the next is added.
      for (int k = 0; k < 3; ++k) s = (s + a[i][k] * b[k][j] % m) % m;
      c[i][j] = s;
    }
  return c;
}

constexpr Matrix identity() { return Matrix{{{1, 0, 0}, {0, 1, 0}, {0, 0, 1}}}; }

// Square-and-multiply over the bits of e: for e = 5 (binary 101), r picks up a, then a^4, giving
// a^5. e = 0 returns the identity.
constexpr Matrix power(Matrix a, std::uint64_t e, std::uint64_t m) {
  Matrix r = identity();
  while (e != 0) {
    if (e & 1u) r = multiply(r, a, m);
    e >>= 1;
    if (e != 0) a = multiply(a, a, m);
  }
  return r;
}

// Takes the exponent as a count of squarings because 2^64 itself does not fit in the 64-bit e of
// power.
constexpr Matrix power_of_two(Matrix a, int log2, std::uint64_t m) {
  for (int i = 0; i < log2; ++i) a = multiply(a, a, m);
  return a;
}

// One step on (x1, x2, x3), x3 the newest: x3' = 63308 x2 - 183326 x1.
constexpr Matrix kStep1{{{0, 1, 0}, {0, 0, 1}, {kM1 - 183326, 63308, 0}}};
// One step on (y1, y2, y3): y3' = 86098 y3 - 539608 y1.
constexpr Matrix kStep2{{{0, 1, 0}, {0, 0, 1}, {kM2 - 539608, 0, 86098}}};

constexpr Matrix kSubstream1 = power_of_two(kStep1, kSubstreamLog2, kM1);
constexpr Matrix kSubstream2 = power_of_two(kStep2, kSubstreamLog2, kM2);

void apply(const Matrix& a, std::int32_t& v1, std::int32_t& v2, std::int32_t& v3,
           std::uint64_t m) {
  // The old words are copied first, since every row of the product needs all three.
  const std::uint64_t v[3] = {static_cast<std::uint64_t>(v1), static_cast<std::uint64_t>(v2),
                              static_cast<std::uint64_t>(v3)};
  std::uint64_t r[3];
  for (int i = 0; i < 3; ++i) {
    std::uint64_t s = 0;
    for (int k = 0; k < 3; ++k) s = (s + a[i][k] * v[k] % m) % m;
    r[i] = s;
  }
  v1 = static_cast<std::int32_t>(r[0]);
  v2 = static_cast<std::int32_t>(r[1]);
  v3 = static_cast<std::int32_t>(r[2]);
}

// x carries the stream from call to call; its additions and products wrap modulo 2^64.
std::uint64_t splitmix64(std::uint64_t& x) {
  x += 0x9e3779b97f4a7c15u;
  std::uint64_t z = x;
  z = (z ^ (z >> 30)) * 0xbf58476d1ce4e5b9u;
  z = (z ^ (z >> 27)) * 0x94d049bb133111ebu;
  return z ^ (z >> 31);
}

}  // namespace

void advance(UniformState& s, std::uint64_t draws) {
  apply(power(kStep1, draws, kM1), s.x1, s.x2, s.x3, kM1);
  apply(power(kStep2, draws, kM2), s.y1, s.y2, s.y3, kM2);
}

void advance_substreams(UniformState& s, std::uint64_t k) {
  apply(power(kSubstream1, k, kM1), s.x1, s.x2, s.x3, kM1);
  apply(power(kSubstream2, k, kM2), s.y1, s.y2, s.y3, kM2);
}

bool valid_state(const UniformState& s) {
  const auto in = [](std::int32_t v, std::uint64_t m) {
    return v >= 0 && static_cast<std::uint64_t>(v) < m;
  };
  // With the words known to be non-negative, an OR of 0 means all three are 0, a triple the
  // recurrence would never leave.
  return in(s.x1, kM1) && in(s.x2, kM1) && in(s.x3, kM1) && in(s.y1, kM2) && in(s.y2, kM2) &&
         in(s.y3, kM2) && (s.x1 | s.x2 | s.x3) != 0 && (s.y1 | s.y2 | s.y3) != 0;
}

UniformState seeded_state(std::uint64_t seed) {
  std::uint64_t x = seed;
  UniformState s;
  // The draws share x, so the order of these statements fixes which state a seed gives.
  s.x1 = static_cast<std::int32_t>(splitmix64(x) % kM1);
  s.x2 = static_cast<std::int32_t>(splitmix64(x) % kM1);
  s.x3 = static_cast<std::int32_t>(splitmix64(x) % kM1);
  s.y1 = static_cast<std::int32_t>(splitmix64(x) % kM2);
  s.y2 = static_cast<std::int32_t>(splitmix64(x) % kM2);
  s.y3 = static_cast<std::int32_t>(splitmix64(x) % kM2);
  if ((s.x1 | s.x2 | s.x3) == 0) s.x1 = 1;
  if ((s.y1 | s.y2 | s.y3) == 0) s.y1 = 1;
  return s;
}

}  // namespace mvtbox
