#include "methods/spherical/radial.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <limits>

#include "distributions/student_t.h"
#include "methods/spherical/spherical_state.h"
#include "support/ulps.h"

namespace mvtbox {
namespace {

constexpr double kInf = std::numeric_limits<double>::infinity();

// Regularized incomplete beta ratio I_x(a, b), written independently of the
// library: the continued fraction of the incomplete beta function (modified
// Lentz), on the side of the symmetry I_x(a, b) = 1 - I_{1-x}(b, a) where it
// converges fast. x1 = 1 - x is passed separately to avoid cancellation.
double beta_fraction(double a, double b, double x) {
  const double tiny = 1e-300;
  double c = 1.0;
  double d = 1.0 - (a + b) * x / (a + 1.0);
  if (std::fabs(d) < tiny) d = tiny;
  d = 1.0 / d;
  double h = d;
  for (int k = 1; k < 10000; ++k) {
    const double m2 = 2.0 * k;
    double aa = k * (b - k) * x / ((a + m2 - 1.0) * (a + m2));
    d = 1.0 + aa * d;
    if (std::fabs(d) < tiny) d = tiny;
    c = 1.0 + aa / c;
    if (std::fabs(c) < tiny) c = tiny;
    d = 1.0 / d;
    h *= d * c;
    aa = -(a + k) * (a + b + k) * x / ((a + m2) * (a + m2 + 1.0));
    d = 1.0 + aa * d;
    if (std::fabs(d) < tiny) d = tiny;
    c = 1.0 + aa / c;
    if (std::fabs(c) < tiny) c = tiny;
    d = 1.0 / d;
    const double del = d * c;
    h *= del;
    if (std::fabs(del - 1.0) < 1e-16) break;
  }
  return h;
}

double incomplete_beta(double a, double b, double x, double x1) {
  const double front = std::exp(std::lgamma(a + b) - std::lgamma(a) - std::lgamma(b) +
                                a * std::log(x) + b * std::log(x1));
  if (x < (a + 1.0) / (a + b + 2.0)) return front * beta_fraction(a, b, x) / a;
  return 1.0 - front * beta_fraction(b, a, x1) / b;
}

TEST(Sphnct, NonPositiveRadiusGivesZeroAndInfiniteSquareGivesOne) {
  SphnctCache cache;
  for (int m : {1, 2, 3, 4, 7}) {
    for (Dof nu : {1, 2, 5}) {
      EXPECT_EQ(sphnct(cache, m, nu, 0.0), 0.0);
      EXPECT_EQ(sphnct(cache, m, nu, -0.0), 0.0);
      EXPECT_EQ(sphnct(cache, m, nu, -3.0), 0.0);
      EXPECT_EQ(sphnct(cache, m, nu, -kInf), 0.0);
      EXPECT_EQ(sphnct(cache, m, nu, kInf), 1.0);
      EXPECT_EQ(sphnct(cache, m, nu, 1e200), 1.0);
      // A positive radius whose square underflows: no mass below it, not 0/0.
      EXPECT_EQ(sphnct(cache, m, nu, 1e-170), 0.0);
      EXPECT_EQ(sphnct(cache, m, nu, 4.9e-324), 0.0);
    }
  }
}

// sphnct(2, 1, 20) = 1 - 1/sqrt(401): the mass that the former cut at radius
// 10 m left out of an unbounded half-line; likewise F(10 m) for nu = 1.
TEST(Sphnct, StatedValues) {
  SphnctCache cache;
  EXPECT_DOUBLE_EQ(sphnct(cache, 2, 1, 20.0), 1.0 - 1.0 / std::sqrt(401.0));
  EXPECT_NEAR(sphnct(cache, 2, 1, 20.0), 0.950062, 1e-6);
  EXPECT_NEAR(sphnct(cache, 3, 1, 30.0), 0.9576, 1e-4);
  EXPECT_NEAR(sphnct(cache, 10, 1, 100.0), 0.9754, 1e-4);
  // m = 1 is the two-sided t probability.
  EXPECT_DOUBLE_EQ(sphnct(cache, 1, 4, 1.5), 2.0 * studnt(4, 1.5) - 1.0);
}

TEST(Sphnct, AgreesWithIncompleteBetaRatio) {
  SphnctCache cache;
  const int dims[] = {1, 2, 3, 4, 5, 6, 7, 10, 11, 25, 50};
  const Dof dofs[] = {1, 2, 3, 4, 5, 10, 31};
  const double radii[] = {0.05, 0.5, 1.0, 2.5, 6.0, 40.0};
  for (int m : dims) {
    for (Dof nu : dofs) {
      for (double r : radii) {
        const double r2 = r * r;
        const double nud = static_cast<double>(nu);
        const double expected = incomplete_beta(m / 2.0, nud / 2.0, r2 / (nud + r2), nud / (nud + r2));
        EXPECT_NEAR(sphnct(cache, m, nu, r), expected, 1e-12)
            << "m=" << m << " nu=" << nu << " r=" << r;
      }
    }
  }
}

// Pinned values, computed by this implementation and confirmed bit for bit by
// an independent transcription of the series. Even m (m = 2 included) uses
// only sqrt, an integer power and + - * /, all correctly rounded: exact. Odd m
// adds the t distribution function: a few ulps.
TEST(Sphnct, PinnedValues) {
  const struct {
    int m;
    Dof nu;
    double r;
    double value;
    std::int64_t max_ulps;
  } cases[] = {
      {2, 3, 1.3, 0.48840932710313967, 0},
      {2, 7, 0.45, 0.094993484829154373, 0},
      {2, 1, 2.9, 0.67400931668059583, 0},
      {2, 10, 0.42, 0.083718003308815847, 0},
      {2, 11, 0.61, 0.16720888422710312, 0},
      {4, 5, 0.7, 0.031793882687857766, 0},
      {4, 1, 1.7, 0.30463949223246622, 0},
      {6, 2, 2.5, 0.43478865792915378, 0},
      {8, 12, 1.1, 0.0060785241680747504, 0},
      {10, 7, 3.1, 0.46132896892519792, 0},
      {10, 12, 3.69, 0.69783632290240016, 0},
      {20, 9, 2.15, 0.003067716069477977, 0},
      {3, 1, 0.8, 0.11900719462223508, testing::kFewUlps},
      {3, 6, 0.35, 0.012086784925200877, testing::kFewUlps},
      {5, 4, 1.9, 0.35865844566933247, testing::kFewUlps},
      {7, 9, 2.2, 0.32042184573023036, testing::kFewUlps},
      {9, 31, 1.4, 0.010363060884928776, testing::kFewUlps},
  };
  SphnctCache cache;
  for (const auto& c : cases) {
    const double v = sphnct(cache, c.m, c.nu, c.r);
    EXPECT_LE(testing::ulps_apart(v, c.value), c.max_ulps)
        << "m=" << c.m << " nu=" << c.nu << " r=" << c.r << ": " << v;
  }
}

// The density constant Gamma((nu+1)/2)/(sqrt(pi) Gamma(nu/2)) is built from
// exact halvings and small integer ratios of 1/pi and 1/2.
TEST(Sphnct, DensityConstantForOddDimensions) {
  const struct {
    Dof nu;
    double constant;
  } cases[] = {{1, 1.0 / 3.141592653589793}, {2, 0.5}, {3, 2.0 / 3.141592653589793}, {4, 0.75},
               // Longer chains of those ratios, pinned as this implementation
               // forms them (confirmed by an independent transcription).
               {7, 1.0185916357881302}, {10, 1.23046875}, {25, 1.9748689481823056},
               {31, 2.2033786885466955}, {48, 2.7495960651236842}};
  for (const auto& c : cases) {
    SphnctCache cache;
    sphnct(cache, 3, c.nu, 1.0);
    EXPECT_EQ(cache.cached_nu, c.nu);
    EXPECT_EQ(cache.density_constant, c.constant) << c.nu;
  }
  // Even m and m <= 1 leave the cache alone.
  SphnctCache cache;
  sphnct(cache, 4, 7, 1.0);
  sphnct(cache, 1, 7, 1.0);
  EXPECT_EQ(cache.cached_nu, 0);
}

TEST(Sphnct, AlternatingDegreesOfFreedomMatchAFreshCache) {
  SphnctCache shared;
  for (int round = 0; round < 3; ++round) {
    for (Dof nu : {3, 8}) {
      for (int m : {3, 5, 9}) {
        SphnctCache fresh;
        EXPECT_EQ(sphnct(shared, m, nu, 1.7), sphnct(fresh, m, nu, 1.7));
        EXPECT_EQ(shared.cached_nu, nu);
      }
    }
  }
}

// Limits of two variables, in the layout of the prepared problem.
struct Limits {
  double lower[2];
  double upper[2];
  std::int32_t kind[2];
};

TEST(Sphlmt, IntervalCrossingTheOriginCountsBothHalfLines) {
  SphnctCache cache;
  // Positive components, upper limits only: (-inf, min upper/direction).
  const Limits l{{0.0, 0.0}, {1.5, 2.0}, {0, 0}};
  const double dir[2] = {0.6, 0.8};
  const double rmax = std::fmin(1.5 / 0.6, 2.0 / 0.8);
  EXPECT_EQ(sphlmt(cache, 2, 3, l.lower, l.upper, l.kind, dir), 1.0 + sphnct(cache, 2, 3, rmax));
  // Both limits finite: (max lower/z, min upper/z) around 0.
  const Limits b{{-1.0, -2.0}, {3.0, 1.0}, {2, 2}};
  EXPECT_EQ(sphlmt(cache, 2, 3, b.lower, b.upper, b.kind, dir),
            sphnct(cache, 2, 3, 1.0 / 0.6) + sphnct(cache, 2, 3, 1.0 / 0.8));
}

TEST(Sphlmt, OneSidedIntervals) {
  SphnctCache cache;
  const Limits l{{1.0, 1.0}, {0.0, 0.0}, {1, 1}};
  const double one_minus = 1.0 - sphnct(cache, 2, 5, 2.0);
  // [2, inf) on the positive half-line.
  const double pos[2] = {0.5, 2.0};
  EXPECT_EQ(sphlmt(cache, 2, 5, l.lower, l.upper, l.kind, pos), one_minus);
  // (-inf, -2] on the negative half-line: the mirror image.
  const double neg[2] = {-0.5, -2.0};
  EXPECT_EQ(sphlmt(cache, 2, 5, l.lower, l.upper, l.kind, neg), one_minus);
  // An interval [a, b] with 0 < a < b away from the origin.
  const Limits band{{1.0, 0.0}, {3.0, 0.0}, {2, 1}};
  const double d[2] = {1.0, 0.5};
  EXPECT_EQ(sphlmt(cache, 2, 5, band.lower, band.upper, band.kind, d),
            sphnct(cache, 2, 5, 3.0) - sphnct(cache, 2, 5, 1.0));
}

// With m = 3 a call of sphnct would fill the odd-dimension cache.
TEST(Sphlmt, EmptyIntervalGivesExactlyZeroWithoutCallingSphnct) {
  SphnctCache cache;
  const double lower[3] = {0.0, 0.0, 0.0};
  const double upper[3] = {-1.0, -1.0, -1.0};
  const std::int32_t kind[3] = {0, 0, 0};
  const double dir[3] = {1.0, -1.0, 0.5};  // r <= -1 and r >= 1
  EXPECT_EQ(sphlmt(cache, 3, 3, lower, upper, kind, dir), 0.0);
  EXPECT_EQ(cache.cached_nu, 0);
}

// A zero component (either sign) leaves the interval alone when 0 lies within
// that variable's finite limits and empties it otherwise. The other variable
// bounds the line to (-inf, 1), which gives 1 + F(1).
TEST(Sphlmt, ZeroComponentNeverDivides) {
  const struct {
    std::int32_t kind;
    double lower, upper;
    bool keeps;
  } cases[] = {
      {0, 0.0, 0.5, true},  {0, 0.0, 0.0, true},  {0, 0.0, -0.5, false},
      {1, -0.5, 0.0, true}, {1, 0.0, 0.0, true},  {1, 0.5, 0.0, false},
      {2, -1.0, 1.0, true}, {2, 0.2, 1.0, false}, {2, -1.0, -0.2, false},
      {0, 0.0, kInf, true}, {1, -kInf, 0.0, true},
  };
  SphnctCache cache;
  const double unchanged = 1.0 + sphnct(cache, 2, 4, 1.0);
  for (const double zero : {0.0, -0.0}) {
    for (const auto& c : cases) {
      const double lower[2] = {c.lower, 0.0};
      const double upper[2] = {c.upper, 1.0};
      const std::int32_t kind[2] = {c.kind, 0};
      const double dir[2] = {zero, 1.0};
      EXPECT_EQ(sphlmt(cache, 2, 4, lower, upper, kind, dir), c.keeps ? unchanged : 0.0)
          << "kind " << c.kind << " [" << c.lower << ", " << c.upper << "] zero " << zero;
    }
  }
}

// No finite limit bounds the line: the whole mass of both half-lines, with
// no cut at 10 m however heavy the tails.
TEST(Sphlmt, UnboundedLineCarriesTheWholeMass) {
  SphnctCache cache;
  const double lower[3] = {-kInf, 0.0, -kInf};
  const double upper[3] = {0.0, kInf, kInf};
  const std::int32_t kind[3] = {1, 0, 2};
  const double dir[3] = {0.3, -0.5, 0.8};
  EXPECT_EQ(sphlmt(cache, 3, 1, lower, upper, kind, dir), 2.0);
}

}  // namespace
}  // namespace mvtbox
