// Randomized Korobov lattice driver over the transformed integrand.
#include "methods/lattice/kromvt.h"

#include "interface/contract/cube_prologue.h"
#include "methods/lattice/krobov.h"
#include "setup/integrand.h"

namespace mvtbox {

namespace {
// The driver never asks the engine for a larger first lattice.
constexpr std::int32_t kDriverMinPoints = 0;
}  // namespace

void kromvt(LibraryState& state, const Problem& p, Result& result) {
  const int ndim = begin_cube_problem(state.transform, p, result);
  if (ndim == 0) return;
  krobov(state.uniform, ndim, kDriverMinPoints, p.max_points,
         Fncmvt{state.transform, state.stdjac}, p.abs_tol, p.rel_tol, result);
}

}  // namespace mvtbox
