#include "random/uniform.h"

#include <gtest/gtest.h>

namespace mvtbox {
namespace {

// The generator is integer arithmetic plus one exact scaling, so its values
// are pinned exactly. Known answers: the first three values after load.
TEST(Uniform, FirstValuesAndStateAfterLoad) {
  UniformState s;
  EXPECT_EQ(uni(s), 0.6511750794015825);  // z = 1398387835
  EXPECT_EQ(uni(s), 0.46064964635297656);  // z = 989237583
  EXPECT_EQ(uni(s), 0.1962609589099884);  // z = 421467200
  EXPECT_EQ(s.x1, 1249087408);
  EXPECT_EQ(s.x2, 1303112197);
  EXPECT_EQ(s.x3, 1307145987);
  EXPECT_EQ(s.y1, 1998183220);
  EXPECT_EQ(s.y2, 313874614);
  EXPECT_EQ(s.y3, 885678787);
}

TEST(Uniform, ValuesAreMultiplesOfTwoToMinus31InsideTheOpenInterval) {
  UniformState s;
  double sum = 0.0;
  constexpr int kDraws = 200000;
  for (int i = 0; i < kDraws; ++i) {
    const double u = uni(s);
    ASSERT_GT(u, 0.0);
    ASSERT_LT(u, 1.0);
    const double z = u * 2147483648.0;
    ASSERT_EQ(z, static_cast<double>(static_cast<long long>(z)));
    sum += u;
  }
  // Mean 1/2 with standard error 1/sqrt(12 kDraws) ~ 6.5e-4.
  EXPECT_NEAR(sum / kDraws, 0.5, 4e-3);
}

// The combination step maps z <= 0 to z + m1, so the extreme state words
// give the largest value (2^31 - 1) 2^-31 rather than 0 or 1.
TEST(Uniform, CombinationNeverGivesZeroOrOne) {
  UniformState s;
  s.x1 = 0;
  s.x2 = 0;
  s.x3 = 0;
  s.y1 = 0;
  s.y2 = 0;
  s.y3 = 0;
  EXPECT_EQ(uni(s), 2147483647.0 * 4.656612873077393e-10);
}

}  // namespace
}  // namespace mvtbox
