// Randomized Korobov lattice driver over the transformed integrand.
#include "methods/lattice/kromvt.h"

#include "common/numeric.h"
#include "methods/lattice/krobov.h"
#include "setup/integrand.h"
#include "setup/setup.h"

namespace mvtbox {

namespace {
// The driver never asks the engine for a larger first lattice.
constexpr std::int32_t kDriverMinPoints = 0;
}  // namespace

void kromvt(LibraryState& state, const Problem& p, Result& result) {
  if (!screen_problem(p, 1, kMaxSetupVariables, result)) return;
  SetupResult setup;
  result.status = to_int32(mvtnit(state.transform, p.n, p.nu, p.correlation, p.lower, p.upper,
                                  p.limit_kind, setup));
  const int m = p.n - setup.infinite_count;
  if (answer_without_integration(m, setup.lower_probability, setup.upper_probability, result))
    return;
  krobov(state.uniform, m - 1, kDriverMinPoints, p.max_points,
         Fncmvt{state.transform, state.stdjac}, p.abs_tol, p.rel_tol, result);
}

}  // namespace mvtbox
