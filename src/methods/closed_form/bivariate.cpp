// Bivariate rectangles: the reduction of a standardized problem to orthants,
// and the choice of the orthant's form by law.
//
//   normal law             Drezner-Wesolowsky / Genz (bivariate_normal.cpp)
//   t, whole nu            Dunnett-Sobel series (bivariate_t.cpp), up to
//                          kDunnettSobelMax degrees of freedom
//   t, real or larger nu   Plackett's formula in the angle (angle_form.cpp)
//   noncentral t           E[normal rectangle at a_i S - delta_i, b_i S - delta_i]
//                          over the scale S (chi_mixture.h)
//   shifted t, normal law  the central law at the limits minus delta
//
// A rectangle is reflected variable by variable so that each interval lies
// mostly on the positive side (X_i -> -X_i flips the sign of rho), and taken
// as U(a1, a2) - U(a1, b2) - U(b1, a2) + U(b1, b2) in upper orthants U: every
// corner is then a tail, so a rectangle in a tail is a difference of small
// numbers, not of numbers near 1. rho = +-1 is a univariate interval, and a
// variable without limits leaves the univariate law of the other.
//
// The log forms take log P from the value while it is large enough for its
// absolute error to be small relatively; further out they take each orthant
// from the angle form in logs, relative to the largest corner.
#include "methods/closed_form/bivariate.h"

#include <cmath>
#include <limits>

#include "methods/closed_form/angle_form.h"
#include "methods/closed_form/bivariate_normal.h"
#include "methods/closed_form/bivariate_t.h"
#include "methods/closed_form/chi_mixture.h"
#include "methods/closed_form/constants.h"
#include "methods/closed_form/noncentral_tail.h"
#include "methods/closed_form/normal_tail.h"
#include "methods/closed_form/student_tail.h"

