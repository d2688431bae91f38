// Closed forms and fast one-dimensional quadrature for one, two and three
// variables: the interface of the closed_form method layer.
//
// Room: src/methods/closed_form, a method layer. It may use distributions,
// common and the Boost.Math headers (special functions, with a policy that
// never throws and never promotes to long double); it knows nothing of the
// api layer, the contract or the setup. The api layer (the automatic method,
// log-probabilities, critical values) calls it with standardized problems.
//
// The problem, standardized (unit variances, a correlation rho for n = 2,
// three for n = 3):
//
//   P(lower_i <= X_i <= upper_i),  Z ~ N(0, R), W ~ chi-square(nu), S = sqrt(W/nu)
//
//   DeltaKind::kCentral     X_i = Z_i / S             (central t; the normal law
//                                                      when nu is infinite)
//   DeltaKind::kNoncentral  X_i = (Z_i + delta_i) / S (noncentral t)
//   DeltaKind::kShifted     X_i = delta_i + Z_i / S   (location-shifted t)
//
// For the normal law (nu = INFINITY) both kinds give X = Z + delta.
//
// Inputs: limits may be -INFINITY / INFINITY; nu > 0 real or INFINITY;
// |rho| <= 1; delta finite. A lower limit at or above the upper one gives
// exactly 0 (error 0). A NaN limit, nu <= 0 or NaN, rho NaN or outside
// [-1, 1], a delta NaN or infinite, or an unknown kind is refused: status
// other than kOk, value 0, error 1 (log_value 0, relative_error INFINITY),
// so no call crashes, hangs, throws or returns a NaN.
//
// Results: value with error, an absolute bound on |value - P| from the
// measured accuracy of the form used (a few ulps of the value for the
// univariate closed forms; the quadrature's measured bound for the others).
// The log forms return log P with relative_error, a bound on the relative
// error of P (about the absolute error of log_value), and keep it for P far
// below the smallest double (down to e^-5000 and beyond): there the value
// itself would underflow to 0.
//
// Accuracy (tests/methods/closed_form, against mpmath at 40-60 digits by
// independent routes, tests/data/closed_form/generate.py) and cost
// (bench/closed_form_bench.cpp, Release, one probability of 256 mixed
// rectangles, on a loaded machine):
//
//   univariate normal             a few ulps relative in both tails       ~60 ns
//   univariate t, real nu         16 ulps relative (Boost's incomplete    ~0.6-1.3 us
//                                 beta), logs below 1e-308 likewise
//   univariate noncentral t       1e-13 relative in both tails            ~35-50 us
//   bivariate normal              1e-15 absolute a corner; relative       ~1-2 us
//                                 below 1e-10 (angle form)
//   bivariate t, whole nu <= 2000 Dunnett-Sobel, 1e-15 absolute a corner  0.12 us (nu 1),
//                                                                         0.2 (5), 0.8 (30), 3 (200)
//   bivariate t, real nu          angle form, 1e-14 relative a corner     ~12-20 us
//   bivariate noncentral t        mixture over S, ~1e-14 absolute         ~150-250 us
//   trivariate normal             Plackett's identity in the correlations ~10-30 us
//   trivariate t, real nu         1e-14 absolute, relative in the tails   ~20-230 us (a box
//                                 while the corners do not cancel         of 8 corners)
//   log forms                     log P with relative error ~1e-14 (plus  a few us to
//                                 the rounding of |log P|) to e^-600000   ~10 us a corner
//
// The error each call reports bounds its actual error in every reference
// case (the tests check it).
#pragma once

#include <limits>

namespace mvtbox::closed_form {

inline constexpr double kInfinity = std::numeric_limits<double>::infinity();

enum class DeltaKind { kCentral = 0, kNoncentral = 1, kShifted = 2 };

// kOk, or why a problem was refused (the api layer maps these to its reasons).
enum class Status {
  kOk = 0,
  kNanLimit = 1,          // a limit is NaN
  kCorrelation = 2,       // rho is NaN or outside [-1, 1]
  kDegreesOfFreedom = 3,  // nu is NaN or not positive
  kNoncentrality = 4,     // a delta is NaN or infinite, or the kind is unknown
  // The trivariate form cannot vouch for the problem: a noncentral t, a
  // correlation matrix singular or too near it (determinant below 1e-8), a
  // finite limit beyond 1e100, or (log form) a value not resolved from 0.
  // The problem is valid; another method answers.
  kNotCovered = 5,
};

struct Univariate {
  double lower = -kInfinity;
  double upper = kInfinity;
  double nu = kInfinity;  // > 0, real; INFINITY: the normal law
  DeltaKind kind = DeltaKind::kCentral;
  double delta = 0.0;  // read unless kind is kCentral
};

struct Bivariate {
  double lower[2] = {-kInfinity, -kInfinity};
  double upper[2] = {kInfinity, kInfinity};
  double rho = 0.0;
  double nu = kInfinity;  // > 0, real; INFINITY: the normal law
  DeltaKind kind = DeltaKind::kCentral;
  double delta[2] = {0.0, 0.0};  // read unless kind is kCentral
};

// Three variables: the correlations packed strictly lower, rho[0] = r_21,
// rho[1] = r_31, rho[2] = r_32. Central (or shifted, or the normal law with
// either kind) only: a noncentral t with a nonzero delta is kNotCovered.
struct Trivariate {
  double lower[3] = {-kInfinity, -kInfinity, -kInfinity};
  double upper[3] = {kInfinity, kInfinity, kInfinity};
  double rho[3] = {0.0, 0.0, 0.0};
  double nu = kInfinity;  // > 0, real; INFINITY: the normal law
  DeltaKind kind = DeltaKind::kCentral;
  double delta[3] = {0.0, 0.0, 0.0};  // read unless kind is kCentral
};

struct Result {
  double value = 0.0;
  double error = 1.0;  // absolute error bound
  Status status = Status::kOk;
};

struct LogResult {
  double log_value = 0.0;  // log P; -INFINITY when P is exactly 0
  double relative_error = kInfinity;  // bound on the relative error of P
  Status status = Status::kOk;
};

Result univariate_probability(const Univariate& problem);
Result bivariate_probability(const Bivariate& problem);
LogResult log_univariate_probability(const Univariate& problem);
LogResult log_bivariate_probability(const Bivariate& problem);
// The trivariate form (trivariate.cpp): its error is the quadrature's
// measured error plus rounding, absolute (at least the smallest normal
// double for a box that is not empty); a box far in a tail keeps its
// relative accuracy only while its corners do not cancel, and the error then
// says how much is left. The log form gives error / value as relative_error,
// and declines (kNotCovered) a value its error does not resolve from 0.
Result trivariate_probability(const Trivariate& problem);
LogResult log_trivariate_probability(const Trivariate& problem);

}  // namespace mvtbox::closed_form
