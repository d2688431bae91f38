// Antithetic Monte Carlo driver over the transformed integrand.
#include "methods/montecarlo/ranmvt.h"

#include "interface/contract/cube_prologue.h"
#include "methods/montecarlo/rcrude.h"
#include "setup/integrand.h"

namespace mvtbox {

void ranmvt(LibraryState& state, const Problem& p, Result& result) {
  const int ndim = begin_cube_problem(state.transform, p, result);
  if (ndim == 0) return;
  antithetic_estimate(state.uniform, state.montecarlo, p.n, ndim,
                      Fncmvt{state.transform, state.stdjac}, p.max_points, p.abs_tol, p.rel_tol,
                      result);
}

}  // namespace mvtbox
