// Placeholder driver until the method lands: the common prologue only.
#include "methods/adaptive/sadmvt.h"

#include "common/numeric.h"
#include "setup/setup.h"

namespace mvtbox {

void sadmvt(LibraryState& state, const Problem& p, Result& result) {
  if (!screen_problem(p, 1, kMaxSetupVariables, result)) return;
  SetupResult setup;
  result.status = to_int32(mvtnit(state.transform, p.n, p.nu, p.correlation, p.lower, p.upper, p.limit_kind, setup));
  if (answer_without_integration(p.n - setup.infinite_count, setup.lower_probability,
                                 setup.upper_probability, result))
    return;
  result.value = 0.0;
  result.error = 1.0;
  result.status = kBudgetSpent;
}

}  // namespace mvtbox