namespace mvtbox::closed_form {
namespace {


// Whole nu up to here takes the Dunnett-Sobel series (cost linear in nu:
// 0.75 us an orthant at 200, 3.5 us at 1000); above it the angle form, about
// 8 us an orthant for every nu, is faster (BM_OrthantSeries, BM_OrthantAngle).
constexpr double kDunnettSobelMax = 2000.0;
// Q(x) is below the smallest double from here on: a normal limit beyond it
// bounds nothing (or everything) to the last bit of the value.
constexpr double kNormalRange = 40.0;
// The series squares its limits: beyond this magnitude the angle form.
constexpr double kDunnettSobelLimit = 1e100;

// The absolute error of one orthant, measured against mpmath at 40 digits
// (tests/data/closed_form) with a margin: the normal form, the series, and
// the angle form at its goals below.
constexpr double kNormalOrthantError = 1e-15;
constexpr double kSeriesOrthantError = 1e-15;
constexpr double kAngleRelTol = 1e-14;
constexpr double kAngleAbsTol = 1e-16;
constexpr double kAngleOrthantError = 5e-16;

// The noncentral mixture's goals: absolute on the value, relative in logs.
constexpr double kMixtureAbsTol = 1e-15;
constexpr double kMixtureRelTol = 1e-13;

// The log forms take log P from the value at and above this probability.
constexpr double kLogFromValue = 1e-3;
// Below this the value comes from the corners with relative accuracy too
// (the corners' absolute error would otherwise exceed 1e-5 of it), to the
// angle form's relative goal kTailRelTol: the angle form costs about 10 us
// an orthant, so the switch is kept to the far tails.
constexpr double kRelativeFormBelow = 1e-10;
constexpr double kTailRelTol = 1e-12;

// One law: nu, with whether the series applies.
struct Law {
  double nu;
  bool normal() const { return nu == kInfinity; }
  bool series() const { return nu <= kDunnettSobelMax && nu == std::floor(nu); }
};

double interval(const Law& law, double a, double b) {
  return law.normal() ? normal_interval(a, b) : student_interval(law.nu, a, b);
}

double log_interval(const Law& law, double a, double b) {
  return law.normal() ? log_normal_interval(a, b) : log_student_interval(law.nu, a, b);
}

// P(X > h, Y > k) for finite h, k, |r| < 1, and its absolute error.
double upper_orthant(const Law& law, double h, double k, double r, double& error) {
  if (law.normal()) {
    error += kNormalOrthantError;
    // Beyond the normal range of doubles a limit bounds nothing or everything.
    if (h >= kNormalRange || k >= kNormalRange) return 0.0;
    if (h <= -kNormalRange) return normal_upper(k);
    if (k <= -kNormalRange) return normal_upper(h);
    return bivariate_normal_upper(h, k, r);
  }
  if (law.series() && std::fabs(h) < kDunnettSobelLimit && std::fabs(k) < kDunnettSobelLimit) {
    error += kSeriesOrthantError;
    return bivariate_t_lower(static_cast<int>(law.nu), -h, -k, r);
  }
  error += kAngleOrthantError;
  return std::exp(log_angle_lower(law.nu, -h, -k, r, kAngleRelTol, kAngleAbsTol).log_value);
}

// A central rectangle reduced: empty, one interval of the univariate law, or
// a reflected rectangle with finite lower limits and |r| < 1.
struct Reduced {
  enum class Shape { kEmpty, kLine, kPlane } shape;
  double a[2];
  double b[2];
  double r;
};

Reduced reduce(const double* lower, const double* upper, double rho) {
  Reduced out{Reduced::Shape::kPlane, {lower[0], lower[1]}, {upper[0], upper[1]}, rho};
  for (int i = 0; i < 2; ++i) {
    if (!(out.a[i] < out.b[i])) {
      out.shape = Reduced::Shape::kEmpty;
      return out;
    }
  }
  for (int i = 0; i < 2; ++i) {
    if (out.a[i] == -kInfinity && out.b[i] == kInfinity) {
      out.shape = Reduced::Shape::kLine;
      out.a[0] = out.a[1 - i];
      out.b[0] = out.b[1 - i];
      return out;
    }
  }
  if (rho == 1.0 || rho == -1.0) {
    // X2 = rho X1: the interval of X1 that meets both limits.
    const double a2 = rho > 0.0 ? out.a[1] : -out.b[1];
    const double b2 = rho > 0.0 ? out.b[1] : -out.a[1];
    out.a[0] = std::fmax(out.a[0], a2);
    out.b[0] = std::fmin(out.b[0], b2);
    out.shape = out.a[0] < out.b[0] ? Reduced::Shape::kLine : Reduced::Shape::kEmpty;
    return out;
  }
  for (int i = 0; i < 2; ++i) {
    if (out.a[i] + out.b[i] < 0.0) {
      const double a = out.a[i];
      out.a[i] = -out.b[i];
      out.b[i] = -a;
      out.r = -out.r;
    }
  }
  return out;
}

double clip_probability(double p) { return p < 0.0 ? 0.0 : (p > 1.0 ? 1.0 : p); }

// The reduced plane rectangle from its four corners; error accumulates the
// corners' absolute errors.
double plane_rectangle(const Law& law, const Reduced& q, double& error) {
  auto corner = [&](double h, double k) {
    if (h == kInfinity || k == kInfinity) return 0.0;
    return upper_orthant(law, h, k, q.r, error);
  };
  const double upper_row = corner(q.a[0], q.a[1]) - corner(q.a[0], q.b[1]);
  const double lower_row = corner(q.b[0], q.a[1]) - corner(q.b[0], q.b[1]);
  return clip_probability(upper_row - lower_row);
}

// log P of a reduced plane rectangle from its corners in logs, each by the
// angle form with relative accuracy, relative to the largest, U(a1, a2).
LogResult log_tail_rectangle(const Law& law, const Reduced& q, double rel_tol) {
  auto corner = [&](double h, double k) {
    if (h == kInfinity || k == kInfinity) return LogOrthant{-kInfinity, 0.0};
    return log_angle_lower(law.nu, -h, -k, q.r, rel_tol);
  };
  const LogOrthant u11 = corner(q.a[0], q.a[1]);
  if (u11.log_value == -kInfinity) return LogResult{-kInfinity, 0.0, Status::kOk};
  const LogOrthant u12 = corner(q.a[0], q.b[1]);
  const LogOrthant u21 = corner(q.b[0], q.a[1]);
  const LogOrthant u22 = corner(q.b[0], q.b[1]);
  const double r12 = std::exp(u12.log_value - u11.log_value);
  const double r21 = std::exp(u21.log_value - u11.log_value);
  const double r22 = std::exp(u22.log_value - u11.log_value);
  const double bracket = (1.0 - r12) - (r21 - r22);
  const double spread = u11.relative_error + r12 * u12.relative_error +
                        r21 * u21.relative_error + r22 * u22.relative_error +
                        4.0 * kEpsilon * (1.0 + r12 + r21 + r22);
  if (!(bracket > 0.0)) return LogResult{-kInfinity, kInfinity, Status::kOk};
  const double log_value = u11.log_value + std::log(bracket);
  return LogResult{log_value, spread / bracket + 2.0 * kEpsilon * std::fabs(log_value),
                   Status::kOk};
}

// keep_relative: tails from the relative form (the noncentral mixture's
// integrand needs only the absolute accuracy).
Result central_rectangle(const Law& law, const double* lower, const double* upper, double rho,
                         bool keep_relative = true) {
  const Reduced q = reduce(lower, upper, rho);
  switch (q.shape) {
    case Reduced::Shape::kEmpty:
      return Result{0.0, 0.0, Status::kOk};
    case Reduced::Shape::kLine: {
      const double value = interval(law, q.a[0], q.b[0]);
      return Result{value, 16.0 * kEpsilon * value, Status::kOk};
    }
    case Reduced::Shape::kPlane:
      break;
  }
  double error = 0.0;
  const double value = plane_rectangle(law, q, error);
  if (value >= kRelativeFormBelow || !keep_relative) {
    return Result{value, error + 8.0 * kEpsilon * value, Status::kOk};
  }
  // A tail, where the corners' absolute error would be a large part of the
  // value: the corners with relative accuracy instead.
  const LogResult tail = log_tail_rectangle(law, q, kTailRelTol);
  if (!(tail.relative_error < 1.0)) return Result{value, error + 8.0 * kEpsilon * value, Status::kOk};
  const double tail_value = std::exp(tail.log_value);
  return Result{tail_value, tail.relative_error * tail_value, Status::kOk};
}

// log P of a central rectangle with its relative error.
LogResult log_central_rectangle(const Law& law, const double* lower, const double* upper,
                                double rho) {
  const Reduced q = reduce(lower, upper, rho);
  switch (q.shape) {
    case Reduced::Shape::kEmpty:
      return LogResult{-kInfinity, 0.0, Status::kOk};
    case Reduced::Shape::kLine: {
      const double value = log_interval(law, q.a[0], q.b[0]);
      return LogResult{value, 16.0 * kEpsilon * (1.0 + std::fabs(value)), Status::kOk};
    }
    case Reduced::Shape::kPlane:
      break;
  }
  double error = 0.0;
  const double value = plane_rectangle(law, q, error);
  const LogResult direct{std::log(value), (error + 8.0 * kEpsilon * value) / value, Status::kOk};
  if (value >= kLogFromValue) return direct;
  const LogResult tail = log_tail_rectangle(law, q, kAngleRelTol);
  // A narrow rectangle whose corners cancel beyond their relative accuracy:
  // the value with its absolute error is then the better answer.
  if (value > 0.0 && !(tail.relative_error < direct.relative_error)) return direct;
  return tail;
}

// The noncentral t: a normal rectangle at the limits scaled by S, less delta.
struct ScaledRectangle {
  const Bivariate* p;
  void limits(double s, double* lo, double* hi) const {
    for (int i = 0; i < 2; ++i) {
      lo[i] = p->lower[i] * s - p->delta[i];
      hi[i] = p->upper[i] * s - p->delta[i];
    }
  }
};

double flat_of(const Bivariate& p) {
  return flat_scale({p.lower[0], p.lower[1], p.upper[0], p.upper[1]}, {p.delta[0], p.delta[1]});
}

Result noncentral_rectangle(const Bivariate& p) {
  const Law normal{kInfinity};
  const ScaledRectangle scaled{&p};
  auto log_g = [&](double s) {
    double lo[2], hi[2];
    scaled.limits(s, lo, hi);
    return std::log(central_rectangle(normal, lo, hi, p.rho, false).value);
  };
  const LogQuadrature mix =
      log_chi_mixture(p.nu, log_g, kMixtureRelTol, kMixtureAbsTol, kChiTailMass, flat_of(p),
                      {1.0 / std::fabs(p.lower[0]), 1.0 / std::fabs(p.upper[0]),
                       1.0 / std::fabs(p.lower[1]), 1.0 / std::fabs(p.upper[1])});
  const double value = clip_probability(std::exp(mix.log_value));
  const double error = mix.relative_error * value + 2.0 * kChiTailMass +
                       4.0 * kNormalOrthantError + 8.0 * kEpsilon * value;
  return Result{value, error, Status::kOk};
}

LogResult log_noncentral_rectangle(const Bivariate& p) {
  const Result direct = noncentral_rectangle(p);
  if (direct.value >= kLogFromValue) {
    return LogResult{std::log(direct.value), direct.error / direct.value, Status::kOk};
  }
  const Law normal{kInfinity};
  const ScaledRectangle scaled{&p};
  auto log_g = [&](double s) {
    double lo[2], hi[2];
    scaled.limits(s, lo, hi);
    return log_central_rectangle(normal, lo, hi, p.rho).log_value;
  };
  const LogQuadrature mix =
      log_chi_mixture(p.nu, log_g, kMixtureRelTol, 0.0, kChiLogTailMass, flat_of(p),
                      {1.0 / std::fabs(p.lower[0]), 1.0 / std::fabs(p.upper[0]),
                       1.0 / std::fabs(p.lower[1]), 1.0 / std::fabs(p.upper[1])});
  return LogResult{mix.log_value,
                   mix.relative_error + 1e-13 + 2.0 * kEpsilon * std::fabs(mix.log_value),
                   Status::kOk};
}

// The problem with the shift folded into the limits where the law allows:
// true when what is left is central.
bool fold_shift(const Bivariate& p, double* lower, double* upper) {
  const bool fold = p.kind == DeltaKind::kShifted ||
                    (p.kind == DeltaKind::kNoncentral && p.nu == kInfinity);
  for (int i = 0; i < 2; ++i) {
    lower[i] = fold ? p.lower[i] - p.delta[i] : p.lower[i];
    upper[i] = fold ? p.upper[i] - p.delta[i] : p.upper[i];
  }
  return p.kind == DeltaKind::kCentral || fold || (p.delta[0] == 0.0 && p.delta[1] == 0.0);
}

}  // namespace

Result bivariate(const Bivariate& problem) {
  if (!(problem.lower[0] < problem.upper[0] && problem.lower[1] < problem.upper[1])) {
    return Result{0.0, 0.0, Status::kOk};
  }
  double lower[2], upper[2];
  if (fold_shift(problem, lower, upper)) {
    return central_rectangle(Law{problem.nu}, lower, upper, problem.rho);
  }
  return noncentral_rectangle(problem);
}

LogResult log_bivariate(const Bivariate& problem) {
  if (!(problem.lower[0] < problem.upper[0] && problem.lower[1] < problem.upper[1])) {
    return LogResult{-kInfinity, 0.0, Status::kOk};
  }
  double lower[2], upper[2];
  if (fold_shift(problem, lower, upper)) {
    return log_central_rectangle(Law{problem.nu}, lower, upper, problem.rho);
  }
  return log_noncentral_rectangle(problem);
}

}  // namespace mvtbox::closed_form
