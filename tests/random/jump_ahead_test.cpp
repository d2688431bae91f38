// Jump-ahead and seeding of the uniform generator, against stepping one draw
// at a time.
#include "random/jump_ahead.h"

#include <gtest/gtest.h>

#include <cstdint>

namespace mvtbox {
namespace {

// Compares the six state words exactly, so an error confined to either the x or the y half still
// fails.
bool same(const UniformState& a, const UniformState& b) {
  return a.x1 == b.x1 && a.x2 == b.x2 && a.x3 == b.x3 && a.y1 == b.y1 && a.y2 == b.y2 &&
         a.y3 == b.y3;
}

TEST(JumpAhead, EqualsSteppingOneDrawAtATime) {
  for (const UniformState start : {UniformState{}, seeded_state(7)}) {
    UniformState stepped = start;
    std::uint64_t done = 0;
    // Targets must ascend, because stepped carries over between them and done counts its draws so
    // far: going from 4 to 17 takes 13 more steps. A smaller later target would leave stepped too
    // far ahead.
    for (const std::uint64_t target : {0u, 1u, 2u, 3u, 4u, 17u, 1000u, 65537u}) {
      while (done < target) {
        uni(stepped);
        ++done;
      }
      UniformState jumped = start;
      advance(jumped, target);
      EXPECT_TRUE(same(jumped, stepped)) << "draws " << target;
      // The next draws agree too.
      UniformState a = jumped;
      // Drawing from a copy keeps stepped at exactly done draws for the next target.
      UniformState b = stepped;
      EXPECT_EQ(uni(a), uni(b));
    }
  }
}

TEST(JumpAhead, JumpsCompose) {
  // 2^64 draws as two jumps of 2^63 and as one substream; a + b as a then b.
  UniformState halves;
  // A count of 2^64 does not fit in 64 bits, hence two halves.
  advance(halves, std::uint64_t{1} << 63);
  advance(halves, std::uint64_t{1} << 63);
  UniformState substream;
  advance_substreams(substream, 1);
  EXPECT_TRUE(same(halves, substream));

  UniformState three;
  advance_substreams(three, 3);
  UniformState one_by_one;
  for (int i = 0; i < 3; ++i) advance_substreams(one_by_one, 1);
  EXPECT_TRUE(same(three, one_by_one));

  // The sum is 0x1111111111111110, which does not wrap, so whole really jumps a + b draws.
  const std::uint64_t a = 0x123456789abcdefu;
  const std::uint64_t b = 0xfedcba987654321u;
  UniformState split;
  advance(split, a);
  advance(split, b);
  UniformState whole;
  advance(whole, a + b);
  EXPECT_TRUE(same(split, whole));
  // An advance that did nothing would pass the equality above; this rules it out.
  EXPECT_FALSE(same(whole, UniformState{}));
}

TEST(Seeding, EverySeedGivesADistinctValidState) {
  for (const std::uint64_t seed :
       {std::uint64_t{0}, std::uint64_t{1}, std::uint64_t{2}, std::uint64_t{12345},
        ~std::uint64_t{0}, std::uint64_t{1} << 63}) {
    const UniformState s = seeded_state(seed);
    EXPECT_TRUE(valid_state(s)) << seed;
    EXPECT_TRUE(same(s, seeded_state(seed))) << seed;
    // For the largest seed, seed + 1 wraps to 0, so the two ends of the range are compared.
    EXPECT_FALSE(same(s, seeded_state(seed + 1))) << seed;
    UniformState run = s;
    for (int i = 0; i < 100; ++i) {
      const double u = uni(run);
      ASSERT_GT(u, 0.0);
      ASSERT_LT(u, 1.0);
    }
  }
  EXPECT_TRUE(valid_state(UniformState{}));
  UniformState zero_x;
  // The y words keep their defaults: a zero x half alone makes the state invalid.
  zero_x.x1 = zero_x.x2 = zero_x.x3 = 0;
  EXPECT_FALSE(valid_state(zero_x));
  UniformState too_big;
  too_big.y2 = 2145483479;
  EXPECT_FALSE(valid_state(too_big));
  UniformState negative;
  negative.x3 = -1;
  EXPECT_FALSE(valid_state(negative));
}

}  // namespace
}  // namespace mvtbox
