// Subregion adaptive cubature driver: the common prologue, then the adaptive
// engine on the transformed integrand over [0, 1]^(m - 1).
#include "methods/adaptive/sadmvt.h"

#include "contract/cube_prologue.h"
#include "methods/adaptive/adaptive_integration.h"
#include "setup/integrand.h"

namespace mvtbox {

void sadmvt(CubeWork& work, AdaptiveState& adaptive, const Problem& p, Result& result,
            ThreadPool* pool) {
  const int ndim = begin_cube_problem(work.transform, p, result);
  if (ndim == 0) return;
  const CubeSlots slots(work, pool);
  adaptive_integrate(adaptive, ndim, Fncmvt{work.transform, work.dof_cache}, p.max_points,
                     p.abs_tol, p.rel_tol, result, slots.parallel());
}

}  // namespace mvtbox
