// Log-probabilities of the general problem form, with relative error:
// mvtbox_log_probability and its batch. MVTBOX_TILTING and MVTBOX_AUTO go
// through minimax exponential tilting (methods/tilting), whose relative error
// stays bounded in the far tails; MVTBOX_GENERAL takes the log of the
// separation-of-variables estimate, which is only as good as its absolute
// error allows. Every problem is set up once by the general method's
// standardize, order and factor (methods/general/factored_problem.h).
//
// Room: src/api. Uses methods/tilting, methods/general, random, common and
// the public header.
#include "api/log_api.h"

#include <cmath>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <limits>
#include <new>
#include <vector>

#include "api/context_access.h"
#include "methods/general/factored_problem.h"
#include "methods/general/general_method.h"
#include "methods/tilting/tilting.h"
#include "random/jump_ahead.h"

namespace mvtbox {
namespace {

constexpr double kInf = std::numeric_limits<double>::infinity();
// The log of the general method's estimate carries its absolute error over
// the value as relative error; this caps it when the value is 0.
constexpr double kNoRelativeAccuracy = kInf;

bool is_general_method(int method) {
  return method == MVTBOX_GENERAL || method == MVTBOX_TILTING || method == MVTBOX_AUTO;
}

void refuse(mvtbox_log_result& r, int reason, std::int64_t evaluations = 0) {
  r.log_value = 0.0;
  r.relative_error = kInf;
  r.status = MVTBOX_REFUSED;
  r.reason = reason;
  r.evaluations = evaluations;
}

std::size_t strict_count(int n) { return static_cast<std::size_t>(n) * (n - 1) / 2; }

general::GeneralInput input_of(const mvtbox_general_problem& p) {
  general::GeneralInput in;
  in.n = p.n;
  in.nu = p.nu;
  in.lower = p.lower;
  in.upper = p.upper;
  in.covariance = p.matrix_kind == MVTBOX_MATRIX_COVARIANCE;
  in.matrix = p.matrix;
  in.delta = p.delta;
  in.shifted = p.delta != nullptr && p.delta_kind == MVTBOX_DELTA_SHIFTED;
  return in;
}

// The problem factored, or the reason it cannot be: a matrix whose pivoted
// factorisation meets a remaining variance below -MVTBOX_PSD_TOLERANCE (of
// its diagonal) is not positive semi-definite.
int factor(const mvtbox_general_problem& p, general::FactoredProblem& f) {
  const double most_negative = general::factor_problem(input_of(p), f);
  if (most_negative < -MVTBOX_PSD_TOLERANCE) return MVTBOX_REASON_NOT_POSITIVE_SEMIDEFINITE;
  return MVTBOX_REASON_NONE;
}

void tilting_log(const general::FactoredProblem& f, const mvtbox_options& o,
                 UniformState& uniform, ThreadPool* pool, mvtbox_log_result& r,
                 const StopCheck& stop) {
  tilting::TiltingProblem t;
  if (!tilting::from_factored(f, t)) {
    // An empty box: P is exactly 0.
    r.log_value = -kInf;
    r.relative_error = 0.0;
    r.status = MVTBOX_TOLERANCE_MET;
    r.reason = MVTBOX_REASON_NONE;
    r.evaluations = 0;
    return;
  }
  tilting::EstimatorOptions e;
  e.rel_tol = o.rel_tol > 0.0 ? o.rel_tol : kDefaultLogRelTol;
  e.max_points = o.max_points;
  tilting::LogEstimate estimate;
  tilting::tilting_log_probability(t, e, uniform, pool, estimate, stop);
  r.evaluations = estimate.evaluations;
  if (estimate.outcome == tilting::Outcome::kNotConverged) {
    refuse(r, MVTBOX_REASON_NOT_CONVERGED, estimate.evaluations);
    return;
  }
  r.log_value = estimate.log_value;
  r.relative_error = estimate.relative_error;
  r.status = estimate.outcome == tilting::Outcome::kToleranceMet ? MVTBOX_TOLERANCE_MET
             : estimate.outcome == tilting::Outcome::kStopped    ? MVTBOX_STOPPED
                                                                 : MVTBOX_BUDGET_SPENT;
  r.reason = MVTBOX_REASON_NONE;
}

void general_log(const general::FactoredProblem& f, const mvtbox_options& o,
                 UniformState& uniform, ThreadPool* pool, mvtbox_log_result& r,
                 const StopCheck& stop) {
  general::GeneralSettings s;
  const std::function<bool()> asked = [&stop] { return stop.requested(); };
  if (stop.enabled()) s.stop = &asked;
  s.max_points = o.max_points;
  // The tolerance asked of the log is relative; the method's own is
  // max(abs_tol, rel_tol P), so only the relative part is passed.
  s.abs_tol = 0.0;
  s.rel_tol = o.rel_tol > 0.0 ? o.rel_tol : kDefaultLogRelTol;
  const general::GeneralOutcome g = general::integrate_factored(f, uniform, pool, s);
  r.evaluations = g.evaluations;
  r.log_value = g.value > 0.0 ? std::log(g.value) : -kInf;
  r.relative_error = g.value > 0.0 ? g.error / g.value : (g.error == 0.0 ? 0.0 : kNoRelativeAccuracy);
  r.status = g.status == general::kMet ? MVTBOX_TOLERANCE_MET
             : g.status == general::kStoppedOnRequest ? MVTBOX_STOPPED
                                                      : MVTBOX_BUDGET_SPENT;
  r.reason = MVTBOX_REASON_NONE;
}

}  // namespace

bool auto_prefers_tilting(double quick_value, double quick_error) {
  return quick_value < kAutoTiltingThreshold || quick_value - quick_error <= 0.0;
}

int check_general_problem(const mvtbox_general_problem& p, const mvtbox_options& o) {
  if (p.size < sizeof(mvtbox_general_problem)) return MVTBOX_REASON_INVALID_ARGUMENT;
  if (p.n < 0 || p.n > MVTBOX_MAX_VARIABLES) return MVTBOX_REASON_DIMENSION;
  if (!(p.nu > 0.0)) return MVTBOX_REASON_DEGREES_OF_FREEDOM;
  if (p.n > 0 && (p.lower == nullptr || p.upper == nullptr)) return MVTBOX_REASON_INVALID_ARGUMENT;
  for (int i = 0; i < p.n; ++i)
    if (std::isnan(p.lower[i]) || std::isnan(p.upper[i])) return MVTBOX_REASON_NAN_LIMIT;
  if (p.matrix_kind == MVTBOX_MATRIX_CORRELATION) {
    if (p.n > 1 && p.matrix == nullptr) return MVTBOX_REASON_INVALID_ARGUMENT;
    for (std::size_t k = 0; k < strict_count(p.n); ++k)
      if (!(p.matrix[k] >= -1.0 && p.matrix[k] <= 1.0)) return MVTBOX_REASON_CORRELATION_ENTRY;
  } else if (p.matrix_kind == MVTBOX_MATRIX_COVARIANCE) {
    if (p.n > 0 && p.matrix == nullptr) return MVTBOX_REASON_INVALID_ARGUMENT;
    for (int i = 0; i < p.n; ++i) {
      const double* row = p.matrix + static_cast<std::size_t>(i) * (i + 1) / 2;
      for (int j = 0; j <= i; ++j)
        if (!std::isfinite(row[j])) return MVTBOX_REASON_MATRIX;
      const bool finite_limit = p.lower[i] != -kInf || p.upper[i] != kInf;
      if (row[i] < 0.0 || (finite_limit && !(row[i] > 0.0))) return MVTBOX_REASON_MATRIX;
    }
  } else {
    return MVTBOX_REASON_MATRIX;
  }
  if (p.delta != nullptr) {
    if (p.delta_kind != MVTBOX_DELTA_NONCENTRAL && p.delta_kind != MVTBOX_DELTA_SHIFTED)
      return MVTBOX_REASON_NONCENTRALITY;
    for (int i = 0; i < p.n; ++i)
      if (!std::isfinite(p.delta[i])) return MVTBOX_REASON_NONCENTRALITY;
  }
  if (o.max_points < 0) return MVTBOX_REASON_BUDGET;
  if (!(o.abs_tol >= 0.0) || !(o.rel_tol >= 0.0)) return MVTBOX_REASON_TOLERANCE;
  return MVTBOX_REASON_NONE;
}

void log_probability_of(int method, const mvtbox_general_problem& p, const mvtbox_options& o,
                        UniformState& uniform, ThreadPool* pool, mvtbox_log_result& r,
                        const StopCheck& stop) {
  try {
    general::FactoredProblem f;
    const int reason = factor(p, f);
    if (reason != MVTBOX_REASON_NONE) return refuse(r, reason);
    if (method == MVTBOX_GENERAL) return general_log(f, o, uniform, pool, r, stop);
    tilting_log(f, o, uniform, pool, r, stop);
  } catch (const std::bad_alloc&) {
    refuse(r, MVTBOX_REASON_OUT_OF_MEMORY);
  }
}

void tilting_probability(const mvtbox_general_problem& p, const mvtbox_options& o,
                         UniformState& uniform, ThreadPool* pool, mvtbox_result& result,
                         const StopCheck& stop) {
  mvtbox_log_result r{};
  log_probability_of(MVTBOX_TILTING, p, o, uniform, pool, r, stop);
  result.status = r.status;
  result.reason = r.reason;
  result.evaluations = r.evaluations;
  if (r.status == MVTBOX_REFUSED) {
    result.value = 0.0;
    result.error = 1.0;
    return;
  }
  result.value = std::exp(r.log_value);
  result.error = result.value * r.relative_error;
  if (!std::isfinite(result.error)) result.error = 1.0;
}

}  // namespace mvtbox

