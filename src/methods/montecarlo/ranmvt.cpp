// Antithetic Monte Carlo driver over the transformed integrand.
#include "methods/montecarlo/ranmvt.h"

#include "contract/cube_prologue.h"
#include "methods/montecarlo/rcrude.h"
#include "setup/integrand.h"

namespace mvtbox {

void ranmvt(UniformState& uniform, CubeWork& work, const Problem& p, Result& result,
            ThreadPool* pool) {
  const int ndim = begin_cube_problem(work.transform, p, result);
  if (ndim == 0) return;
  const CubeSlots slots(work, pool);
  antithetic_estimate(uniform, p.n, ndim, Fncmvt{work.transform, work.dof_cache}, p.max_points,
                      p.abs_tol, p.rel_tol, result, slots.parallel());
}

}  // namespace mvtbox
