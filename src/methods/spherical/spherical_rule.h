// The randomized spherical-radial rule: a set-up that
// factors the correlation matrix of the variables with a finite limit, and
// rule evaluations that each rotate the factor by a fresh random orthogonal
// matrix and average the radial probability over 2m(m - 1) directions.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

#include "common/stop.h"
#include "common/block_evaluator.h"
#include "distributions/student_t.h"
#include "methods/spherical/spherical_state.h"
#include "random/uniform.h"
#include "setup/setup.h"

namespace mvtbox {

// Prepares a problem of n <= 50 variables into `rule`: copies the limits and
// the correlations, moves the variables with both limits infinite to the end,
// factors the leading m x m block (m = n - infinite_count) and scales its rows
// and the limits to a unit diagonal. Sets out.infinite_count, the t(nu)
// probabilities below the first variable's limits, and rule_points =
// 2m(m - 1). The caller's arrays are only read. Returns 0.
double spmvti(SphericalRuleState& rule, int n, Dof nu, const double* correlation,
              const double* lower, const double* upper, const std::int32_t* limit_kind,
              SetupResult& out, std::int32_t& rule_points);

// One randomized estimate in [0, 1] of the probability prepared by the last
// spmvti, whose m it must be given. Multiplies the factor in place by m - 1
// random Householder reflections (m(m + 1)/2 - 1 normal variates), so the
// rotation accumulates from call to call.
double spmvt(SphericalRuleState& rule, SphnctCache& cache, UniformState& uniform, int m);

// The two halves of spmvt: the random rotation, which draws and updates the
// factor in place, and the average over the rule's directions of the factor
// `a` (rule.rotated_factor or a copy of it), which draws nothing. With a
// stop check, a request ends the average at the next direction (its value is
// then meaningless, and the caller drops it); each direction is one radial
// evaluation for the progress throttle.
void rotate_factor(SphericalRuleState& rule, UniformState& uniform, int m);
double average_directions(const SphericalRuleState& rule,
                          const double (*a)[kMaxSphericalVariables], SphnctCache& cache, int m,
                          const StopCheck* stop = nullptr);

// spmvt bound to its state, as the batch sampler takes it.
// stop: null, or the call's stop check (see average_directions).
struct Spmvt {
  SphericalRuleState& rule;
  SphnctCache& cache;
  UniformState& uniform;
  const StopCheck* stop = nullptr;
  double operator()(int m) const {
    if (stop == nullptr) return spmvt(rule, cache, uniform, m);
    rotate_factor(rule, uniform, m);
    return average_directions(rule, rule.rotated_factor, cache, m, stop);
  }
};

// spmvt a block of evaluations at a time, through the block evaluator: the
// rotations are drawn one after another in stream order and each rotated
// factor is copied; the averages, which draw nothing, run on the
// evaluator's threads (the calling thread alone when there is no pool or the
// block is too small), each with its own cache (caches[slot], one per slot).
// tcrude adds the values in the serial order, so every thread count gives
// the bits of spmvt called count times.
struct BlockSpmvt {
  struct RotatedFactor {
    double rows[kMaxSphericalVariables][kMaxSphericalVariables];
  };
  // The copies of one block's rotated factors, kept from block to block.
  // Left uninitialized (only the leading m x m corner of each is written and
  // read), so that a small m touches little of the 20 KB each takes.
  struct FactorBuffer {
    std::unique_ptr<RotatedFactor[]> data;
    std::size_t capacity = 0;
    RotatedFactor* reserve(std::size_t count) {
      if (count > capacity) {
        data.reset(new RotatedFactor[count]);
        capacity = count;
      }
      return data.get();
    }
  };
  SphericalRuleState& rule;
  SphnctCache* caches;
  UniformState& uniform;
  BlockEvaluator evaluator;
  FactorBuffer& factors;
  const StopCheck* stop = nullptr;
  // Fills values[0..count) with count successive rule evaluations.
  void evaluate(int m, std::int64_t count, double* values) const;
};

// The cost of one rule evaluation in the block evaluator's units: 2m(m - 1)
// directions, each a pass over the m limits and a radial probability (some
// 50 units).
constexpr std::int64_t spherical_rule_work(int m) {
  return 2 * static_cast<std::int64_t>(m) * (m - 1) * (m + 50);
}

}  // namespace mvtbox
