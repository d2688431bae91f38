// Randomized Korobov lattice driver over the transformed integrand.
#include "methods/lattice/kromvt.h"

#include "contract/cube_prologue.h"
#include "methods/lattice/krobov.h"
#include "setup/integrand.h"

namespace mvtbox {

namespace {
// The driver never asks the engine for a larger first lattice.
constexpr std::int32_t kDriverMinPoints = 0;
}  // namespace

void kromvt(UniformState& uniform, CubeWork& work, const Problem& p, Result& result,
            ThreadPool* pool) {
  const int ndim = begin_cube_problem(work.transform, p, result);
  if (ndim == 0) return;
  const CubeSlots slots(work, pool);
  krobov(uniform, ndim, kDriverMinPoints, p.max_points, Fncmvt{work.transform, work.dof_cache},
         p.abs_tol, p.rel_tol, result, slots.parallel());
}

}  // namespace mvtbox
