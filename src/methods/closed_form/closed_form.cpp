// Closed forms for one and two variables: the entry points. They screen the
// input, reduce the problem to its standard form and choose the form of the
// computation (see closed_form.h for the interface and its accuracy).
#include "methods/closed_form/closed_form.h"

#include <cmath>
#include <limits>

#include "methods/closed_form/bivariate.h"
#include "methods/closed_form/constants.h"
#include "methods/closed_form/noncentral_tail.h"
#include "methods/closed_form/normal_tail.h"
#include "methods/closed_form/student_tail.h"
#include "methods/closed_form/trivariate.h"

namespace mvtbox::closed_form {
namespace {


// The error bounds of the univariate forms, in units of epsilon times the
// value: measured against mpmath at 50 digits (tests/data/closed_form), with
// a margin of two over the largest error seen.
constexpr double kNormalUlps = 8.0;
constexpr double kStudentUlps = 16.0;
// The noncentral t's mixture over S: measured against mpmath within 2e-14
// in both tails.
constexpr double kNoncentralRelative = 1e-13;

// A log form's relative error bound when it comes from the value: the
// value's own, plus the rounding of log P itself.
double log_relative_error(double log_value, double relative) {
  return relative + 2.0 * kEpsilon * std::fabs(log_value);
}

Result refused(Status status) { return Result{0.0, 1.0, status}; }
LogResult log_refused(Status status) { return LogResult{0.0, kInfinity, status}; }

bool known_kind(DeltaKind kind) {
  return kind == DeltaKind::kCentral || kind == DeltaKind::kNoncentral ||
         kind == DeltaKind::kShifted;
}

Status screen(const double* lower, const double* upper, const double* delta, int n, double nu,
              DeltaKind kind) {
  for (int i = 0; i < n; ++i) {
    if (std::isnan(lower[i]) || std::isnan(upper[i])) return Status::kNanLimit;
  }
  if (!(nu > 0.0)) return Status::kDegreesOfFreedom;
  if (!known_kind(kind)) return Status::kNoncentrality;
  if (kind != DeltaKind::kCentral) {
    for (int i = 0; i < n; ++i) {
      if (!std::isfinite(delta[i])) return Status::kNoncentrality;
    }
  }
  return Status::kOk;
}

// From here on the t law is the normal one, as Boost's
// students_t takes it: the two differ by less than an ulp in the body and
// by x^4/(4 nu) relatively in the tails, and the t forms' arguments
// (nu/(nu + x^2), 1 - z) no longer resolve.
constexpr double kNormalDegreesOfFreedom = 1.0 / kEpsilon;

Bivariate with_normal_limit(const Bivariate& p) {
  Bivariate out = p;
  if (out.nu >= kNormalDegreesOfFreedom) out.nu = kInfinity;
  return out;
}

// The univariate problem with the shift folded into the limits wherever the
// law allows it: the normal law (both kinds), and the shifted t. What is
// left is central, or noncentral t with nu finite.
struct UnivariateForm {
  double a;
  double b;
  double nu;
  bool noncentral;
  double delta;
};

UnivariateForm univariate_form(const Univariate& p) {
  if (p.nu >= kNormalDegreesOfFreedom && p.nu != kInfinity) {
    Univariate normal = p;
    normal.nu = kInfinity;
    return univariate_form(normal);
  }
  const bool shifted = p.kind != DeltaKind::kCentral;
  if (shifted && (p.kind == DeltaKind::kShifted || p.nu == kInfinity)) {
    return {p.lower - p.delta, p.upper - p.delta, p.nu, false, 0.0};
  }
  return {p.lower, p.upper, p.nu, shifted && p.delta != 0.0, p.delta};
}

}  // namespace

Result univariate_probability(const Univariate& problem) {
  const Status status =
      screen(&problem.lower, &problem.upper, &problem.delta, 1, problem.nu, problem.kind);
  if (status != Status::kOk) return refused(status);
  const UnivariateForm f = univariate_form(problem);
  if (!(f.a < f.b)) return Result{0.0, 0.0, Status::kOk};
  if (f.nu == kInfinity) {
    const double value = normal_interval(f.a, f.b);
    return Result{value, kNormalUlps * kEpsilon * value, Status::kOk};
  }
  if (!f.noncentral) {
    const double value = student_interval(f.nu, f.a, f.b);
    return Result{value, kStudentUlps * kEpsilon * value, Status::kOk};
  }
  double quadrature_error = 0.0;
  const double value = noncentral_interval(f.nu, f.delta, f.a, f.b, &quadrature_error);
  return Result{value, std::fmax(kNoncentralRelative, quadrature_error) * value, Status::kOk};
}

LogResult log_univariate_probability(const Univariate& problem) {
  const Status status =
      screen(&problem.lower, &problem.upper, &problem.delta, 1, problem.nu, problem.kind);
  if (status != Status::kOk) return log_refused(status);
  const UnivariateForm f = univariate_form(problem);
  if (!(f.a < f.b)) return LogResult{-kInfinity, 0.0, Status::kOk};
  if (f.nu == kInfinity) {
    const double value = log_normal_interval(f.a, f.b);
    return LogResult{value, log_relative_error(value, kNormalUlps * kEpsilon), Status::kOk};
  }
  if (!f.noncentral) {
    const double value = log_student_interval(f.nu, f.a, f.b);
    return LogResult{value, log_relative_error(value, kStudentUlps * kEpsilon), Status::kOk};
  }
  double quadrature_error = 0.0;
  const double value = log_noncentral_interval(f.nu, f.delta, f.a, f.b, &quadrature_error);
  return LogResult{value, log_relative_error(value, std::fmax(kNoncentralRelative, quadrature_error)),
                   Status::kOk};
}

Result bivariate_probability(const Bivariate& problem) {
  const Status status =
      screen(problem.lower, problem.upper, problem.delta, 2, problem.nu, problem.kind);
  if (status != Status::kOk) return refused(status);
  if (!(std::fabs(problem.rho) <= 1.0)) return refused(Status::kCorrelation);
  return bivariate(with_normal_limit(problem));
}

LogResult log_bivariate_probability(const Bivariate& problem) {
  const Status status =
      screen(problem.lower, problem.upper, problem.delta, 2, problem.nu, problem.kind);
  if (status != Status::kOk) return log_refused(status);
  if (!(std::fabs(problem.rho) <= 1.0)) return log_refused(Status::kCorrelation);
  return log_bivariate(with_normal_limit(problem));
}

Result trivariate_probability(const Trivariate& problem) {
  const Status status =
      screen(problem.lower, problem.upper, problem.delta, 3, problem.nu, problem.kind);
  if (status != Status::kOk) return refused(status);
  for (double r : problem.rho) {
    if (!(std::fabs(r) <= 1.0)) return refused(Status::kCorrelation);
  }
  Trivariate p = problem;
  if (p.nu >= kNormalDegreesOfFreedom) p.nu = kInfinity;
  return trivariate(p);
}

LogResult log_trivariate_probability(const Trivariate& problem) {
  const Result r = trivariate_probability(problem);
  if (r.status != Status::kOk) return log_refused(r.status);
  // Only an empty box is exactly 0.
  if (r.value == 0.0 && r.error == 0.0) return LogResult{-kInfinity, 0.0, Status::kOk};
  // The value's absolute error as a relative one. A value its error does
  // not resolve from 0 (corners that cancel or underflow, far in a tail)
  // is declined: another method keeps the relative accuracy there.
  if (!(r.value > r.error)) return log_refused(Status::kNotCovered);
  const double log_value = std::log(r.value);
  return LogResult{log_value, log_relative_error(log_value, r.error / r.value), Status::kOk};
}

}  // namespace mvtbox::closed_form
