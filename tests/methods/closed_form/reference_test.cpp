// The closed forms against reference values computed another way (mpmath at
// 40-60 digits by independent routes, tests/data/closed_form/generate.py):
// each value within its tolerance grade and within the error bound the form
// reports, and each log value likewise, also where P underflows.
#include <gtest/gtest.h>

#include <cmath>

#include "methods/closed_form/closed_form.h"

namespace mvtbox::closed_form {
namespace {

constexpr double kInf = kInfinity;
constexpr DeltaKind kCentral = DeltaKind::kCentral;
constexpr DeltaKind kNoncentral = DeltaKind::kNoncentral;
constexpr DeltaKind kShifted = DeltaKind::kShifted;
constexpr double kEpsilon = 2.220446049250313e-16;

// Tolerance grades. Univariate closed forms: relative, a few ulps (16 at
// nu/2 = 50000, Boost's incomplete beta); the noncentral t through Boost's
// series: relative. Bivariate: absolute. Logs: the rounding of log P itself
// (a few ulps of |log P|) plus a small absolute part.
constexpr double kUnivariateRelative = 16.0 * kEpsilon;
constexpr double kNoncentralRelative = 1e-13;
constexpr double kBivariateAbsolute = 1e-14;
constexpr double kLogUlps = 8.0 * kEpsilon;
constexpr double kLogAbsolute = 1e-13;
// The far-tail references themselves (mpmath's quadrature of the conditional
// form, P near e^-1000 and below) agree between splittings only to about
// 4e-14 of |log P| (and so do they with this library).
constexpr double kFarTailReference = 6e-14;

struct UnivariateCase {
  DeltaKind kind;
  double nu;
  double delta;
  double lower;
  double upper;
  double value;  // 0 where P underflows
  double log_value;
};

constexpr UnivariateCase kUnivariateCases[] = {
#include "data/closed_form/univariate_cases.inc"
};

struct BivariateCase {
  DeltaKind kind;
  double nu;
  double delta[2];
  double lower[2];
  double upper[2];
  double rho;
  double value;  // 0 where P underflows
  double log_value;
};

constexpr BivariateCase kBivariateCases[] = {
#include "data/closed_form/bivariate_cases.inc"
};

double log_grade(double log_value) { return kLogUlps * std::fabs(log_value) + kLogAbsolute; }

TEST(ClosedFormReference, Univariate) {
  for (const UnivariateCase& c : kUnivariateCases) {
    const Univariate p{c.lower, c.upper, c.nu, c.kind, c.delta};
    SCOPED_TRACE(testing::Message() << "kind " << int(c.kind) << " nu " << c.nu << " delta "
                                    << c.delta << " [" << c.lower << ", " << c.upper << "]");
    const Result r = univariate_probability(p);
    ASSERT_EQ(r.status, Status::kOk);
    const double grade = c.kind == kNoncentral && c.nu != kInf ? kNoncentralRelative : kUnivariateRelative;
    EXPECT_NEAR(r.value, c.value, grade * c.value);
    EXPECT_LE(std::fabs(r.value - c.value), r.error + 0x1p-1074);
    const LogResult l = log_univariate_probability(p);
    ASSERT_EQ(l.status, Status::kOk);
    EXPECT_NEAR(l.log_value, c.log_value, std::fmax(log_grade(c.log_value), grade));
    EXPECT_LE(std::fabs(l.log_value - c.log_value), l.relative_error);
  }
}

TEST(ClosedFormReference, Bivariate) {
  for (const BivariateCase& c : kBivariateCases) {
    Bivariate p;
    for (int i = 0; i < 2; ++i) {
      p.lower[i] = c.lower[i];
      p.upper[i] = c.upper[i];
      p.delta[i] = c.delta[i];
    }
    p.rho = c.rho;
    p.nu = c.nu;
    p.kind = c.kind;
    SCOPED_TRACE(testing::Message() << "kind " << int(c.kind) << " nu " << c.nu << " rho " << c.rho
                                    << " [" << c.lower[0] << ", " << c.upper[0] << "] x ["
                                    << c.lower[1] << ", " << c.upper[1] << "]");
    const Result r = bivariate_probability(p);
    ASSERT_EQ(r.status, Status::kOk);
    EXPECT_NEAR(r.value, c.value, kBivariateAbsolute);
    EXPECT_LE(std::fabs(r.value - c.value), r.error + 0x1p-1074);
    const LogResult l = log_bivariate_probability(p);
    ASSERT_EQ(l.status, Status::kOk);
    EXPECT_LE(std::fabs(l.log_value - c.log_value),
              std::fmax(l.relative_error, kFarTailReference * std::fabs(c.log_value)));
    // Far tails carry the rounding of |log P| itself (625000 at the farthest).
    EXPECT_LE(l.relative_error, 1e-11 + 40.0 * kEpsilon * std::fabs(c.log_value));
  }
}

}  // namespace
}  // namespace mvtbox::closed_form
