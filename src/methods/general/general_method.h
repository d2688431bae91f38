// The general method's room: the driver. A factored problem (factored_problem.h)
// integrated by the randomized quasi-Monte Carlo engine (qmc/randomized_qmc.h) over the
// separation-of-variables integrand (separation_integrand.h).
#pragma once

#include <cstdint>
#include <functional>

#include "common/stop.h"
#include "common/thread_pool.h"
#include "factored/factored_problem.h"
#include "random/uniform.h"

namespace mvtbox {
namespace general {

struct GeneralOutcome;

struct GeneralSettings {
  std::int64_t max_points = 0;
  double abs_tol = 0.0;
  double rel_tol = 0.0;
  // The call's stop request and progress (the default never stops).
  StopCheck stop;
  // A quick estimate inside the run, when set: at the pass where a run of
  // its own with the budget min(max_points, quick_max_points) and the
  // relative tolerance quick_rel_tol would end (its passes are this run's
  // first ones, the same points), quick sees the outcome such a run would
  // give; true ends the call there (GeneralOutcome::quick_ended). So a
  // caller that decides from a quick estimate whether to go on (auto: a far
  // tail goes to tilting) does not pay for its points twice.
  std::function<bool(const GeneralOutcome&)> quick;
  std::int64_t quick_max_points = 0;
  double quick_rel_tol = 0.0;
};

// Status codes as the public mvtbox_status numbers them.
enum GeneralStatus : int { kMet = 0, kSpent = 1, kStoppedOnRequest = 3 };

struct GeneralOutcome {
  double value = 0.0;
  double error = 1.0;
  int status = kMet;
  std::int64_t evaluations = 0;
  // The points cannot support the error: they cannot tell P from 0 and
  // value plus error is below one point's share of the cube (1 over the
  // evaluations, at least 16,384 of them: general_method.cpp), a far tail
  // whose mass they may all miss; or their shift means
  // agree exactly where the integrand is not constant (every point
  // saturated). Then only an upper bound on P says how
  // far off the value may be, and the caller widens the error to it
  // (widen_to_bound).
  bool blind = false;
  // The quick look ended the call (GeneralSettings::quick): the outcome is
  // that of the passes so far, status kSpent.
  bool quick_ended = false;
};

// Whether an error meets the tolerance max(abs_tol, rel_tol |value|).
bool meets_tolerance(double value, double error, double abs_tol, double rel_tol);

// The error of a blind outcome widened to cover P anywhere in [0, bound]
// (bound an upper bound on P, such as the smallest marginal probability),
// and the status met only if that error still meets the tolerance.
void widen_to_bound(GeneralOutcome& outcome, double bound, double abs_tol, double rel_tol);

// The probability of a factored problem. An empty box is 0 and no rows 1,
// exactly; the normal law with one row is its closed form.
GeneralOutcome integrate_factored(const FactoredProblem& problem, UniformState& uniform,
                                  ThreadPool* pool, const GeneralSettings& settings);

}  // namespace general
}  // namespace mvtbox
