// The API room (src/api): a validated problem solved along its route (see
// api/solve.h). The legacy methods run through the method table on the
// driver contract's problem record; the general problem form is reduced
// once (api/route.h), then answered by a closed form, the legacy lattice
// method, the general method (methods/general) or minimax exponential
// tilting (methods/tilting), whose relative error stays bounded in the far
// tails.
#include "api/solve.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <functional>
#include <limits>
#include <new>

#include "api/context_access.h"
#include "api/limits.h"
#include "api/method_table.h"
#include "api/validate.h"
#include "contract/driver_contract.h"
#include "methods/general/general_method.h"
#include "methods/tilting/tilting.h"

namespace mvtbox {
namespace {

namespace cf = closed_form;

constexpr double kInf = std::numeric_limits<double>::infinity();

// ---------------------------------------------------------------------------
// The legacy methods.

// The problem as the drivers take it, with the codes derived from the limits.
struct Translated {
  Problem problem;
  double lower[kMaxSphericalVariables];
  double upper[kMaxSphericalVariables];
  std::int32_t kind[kMaxSphericalVariables];
  double no_correlation = 0.0;
};

void translate(const mvtbox_problem& p, const mvtbox_options& o, Translated& t) {
  for (int i = 0; i < p.n; ++i) {
    // A lower limit of +inf or an upper limit of -inf leaves no room at all:
    // both limits are passed, so that the empty box answers exactly 0.
    const bool empty = p.lower[i] == kInf || p.upper[i] == -kInf;
    const bool has_lower = p.lower[i] != -kInf || empty;
    const bool has_upper = p.upper[i] != kInf || empty;
    t.kind[i] = has_lower ? (has_upper ? 2 : 1) : (has_upper ? 0 : -1);
    t.lower[i] = has_lower ? p.lower[i] : 0.0;
    t.upper[i] = has_upper ? p.upper[i] : 0.0;
  }
  t.problem.n = p.n;
  t.problem.nu = p.nu;
  t.problem.lower = t.lower;
  t.problem.upper = t.upper;
  t.problem.limit_kind = t.kind;
  t.problem.correlation = p.n > 1 ? p.correlation : &t.no_correlation;
  t.problem.max_points = o.max_points;
  t.problem.abs_tol = o.abs_tol;
  t.problem.rel_tol = o.rel_tol;
  t.problem.validated = true;
}

void store(const Result& r, mvtbox_result& out) {
  out.value = r.value;
  out.error = r.error;
  out.status = r.status;
  out.reason = r.status == kRefused ? (r.reason == kNoReason ? kInvalidArgument : r.reason)
                                    : kNoReason;
  out.evaluations = r.evaluations;
}

// ---------------------------------------------------------------------------
// The general problem form.

void met(mvtbox_result& out, double value, double error, std::int64_t evaluations = 0) {
  out.value = value;
  out.error = error;
  out.status = MVTBOX_TOLERANCE_MET;
  out.reason = MVTBOX_REASON_NONE;
  out.evaluations = evaluations;
}

// The reduced problem's closed form; false when it refuses (then the route
// goes on). The trivariate form also leaves the problem to the route when
// its error does not meet the tolerance (corners that cancel, in a tail).
bool closed_form_probability(const Reduced& r, const mvtbox_options& o, mvtbox_result& out) {
  const cf::Result c = r.closed_variables == 1   ? cf::univariate_probability(r.univariate)
                       : r.closed_variables == 2 ? cf::bivariate_probability(r.bivariate)
                                                 : cf::trivariate_probability(r.trivariate);
  if (c.status != cf::Status::kOk) return false;
  if (r.closed_variables == 3 &&
      !general::meets_tolerance(c.value, c.error + r.standardized.limit_error, o.abs_tol, o.rel_tol))
    return false;
  // A form that lost its accuracy (NaN, a negative error, a value outside
  // [0, 1] beyond its error: nu = 1e-300 with limits near 1e308 gave
  // -1.1e-13, a fuzzing find) leaves the problem to the route's next step.
  if (!(c.error >= 0.0 && c.error < 1.0 && c.value >= -c.error && c.value <= 1.0 + c.error))
    return false;
  const double value = std::clamp(c.value, 0.0, 1.0);
  met(out, value, c.error + std::fabs(value - c.value) + r.standardized.limit_error);
  return true;
}

// rel_tol: the relative tolerance of the log, which the trivariate form must
// meet (a tail whose corners cancel is left to the route's next step).
bool closed_form_log(const Reduced& r, double rel_tol, mvtbox_log_result& out) {
  const cf::LogResult l = r.closed_variables == 1   ? cf::log_univariate_probability(r.univariate)
                          : r.closed_variables == 2 ? cf::log_bivariate_probability(r.bivariate)
                                                    : cf::log_trivariate_probability(r.trivariate);
  if (l.status != cf::Status::kOk) return false;
  if (r.closed_variables == 3 && !(l.relative_error <= rel_tol)) return false;
  // A form that lost its accuracy (NaN, or -inf with an infinite error, at
  // nu = 1e-300 with limits near 1e308: a fuzzing find) leaves the problem,
  // whose box is not empty, to the route's next step.
  if (!(l.log_value > -kInf) || !(l.relative_error >= 0.0 && l.relative_error < kInf))
    return false;
  out.log_value = l.log_value;
  out.relative_error = l.relative_error;
  out.status = MVTBOX_TOLERANCE_MET;
  out.reason = MVTBOX_REASON_NONE;
  out.evaluations = 0;
  return true;
}

// The auto route's legacy lattice step on the standardized problem's legacy
// form, when that form passes the validator (a covariance standardized to
// correlations may round past 1): false when it cannot run.
bool lattice_probability(ContextState& state, const Reduced& r, const mvtbox_options& o,
                         mvtbox_result& out, ThreadPool* pool, const StopCheck& stop) {
  if (validate(MVTBOX_LATTICE, r.legacy_problem, o).reason != MVTBOX_REASON_NONE) return false;
  legacy_probability(state, MVTBOX_LATTICE, r.legacy_problem, o, out, pool, stop);
  return out.status != MVTBOX_REFUSED;
}

general::GeneralSettings general_settings(const mvtbox_options& o, const StopCheck& stop) {
  general::GeneralSettings settings;
  settings.max_points = o.max_points;
  settings.abs_tol = o.abs_tol;
  settings.rel_tol = o.rel_tol;
  settings.stop = stop;
  return settings;
}

// quick, when given, looks at the run's quick estimate (kAutoQuickPoints,
// kAutoQuickRelTol; general::GeneralSettings::quick) and may end it there:
// out is then left to the caller.
void general_probability(const Reduced& r, const mvtbox_options& o, UniformState& uniform,
                         ThreadPool* pool, mvtbox_result& out, const StopCheck& stop,
                         const std::function<bool(const general::GeneralOutcome&)>& quick = {}) {
  const general::Standardized& s = r.standardized;
  general::GeneralSettings settings = general_settings(o, stop);
  settings.quick = quick;
  settings.quick_max_points = kAutoQuickPoints;
  settings.quick_rel_tol = kAutoQuickRelTol;
  general::GeneralOutcome g = general::integrate_factored(r.factored, uniform, pool, settings);
  if (g.quick_ended) return;
  // P is at most the smallest marginal: points that cannot support their
  // error (all saturated, or all missing a constraint row) leave P anywhere
  // below it, and an estimate that cannot tell P from 0 (a far tail whose
  // error holds the mass its points cannot have seen) is within it.
  if (g.blind || g.value - g.error <= 0.0 || g.status == general::kSpent)
    general::bound_outcome(g, smallest_marginal(s), o.abs_tol, o.rel_tol);
  out.value = g.value;
  out.error = g.error;
  out.status = g.status;
  out.reason = MVTBOX_REASON_NONE;
  out.evaluations = g.evaluations;
}

// Every computed log result leaves through here: log P is at most 0 (an
// estimate above it is clamped, its relative error widened by the distance
// moved, expm1(log P)), and a tiny nu's limit adds its error (limit_error,
// absolute, factored/factored_problem.h): an empty limit box is then only
// bounded, P <= limit_error. The status stays met only if the error still
// meets rel_tol. A refusal and a problem stopped before any estimate are
// left as they are.
void finish_log(mvtbox_log_result& r, double limit_error, double rel_tol) {
  if (r.status == MVTBOX_REFUSED || !(r.relative_error < kInf)) return;
  bool grew = false;
  if (r.log_value > 0.0) {
    r.relative_error += std::expm1(r.log_value);
    r.log_value = 0.0;
    grew = true;
  }
  if (limit_error > 0.0) {
    if (r.log_value == -kInf) {
      r.log_value = std::log(limit_error);
      r.relative_error = kInf;
    } else {
      r.relative_error += limit_error * std::exp(-r.log_value);
    }
    grew = true;
  }
  if (grew && r.status == MVTBOX_TOLERANCE_MET && !(r.relative_error <= rel_tol))
    r.status = MVTBOX_BUDGET_SPENT;
}

void general_log(const Reduced& red, const mvtbox_options& o, UniformState& uniform,
                 ThreadPool* pool, mvtbox_log_result& r, const StopCheck& stop) {
  general::GeneralSettings s = general_settings(o, stop);
  // The tolerance asked of the log is relative; the method's own is
  // max(abs_tol, rel_tol P), so only the relative part is passed.
  s.abs_tol = 0.0;
  s.rel_tol = o.rel_tol > 0.0 ? o.rel_tol : kDefaultLogRelTol;
  general::GeneralOutcome g = general::integrate_factored(red.factored, uniform, pool, s);
  // Within the smallest marginal, as for a probability.
  if (g.blind || g.value - g.error <= 0.0 || g.status == general::kSpent)
    general::bound_outcome(g, smallest_marginal(red.standardized), s.abs_tol, s.rel_tol);
  r.evaluations = g.evaluations;
  r.status = g.status == general::kMet ? MVTBOX_TOLERANCE_MET
             : g.status == general::kStoppedOnRequest ? MVTBOX_STOPPED
                                                      : MVTBOX_BUDGET_SPENT;
  r.reason = MVTBOX_REASON_NONE;
  if (g.value > 0.0) {
    r.log_value = std::log(g.value);
    r.relative_error = g.error / g.value;
  } else if (g.error == 0.0 && red.factored.empty) {
    // An empty box: exactly 0.
    r.log_value = -kInf;
    r.relative_error = 0.0;
  } else {
    // No mass seen: only the bound P <= error is known, never a met
    // relative tolerance and never -inf.
    r.log_value = std::log(g.error);
    r.relative_error = kInf;
    if (r.status == MVTBOX_TOLERANCE_MET) r.status = MVTBOX_BUDGET_SPENT;
  }
  // The limit error of a tiny nu is already in g.error.
  finish_log(r, 0.0, s.rel_tol);
}

// log P by tilting to the relative tolerance rel_tol.
void tilting_log(const general::FactoredProblem& f, double rel_tol, std::int64_t max_points,
                 UniformState& uniform, ThreadPool* pool, mvtbox_log_result& r,
                 const StopCheck& stop) {
  tilting::TiltingProblem t;
  if (!tilting::from_factored(f, t)) {
    // An empty box: P is exactly 0 (within the limit_error of a tiny nu).
    r.log_value = -kInf;
    r.relative_error = 0.0;
    r.status = MVTBOX_TOLERANCE_MET;
    r.reason = MVTBOX_REASON_NONE;
    r.evaluations = 0;
    finish_log(r, f.limit_error, rel_tol);
    return;
  }
  tilting::EstimatorOptions e;
  e.rel_tol = rel_tol;
  e.max_points = max_points;
  tilting::LogEstimate estimate;
  tilting::tilting_log_probability(t, e, uniform, pool, estimate, stop);
  r.evaluations = estimate.evaluations;
  if (estimate.outcome == tilting::Outcome::kNotConverged) {
    refuse_result(MVTBOX_REASON_NOT_CONVERGED, r);
    r.evaluations = estimate.evaluations;
    return;
  }
  r.log_value = estimate.log_value;
  r.relative_error = estimate.relative_error;
  r.status = estimate.outcome == tilting::Outcome::kToleranceMet ? MVTBOX_TOLERANCE_MET
             : estimate.outcome == tilting::Outcome::kStopped    ? MVTBOX_STOPPED
                                                                 : MVTBOX_BUDGET_SPENT;
  r.reason = MVTBOX_REASON_NONE;
  finish_log(r, f.limit_error, rel_tol);
}

// P by tilting, as exp(log P) (0 after underflow) with an error of the same
// scale, to the relative target that the tolerance needs.
void tilting_probability(const Reduced& r, const mvtbox_options& o, double first_value,
                         double first_error, UniformState& uniform, ThreadPool* pool,
                         mvtbox_result& out, const StopCheck& stop) {
  const general::FactoredProblem& f = r.factored;
  if (f.empty) {
    // Exactly 0, or a tiny nu's empty limit within its error.
    out.value = 0.0;
    out.error = f.limit_error;
    out.status = general::meets_tolerance(0.0, out.error, o.abs_tol, o.rel_tol)
                     ? MVTBOX_TOLERANCE_MET
                     : MVTBOX_BUDGET_SPENT;
    out.reason = MVTBOX_REASON_NONE;
    out.evaluations = 0;
    return;
  }
  mvtbox_log_result l{};
  const double target = tilting_relative_target(o, r.standardized, first_value, first_error);
  if (target > o.rel_tol && target < kTiltingPilotRelTol) {
    // The absolute tolerance sets the target through an upper bound of P
    // that may be far above it (the smallest marginal: 6.6e-5 for a P of
    // 6.3e-8, a relative 1.5e-5 at abs_tol 1e-9 where 1.6e-2 does). A pilot
    // to a relative kTiltingPilotRelTol bounds P itself; when the target it
    // allows is looser than what the pilot met, the pilot stands, else
    // tilting runs again from the same stream to that target (the
    // evaluations are those of the estimate).
    const UniformState from = uniform;
    tilting_log(f, kTiltingPilotRelTol, o.max_points, uniform, pool, l, stop);
    if (l.status != MVTBOX_TOLERANCE_MET) {
      uniform = from;
      tilting_log(f, target, o.max_points, uniform, pool, l, stop);
    } else {
      const double pilot = std::exp(l.log_value);
      const double refined =
          tilting_relative_target(o, r.standardized, pilot, pilot * l.relative_error);
      if (l.relative_error > refined) {
        uniform = from;
        tilting_log(f, std::max(refined, target), o.max_points, uniform, pool, l, stop);
      }
    }
  } else {
    tilting_log(f, target, o.max_points, uniform, pool, l, stop);
  }
  out.status = l.status;
  out.reason = l.reason;
  out.evaluations = l.evaluations;
  if (l.status == MVTBOX_REFUSED || !(l.relative_error < kInf)) {
    // Refused, or stopped before any estimate: value 0, error 1.
    out.value = 0.0;
    out.error = 1.0;
    return;
  }
  // exp(log P) (log P <= 0, so at most 1): 0 after underflow, with an error
  // of the same scale.
  out.value = std::exp(l.log_value);
  out.error = out.value * l.relative_error;
  if (!std::isfinite(out.error)) out.error = 1.0;
}

void solve_reduced(ContextState& state, int method, Goal goal, const Reduced& r,
                   const mvtbox_options& o, mvtbox_result& out, ThreadPool* pool,
                   const StopCheck& stop, double p) {
  const Route route = decide(method, goal, r, p);
  if (route.closed_form && r.closed_variables == 3 && stop.requested()) {
    // The trivariate form runs up to a millisecond: a stop requested before
    // it begins is honoured as the engines honour it (nothing merged).
    out.value = 0.0;
    out.error = 1.0;
    out.status = MVTBOX_STOPPED;
    out.reason = MVTBOX_REASON_NONE;
    out.evaluations = 0;
    return;
  }
  if (route.closed_form && closed_form_probability(r, o, out)) return;
  // The first estimate, when a step before the engine made one: the engine
  // then starts from the stream as it was.
  const UniformState start = state.uniform;
  double first_value = 0.0, first_error = -1.0;
  bool far_tail = false;
  if (route.legacy >= 0 && lattice_probability(state, r, o, out, pool, stop)) {
    if (!route.far_tail_to_tilting || out.status == MVTBOX_STOPPED ||
        !shows_far_tail(out.value, out.error))
      return;
    state.uniform = start;
    first_value = out.value;
    first_error = out.error;
    far_tail = true;
  } else if (route.quick_estimate) {
    // The quick estimate is the general run's first passes: a far tail ends
    // the run there and goes to tilting from the stream as it was;
    // otherwise the run goes on and answers. Tilting only where it helps: a
    // far tail whose quick estimate has resolved P (told it from 0, points
    // that can support their error) and meets the tolerance is the general
    // method's to answer (1e-7 +- 1e-12 under abs_tol 1e-4); one that only
    // bounds P (its error the mass its points cannot have seen) is not,
    // even where that bound meets the tolerance.
    general_probability(r, o, state.uniform, pool, out, stop, [&](const general::GeneralOutcome& q) {
      const bool resolved = q.value - q.error > 0.0 && !q.blind;
      if (!shows_far_tail(q.value, q.error) ||
          (resolved && general::meets_tolerance(q.value, q.error, o.abs_tol, o.rel_tol)))
        return false;
      first_value = q.value;
      first_error = q.error;
      far_tail = true;
      return true;
    });
    if (!far_tail) return;
    state.uniform = start;
  }
  if (route.engine == Engine::tilting || far_tail) {
    tilting_probability(r, o, first_value, first_error, state.uniform, pool, out, stop);
    if (!(out.status == MVTBOX_REFUSED && out.reason == MVTBOX_REASON_NOT_CONVERGED &&
          route.general_if_tilting_fails))
      return;
    // Tilting found no parameters: the general method answers, from the
    // stream as it was.
    state.uniform = start;
  }
  general_probability(r, o, state.uniform, pool, out, stop);
}

}  // namespace

void refuse_result(int reason, mvtbox_result& out) {
  out.value = 0.0;
  out.error = 1.0;
  out.status = MVTBOX_REFUSED;
  out.reason = reason;
  out.evaluations = 0;
}

void refuse_result(int reason, mvtbox_log_result& out) {
  out.log_value = 0.0;
  out.relative_error = kInf;
  out.status = MVTBOX_REFUSED;
  out.reason = reason;
  out.evaluations = 0;
}

void legacy_probability(ContextState& state, int method, const mvtbox_problem& p,
                        const mvtbox_options& o, mvtbox_result& out, ThreadPool* pool,
                        const StopCheck& stop) {
  Translated t;
  translate(p, o, t);
  try {
    Result r;
    kMethodTable[method].run(state, t.problem, r, pool, stop);
    store(r, out);
  } catch (const std::bad_alloc&) {
    refuse_result(MVTBOX_REASON_OUT_OF_MEMORY, out);
  } catch (...) {
    refuse_result(MVTBOX_REASON_INTERNAL, out);
  }
}

int validated_probability(mvtbox_context& context, int method, const mvtbox_problem& problem,
                          const mvtbox_options& options, mvtbox_result& result) {
  // A call of its own for the stop request; inside a caller's StopScope (a
  // critical value that holds one) it neither clears nor restarts it.
  const StopScope scope(&context_stop_control(context));
  legacy_probability(context_state(context), method, problem, options, result,
                     context_pool(context), scope.check());
  return result.status;
}

void solve_probability(ContextState& state, int method, const mvtbox_general_problem& g,
                       const mvtbox_options& o, mvtbox_result& out, ThreadPool* pool,
                       const StopCheck& stop, Goal goal, double p) {
  try {
    if (method >= 0 && method < MVTBOX_LEGACY_METHOD_COUNT) {
      // The validator has refused every problem the legacy form cannot
      // express.
      mvtbox_problem lp;
      legacy_form(g, lp);
      return legacy_probability(state, method, lp, o, out, pool, stop);
    }
    Reduced r;
    reduce(g, r);
    solve_reduced(state, method, goal, r, o, out, pool, stop, p);
  } catch (const std::bad_alloc&) {
    refuse_result(MVTBOX_REASON_OUT_OF_MEMORY, out);
  } catch (...) {
    refuse_result(MVTBOX_REASON_INTERNAL, out);
  }
}

void solve_log(int method, const mvtbox_general_problem& g, const mvtbox_options& o,
               UniformState& uniform, ThreadPool* pool, mvtbox_log_result& out,
               const StopCheck& stop) {
  try {
    Reduced r;
    reduce(g, r);
    const Route route = decide(method, Goal::log_probability, r);
    const double rel_tol = o.rel_tol > 0.0 ? o.rel_tol : kDefaultLogRelTol;
    if (route.closed_form && r.closed_variables == 3 && stop.requested()) {
      out.log_value = 0.0;
      out.relative_error = kInf;
      out.status = MVTBOX_STOPPED;
      out.reason = MVTBOX_REASON_NONE;
      out.evaluations = 0;
      return;
    }
    if (route.closed_form && closed_form_log(r, rel_tol, out))
      return finish_log(out, r.standardized.limit_error, rel_tol);
    if (route.engine == Engine::tilting) {
      const UniformState start = uniform;
      tilting_log(r.factored, rel_tol, o.max_points, uniform, pool, out, stop);
      if (!(out.status == MVTBOX_REFUSED && out.reason == MVTBOX_REASON_NOT_CONVERGED &&
            route.general_if_tilting_fails))
        return;
      uniform = start;
    }
    general_log(r, o, uniform, pool, out, stop);
  } catch (const std::bad_alloc&) {
    refuse_result(MVTBOX_REASON_OUT_OF_MEMORY, out);
  } catch (...) {
    refuse_result(MVTBOX_REASON_INTERNAL, out);
  }
}

}  // namespace mvtbox
