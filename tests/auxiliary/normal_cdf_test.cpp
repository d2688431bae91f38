#include <gtest/gtest.h>

#include <cfloat>
#include <cmath>
#include <limits>

#include "auxiliary/auxiliary.h"
#include "support/ulps.h"

namespace mvtbox {
namespace {

constexpr double kInf = std::numeric_limits<double>::infinity();

TEST(Phi, ExactValues) {
  EXPECT_EQ(phi(0.0), 0.5);  // the denominator's constant is twice the numerator's
  EXPECT_EQ(phi(-0.0), 0.5);
  for (double z : {37.000001, 38.0, 1e300, kInf}) {
    EXPECT_EQ(phi(-z), 0.0) << z;
    EXPECT_EQ(phi(z), 1.0) << z;
  }
  EXPECT_GT(phi(-37.0), 0.0);  // the cut-off itself is still evaluated
}

TEST(Phi, KnownValues) {
  EXPECT_NEAR(phi(1.96), 0.97500210485177956, 4 * DBL_EPSILON);  // erfc, 40 digits
  // The continued fraction closed by 0.65 gives 6.220960520e-16; the true
  // value is 6.2209605742717841e-16.
  EXPECT_NEAR(phi(-8.0), 6.220960520e-16, 1e-9 * 6.220960520e-16);
}

// Golden values either side of the switch from the rational approximation to
// the continued fraction at 10/sqrt(2), computed by this implementation; exp
// is the only libm call, so a few ulps. The true values (erfc at 40 digits)
// are 1.279812543886e-12, 7.687299629545e-13, 7.685515795348e-13 and
// 7.207723086467e-13: each formula is within 4e-9 relative on its own side.
TEST(Phi, GoldenValuesEitherSideOfTheTailSwitch) {
  struct Case {
    double z;
    double p;
  };
  constexpr Case kCases[] = {
      {-7.0, 1.2798125472539001e-12},       {-7.0710678, 7.6872996517595016e-13},
      {-7.0711, 7.685515767600505e-13},     {-7.08, 7.2077230591789151e-13},
  };
  for (const Case& c : kCases) {
    EXPECT_LE(testing::ulps_apart(phi(c.z), c.p), testing::kFewUlps) << c.z << " got " << phi(c.z);
  }
}

TEST(Phi, IsSymmetric) {
  for (double z = 0.0; z <= 40.0; z += 0.0625) EXPECT_NEAR(phi(-z) + phi(z), 1.0, DBL_EPSILON) << z;
}

// Against erfc: within rounding of 1 everywhere; in the lower tail the
// rational approximation and the continued fraction are good to about 1e-8.
TEST(Phi, AgreesWithErfc) {
  constexpr double kTailRelative = 2e-8;
  for (double z = -37.0; z <= 37.0; z += 0.01) {
    const double expected = std::erfc(-z / std::sqrt(2.0)) / 2.0;
    EXPECT_NEAR(phi(z), expected, 2 * DBL_EPSILON) << z;
    if (z < 0.0) {
      EXPECT_NEAR(phi(z), expected, kTailRelative * expected) << z;
    }
  }
}

}  // namespace
}  // namespace mvtbox
