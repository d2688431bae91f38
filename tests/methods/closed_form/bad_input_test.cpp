// Bad and extreme input: refusals with their reason (value 0, error 1, log 0
// with infinite relative error), empty boxes exactly 0, and a sweep over
// extreme limits, correlations, degrees of freedom and shifts in which every
// answer is a finite probability with a finite error, never a NaN.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "methods/closed_form/closed_form.h"

namespace mvtbox::closed_form {
namespace {

constexpr double kInf = kInfinity;
const double kNan = std::numeric_limits<double>::quiet_NaN();

// Both entry points run on the same problem, so the plain and the log answer must refuse for the
// same reason. A refusal's log_value of 0 would read as probability 1, so only status and the
// infinite relative_error tell it from a real answer.
void expect_refused(const Univariate& p, Status why) {
  const Result r = univariate_probability(p);
  EXPECT_EQ(r.status, why);
  EXPECT_EQ(r.value, 0.0);
  EXPECT_EQ(r.error, 1.0);
  const LogResult l = log_univariate_probability(p);
  EXPECT_EQ(l.status, why);
  EXPECT_EQ(l.log_value, 0.0);
  EXPECT_EQ(l.relative_error, kInf);
}

// Overloaded on the problem type, so one table row can be checked in its univariate and bivariate
// form through the same name.
void expect_refused(const Bivariate& p, Status why) {
  const Result r = bivariate_probability(p);
  EXPECT_EQ(r.status, why);
  EXPECT_EQ(r.value, 0.0);
  EXPECT_EQ(r.error, 1.0);
  const LogResult l = log_bivariate_probability(p);
  EXPECT_EQ(l.status, why);
  EXPECT_EQ(l.log_value, 0.0);
  EXPECT_EQ(l.relative_error, kInf);
}

TEST(ClosedFormBadInput, RefusedWithTheirReason) {
  const struct {
    double lower, upper, nu, delta;
    DeltaKind kind;
    Status why;
  } univariate[] = {
      {kNan, 1.0, 5.0, 0.0, DeltaKind::kCentral, Status::kNanLimit},
      {0.0, kNan, kInf, 0.0, DeltaKind::kCentral, Status::kNanLimit},
      {0.0, 1.0, kNan, 0.0, DeltaKind::kCentral, Status::kDegreesOfFreedom},
      {0.0, 1.0, 0.0, 0.0, DeltaKind::kCentral, Status::kDegreesOfFreedom},
      {0.0, 1.0, -3.0, 0.0, DeltaKind::kCentral, Status::kDegreesOfFreedom},
      {0.0, 1.0, -kInf, 0.0, DeltaKind::kCentral, Status::kDegreesOfFreedom},
      {0.0, 1.0, 5.0, kNan, DeltaKind::kNoncentral, Status::kNoncentrality},
      {0.0, 1.0, 5.0, kInf, DeltaKind::kShifted, Status::kNoncentrality},
      {0.0, 1.0, 5.0, 0.0, static_cast<DeltaKind>(7), Status::kNoncentrality},
  };
  // Rows hold delta before kind, while Univariate takes kind before delta, hence the reordering
  // below. The last row's kind, 7, matches none of the kinds used here and is refused with
  // kNoncentrality although its delta is 0.
  for (const auto& c : univariate) {
    expect_refused(Univariate{c.lower, c.upper, c.nu, c.kind, c.delta}, c.why);
    // The row's limits and delta go into index 1 and index 0 keeps its defaults, so the second
    // variable has to be validated too.
    Bivariate p;
    p.lower[1] = c.lower;
    p.upper[1] = c.upper;
    p.nu = c.nu;
    p.kind = c.kind;
    p.delta[1] = c.delta;
    expect_refused(p, c.why);
  }
  // 1.0000000000000002 is the next double above 1: the bound has no rounding allowance. Exactly -1
  // and 1 are valid and appear in the sweep below.
  for (double rho : {kNan, 1.0000000000000002, -1.5, kInf}) {
    Bivariate p;
    p.rho = rho;
    expect_refused(p, Status::kCorrelation);
  }
  // A central problem reads no delta.
  expect_refused(Univariate{0.0, kNan, 5.0, DeltaKind::kCentral, kNan}, Status::kNanLimit);
  // With valid limits the same NaN delta is accepted.
  EXPECT_EQ(univariate_probability(Univariate{0.0, 1.0, 5.0, DeltaKind::kCentral, kNan}).status,
            Status::kOk);
}

// Equal, reversed and same-infinity limits all count as empty, not as bad input: value 0 comes
// with error 0, where a refusal has error 1, and the log is -infinity instead of 0.
TEST(ClosedFormBadInput, EmptyBoxesAreExactlyZero) {
  for (double nu : {kInf, 3.0, 2.5}) {
    for (const double* limits : {(const double[]){1.0, 1.0}, (const double[]){2.0, -2.0},
                                 (const double[]){kInf, kInf}, (const double[]){-kInf, -kInf}}) {
      const Univariate u{limits[0], limits[1], nu, DeltaKind::kNoncentral, 0.5};
      const Result r = univariate_probability(u);
      EXPECT_EQ(r.value, 0.0);
      EXPECT_EQ(r.error, 0.0);
      EXPECT_EQ(log_univariate_probability(u).log_value, -kInf);
      // Only side 0 is empty here; that alone must make the whole box 0.
      Bivariate p;
      p.nu = nu;
      p.lower[0] = limits[0];
      p.upper[0] = limits[1];
      p.kind = DeltaKind::kNoncentral;
      p.delta[0] = 0.5;
      EXPECT_EQ(bivariate_probability(p).value, 0.0);
      EXPECT_EQ(log_bivariate_probability(p).log_value, -kInf);
    }
  }
}

// Every combination of extreme inputs answers a probability.
TEST(ClosedFormBadInput, ExtremeInputsGiveFiniteProbabilities) {
  // Squaring 1e300 overflows a double and squaring -1e-300 underflows to 0. The loops pair every
  // limit with every other, so empty and reversed intervals are swept as well: 7 * 3 * 10 * 10 =
  // 2100 problems.
  const double limits[] = {-kInf, -1e300, -1e20, -40.0, -1e-300, 0.0, 3.0, 1e20, 1e300, kInf};
  const double laws[] = {kInf, 1e-3, 0.5, 1.0, 7.0, 1e6, 1e300};
  const double rhos[] = {-1.0, -0.9999999999, 0.0, 0.5, 1.0};
  for (double nu : laws) {
    for (DeltaKind kind : {DeltaKind::kCentral, DeltaKind::kNoncentral, DeltaKind::kShifted}) {
      for (double a : limits) {
        for (double b : limits) {
          const Univariate u{a, b, nu, kind, kind == DeltaKind::kCentral ? 0.0 : 2.5};
          const Result r = univariate_probability(u);
          // Comparisons with NaN are false, so a NaN value fails the range test without a check of
          // its own.
          ASSERT_TRUE(r.value >= 0.0 && r.value <= 1.0 && std::isfinite(r.error))
              << nu << " " << a << " " << b << " kind " << int(kind) << ": " << r.value;
          const LogResult l = log_univariate_probability(u);
          // -infinity passes, as empty intervals need it, and so does an infinite relative_error;
          // NaN or a positive log does not.
          ASSERT_FALSE(std::isnan(l.log_value) || l.log_value > 0.0 || std::isnan(l.relative_error))
              << nu << " " << a << " " << b << " kind " << int(kind) << ": " << l.log_value;
        }
      }
    }
  }
  // The bivariate sweep over a coarser set (noncentral calls are costlier).
  const double few[] = {-kInf, -1e300, -3.0, 0.0, 1e20, kInf};
  for (double nu : {kInf, 1e-3, 2.0, 4.5}) {
    for (DeltaKind kind : {DeltaKind::kCentral, DeltaKind::kNoncentral}) {
      for (double rho : rhos) {
        for (double a : few) {
          for (double b : few) {
            Bivariate p;
            p.nu = nu;
            p.rho = rho;
            p.kind = kind;
            p.lower[0] = a;
            p.upper[0] = b;
            // Mirrors the first lower limit: a = -3 gives the second side [3, inf), and a = -inf
            // gives [inf, inf], an empty side.
            p.lower[1] = -a;
            p.upper[1] = kInf;
            p.delta[0] = kind == DeltaKind::kCentral ? 0.0 : 1.5;
            p.delta[1] = kind == DeltaKind::kCentral ? 0.0 : -0.5;
            const Result r = bivariate_probability(p);
            ASSERT_TRUE(r.value >= 0.0 && r.value <= 1.0 && std::isfinite(r.error))
                << nu << " " << rho << " " << a << " " << b << " kind " << int(kind) << ": " << r.value;
            const LogResult l = log_bivariate_probability(p);
            // Unlike the univariate check, a log up to 1e-12 above 0 is tolerated, which leaves
            // room for rounding when the probability is close to 1.
            ASSERT_FALSE(std::isnan(l.log_value) || l.log_value > 1e-12 || std::isnan(l.relative_error))
                << nu << " " << rho << " " << a << " " << b << " kind " << int(kind) << ": " << l.log_value;
          }
        }
      }
    }
  }
}

}  // namespace
}  // namespace mvtbox::closed_form