using namespace mvtbox;

extern "C" {

int mvtbox_log_probability(mvtbox_context* context, int method,
                           const mvtbox_general_problem* problem, const mvtbox_options* options,
                           mvtbox_log_result* result) {
  if (result == nullptr) return MVTBOX_REFUSED;
  if (context == nullptr || problem == nullptr || !is_general_method(method)) {
    refuse(*result, MVTBOX_REASON_INVALID_ARGUMENT);
    return MVTBOX_REFUSED;
  }
  mvtbox_options o;
  mvtbox_options_default(&o);
  if (options != nullptr) o = *options;
  const int reason = check_general_problem(*problem, o);
  if (reason != MVTBOX_REASON_NONE) {
    refuse(*result, reason);
    return MVTBOX_REFUSED;
  }
  const StopScope scope(&context_stop(*context));
  log_probability_of(method, *problem, o, context_stream(*context), context_pool(*context),
                     *result, scope.check());
  return result->status;
}

int mvtbox_log_probability_batch(mvtbox_context* context, int method,
                                 const mvtbox_general_problem* problems, size_t count,
                                 const mvtbox_options* options, mvtbox_log_result* results) {
  if (context == nullptr || (count > 0 && (problems == nullptr || results == nullptr))) return -1;
  mvtbox_options o;
  mvtbox_options_default(&o);
  if (options != nullptr) o = *options;
  const UniformState start = context_stream(*context);
  const StopScope scope(&context_stop(*context));
  const StopCheck stop = scope.check();
  context_stop(*context).begin_batch(count);
  const std::size_t stride = count > 0 ? problems[0].size : 0;
  const auto problem_at = [&](std::size_t i) -> const mvtbox_general_problem& {
    return *reinterpret_cast<const mvtbox_general_problem*>(
        reinterpret_cast<const unsigned char*>(problems) + i * stride);
  };
  const bool valid_stride = stride >= sizeof(mvtbox_general_problem);
  const auto task = [&](std::size_t i, ThreadPool* inner, bool calling_thread) {
    // Problems not begun when a stop is seen are stopped before they start.
    if (calling_thread ? stop.poll(0.0, 0.0) : stop.requested()) {
      refuse(results[i], MVTBOX_REASON_NONE);
      results[i].status = MVTBOX_STOPPED;
      return;
    }
    if (!is_general_method(method) || !valid_stride) {
      refuse(results[i], MVTBOX_REASON_INVALID_ARGUMENT);
      return;
    }
    const mvtbox_general_problem& p = problem_at(i);
    const int reason = check_general_problem(p, o);
    if (reason != MVTBOX_REASON_NONE) return refuse(results[i], reason);
    UniformState uniform = start;
    advance_substreams(uniform, i);
    log_probability_of(method, p, o, uniform, inner, results[i], stop.on_thread(calling_thread));
    context_stop(*context).problem_finished();
  };
  // Problems side by side, each on one thread; a batch of one takes the pool
  // into its problem. Each problem's stream is its own substream, so the
  // results do not depend on the thread count.
  ThreadPool* pool = context_pool(*context);
  if (count == 1) {
    task(0, pool, true);
  } else if (pool != nullptr && count > 1) {
    pool->run(count, [&](std::size_t i, int slot) { task(i, nullptr, slot == 0); });
  } else {
    for (std::size_t i = 0; i < count; ++i) task(i, nullptr, true);
  }
  UniformState& stream = context_stream(*context);
  stream = start;
  advance_substreams(stream, count);
  int refused = 0;
  for (std::size_t i = 0; i < count; ++i) refused += results[i].status == MVTBOX_REFUSED;
  return refused;
}

}  // extern "C"
