// Randomized spherical-radial driver: the common prologue with the method's
// own set-up, then batches of rule evaluations until tolerance or budget. The
// probability is an average over directions of a radial integral; a randomly
// rotated fully symmetric spherical rule gives unbiased estimates of it.
//
// References:
//   J. Monahan and A. Genz, Spherical-radial integration rules for Bayesian
//   computation, Journal of the American Statistical Association 92(438),
//   664-674, 1997.
//   A. Genz and J. Monahan, Stochastic integration rules for infinite regions,
//   SIAM Journal on Scientific Computing 19(2), 426-439, 1998.
//   I. Deak, Three digit accurate multiple normal probabilities, Numerische
//   Mathematik 35(4), 369-380, 1980.
//   A. Genz and F. Bretz, Comparison of methods for the computation of
//   multivariate t probabilities, Journal of Computational and Graphical
//   Statistics 11(4), 950-971, 2002.
#include "methods/spherical/sphmvt.h"

#include <vector>

#include "common/numeric.h"
#include "methods/spherical/spherical_rule.h"
#include "methods/spherical/spherical_state.h"
#include "methods/spherical/tcrude.h"

namespace mvtbox {

void sphmvt(UniformState& uniform, SphericalState& sph, const Problem& p, Result& result,
            ThreadPool* pool, const StopCheck& stop) {
  // n = 0 passes: the set-up finds no variable and the answer is 1.
  // DEPARTURE(mend): a negative n is refused like an n above 50.
  if (!screen_problem(p, 0, kMaxSphericalVariables, result)) return;
  SetupResult setup;
  std::int32_t rule_points = 0;
  result.status = to_int32(spmvti(sph.rule, p.n, p.nu, p.correlation, p.lower, p.upper,
                                  p.limit_kind, setup, rule_points));
  const int m = p.n - setup.infinite_count;
  if (answer_without_integration(m, setup.lower_probability, setup.upper_probability, result))
    return;
  // Rules go a block of 256 at a time through the block evaluator (measured
  // faster on several threads than on one from m = 3 on). The rule itself
  // looks at the stop check only when the call can stop.
  const StopCheck* rule_stop = stop.enabled() ? &stop : nullptr;
  const BlockEvaluator evaluator(pool);
  std::vector<SphnctCache> caches(static_cast<std::size_t>(evaluator.slots()), sph.sphnct);
  BlockSpmvt::FactorBuffer factors;
  spherical_estimate(BlockSpmvt{sph.rule, caches.data(), uniform, evaluator, factors, rule_stop},
                     p.n, m, rule_points, p.max_points, p.abs_tol, p.rel_tol, result, stop);
}

}  // namespace mvtbox
