// The API room (src/api): the one route. From a validated problem, reduced
// (a covariance to its correlations with scaled limits and delta, the
// variables without a finite limit dropped, dependent rows resolved by the
// pivoted factorisation), and the goal (a probability, a log-probability, a
// critical value's probabilities), one decision: a closed form, a legacy
// method, the general method or tilting, with the hand-overs between them.
// Every entry point asks it (api/solve.h runs what it decides); nothing here
// computes a probability or touches a context. Uses api/validate.h (the
// legacy form), the factored problem and the closed forms' inputs.
#pragma once

#include <cstdint>
#include <vector>

#include "factored/factored_problem.h"
#include "methods/closed_form/closed_form.h"
#include "mvtbox/mvtbox.h"

namespace mvtbox {

// The methods of the general problem form.
inline bool is_general_method(int method) {
  return method >= MVTBOX_GENERAL && method < MVTBOX_METHOD_COUNT;
}
// Their names and descriptions for mvtbox_method_get_info (auto's says what
// the route chooses).
mvtbox_method_info general_method_info(int method);

enum class Goal { probability, log_probability, critical_value };

// A validated problem, reduced once for the decision and for the method that
// answers.
struct Reduced {
  // Steps 1 and 2 (factored/factored_problem.h): the variables with a finite
  // limit, standardized; then steps 3 and 4, ordered and factored.
  general::Standardized standardized;
  general::FactoredProblem factored;
  // The variables left once dependent rows are resolved, when one, two or
  // three are (0 otherwise), as the closed forms take them.
  int closed_variables = 0;
  closed_form::Univariate univariate;
  closed_form::Bivariate bivariate;
  closed_form::Trivariate trivariate;
  // The legacy form of the standardized problem, when it has one (a whole
  // nu, central after standardisation): correlation input and covariance
  // input of the same problem are the same legacy problem.
  bool legacy = false;
  mvtbox_problem legacy_problem{};
  std::vector<double> legacy_correlation;  // packed strictly lower, m(m-1)/2
};
void reduce(const mvtbox_general_problem& problem, Reduced& out);

// min_i P(a_i <= X_i <= b_i) over the standardized variables (plus the
// error of a tiny nu's limit), at most 1: an upper bound on the probability
// of the box.
double smallest_marginal(const general::Standardized& s);

// What answers. Tried in this order, each step only where the decision says:
//   1. the closed form of the reduced problem (when it refuses, on to 2);
//   2. a legacy method on its legacy form (legacy >= 0); for `auto` its
//      answer stands unless it shows a far tail (far_tail_to_tilting);
//   3. for `auto`, a quick general estimate when no earlier step answered
//      (quick_estimate): a far tail goes to tilting;
//   4. the engine: tilting or general; when tilting cannot find its
//      parameters and general_if_tilting_fails, the general method answers.
enum class Engine { general, tilting };
struct Route {
  bool closed_form = false;
  int legacy = -1;
  bool far_tail_to_tilting = false;
  bool quick_estimate = false;
  Engine engine = Engine::general;
  bool general_if_tilting_fails = false;
};

// The decision for `method` (a validated one) on the reduced problem. p is
// the level of a critical value (its probabilities lie near p, which takes
// the quick estimate's place), unused for the other goals.
Route decide(int method, Goal goal, const Reduced& reduced, double p = 0.0);

// Where `auto` hands a probability to tilting: a first estimate of P below
// this (an absolute error of 1e-3, the default, would leave no digit of it),
// or one that cannot tell P from 0 (estimate minus its error <= 0: the
// points saw little or none of the mass).
inline constexpr double kAutoTiltingThreshold = 1e-6;
bool shows_far_tail(double value, double error);

// The quick estimate's budget and relative tolerance (enough to tell a far
// tail).
inline constexpr std::int64_t kAutoQuickPoints = 4096;
inline constexpr double kAutoQuickRelTol = 0.1;

// The relative tolerance tilting is given for a probability. The target is
// max(abs_tol, rel_tol P), which a relative error of max(rel_tol, abs_tol /
// U) meets for any upper bound U >= P, and that is the target: never a
// tighter one (a far tail under an absolute tolerance wants no digit the
// tolerance does not ask for: P = 4.6e-8 at abs_tol 1e-4 is met by any
// relative error up to 2e3). U is the smallest marginal, or a first
// estimate's value plus its error when that resolved P (error below half
// the value) and is smaller. With both tolerances 0 nothing can be met, as
// for every other method.
// Below this target set by the absolute tolerance, tilting first runs a
// pilot to this relative tolerance, whose estimate bounds P more tightly
// (api/solve.cpp).
inline constexpr double kTiltingPilotRelTol = 0.1;
double tilting_relative_target(const mvtbox_options& options, const general::Standardized& s,
                               double first_value = 0.0, double first_error = -1.0);

}  // namespace mvtbox
