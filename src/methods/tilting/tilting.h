// Log-probabilities with relative error by minimax exponential tilting
// (Z. I. Botev, J. R. Stat. Soc. B 79, 2017; for the t law Z. I. Botev and
// P. L'Ecuyer, Proc. Winter Simulation Conference 2015): importance sampling
// over the factored form with the proposal tilted to the saddle point of its
// likelihood ratio. The estimator's relative error stays bounded as P -> 0
// (Botev 2017, Theorem 3 for the normal law), so log P is found to a relative
// tolerance whatever its size, summed in logs so that nothing underflows.
//
// Points: the randomized quasi-Monte Carlo engine (qmc/randomized_qmc.h)
// with its log-sum-exp accumulator, the same engine, shifts, passes and
// stopping rule as the general method's; the relative error is the engine's
// multiple of the standard error of the shift means over their mean.
//
// Room: src/methods/tilting. Uses random (the stream), common (thread pool).
#pragma once

#include <cstddef>
#include <cstdint>

#include "common/stop.h"
#include "common/block_evaluator.h"
#include "methods/tilting/saddle_point.h"
#include "methods/tilting/tilting_problem.h"
#include "qmc/randomized_qmc.h"
#include "random/uniform.h"

namespace mvtbox::tilting {

enum class Outcome { kToleranceMet, kBudgetSpent, kNotConverged, kStopped };

struct LogEstimate {
  double log_value = 0.0;
  double relative_error = 0.0;
  Outcome outcome = Outcome::kToleranceMet;
  std::int64_t evaluations = 0;
  TiltingParameters parameters;
};

struct EstimatorOptions {
  double rel_tol = 1e-3;
  std::int64_t max_points = 100000;
  // Independent random shifts (at least 2); the engine's multiplier follows
  // their number. With 8, the heavy-tailed weights of far t tails left one
  // case in 66 of the one-factor references at 1.7 times its estimate.
  int shifts = qmc::kShifts;
  // The Kronecker points: the likelihood ratio of far t tails is heavy
  // tailed, and there the lattice's estimates were the less honest (P(T_nu >
  // c), 200 seeds at 1e-3, with the radial proposal then scaled to the saddle
  // point: nu = 1/2, c = 1e10 missed in 25% of runs with the lattice, 13.5%
  // with the Kronecker points; nu = 3, c = 1000: 5% and 0.5%).
  qmc::PointSet points = qmc::PointSet::kKronecker;
  SaddleOptions saddle;
};

// log P of the factored problem. A row with no room (lower >= upper) gives
// -inf, tolerance met, nothing drawn. Otherwise the saddle point is solved
// (not converged: nothing drawn) and the shifts are drawn from `uniform`
// (shifts x dimension uniforms, shift after shift), the stream left after
// them. Every pass adds points to every shift, blocks of points evaluated on
// the pool and combined in a fixed order: the same bits for every thread
// count. `stop` is asked between Newton steps and within blocks; a stopped
// call keeps the estimate of the passes finished before (none yet: log 0,
// relative error inf) with outcome kStopped.
void tilting_log_probability(const TiltingProblem& problem, const EstimatorOptions& options,
                             UniformState& uniform, ThreadPool* pool, LogEstimate& result,
                             const StopCheck& stop = {});

// The coordinates one sample takes: the tilted rows, the radial variable.
int sample_dimension(const TiltingProblem& problem);

// The points whose rows the estimator runs side by side.
inline constexpr std::size_t kGroupPoints = 16;

// The log of the likelihood ratio at one point u of the unit cube (the
// sample it maps to), with the bits the estimator gives it in any group;
// z is working storage of kGroupPoints * n values.
double log_likelihood_ratio(const TiltingProblem& problem, const TiltingParameters& parameters,
                            const double* u, double* z);

}  // namespace mvtbox::tilting
