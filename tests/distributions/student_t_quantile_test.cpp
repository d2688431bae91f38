#include <gtest/gtest.h>

#include <algorithm>
#include <bit>
#include <cfloat>
#include <cmath>
#include <cstdint>
#include <limits>

#include "distributions/hill_quantile.h"
#include "distributions/quantiles.h"
#include "distributions/student_t.h"
#include "support/ulps.h"

namespace mvtbox {
namespace {

// Hill's start refined by one Halley step: close to, not at, the last bit.
constexpr double kCorrected = 1e-12;
// Closed forms through sqrt and pow.
constexpr double kFewUlps = 8 * DBL_EPSILON;

TEST(Stdinv, IsExactlyZeroAtOneHalfWithoutCorrection) {
  StdjacCache cache;
  for (Dof nu = 1; nu <= 1000; ++nu) EXPECT_EQ(stdinv(cache, nu, 0.5), 0.0) << nu;
  // No correction step ever reached stdjac.
  for (const DofConstants& slot : cache.slot) EXPECT_EQ(slot.density_nu, 0);
}

// Reference quantiles at p = 0.975 from the incomplete beta function, 40 digits.
TEST(Stdinv, KnownQuantiles) {
  struct Case {
    Dof nu;
    double t;
  };
  constexpr Case kCases[] = {
      {1, 12.706204736174693}, {2, 4.3026527297494618}, {3, 3.1824463052837084},
      {10, 2.2281388519862742},
  };
  StdjacCache cache;
  for (const Case& c : kCases) {
    EXPECT_NEAR(stdinv(cache, c.nu, 0.975), c.t, kCorrected * c.t) << c.nu;
    EXPECT_NEAR(stdinv(cache, c.nu, 1.0 - 0.975), -c.t, kCorrected * c.t) << c.nu;
  }
}

// p outside (0, 1): finite, negative for p <= 0, positive for p >= 1 and NaN.
// The value is sqrt(nu / (2e-16 sqrt(2 pi nu))^(2/nu)), here at 40 digits; its
// leading digits are -1.9947114020e15, -5.31125966e7, -181551.75, -2185.566
// and -95.4966.
TEST(Stdinv, OutOfRangeProbabilitiesGiveFiniteBounds) {
  struct Case {
    Dof nu;
    double t;  // the value for p <= 0
  };
  constexpr Case kCases[] = {
      {1, -1994711402007163.5}, {2, -53112596.601359847}, {3, -181551.75089363457},
      {5, -2185.5664522267719}, {10, -95.49662143924291},
  };
  StdjacCache cache;
  for (const Case& c : kCases) {
    const double tol = kFewUlps * std::fabs(c.t);
    for (double p : {0.0, -0.0, -0.1, -std::numeric_limits<double>::infinity()}) {
      EXPECT_NEAR(stdinv(cache, c.nu, p), c.t, tol) << c.nu << " " << p;
    }
    for (double p : {1.0, 1.5, std::numeric_limits<double>::quiet_NaN()}) {
      EXPECT_NEAR(stdinv(cache, c.nu, p), -c.t, tol) << c.nu << " " << p;
    }
  }
}

TEST(Stdinv, NonPositiveDegreesOfFreedomGiveNaN) {
  StdjacCache cache;
  for (Dof nu : {0, -1, -7}) {
    for (double p : {0.0, 0.3, 1.0}) EXPECT_TRUE(std::isnan(stdinv(cache, nu, p))) << nu << " " << p;
  }
}

// Which formula of Hill's start a probability takes; nu + 1 over nu + 2 and
// the normal expansion differ by far more than the correction can hide.
TEST(HillQuantile, ChoosesTheFarTailOnlyForSmallTails) {
  struct Case {
    Dof nu;
    double p;
    HillBranch branch;
  };
  constexpr Case kCases[] = {
      {3, 0.01, HillBranch::kFarTail},          {3, 0.99, HillBranch::kFarTail},
      {3, 0.1, HillBranch::kNormalExpansion},   {3, 0.9, HillBranch::kNormalExpansion},
      {30, 1e-10, HillBranch::kNormalExpansion}, {30, 1.0 - 1e-10, HillBranch::kNormalExpansion},
  };
  for (const Case& c : kCases) {
    HillBranch branch = c.branch == HillBranch::kFarTail ? HillBranch::kNormalExpansion
                                                         : HillBranch::kFarTail;
    hill_quantile(c.nu, c.p, branch);
    EXPECT_EQ(branch, c.branch) << c.nu << " " << c.p;
  }
}

// Above a threshold on x = d 2p the start picks the normal expansion without
// computing the power of its branch test. Around that threshold, and around
// the x where the power meets the bound, the branch must be the one the test
// a + 0.05 >= (d 2p)^(2/nu) gives; the threshold lies just above the point
// where the power meets the bound, so the power is skipped nearly always.
TEST(HillQuantile, SkippingThePowerKeepsTheBranch) {
  for (Dof nu : {3, 4, 5, 6, 9, 17, 30, 31, 49, 100, 300, 470}) {
    StdjacCache cache;
    stdinv(cache, nu, 0.3);
    const HillCoefficients& h = dof_slot(cache, nu).hill;
    ASSERT_TRUE(std::isfinite(h.normal_threshold)) << nu;
    EXPECT_GT(std::pow(h.normal_threshold, h.exponent), h.far_tail_bound) << nu;
    EXPECT_LT(std::pow(h.normal_threshold, h.exponent), h.far_tail_bound * (1.0 + 1e-8)) << nu;
    // The x at which the power meets the bound, to the rounding of pow.
    const double meet = std::pow(h.far_tail_bound, 1.0 / h.exponent);
    for (double x0 : {h.normal_threshold, meet}) {
      for (int k = -40; k <= 40; ++k) {
        const double x = x0 * (1.0 + k * 0x1p-36);
        const double p = x / h.d / 2.0;
        if (!(p > 0.0 && p < 0.5)) continue;
        const double two_tail = 2.0 * p;
        const bool far_tail = h.far_tail_bound >= std::pow(h.d * two_tail, h.exponent);
        HillBranch branch;
        hill_quantile(nu, p, branch);
        EXPECT_EQ(branch == HillBranch::kFarTail, far_tail) << nu << " " << p;
      }
    }
  }
  // Beyond some nu the threshold would underflow, and the power is always taken.
  StdjacCache cache;
  stdinv(cache, 100000, 0.3);
  EXPECT_TRUE(std::isinf(dof_slot(cache, 100000).hill.normal_threshold));
}

// Golden starting values, computed by this implementation: both formulas,
// the small-nu term (nu = 3, 4 take it, nu = 5 does not), the two-term series
// for a small exponent (p = 0.525, 0.565) and the far tail. The start passes
// through pow, or through phinv's log and exp, so a few ulps of each are
// allowed; the single-precision constants and the operation order move these
// values by hundreds of ulps or more. Each lies within 1e-5 relative of the
// true quantile (mpmath).
TEST(HillQuantile, GoldenStartingValues) {
  constexpr std::int64_t kChainUlps = 4 * testing::kFewUlps;
  struct Case {
    Dof nu;
    double p;
    HillBranch branch;
    double t;
  };
  constexpr Case kCases[] = {
      {3, 0.3, HillBranch::kNormalExpansion, -0.58438972230106778},
      {3, 0.525, HillBranch::kNormalExpansion, 0.068087528567274277},
      {4, 0.9, HillBranch::kNormalExpansion, 1.5332064525951694},
      {4, 0.1, HillBranch::kNormalExpansion, -1.5332064525951694},
      {5, 0.2, HillBranch::kNormalExpansion, -0.9195437768905369},
      {16, 0.565, HillBranch::kNormalExpansion, 0.16630542432738091},
      {3, 0.97, HillBranch::kFarTail, 2.9505149003281952},
      {4, 0.02, HillBranch::kFarTail, -2.9985541517537704},
      {4, 1e-8, HillBranch::kFarTail, -131.59473648877275},
  };
  for (const Case& c : kCases) {
    HillBranch branch;
    const double t = hill_quantile(c.nu, c.p, branch);
    EXPECT_EQ(branch, c.branch) << c.nu << " " << c.p;
    EXPECT_LE(testing::ulps_apart(t, c.t), kChainUlps) << c.nu << " " << c.p << " got " << t;
  }
}

// Golden quantiles after the correction step, computed by this
// implementation. Even nu keeps studnt and stdjac free of libm, so only the
// start's few ulps remain. At 1.31e-272 stdjac overflows and the step reduces
// to 5/7 of the start; the quotient there is subnormal, so its grouping shows.
TEST(Stdinv, GoldenTailValues) {
  struct Case {
    Dof nu;
    double p;
    double t;
  };
  constexpr Case kCases[] = {
      {3, 0.3, -0.58438972743981876},    // true quantile -0.58438972743981871 (mpmath)
      {4, 0.02, -2.9985278732065885},    // true -2.9985278732065865
      {4, 1e-8, -131.59473683677209},    // true -131.59473694062355
      {4, 1e-200, -1.1136010857708796e+50},
      {6, 1.31e-272, -2.6446754423576442e+45},
  };
  StdjacCache cache;
  for (const Case& c : kCases) {
    const double t = stdinv(cache, c.nu, c.p);
    EXPECT_LE(testing::ulps_apart(t, c.t), testing::kFewUlps) << c.nu << " " << c.p << " got " << t;
  }
}

// Over 1 <= nu <= 1000 and 1e-10 <= p <= 1 - 1e-10 the quantile inverts studnt
// to a relative 1e-4 of the smaller tail. The grid is logarithmic in the tail.
TEST(Stdinv, InvertsStudntOverTheWholeRange) {
  constexpr int kSteps = 40;
  double probabilities[2 * (kSteps + 1)];
  for (int k = 0; k <= kSteps; ++k) {
    const double p = std::pow(10.0, -10.0 + k * (10.0 + std::log10(0.5)) / kSteps);
    probabilities[2 * k] = p;
    probabilities[2 * k + 1] = 1.0 - p;
  }
  StdjacCache cache;
  for (Dof nu = 1; nu <= 1000; ++nu) {
    for (double p : probabilities) {
      const double t = stdinv(cache, nu, p);
      ASSERT_LT(std::fabs(studnt(nu, t) - p), 1e-4 * std::min(p, 1.0 - p)) << nu << " " << p;
    }
  }
}

// The paired quantile gives the bits of two single calls for every pair of
// probabilities: the closed forms, nu <= 0, both branches of the start, the
// exact zero at 1/2, the ends and beyond, and NaN in either place. Each side
// fills its own table, so the order in which slots fill does not matter.
TEST(Stdinv, PairGivesTheBitsOfTwoSingleCalls) {
  constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
  constexpr double kP[] = {0.0,  1e-300, 1e-20, 0.01,         0.3, 0.5, 0.7,
                           0.99, 1.0 - 1e-16, 1.0, 1.5, -0.5, kNaN};
  for (Dof nu : {-1, 0, 1, 2, 3, 4, 5, 30, 1001}) {
    StdjacCache paired;
    StdjacCache single;
    for (double p1 : kP) {
      for (double p2 : kP) {
        double q1 = -1.0;
        double q2 = -1.0;
        stdinv_pair(paired, nu, p1, p2, q1, q2);
        const double s1 = stdinv(single, nu, p1);
        const double s2 = stdinv(single, nu, p2);
        ASSERT_EQ(std::bit_cast<std::uint64_t>(q1), std::bit_cast<std::uint64_t>(s1))
            << nu << " " << p1 << " " << p2;
        ASSERT_EQ(std::bit_cast<std::uint64_t>(q2), std::bit_cast<std::uint64_t>(s2))
            << nu << " " << p1 << " " << p2;
      }
    }
  }
}

}  // namespace
}  // namespace mvtbox
