// The general method's room: the driver (general_method.h).
#include "methods/general/general_method.h"

#include <algorithm>
#include <cmath>
#include <limits>

#include "methods/general/separation_integrand.h"
#include "qmc/randomized_qmc.h"

namespace mvtbox {
namespace general {
namespace {

// The general method's passes: 128 points a shift first (2,048 in all) and a
// confirmed stop (qmc::QmcSettings::confirm), so that the least call is two
// passes, 4,096 evaluations, instead of one pass of 16,384 (the engine's
// default first pass, whose size was its guard against stopping on a lucky
// spread). Measured with bench/general_bench.cpp BM_ErrorHonesty (the
// one-factor references, n = 2 to 3 and 5 to 12, about 4,000 runs each) and
// bench/honesty_bench.cpp (classes 0, 1 and 3 to 7, 200 to 500 seeds), the
// fraction of runs whose actual error exceeded the reported one, at 1e-4 and
// (where the first passes decide) 1e-2:
//   1,024 first, unconfirmed: n 2-3 0.77% / 0.77%, n 5-12 0.20% / 0.22%
//     (16,384 evaluations at least);
//   64 first, unconfirmed: 1.52% / 1.40%, 0.40% / 0.35%;
//   64 first, confirmed: 1.10% / 1.15%, 0.32% / 0.25%;
//   128 first, confirmed: 0.77% / 0.77%, 0.27% / 0.17%;
//   256 first, confirmed: 0.87% / 0.87%, 0.37% / 0.32%.
constexpr std::int64_t kFirstPassPoints = 128;
// An estimate whose value and error hold less than one point's share of this
// many points is blind (integrate_factored): the share of the engine's
// default first pass, whatever the first pass, so that a smaller first pass
// does not take an estimate of 1e-4 for a sliver of a far tail.
constexpr std::int64_t kBlindShareEvaluations = qmc::kShifts * qmc::kFirstPassPoints;

// Whether the integrand takes one value at every point by construction: no
// radius it depends on (the normal law, or a t law whose finite limits are
// all 0) and rows that do not depend on each other. Otherwise shift means
// that agree exactly show saturated points, not an exact value.
bool constant_by_construction(const FactoredProblem& p) {
  if (std::isfinite(p.nu)) {
    for (int i = 0; i < p.n; ++i)
      if ((std::isfinite(p.lower[i]) && p.lower[i] != 0.0) ||
          (std::isfinite(p.upper[i]) && p.upper[i] != 0.0))
        return false;
  }
  if (!p.bounds.empty()) return false;
  for (int i = 0; i < p.n; ++i) {
    if (!p.independent[i]) return false;
    const double* row = p.row(i);
    for (int j = 0; j < i; ++j)
      if (row[j] != 0.0) return false;
  }
  return true;
}

// The status after the error has grown: met only if it still meets.
void recheck(GeneralOutcome& out, double abs_tol, double rel_tol) {
  if (out.status == kMet && !meets_tolerance(out.value, out.error, abs_tol, rel_tol))
    out.status = kSpent;
}

}  // namespace

bool meets_tolerance(double value, double error, double abs_tol, double rel_tol) {
  return error <= std::max(abs_tol, rel_tol * std::fabs(value));
}

void widen_to_bound(GeneralOutcome& out, double bound, double abs_tol, double rel_tol) {
  if (!out.blind) return;
  out.error = std::max(out.error, bound - out.value);
  recheck(out, abs_tol, rel_tol);
}

namespace {

// The engine's outcome as the method reports it (integrate_factored).
GeneralOutcome finished(const qmc::QmcOutcome& q, const FactoredProblem& problem,
                        const GeneralSettings& settings) {
  GeneralOutcome out;
  out.value = q.value;
  out.error = q.error;
  out.evaluations = q.evaluations;
  out.status = q.stop == qmc::QmcStop::kToleranceMet ? kMet
               : q.stop == qmc::QmcStop::kStopped    ? kStoppedOnRequest
                                                     : kSpent;
  // The spread of the shift means cannot see rounding: an integrand that is
  // constant (independent variables) has none. Each row's probability is
  // good to a few ulps, so the product to about 4 ulps a row.
  // Every point gave the same value (not only every shift mean: a lattice
  // rule under the tent transform integrates a function linear in one
  // coordinate exactly, so its shift means agree without saturation).
  const bool no_spread = q.passes > 0 && q.constant_values;
  const double rounding = 4.0 * (problem.n + 1) * std::numeric_limits<double>::epsilon() *
                          std::fabs(out.value);
  if (out.error < rounding) out.error = rounding;
  // A probability: clamped to [0, 1], the error widened by the distance
  // moved (the estimate's error did not cover the bound it crossed).
  if (out.value < 0.0) {
    out.error -= out.value;
    out.value = 0.0;
  }
  if (out.value > 1.0) {
    out.error += out.value - 1.0;
    out.value = 1.0;
  }
  out.error += problem.limit_error;
  recheck(out, settings.abs_tol, settings.rel_tol);
  // Blind: the estimate cannot tell P from 0 and, with its error, holds less
  // than one point's share of the cube (mass the points may all have
  // missed: a far tail at small S or deep in a corner), or every shift mean
  // is the same where the integrand is not constant.
  const double one_point =
      1.0 / static_cast<double>(std::max(out.evaluations, kBlindShareEvaluations));
  // Where the integrand is not constant, an estimate that holds less than
  // one point's share is blind even when it is not 0: the lattice points saw
  // a sliver of a far t tail (2.8e-207 +- 7e-222 for 9.6e-9 at nu = 2.5).
  const bool tiny = out.value + out.error < one_point;
  out.blind = (out.value - out.error <= 0.0 && tiny) ||
              (!constant_by_construction(problem) && (no_spread || tiny));
  return out;
}

// The call's stop hook with the quick look (GeneralSettings::quick).
struct LookingStop {
  const StopCheck& stop;
  const FactoredProblem& problem;
  const GeneralSettings& settings;
  const GeneralSettings& quick;  // the quick estimate's own settings
  bool requested() const { return stop.requested(); }
  bool poll(double done, double total) const { return stop.poll(done, total); }
  bool look(const qmc::QmcOutcome& q) const {
    qmc::QmcOutcome as_own = q;
    as_own.stop = qmc::QmcStop::kBudgetSpent;
    return settings.quick(finished(as_own, problem, quick));
  }
};

}  // namespace

GeneralOutcome integrate_factored(const FactoredProblem& problem, UniformState& uniform,
                                  ThreadPool* pool, const GeneralSettings& settings) {
  GeneralOutcome out;
  if (problem.empty) {
    // Exactly 0, or (a tiny nu taken at its limit) within limit_error.
    out.value = 0.0;
    out.error = problem.limit_error;
    recheck(out, settings.abs_tol, settings.rel_tol);
    return out;
  }
  if (problem.n == 0) {
    out.value = 1.0;
    out.error = 0.0;
    return out;
  }
  const SeparationIntegrand integrand(problem);
  qmc::QmcSettings s;
  s.max_points = settings.max_points;
  s.abs_tol = settings.abs_tol;
  s.rel_tol = settings.rel_tol;
  s.first_pass_points = kFirstPassPoints;
  s.confirm = true;
  if (!settings.quick) {
    return finished(qmc::integrate(uniform, integrand, s, pool, settings.stop), problem, settings);
  }
  GeneralSettings quick = settings;
  quick.max_points = std::min(settings.max_points, settings.quick_max_points);
  quick.abs_tol = 0.0;
  quick.rel_tol = settings.quick_rel_tol;
  s.look = true;
  s.look_max_points = quick.max_points;
  s.look_abs_tol = quick.abs_tol;
  s.look_rel_tol = quick.rel_tol;
  const LookingStop stop{settings.stop, problem, settings, quick};
  const qmc::QmcOutcome q = qmc::integrate(uniform, integrand, s, pool, stop);
  out = finished(q, problem, settings);
  out.quick_ended = q.stop == qmc::QmcStop::kLooked;
  return out;
}

}  // namespace general
}  // namespace mvtbox
