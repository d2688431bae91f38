/*
 * Checks the constant tables of lattice sizes and generators without running any integration. The
 * sizes are tested first, for primality and steady growth, then the generators, for range and for
 * exact values. Sizes are indexed by s, and generators by dimension d and the same s, so a change
 * in the order of sizes also moves the generators' expected positions.
 */
#include "methods/lattice/lattice_tables.h"

#include <gtest/gtest.h>

#include <cstdint>

namespace mvtbox {
namespace {

// Trial division up to the square root: for 115183 the last divisor tried is 339, since 340 * 340
// = 115600 exceeds it.
bool is_prime(std::int64_t p) {
  if (p < 2) return false;
  for (std::int64_t q = 2; q * q <= p; ++q)
    if (p % q == 0) return false;
  return true;
}

TEST(LatticeTables, SizesArePrimesGrowingByAboutHalf) {
  EXPECT_EQ(kLatticeSizes[0], 173);
  EXPECT_EQ(kLatticeSizes[8], 4493);
  EXPECT_EQ(kLatticeSizes[16], 115183);
  for (int s = 0; s < kLatticeSizeCount; ++s) {
    EXPECT_TRUE(is_prime(kLatticeSizes[s])) << kLatticeSizes[s];
    // The first size has no predecessor. For 173 and 263 the bounds read 2422 < 2630 < 2768.
    if (s > 0) {
      // 1.4 P < P' < 1.6 P, in integers.
      EXPECT_GT(10 * kLatticeSizes[s], 14 * kLatticeSizes[s - 1]);
      EXPECT_LT(10 * kLatticeSizes[s], 16 * kLatticeSizes[s - 1]);
    }
  }
}

// With P prime, a generator from 1 to P - 1 shares no factor with P, so its multiples modulo P
// reach every residue; 0 or P would give only residue 0.
TEST(LatticeTables, EveryGeneratorLiesStrictlyInsideItsLattice) {
  for (int d = kMinLatticeDimension; d <= kMaxLatticeDimension; ++d) {
    for (int s = 0; s < kLatticeSizeCount; ++s) {
      EXPECT_GT(lattice_generator(d, s), 0) << "d=" << d << " s=" << s;
      EXPECT_LT(lattice_generator(d, s), kLatticeSizes[s]) << "d=" << d << " s=" << s;
    }
  }
}

// Spot values in every corner and across rows and columns, then two sums over
// the whole table, the second weighted by position, which a slipped, swapped
// or mistyped entry changes.
TEST(LatticeTables, GeneratorsMatchTheirTranscription) {
  struct Spot {
    int d, size;
    std::int32_t generator;
  };
  const Spot spots[] = {
      {2, 173, 73},       {2, 115183, 33681}, {40, 173, 2},      {40, 115183, 2},
      {3, 593, 40},       {4, 51193, 20935},  {5, 887, 221},     {6, 4493, 30},
      {7, 1997, 11},      {8, 4493, 3},       {9, 22751, 6077},  {10, 10111, 4},
      {11, 1327, 2},      {12, 10111, 5055},  {13, 115183, 34535}, {14, 115183, 204},
      {15, 15161, 91},    {16, 51193, 10539}, {17, 34127, 6542}, {18, 34127, 13195},
      {19, 173, 5},       {19, 76801, 871},   {19, 115183, 11298}, {20, 2999, 2},
      {21, 115183, 22095}, {22, 4493, 65},    {28, 10111, 4725}, {31, 263, 20},
      {33, 1327, 601},    {34, 6737, 2576},   {37, 1997, 148},   {39, 4493, 283},
      {40, 4493, 2246},   {40, 10111, 3107},
  };
  for (const Spot& spot : spots) {
    // Only a match ends this search, so each spot's size must occur in kLatticeSizes.
    int s = 0;
    while (kLatticeSizes[s] != spot.size) ++s;
    EXPECT_EQ(lattice_generator(spot.d, s), spot.generator) << "d=" << spot.d << " P=" << spot.size;
  }
  std::int64_t sum = 0;
  std::int64_t weighted = 0;
  for (int d = kMinLatticeDimension; d <= kMaxLatticeDimension; ++d) {
    for (int s = 0; s < kLatticeSizeCount; ++s) {
      // Counts from 1, row by row, so that the first entry also carries weight; exchanging two
      // unequal entries keeps sum but changes weighted.
      const std::int64_t position = (d - kMinLatticeDimension) * kLatticeSizeCount + s + 1;
      sum += lattice_generator(d, s);
      weighted += lattice_generator(d, s) * position;
    }
  }
  EXPECT_EQ(sum, 1295189);
  EXPECT_EQ(weighted, 219088847);
}

}  // namespace
}  // namespace mvtbox
