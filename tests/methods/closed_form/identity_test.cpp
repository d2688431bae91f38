// The closed forms held to identities that hold for every law: orthants
// known in closed form, products, reflections, the limits rho -> +-1 and
// nu -> infinity, the seams between the forms (whole and real nu, the series
// and the angle form), and the routing of the kinds.
#include <gtest/gtest.h>

#include <cmath>

#include "methods/closed_form/closed_form.h"
#include "methods/closed_form/noncentral_tail.h"

namespace mvtbox::closed_form {
namespace {

constexpr double kInf = kInfinity;
constexpr double kPi = 3.141592653589793;
// Absolute grade of the bivariate forms, and a few ulps of a value.
constexpr double kBivariateGrade = 1e-14;
constexpr double kFewUlps = 8.0 * 2.220446049250313e-16;

Bivariate box(double a1, double b1, double a2, double b2, double rho, double nu) {
  Bivariate p;
  p.lower[0] = a1;
  p.upper[0] = b1;
  p.lower[1] = a2;
  p.upper[1] = b2;
  p.rho = rho;
  p.nu = nu;
  return p;
}

double bv(const Bivariate& p) {
  const Result r = bivariate_probability(p);
  EXPECT_EQ(r.status, Status::kOk);
  return r.value;
}

double uv(double a, double b, double nu) {
  return univariate_probability(Univariate{a, b, nu, DeltaKind::kCentral, 0.0}).value;
}

// The laws of the tests: normal, whole nu by the series, real nu and whole
// nu above the series by the angle form.
constexpr double kLaws[] = {kInf, 1.0, 3.0, 30.0, 0.3, 4.5, 2500.0};

// Sheppard's orthant: P(X < 0, Y < 0) = 1/4 + asin(rho)/(2 pi) for every nu.
TEST(ClosedFormIdentity, OrthantAtZeroForEveryLaw) {
  for (double nu : kLaws) {
    for (double rho : {-0.999, -0.6, 0.0, 0.3, 0.925, 0.99999}) {
      const double expected = 0.25 + std::asin(rho) / (2.0 * kPi);
      EXPECT_NEAR(bv(box(-kInf, 0.0, -kInf, 0.0, rho, nu)), expected, kBivariateGrade)
          << "nu " << nu << " rho " << rho;
      EXPECT_NEAR(bv(box(0.0, kInf, 0.0, kInf, rho, nu)), expected, kBivariateGrade)
          << "nu " << nu << " rho " << rho;
    }
  }
}

// Independence: the normal rectangle at rho = 0 is the product.
TEST(ClosedFormIdentity, NormalProductAtZeroCorrelation) {
  const double cases[][4] = {{-1.0, 2.0, 0.5, 1.5}, {3.0, kInf, -kInf, -2.0}, {-kInf, 0.3, -0.2, 0.1}};
  for (const auto& c : cases) {
    EXPECT_NEAR(bv(box(c[0], c[1], c[2], c[3], 0.0, kInf)), uv(c[0], c[1], kInf) * uv(c[2], c[3], kInf),
                kBivariateGrade);
  }
}

// Reflections: both variables (rho kept) and one variable (rho negated).
TEST(ClosedFormIdentity, Reflections) {
  for (double nu : kLaws) {
    for (double rho : {-0.95, -0.4, 0.2, 0.8, 0.97}) {
      const double p = bv(box(-0.5, 1.7, 0.25, 2.5, rho, nu));
      EXPECT_NEAR(bv(box(-1.7, 0.5, -2.5, -0.25, rho, nu)), p, kBivariateGrade) << nu << " " << rho;
      EXPECT_NEAR(bv(box(-0.5, 1.7, -2.5, -0.25, -rho, nu)), p, kBivariateGrade) << nu << " " << rho;
    }
  }
}

// The four quadrants around a point sum to 1, and a band (one variable
// unbounded) is the univariate probability of the other.
TEST(ClosedFormIdentity, QuadrantsSumToOne) {
  for (double nu : kLaws) {
    const double x = 0.7, y = -1.2, rho = -0.35;
    const double sum = bv(box(-kInf, x, -kInf, y, rho, nu)) + bv(box(x, kInf, -kInf, y, rho, nu)) +
                       bv(box(-kInf, x, y, kInf, rho, nu)) + bv(box(x, kInf, y, kInf, rho, nu));
    EXPECT_NEAR(sum, 1.0, 4.0 * kBivariateGrade) << nu;
    EXPECT_NEAR(bv(box(-kInf, kInf, -1.0, 0.5, 0.6, nu)), uv(-1.0, 0.5, nu), kFewUlps) << nu;
  }
}

// rho = +-1 is the univariate probability of the intersected limits, and
// the forms near +-1 approach it continuously.
TEST(ClosedFormIdentity, PerfectCorrelation) {
  for (double nu : kLaws) {
    const double a1 = -0.4, b1 = 1.3, a2 = 0.2, b2 = 2.0;
    const double plus = uv(0.2, 1.3, nu);
    const double minus = uv(-0.4, -0.2, nu);  // X in [a1, b1] and -X in [a2, b2]
    EXPECT_EQ(bv(box(a1, b1, a2, b2, 1.0, nu)), plus);
    EXPECT_EQ(bv(box(a1, b1, a2, b2, -1.0, nu)), minus);
    EXPECT_NEAR(bv(box(a1, b1, a2, b2, 1.0 - 1e-12, nu)), plus, 1e-6) << nu;
    EXPECT_NEAR(bv(box(a1, b1, a2, b2, -1.0 + 1e-12, nu)), minus, 1e-6) << nu;
    EXPECT_EQ(bv(box(a1, b1, 1.5, b2, 1.0, nu)), 0.0);  // no common interval
  }
}

// The forms meet: whole nu by the series against the angle form at nu a
// hair away, at the series' largest nu and above, and the t law tends to
// the normal one.
TEST(ClosedFormIdentity, SeamsBetweenForms) {
  const Bivariate shapes[] = {box(-1.0, 0.5, -kInf, 1.2, 0.45, 0.0), box(0.3, 2.0, -0.7, 0.9, -0.85, 0.0),
                              box(1.5, kInf, 1.0, kInf, 0.97, 0.0)};
  for (double nu : {1.0, 2.0, 7.0, 200.0, 2000.0}) {
    for (Bivariate p : shapes) {
      p.nu = nu;
      const double series = bv(p);
      p.nu = nu * (1.0 + 1e-13);
      EXPECT_NEAR(bv(p), series, kBivariateGrade) << nu;
    }
  }
  for (Bivariate p : shapes) {
    p.nu = kInf;
    const double normal = bv(p);
    p.nu = 1e9;
    EXPECT_NEAR(bv(p), normal, 1e-8);
    p.nu = 1e9 + 0.5;
    EXPECT_NEAR(bv(p), normal, 1e-8);
  }
}

// Noncentral with delta = 0 is the central law, bit for bit; shifted with
// delta is central at the shifted limits; for the normal law both kinds
// are the shift.
TEST(ClosedFormIdentity, KindsRouteToTheirLaws) {
  for (double nu : {kInf, 5.0, 2.5}) {
    Bivariate p = box(-0.5, 1.0, 0.25, kInf, 0.4, nu);
    const double central = bv(p);
    p.kind = DeltaKind::kNoncentral;
    EXPECT_EQ(bv(p), central);
    p.kind = DeltaKind::kShifted;
    p.delta[0] = 0.75;
    p.delta[1] = -1.25;
    const double shifted = bv(p);
    EXPECT_EQ(shifted, bv(box(-1.25, 0.25, 1.5, kInf, 0.4, nu)));
    if (nu == kInf) {
      p.kind = DeltaKind::kNoncentral;
      EXPECT_EQ(bv(p), shifted);
    }
    Univariate u{-0.5, 1.0, nu, DeltaKind::kNoncentral, 0.0};
    EXPECT_EQ(univariate_probability(u).value, uv(-0.5, 1.0, nu));
  }
}

// The noncentral bivariate meets the univariate noncentral t (Boost's
// series) when one variable is unbounded, and its orthant through zero
// equals the normal orthant at -delta (X < 0 exactly when Z < -delta).
TEST(ClosedFormIdentity, NoncentralAgainstOtherRoutes) {
  for (double nu : {1.5, 6.0, 40.0}) {
    Bivariate p = box(-0.75, 2.5, -kInf, kInf, 0.3, nu);
    p.kind = DeltaKind::kNoncentral;
    p.delta[0] = 1.25;
    p.delta[1] = -0.5;
    const Result r = bivariate_probability(p);
    const Result u = univariate_probability(Univariate{-0.75, 2.5, nu, DeltaKind::kNoncentral, 1.25});
    EXPECT_NEAR(r.value, u.value, r.error + u.error) << nu;
    p = box(-kInf, 0.0, -kInf, 0.0, -0.6, nu);
    p.kind = DeltaKind::kNoncentral;
    p.delta[0] = 0.4;
    p.delta[1] = 1.1;
    EXPECT_NEAR(bv(p), bv(box(-kInf, -0.4, -kInf, -1.1, -0.6, kInf)), 1e-14) << nu;
  }
}

// In the body of the law the mixture over S meets Boost's noncentral series
// (accurate there to about 2e-13, measured; only absolutely in the tails).
TEST(ClosedFormIdentity, NoncentralMixtureMeetsTheSeries) {
  const double cases[][4] = {{1.0, 2.0, -kInf, -3.0}, {4.5, -1.0, -0.5, 2.0}, {30.0, 3.0, 2.5, kInf},
                             {1000.0, 0.5, -1.0, 1.0}, {0.5, -2.0, -kInf, 0.25}};
  for (const auto& c : cases) {
    const double mixture = noncentral_interval(c[0], c[1], c[2], c[3]);
    EXPECT_NEAR(mixture, series_noncentral_interval(c[0], c[1], c[2], c[3]), 1e-12 * mixture)
        << c[0] << " " << c[1];
  }
}

// Complements: P(T <= x) + P(T > x) = 1, and the example of a far upper
// tail at large nu that a difference of values near 1 would lose.
TEST(ClosedFormIdentity, UnivariateComplementsAndTails) {
  for (double nu : kLaws) {
    for (double x : {-30.0, -2.0, 0.0, 0.5, 8.0}) {
      EXPECT_NEAR(uv(-kInf, x, nu) + uv(x, kInf, nu), 1.0, kFewUlps) << nu << " " << x;
    }
  }
  // mpmath (generate.py); Boost's incomplete beta at nu/2 = 50000 is within 16 ulps.
  const double tail = uv(8.0, kInf, 100000.0);
  EXPECT_NEAR(tail, 6.286959938128186e-16, 2.0 * kFewUlps * 6.29e-16);
  const Univariate nct{-kInf, -3.0, 7.0, DeltaKind::kNoncentral, 2.0};
  const Univariate nct_upper{-3.0, kInf, 7.0, DeltaKind::kNoncentral, 2.0};
  EXPECT_NEAR(univariate_probability(nct).value + univariate_probability(nct_upper).value, 1.0, 1e-14);
}

}  // namespace
}  // namespace mvtbox::closed_form
