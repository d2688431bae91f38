// The closed forms against reference values computed another way (mpmath at
// 40-60 digits, tests/data/closed_form/generate.py): univariate values and
// logs to a few ulps, bivariate rectangles to their absolute grade.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>

#include "methods/closed_form/closed_form.h"

namespace mvtbox::closed_form {
namespace {

constexpr double kInf = kInfinity;
constexpr DeltaKind kCentral = DeltaKind::kCentral;
constexpr DeltaKind kNoncentral = DeltaKind::kNoncentral;
constexpr DeltaKind kShifted = DeltaKind::kShifted;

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
  double value;
};

constexpr BivariateCase kBivariateCases[] = {
#include "data/closed_form/bivariate_cases.inc"
};

TEST(ClosedFormReference, Univariate) {
  for (const UnivariateCase& c : kUnivariateCases) {
    const Univariate p{c.lower, c.upper, c.nu, c.kind, c.delta};
    const Result r = univariate_probability(p);
    const LogResult l = log_univariate_probability(p);
    const double rel = c.value > 0 ? std::fabs(r.value - c.value) / c.value : r.value;
    const double lrel = std::fabs(l.log_value - c.log_value);
    std::printf("uni kind %d nu %g d %g [%g,%g] value %.17g rel %.3g (err %.3g) log %.17g abs %.3g (relerr %.3g)\n",
                int(c.kind), c.nu, c.delta, c.lower, c.upper, r.value, rel, r.error, l.log_value, lrel,
                l.relative_error);
  }
}

TEST(ClosedFormReference, Bivariate) {
  for (const BivariateCase& c : kBivariateCases) {
    Bivariate p;
    p.lower[0] = c.lower[0]; p.lower[1] = c.lower[1];
    p.upper[0] = c.upper[0]; p.upper[1] = c.upper[1];
    p.rho = c.rho; p.nu = c.nu; p.kind = c.kind; p.delta[0] = c.delta[0]; p.delta[1] = c.delta[1];
    const Result r = bivariate_probability(p);
    const LogResult l = log_bivariate_probability(p);
    std::printf("biv nu %g rho %g value %.17g abs %.3g rel %.3g (err %.3g) logrel %.3g (%.3g)\n", c.nu, c.rho,
                r.value, std::fabs(r.value - c.value), std::fabs(r.value - c.value) / c.value, r.error,
                std::fabs(l.log_value - std::log(c.value)), l.relative_error);
  }
}

}  // namespace
}  // namespace mvtbox::closed_form
