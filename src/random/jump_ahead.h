// Jumping the combined multiple recursive generator ahead, and seeding it.
// Each component is a linear recurrence of order 3, so n steps are the n-th
// power of its 3 x 3 transition matrix modulo the component's modulus (L'Ecuyer,
// Simard, Chen and Kelton, An object-oriented random-number package with many
// long streams and substreams, Operations Research 50(6), 2002).
#pragma once

#include <cstdint>

#include "random/uniform.h"

namespace mvtbox {

// Substreams start this many draws apart: 2^64, beyond anything one problem draws.
inline constexpr int kSubstreamLog2 = 64;

// The state after `draws` calls of uni, in time logarithmic in draws.
void advance(UniformState& state, std::uint64_t draws);

// The state k substreams (k * 2^64 draws) ahead.
void advance_substreams(UniformState& state, std::uint64_t k);

// Whether uni can run from this state: the x words in [0, 2^31 - 1), the y
// words in [0, 2145483479), neither triple all zero.
bool valid_state(const UniformState& state);

// A valid state drawn from a 64-bit seed: six successive splitmix64 outputs,
// the first three reduced modulo 2^31 - 1, the others modulo 2145483479; a
// triple that comes out all zero gets a 1 in its first word.
// DEPARTURE(choice): the generator comes with no seeding; this map is our own.
// splitmix64: G. L. Steele, D. Lea and C. H. Flood, Fast splittable
// pseudorandom number generators, OOPSLA 2014, 453-472.
UniformState seeded_state(std::uint64_t seed);

}  // namespace mvtbox
