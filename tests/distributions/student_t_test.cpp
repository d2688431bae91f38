#include "distributions/student_t.h"

#include <gtest/gtest.h>

#include <cfloat>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>

#include "common/numeric.h"

namespace mvtbox {
namespace {

// Values through atan, sqrt and a rounded series: a few ulps, relative.
constexpr double kFewUlps = 8 * DBL_EPSILON;
constexpr double kInf = std::numeric_limits<double>::infinity();

void expect_few_ulps(double actual, double expected) {
  EXPECT_NEAR(actual, expected, kFewUlps * std::fabs(expected)) << "expected " << expected;
}

TEST(Studnt, IsExactlyOneHalfAtZero) {
  for (Dof nu = 1; nu <= 200; ++nu) EXPECT_EQ(studnt(nu, 0.0), 0.5) << nu;
}

TEST(Studnt, ClosedFormsAtOne) {
  const double sqrt3 = std::sqrt(3.0);
  expect_few_ulps(studnt(1, 1.0), 0.75);                         // 1/2 + atan(1)/pi
  expect_few_ulps(studnt(2, 1.0), (1.0 + 1.0 / sqrt3) / 2.0);    // 0.7886751346
  expect_few_ulps(studnt(3, 1.0), 2.0 / 3.0 + sqrt3 / (4.0 * kPi));  // 0.8044988905
  expect_few_ulps(studnt(4, 1.0), (1.0 + 1.4 / std::sqrt(5.0)) / 2.0);  // 0.8130495168
}

// Against the regularized incomplete beta function, computed with 40 digits.
// Absolute: a lower tail is formed as (1 + x)/2, and the series rounds once in
// each of its nu/2 terms.
TEST(Studnt, MatchesHighPrecisionValues) {
  struct Case {
    Dof nu;
    double t;
    double p;
  };
  constexpr Case kCases[] = {
      {5, 2.0, 0.94903026058507082},      {10, -1.5, 0.08225366322272009},
      {30, 3.0, 0.99730501796717403},     {101, 0.25, 0.59845242948150854},
      {7, -6.0, 0.00027112917100140505},  {1000, 1.96, 0.97486340752212564},
  };
  for (const Case& c : kCases) {
    const double tol = (8.0 + static_cast<double>(c.nu) / 16.0) * DBL_EPSILON;
    EXPECT_NEAR(studnt(c.nu, c.t), c.p, tol) << c.nu << " " << c.t;
  }
}

TEST(Studnt, IsSymmetric) {
  for (Dof nu : {1, 2, 3, 4, 5, 8, 17, 60, 255}) {
    for (double t : {0.1, 0.7, 1.0, 2.5, 6.0, 40.0}) {
      EXPECT_NEAR(studnt(nu, -t) + studnt(nu, t), 1.0, 4 * DBL_EPSILON) << nu << " " << t;
    }
  }
}

// Infinite t and t whose square overflows give the limits for every nu >= 1;
// the largest t with a finite square still goes through the closed forms.
TEST(Studnt, GivesTheLimitsBeyondTheRangeOfTheSquare) {
  const double big_finite_square = 1.3e154;
  for (Dof nu : {1, 2, 3, 4, 5, 6, 11, 100}) {
    for (double t : {kInf, 1.4e154, 1e200, DBL_MAX}) {
      EXPECT_EQ(studnt(nu, t), 1.0) << nu << " " << t;
      EXPECT_EQ(studnt(nu, -t), 0.0) << nu << " " << t;
    }
    EXPECT_NEAR(studnt(nu, big_finite_square), 1.0, DBL_EPSILON) << nu;
    EXPECT_LE(studnt(nu, -big_finite_square), DBL_EPSILON) << nu;
  }
}

TEST(Studnt, FarLowerTailIsNeverNegative) {
  for (Dof nu = 3; nu <= 80; ++nu) {
    for (double t = -1e3; t > -1e150; t *= 10.0) EXPECT_GE(studnt(nu, t), 0.0) << nu << " " << t;
  }
}

// nu <= 0 reduces to (1 + t/sqrt(t^2 + nu))/2, 0 where that is not a number or
// not positive; every operand here is exact.
TEST(Studnt, NonPositiveDegreesOfFreedomFollowTheEvenFormula) {
  struct Case {
    Dof nu;
    double t;
    double p;
  };
  constexpr Case kCases[] = {
      {0, 1.0, 1.0}, {0, -1.0, 0.0}, {0, 0.0, 0.0}, {-3, 2.0, 1.5}, {-3, -2.0, 0.0}, {-3, 1.0, 0.0},
  };
  for (const Case& c : kCases) EXPECT_EQ(studnt(c.nu, c.t), c.p) << c.nu << " " << c.t;
}

// Golden bits, computed by this implementation. For even nu studnt and for
// every nu stdjac use only + - * / and sqrt, so the bits are the same on every
// platform. In the lower tail f = (1 + s u)/2 cancels, so a rounding change in
// the series shows up thousands of ulps wide. Cross-checked against the
// regularized incomplete beta function at 40 digits (mpmath): studnt agrees to
// the rounding the cancellation allows, stdjac to 1e-14 relative.
TEST(Studnt, EvenDegreesOfFreedomGiveExactBits) {
  struct Case {
    Dof nu;
    double t;
    double p;
  };
  constexpr Case kCases[] = {
      {8, -7.5, 3.4638724952629207e-05},
      {30, -9.0, 2.5074153864323989e-10},
      {200, -2.5, 0.0066115863208502379},
      {1000, -4.0, 3.4004959603983753e-05},
  };
  for (const Case& c : kCases) EXPECT_EQ(studnt(c.nu, c.t), c.p) << c.nu << " " << c.t;
}

std::uint64_t bits(double x) {
  std::uint64_t u;
  std::memcpy(&u, &x, sizeof u);
  return u;
}

// The paired and four-way forms give the bits of single calls for every
// pair of arguments: both parities, the closed forms, nu <= 0, a large nu,
// the far tails, squares that overflow, infinities and NaN in any place.
TEST(Studnt, PairGivesTheBitsOfTwoSingleCalls) {
  constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
  constexpr double kArguments[] = {0.0,   -0.0,  0.3,    -0.3,    2.5,  -2.5, 40.0,
                                   -1e3,  -1e150, 1.4e154, -1e200, kInf, -kInf, kNaN};
  for (Dof nu : {-3, 0, 1, 2, 3, 4, 5, 8, 30, 31, 10001}) {
    for (double a : kArguments) {
      for (double b : kArguments) {
        double fa = -1.0;
        double fb = -1.0;
        studnt_pair(nu, a, b, fa, fb);
        ASSERT_EQ(bits(fa), bits(studnt(nu, a))) << nu << " " << a << " " << b;
        ASSERT_EQ(bits(fb), bits(studnt(nu, b))) << nu << " " << a << " " << b;
        const double t[4] = {a, b, -b, 0.7};
        double f[4] = {-1.0, -1.0, -1.0, -1.0};
        studnt_quad(nu, t, f);
        for (int l = 0; l < 4; ++l)
          ASSERT_EQ(bits(f[l]), bits(studnt(nu, t[l]))) << nu << " " << a << " " << b << " " << l;
      }
    }
  }
}

TEST(Stdjac, GivesExactBits) {
  struct Case {
    Dof nu;
    double t;
    double jac;
  };
  constexpr Case kCases[] = {
      {30, -9.0, 1621194451.0280485},       {31, 2.5, 47.733692863601128},
      {100, -12.0, 9.1909812980641612e+19}, {101, -1.0, 4.1532072159394016},
      {200, -2.5, 55.298192575412962},     {1000, -4.0, 7071.3011905823887},
  };
  for (const Case& c : kCases) {
    StdjacCache cache;
    EXPECT_EQ(stdjac(cache, c.nu, c.t), c.jac) << c.nu << " " << c.t;
  }
}

TEST(Stdjac, ValuesAtZero) {
  StdjacCache cache;
  expect_few_ulps(stdjac(cache, 1, 0.0), kPi);
  expect_few_ulps(stdjac(cache, 2, 0.0), 2.0 * std::sqrt(2.0));
  expect_few_ulps(stdjac(cache, 3, 0.0), kPi * std::sqrt(3.0) / 2.0);
  expect_few_ulps(stdjac(cache, 4, 0.0), 8.0 / 3.0);
}

// stdjac times the density is 1; the density from lgamma is good to ~1e-13.
TEST(Stdjac, IsTheReciprocalDensity) {
  StdjacCache cache;
  for (Dof nu : {1, 2, 3, 4, 5, 9, 20, 51, 300}) {
    const double dnu = static_cast<double>(nu);
    const double log_norm = std::lgamma((dnu + 1.0) / 2.0) - std::lgamma(dnu / 2.0) -
                            0.5 * std::log(dnu * kPi);
    for (double t : {-7.0, -1.3, 0.0, 0.4, 2.0, 15.0}) {
      const double density =
          std::exp(log_norm - (dnu + 1.0) / 2.0 * std::log1p(t * t / dnu));
      EXPECT_NEAR(stdjac(cache, nu, t) * density, 1.0, 1e-12) << nu << " " << t;
    }
  }
}

// True when no slot of the table holds anything.
bool is_empty(const StdjacCache& cache) {
  for (const DofConstants& slot : cache.slot) {
    if (slot.density_nu != 0 || slot.quantile_nu != 0) return false;
  }
  return true;
}

// Only the general case reads or writes the cache, and it keeps, per nu,
// K = sqrt(nu pi) Gamma(nu/2) / Gamma((nu+1)/2).
TEST(Stdjac, CacheHoldsTheFactorOfEachGeneralDegreesOfFreedom) {
  StdjacCache cache;
  stdjac(cache, 1, 0.5);
  stdjac(cache, 2, 0.5);
  EXPECT_TRUE(is_empty(cache));
  for (Dof nu : {3, 4, 7, 12, 45}) {
    const double dnu = static_cast<double>(nu);
    stdjac(cache, nu, 0.5);
    const DofConstants& slot = dof_slot(cache, nu);
    EXPECT_EQ(slot.density_nu, nu);
    EXPECT_EQ(slot.quantile_nu, 0);  // stdinv's part is filled only by stdinv
    const double k = std::sqrt(dnu * kPi) *
                     std::exp(std::lgamma(dnu / 2.0) - std::lgamma((dnu + 1.0) / 2.0));
    EXPECT_NEAR(slot.k, k, 1e-13 * slot.k);
  }
  stdjac(cache, 2, 0.5);
  for (Dof nu : {3, 4, 7, 12, 45}) EXPECT_EQ(dof_slot(cache, nu).density_nu, nu) << nu;
}

TEST(Stdjac, AlternatingDegreesOfFreedomMatchAFreshCache) {
  StdjacCache shared;
  for (int round = 0; round < 3; ++round) {
    for (Dof nu : {3, 8, 3, 5, 8}) {
      for (double t : {-2.0, 0.3, 4.0}) {
        StdjacCache fresh;
        EXPECT_EQ(stdjac(shared, nu, t), stdjac(fresh, nu, t)) << nu << " " << t;
      }
    }
  }
}

TEST(Stdjac, NonPositiveDegreesOfFreedomGiveNaN) {
  StdjacCache fresh;
  EXPECT_TRUE(std::isnan(stdjac(fresh, 0, 1.0)));
  StdjacCache cache;
  EXPECT_TRUE(std::isnan(stdjac(cache, -1, 1.0)));
  EXPECT_TRUE(std::isnan(stdjac(cache, -4, 1.0)));
  // No factor of a nu <= 0 is kept.
  EXPECT_TRUE(is_empty(fresh));
  EXPECT_TRUE(is_empty(cache));
}

}  // namespace
}  // namespace mvtbox
