// The normal law on an interval in the far tails: log Q, log masses, the
// truncated moments and the inversion sampler, against 60-digit values from
// mpmath (truncated_normal_reference.py beside this file prints the tables).
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "methods/tilting/truncated_normal.h"

namespace mvtbox::tilting {
namespace {

constexpr double kInf = std::numeric_limits<double>::infinity();

// Relative agreement (absolute near zero): values that pass through erfc,
// exp and log, whose last bits differ between C libraries.
void expect_close(double got, double want, double relative, const char* what) {
  EXPECT_LE(std::fabs(got - want), relative * std::max(std::fabs(want), 1e-300))
      << what << ": got " << got << " want " << want;
}

struct TailCase {
  double x, log_q;
};
constexpr TailCase kTails[] = {
    {-30, 0.0},
    {-5, -2.8665161296376359e-7},
    {-1e-3, -0.69234961427268824},
    {0, -0.69314718055994531},
    {0.5, -1.1759117615936186},
    {3, -6.6077262215103495},
    {7.99, -34.932272761998911},
    {8.01, -35.094700125340923},
    {12, -75.410673001568796},
    {38, -726.55721601882013},
    {40, -804.60844201375379},
    {100, -5005.5242086942051},
    {1e5, -5000000012.431864},
};

TEST(TruncatedNormal, LogUpperTailKeepsRelativeAccuracyEverywhere) {
  for (const TailCase& c : kTails) {
    if (c.log_q == 0.0) {
      EXPECT_LE(std::fabs(log_upper_tail(c.x)), 1e-190) << c.x;
    } else {
      expect_close(log_upper_tail(c.x), c.log_q, 1e-14, "log Q");
    }
  }
  EXPECT_EQ(log_upper_tail(kInf), -kInf);
  EXPECT_EQ(log_upper_tail(-kInf), 0.0);
  // Beyond the range of x^2 the tail is -inf, never NaN.
  EXPECT_EQ(log_upper_tail(1e300), -kInf);
}

struct IntervalCase {
  double a, b, log_mass, mean, variance;
};
constexpr IntervalCase kIntervals[] = {
    {-kInf, kInf, 0.0, 0.0, 1.0},
    {-1, 2, -0.20016629432446258, 0.22963717909132897, 0.51976253921153394},
    {0.5, 0.50001, -12.556866498195077, 0.50000499999583327, 8.3333333332192882e-12},
    {-1e-9, 1e-9, -20.949057189591139, 0.0, 3.3333333333333337e-19},
    {5, 5.5, -15.133540811271288, 5.1521017769072688, 0.015174083348812214},
    {10, kInf, -53.231285150512471, 10.098093233962512, 0.0094453778256562612},
    {30, 30.2, -454.32366048808217, 30.032776307243488, 0.0010070068634032318},
    {40, 41, -804.60844201375379, 40.024968847207264, 0.00062266837859138626},
    {100, 100.001, -5007.8762773427469, 100.00049166801386, 8.3291680005918933e-8},
    {-kInf, -50, -1254.8313611394199, -50.01998403190564, 0.00039904318680389955},
    {1000, kInf, -500007.82669481218, 1000.000999998, 9.9999400004999948e-7},
    {3, 1e30, -6.6077262215103495, 3.2830986549304365, 0.070559186785268117},
    {-2, -1.9, -5.1216068777570824, -1.9483765695353909, 0.0008314751059461461},
};

TEST(TruncatedNormal, MassAndMomentsOfNarrowWideAndFarIntervals) {
  for (const IntervalCase& c : kIntervals) {
    SCOPED_TRACE(testing::Message() << "[" << c.a << ", " << c.b << "]");
    if (c.log_mass == 0.0) {
      EXPECT_LE(std::fabs(log_normal_mass(c.a, c.b)), 1e-15);
    } else {
      expect_close(log_normal_mass(c.a, c.b), c.log_mass, 1e-13, "log mass");
    }
    const TruncatedMoments m = truncated_moments(c.a, c.b);
    EXPECT_EQ(m.log_mass, log_normal_mass(c.a, c.b));
    if (c.mean == 0.0) {
      EXPECT_LE(std::fabs(m.mean), 1e-15);
    } else {
      expect_close(m.mean, c.mean, 1e-12, "mean");
    }
    // The variance only shapes Newton steps where it cancels in the tail;
    // elsewhere it is held to near full precision.
    expect_close(m.variance, c.variance, 1e-8, "variance");
    EXPECT_NEAR(m.curvature, 1.0 - c.variance, 1e-12);
  }
}

TEST(TruncatedNormal, EmptyAndFlatIntervalsHaveNoMass) {
  EXPECT_EQ(log_normal_mass(1.0, 1.0), -kInf);
  EXPECT_EQ(log_normal_mass(2.0, 1.0), -kInf);
  EXPECT_EQ(log_normal_mass(kInf, kInf), -kInf);
  EXPECT_EQ(log_normal_mass(-kInf, -kInf), -kInf);
  EXPECT_EQ(log_normal_mass(1e300, kInf), -kInf);
}

// The quantile at u leaves the fraction u of the interval's mass below it.
TEST(TruncatedNormal, QuantileInvertsTheIntervalMass) {
  const double intervals[][2] = {{-kInf, kInf}, {-1, 2},     {0.5, 0.50001}, {5, 5.5},
                                 {10, kInf},    {40, 41},    {-kInf, -50},   {1000, kInf},
                                 {-3, 1e30},    {-40, -39.5}};
  for (const auto& iv : intervals) {
    const double a = iv[0], b = iv[1];
    for (double u : {1e-12, 0.01, 0.3, 0.5, 0.77, 0.999999}) {
      double log_mass = 0.0;
      const double y = truncated_normal_quantile(a, b, u, &log_mass);
      SCOPED_TRACE(testing::Message() << "[" << a << ", " << b << "] u = " << u << " y = " << y);
      ASSERT_GE(y, a);
      ASSERT_LE(y, b);
      EXPECT_EQ(log_mass, log_normal_mass(a, b));
      const double fraction = std::exp(log_normal_mass(a, y) - log_mass);
      // The quantile's accuracy is relative in y; its mass fraction then
      // moves by the density times that, large only for wide intervals.
      EXPECT_NEAR(fraction, u, 1e-9 * (1.0 + std::fabs(y)) + 1e-9 * u);
    }
  }
}

}  // namespace
}  // namespace mvtbox::tilting
