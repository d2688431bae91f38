// The trivariate closed form (methods/closed_form/trivariate.cpp) against
// probabilities computed another way: sequential conditioning by SciPy's
// two-dimensional quadrature (tests/data/trivariate, generate.py beside it),
// the one-factor references (tests/data/one_factor), the orthant's closed
// form, and the one- and two-variable forms it must reduce to; and the
// problems it declines or refuses, answered by status.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>
#include <vector>

#include "methods/closed_form/closed_form.h"
#include "support/one_factor.h"

namespace mvtbox::closed_form {
namespace {

constexpr double INF = kInfinity;
constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
constexpr double kEpsilon = 2.220446049250313e-16;
constexpr double kPi = 3.141592653589793;
// The form's absolute accuracy in the body (its quadrature's goal is 1e-14
// of each orthant, which is at most 1) and the bound its reported error
// keeps.
constexpr double kBodyAbsolute = 1e-14;
constexpr double kReportedAtMost = 1e-12;

Trivariate make(double nu, const std::vector<double>& lower, const std::vector<double>& upper,
                const std::vector<double>& rho) {
  Trivariate t;
  for (int i = 0; i < 3; ++i) {
    t.lower[i] = lower[static_cast<std::size_t>(i)];
    t.upper[i] = upper[static_cast<std::size_t>(i)];
    t.rho[i] = rho[static_cast<std::size_t>(i)];
  }
  t.nu = nu;
  return t;
}

struct ConditioningCase {
  const char* id;
  double nu;
  double lower[3];
  double upper[3];
  double rho[3];
  double p;
  double accuracy;
};

constexpr ConditioningCase kConditioningCases[] = {
#include "data/trivariate/cases.inc"
};

// Correlations not of one factor, every kind of limit, nu from 0.5 to 1e6
// and the normal law, correlations near +1 and -1, tails: the value within
// the form's accuracy (plus the reference's), and the reported error covers
// the actual one.
TEST(TrivariateReference, SequentialConditioning) {
  for (const ConditioningCase& c : kConditioningCases) {
    SCOPED_TRACE(c.id);
    Trivariate t;
    for (int i = 0; i < 3; ++i) {
      t.lower[i] = c.lower[i];
      t.upper[i] = c.upper[i];
      t.rho[i] = c.rho[i];
    }
    t.nu = c.nu;
    const Result r = trivariate_probability(t);
    ASSERT_EQ(r.status, Status::kOk);
    EXPECT_NEAR(r.value, c.p, kBodyAbsolute + c.accuracy);
    EXPECT_LE(std::fabs(r.value - c.p), r.error + c.accuracy);
    EXPECT_LE(r.error, kReportedAtMost);
  }
}

// The problem of a one-factor row, standardized, as the form takes it.
Trivariate standardized(const testing::OneFactorCase& c, const testing::OneFactorProblem& p) {
  Trivariate t;
  double scale[3] = {1.0, 1.0, 1.0};
  const bool covariance = c.matrix_kind == MVTBOX_MATRIX_COVARIANCE;
  if (covariance) {
    for (int i = 0; i < 3; ++i) scale[i] = std::sqrt(p.matrix[static_cast<std::size_t>(i * (i + 3) / 2)]);
  }
  const auto r = [&](int i, int j) {
    return covariance ? p.matrix[static_cast<std::size_t>(i * (i + 1) / 2 + j)] / (scale[i] * scale[j])
                      : p.matrix[static_cast<std::size_t>(i * (i - 1) / 2 + j)];
  };
  for (int i = 0; i < 3; ++i) {
    t.lower[i] = p.lower[static_cast<std::size_t>(i)] / scale[i];
    t.upper[i] = p.upper[static_cast<std::size_t>(i)] / scale[i];
    if (c.has_delta) t.delta[i] = p.delta[static_cast<std::size_t>(i)] / scale[i];
  }
  t.rho[0] = r(1, 0);
  t.rho[1] = r(2, 0);
  t.rho[2] = r(2, 1);
  t.nu = c.nu;
  t.kind = !c.has_delta                               ? DeltaKind::kCentral
           : c.delta_kind == MVTBOX_DELTA_SHIFTED ? DeltaKind::kShifted
                                                  : DeltaKind::kNoncentral;
  return t;
}

// The one-factor rows of three variables (mpmath-checked quadrature over the
// common factor, tests/data/one_factor): the body within the form's accuracy
// and its error; the tails as log P within the log form's relative error,
// or declined where the value is not resolved from 0; a noncentral t
// declined, never answered.
TEST(TrivariateReference, OneFactorRows) {
  int body = 0, tails = 0, declined = 0;
  for (const testing::OneFactorCase& c : testing::one_factor_cases()) {
    if (c.n != 3) continue;
    SCOPED_TRACE(c.id);
    const testing::OneFactorProblem p = c.expand();
    const Trivariate t = standardized(c, p);
    const bool noncentral = t.kind == DeltaKind::kNoncentral && !c.normal() &&
                            (t.delta[0] != 0.0 || t.delta[1] != 0.0 || t.delta[2] != 0.0);
    const Result r = trivariate_probability(t);
    if (noncentral) {
      EXPECT_EQ(r.status, Status::kNotCovered);
      EXPECT_EQ(log_trivariate_probability(t).status, Status::kNotCovered);
      ++declined;
      continue;
    }
    ASSERT_EQ(r.status, Status::kOk);
    if (c.body()) {
      EXPECT_NEAR(r.value, c.p, kBodyAbsolute + c.rel_accuracy * c.p);
      EXPECT_LE(std::fabs(r.value - c.p), r.error + c.rel_accuracy * c.p);
      ++body;
    }
    if (c.tail()) {
      const LogResult l = log_trivariate_probability(t);
      if (l.status == Status::kOk) {
        EXPECT_LE(std::fabs(std::expm1(c.log_p - l.log_value)), l.relative_error + c.rel_accuracy);
        ++tails;
      } else {
        // Declined only where the value says nothing relative.
        EXPECT_EQ(l.status, Status::kNotCovered);
        EXPECT_FALSE(r.value > r.error);
      }
    }
  }
  EXPECT_GE(body, 8);
  EXPECT_GE(tails, 1);
  EXPECT_GE(declined, 3);
}

// P(X <= 0) = 1/8 + (asin r21 + asin r31 + asin r32) / (4 pi) for every nu
// (the orthant at 0 does not depend on the scale S): all correlations 1/2
// give 1/4, all 0 give 1/8; correlations near +1 and -1; each row for nu
// 0.5, 1, 4.5, 30, 1e6 and the normal law, and its reflection P(X >= 0).
TEST(TrivariateKnown, OrthantAtZero) {
  const std::vector<std::vector<double>> correlations = {
      {0.5, 0.5, 0.5}, {0.0, 0.0, 0.0}, {0.3, -0.6, 0.2},
      {0.9999, 0.5, 0.505}, {-0.999, 0.3, -0.32}, {-0.45, -0.45, -0.05}};
  for (const double nu : {0.5, 1.0, 4.5, 30.0, 1e6, INF}) {
    for (const std::vector<double>& rho : correlations) {
      SCOPED_TRACE(::testing::Message() << "nu " << nu << " rho " << rho[0] << " " << rho[1]
                                        << " " << rho[2]);
      const double exact =
          0.125 + (std::asin(rho[0]) + std::asin(rho[1]) + std::asin(rho[2])) / (4.0 * kPi);
      for (const bool upper : {false, true}) {
        const Trivariate t = upper ? make(nu, {0, 0, 0}, {INF, INF, INF}, rho)
                                   : make(nu, {-INF, -INF, -INF}, {0, 0, 0}, rho);
        const Result r = trivariate_probability(t);
        ASSERT_EQ(r.status, Status::kOk);
        EXPECT_NEAR(r.value, exact, kBodyAbsolute);
        EXPECT_LE(std::fabs(r.value - exact), r.error + 4.0 * kEpsilon);
      }
    }
  }
}

// What the form must reduce to: with no correlation the normal box is the
// product of its intervals; a variable without limits leaves the
// bivariate form's bits; two leave the univariate form's; an empty interval
// gives exactly 0 and no limits at all exactly 1; nu from 1/epsilon on is
// the normal law's bits; the shifted t and the normal law with either kind
// are the central law at the limits minus delta.
TEST(TrivariateKnown, Reductions) {
  {
    const Trivariate t = make(INF, {-0.3, 0.5, -INF}, {1.1, 2.0, -0.7}, {0, 0, 0});
    double product = 1.0;
    for (int i = 0; i < 3; ++i) {
      Univariate u;
      u.lower = t.lower[i];
      u.upper = t.upper[i];
      product *= univariate_probability(u).value;
    }
    const Result r = trivariate_probability(t);
    EXPECT_NEAR(r.value, product, 4.0 * kEpsilon);
    EXPECT_LE(std::fabs(r.value - product), r.error);
  }
  for (const double nu : {2.5, 7.0, INF}) {
    SCOPED_TRACE(nu);
    const Result three = trivariate_probability(make(nu, {-0.5, -INF, 0.3}, {1.0, INF, 1.7}, {0.3, -0.6, 0.2}));
    Bivariate b;
    b.lower[0] = -0.5;
    b.upper[0] = 1.0;
    b.lower[1] = 0.3;
    b.upper[1] = 1.7;
    b.rho = -0.6;
    b.nu = nu;
    const Result two = bivariate_probability(b);
    EXPECT_EQ(three.value, two.value);
    EXPECT_EQ(three.error, two.error);
    const Result one = trivariate_probability(make(nu, {-INF, -0.5, -INF}, {INF, 1.0, INF}, {0.9, 0.2, -0.3}));
    Univariate u;
    u.lower = -0.5;
    u.upper = 1.0;
    u.nu = nu;
    EXPECT_EQ(one.value, univariate_probability(u).value);
  }
  const Result empty = trivariate_probability(make(3.0, {0, 1, 0}, {1, 1, 1}, {0.5, 0.5, 0.5}));
  EXPECT_EQ(empty.status, Status::kOk);
  EXPECT_EQ(empty.value, 0.0);
  EXPECT_EQ(empty.error, 0.0);
  EXPECT_EQ(log_trivariate_probability(make(3.0, {0, 1, 0}, {1, 1, 1}, {0.5, 0.5, 0.5})).log_value, -INF);
  const Result all = trivariate_probability(make(3.0, {-INF, -INF, -INF}, {INF, INF, INF}, {0.5, 0.5, 0.5}));
  EXPECT_EQ(all.value, 1.0);
  EXPECT_EQ(all.error, 0.0);
  const Trivariate box = make(INF, {-1, -1.2, 0.4}, {1, 1.2, 2}, {0.4, 0.2, -0.3});
  Trivariate large = box;
  large.nu = 1e22;
  EXPECT_EQ(trivariate_probability(large).value, trivariate_probability(box).value);
  for (const double nu : {4.5, INF}) {
    SCOPED_TRACE(nu);
    Trivariate central = box;
    central.nu = nu;
    Trivariate shifted = box;
    shifted.nu = nu;
    shifted.kind = nu == INF ? DeltaKind::kNoncentral : DeltaKind::kShifted;
    const double delta[3] = {0.5, -0.25, 1.0};
    for (int i = 0; i < 3; ++i) {
      shifted.delta[i] = delta[i];
      shifted.lower[i] += delta[i];
      shifted.upper[i] += delta[i];
    }
    EXPECT_NEAR(trivariate_probability(shifted).value, trivariate_probability(central).value,
                4.0 * kEpsilon);
  }
}

// A box and its mirror image (X -> -X keeps R) have the same probability;
// boxes that split one interval at c add up to the whole; and the log form
// is the log of the value where the value is resolved.
TEST(TrivariateKnown, MirrorsSplitsAndLogs) {
  for (const double nu : {1.0, 4.5, INF}) {
    SCOPED_TRACE(nu);
    const std::vector<double> rho = {0.6, -0.2, 0.3};
    const Result box = trivariate_probability(make(nu, {-0.5, -2.0, 0.1}, {1.5, 0.3, INF}, rho));
    const Result mirror = trivariate_probability(make(nu, {-1.5, -0.3, -INF}, {0.5, 2.0, -0.1}, rho));
    EXPECT_NEAR(box.value, mirror.value, box.error + mirror.error);
    const Result left = trivariate_probability(make(nu, {-0.5, -2.0, 0.1}, {0.7, 0.3, INF}, rho));
    const Result right = trivariate_probability(make(nu, {0.7, -2.0, 0.1}, {1.5, 0.3, INF}, rho));
    EXPECT_NEAR(left.value + right.value, box.value, left.error + right.error + box.error);
    const LogResult l = log_trivariate_probability(make(nu, {-0.5, -2.0, 0.1}, {1.5, 0.3, INF}, rho));
    ASSERT_EQ(l.status, Status::kOk);
    EXPECT_NEAR(l.log_value, std::log(box.value), 4.0 * kEpsilon);
    EXPECT_LE(l.relative_error, 1e-12);
  }
}

// Far in a tail the corners are tails too and keep their relative accuracy
// (log P within its relative error of the value by other routes); where
// the corners underflow the value is not resolved, so the log form
// declines and the value is 0 with an error that still allows P > 0.
TEST(TrivariateKnown, FarTails) {
  // The normal orthant P(X >= 6) with correlations 1/2 equals the one-factor
  // integral of Q((6 - w / sqrt 2) / sqrt(1/2))^3 phi(w): checked here against
  // the t with nu = 1e22 (the normal law's bits) and by the box identity
  // P(X >= 6) = P([6, 7] x [6, inf) x [6, inf)) + P([7, inf) x ...).
  const std::vector<double> rho = {0.5, 0.5, 0.5};
  const LogResult whole = log_trivariate_probability(make(INF, {6, 6, 6}, {INF, INF, INF}, rho));
  ASSERT_EQ(whole.status, Status::kOk);
  const Result near = trivariate_probability(make(INF, {6, 6, 6}, {7, INF, INF}, rho));
  const Result far = trivariate_probability(make(INF, {7, 6, 6}, {INF, INF, INF}, rho));
  const double sum = near.value + far.value;
  EXPECT_LE(std::fabs(std::expm1(std::log(sum) - whole.log_value)),
            whole.relative_error + (near.error + far.error) / sum);
  EXPECT_LT(whole.relative_error, 1e-10);
  EXPECT_LT(whole.log_value, std::log(1e-9));
  // Beyond the doubles: P(X >= 40) underflows in every corner.
  const Trivariate deep = make(INF, {40, 40, 40}, {INF, INF, INF}, rho);
  const Result r = trivariate_probability(deep);
  EXPECT_EQ(r.status, Status::kOk);
  EXPECT_EQ(r.value, 0.0);
  EXPECT_GT(r.error, 0.0);
  EXPECT_EQ(log_trivariate_probability(deep).status, Status::kNotCovered);
}

// Refused input (a NaN limit, nu not positive, a correlation NaN or beyond
// 1) and declined problems (a noncentral t, a singular or not positive
// definite matrix, a limit beyond 1e100): value 0, error 1, never a crash,
// for the value and the log form alike.
TEST(TrivariateBadInput, AnsweredByStatus) {
  const struct {
    const char* what;
    Trivariate t;
    Status status;
  } cases[] = {
      {"NaN limit", make(3.0, {kNaN, 0, 0}, {1, 1, 1}, {0.5, 0.5, 0.5}), Status::kNanLimit},
      {"nu 0", make(0.0, {0, 0, 0}, {1, 1, 1}, {0.5, 0.5, 0.5}), Status::kDegreesOfFreedom},
      {"nu NaN", make(kNaN, {0, 0, 0}, {1, 1, 1}, {0.5, 0.5, 0.5}), Status::kDegreesOfFreedom},
      {"rho NaN", make(3.0, {0, 0, 0}, {1, 1, 1}, {0.5, kNaN, 0.5}), Status::kCorrelation},
      {"rho 1.5", make(3.0, {0, 0, 0}, {1, 1, 1}, {0.5, 0.5, 1.5}), Status::kCorrelation},
      {"singular", make(3.0, {0, 0, 0}, {1, 1, 1}, {1.0, 0.5, 0.5}), Status::kNotCovered},
      {"rank two", make(INF, {-1, -1, -1}, {1, 1, 1}, {0.6, 0.8, 0.96}), Status::kNotCovered},
      {"not positive definite", make(INF, {-1, -1, -1}, {1, 1, 1}, {0.9, -0.9, 0.9}),
       Status::kNotCovered},
      {"limit 1e200", make(INF, {-1e200, -1, -1}, {1, 1, 1}, {0.5, 0.5, 0.5}), Status::kNotCovered},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const Result r = trivariate_probability(c.t);
    EXPECT_EQ(r.status, c.status);
    EXPECT_EQ(r.value, 0.0);
    EXPECT_EQ(r.error, 1.0);
    const LogResult l = log_trivariate_probability(c.t);
    EXPECT_EQ(l.status, c.status);
    EXPECT_EQ(l.relative_error, INF);
  }
  Trivariate noncentral = make(5.0, {0, 0, 0}, {1, 1, 1}, {0.5, 0.5, 0.5});
  noncentral.kind = DeltaKind::kNoncentral;
  noncentral.delta[1] = 0.5;
  EXPECT_EQ(trivariate_probability(noncentral).status, Status::kNotCovered);
  noncentral.delta[1] = kInfinity;
  EXPECT_EQ(trivariate_probability(noncentral).status, Status::kNoncentrality);
  noncentral.delta[1] = 0.0;  // a delta of zeros is the central law
  EXPECT_EQ(trivariate_probability(noncentral).status, Status::kOk);
}

}  // namespace
}  // namespace mvtbox::closed_form
