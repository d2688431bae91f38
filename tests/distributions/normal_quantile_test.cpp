#include <gtest/gtest.h>

#include <cfloat>
#include <cmath>
#include <limits>

#include "distributions/quantiles.h"

namespace mvtbox {
namespace {

constexpr double kFewUlps = 8 * DBL_EPSILON;

TEST(Phinv, ExactValues) {
  EXPECT_EQ(phinv(0.5), 0.0);
  for (double p : {0.0, -0.0, -0.1, -std::numeric_limits<double>::infinity()}) EXPECT_EQ(phinv(p), -8.5) << p;
  for (double p : {1.0, 1.5, std::numeric_limits<double>::infinity()}) EXPECT_EQ(phinv(p), 8.5) << p;
}

// One probability per region of AS 241 (central, r <= 5, r > 5); references
// from erfc at 40 digits.
TEST(Phinv, KnownQuantiles) {
  struct Case {
    double p;
    double x;
  };
  constexpr Case kCases[] = {
      {0.975, 1.9599639845400539},   {0.8, 0.84162123357291436},
      {1e-10, -6.3613409024040562},  {1e-300, -37.047096299361199},
  };
  for (const Case& c : kCases) {
    EXPECT_NEAR(phinv(c.p), c.x, kFewUlps * std::fabs(c.x)) << c.p;
  }
}

// The central region is a rational function formed with + - * / only, so its
// bits are the same everywhere; golden values computed by this implementation.
// The true quantiles (mpmath) are -1.2815515655446004, 0.12566134685507415,
// 0.25334710313579974 and 1.2815515655446006.
TEST(Phinv, CentralRegionGivesExactBits) {
  struct Case {
    double p;
    double x;
  };
  constexpr Case kCases[] = {
      {0.1, -1.2815515655446008}, {0.55, 0.12566134685507413},
      {0.6, 0.25334710313579978}, {0.9, 1.2815515655446008},
  };
  for (const Case& c : kCases) EXPECT_EQ(phinv(c.p), c.x) << c.p;
}

TEST(Phinv, IsAntisymmetric) {
  for (double p : {0.3, 0.1, 0.07, 0.01, 1e-5}) EXPECT_EQ(phinv(1.0 - p), -phinv(1.0 - (1.0 - p))) << p;
}

// The quantile inverts the normal distribution function across all three
// regions, down to the smallest normal probabilities.
TEST(Phinv, InvertsTheNormalDistributionFunction) {
  for (double p = 0.5; p > 1e-300; p /= 3.0) {
    const double x = phinv(p);
    const double back = std::erfc(-x / std::sqrt(2.0)) / 2.0;
    // In the lower tail dp/p is about |x| dx: allow a few ulps of x.
    EXPECT_NEAR(back, p, (1e-15 + kFewUlps * x * x) * p) << p;
  }
}

}  // namespace
}  // namespace mvtbox
