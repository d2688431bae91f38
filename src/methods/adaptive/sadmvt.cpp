// Subregion adaptive cubature driver: the common prologue, then the adaptive
// engine on the transformed integrand over [0, 1]^(m - 1).
#include "methods/adaptive/sadmvt.h"

#include "common/numeric.h"
#include "methods/adaptive/adaptive_integration.h"
#include "setup/integrand.h"
#include "setup/setup.h"

namespace mvtbox {

void sadmvt(LibraryState& state, const Problem& p, Result& result) {
  if (!screen_problem(p, 1, kMaxSetupVariables, result)) return;
  SetupResult setup;
  result.status = to_int32(
      mvtnit(state.transform, p.n, p.nu, p.correlation, p.lower, p.upper, p.limit_kind, setup));
  const int m = p.n - setup.infinite_count;
  if (answer_without_integration(m, setup.lower_probability, setup.upper_probability, result))
    return;
  adaptive_integrate(state.adaptive, m - 1, Fncmvt{state.transform, state.stdjac}, p.max_points,
                     p.abs_tol, p.rel_tol, result);
}

}  // namespace mvtbox
