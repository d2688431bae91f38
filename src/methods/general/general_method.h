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
  // The points cannot support the error: the estimate cannot tell P from 0
  // where no radius explains what they may have missed (the normal law, or
  // a constraint row every point may miss: for a t law the error of an
  // unresolved estimate holds the radial mass they cannot have seen,
  // unseen_radial_mass); or every point gave the same value where the
  // integrand is not constant (every point saturated). Then only an upper
  // bound on P says how far off the value may be (bound_outcome).
  bool blind = false;
  // The quick look ended the call (GeneralSettings::quick): the outcome is
  // that of the passes so far, status kSpent.
  bool quick_ended = false;
};

// The radial mass the points of a t law's integrand cannot have seen, given
// how many they were (the proof is at the definition): the integral's
// difference from that of the integrand clamped to the radii the points
// reached, below the smallest and above the largest, each bounded with the
// engine's level over its shifts. seen: an upper bound of the estimate's
// share, |value| + error. 0 for the normal law (no radius).
struct UnseenMass {
  double below = 0.0;
  double above = 0.0;
  double total() const { return below + above; }
};
UnseenMass unseen_radial_mass(const FactoredProblem& problem, std::int64_t evaluations,
                              double seen);
// The share t of the radial coordinate's range at each end that no point
// reached, at the engine's level: every shift's smallest u exceeds t with
// probability 1 - level.
double unseen_radius_fraction(std::int64_t evaluations);

// Whether an error meets the tolerance max(abs_tol, rel_tol |value|).
bool meets_tolerance(double value, double error, double abs_tol, double rel_tol);

// The outcome within an upper bound on P (bound, such as the smallest
// marginal probability): P lies in [value - error, value + error] and in
// [0, bound], or, when blind, anywhere in [0, bound]; the error becomes the
// distance from the value to the far end of what is left (never more than
// it was unless blind), and the status met exactly when that error meets
// the tolerance (a stopped outcome stays stopped, and one stopped before
// any estimate keeps value 0 and error 1).
void bound_outcome(GeneralOutcome& outcome, double bound, double abs_tol, double rel_tol);

// The probability of a factored problem. An empty box is 0 and no rows 1,
// exactly; the normal law with one row is its closed form.
GeneralOutcome integrate_factored(const FactoredProblem& problem, UniformState& uniform,
                                  ThreadPool* pool, const GeneralSettings& settings);

}  // namespace general
}  // namespace mvtbox
