// Placeholder driver until the method lands.
#include "methods/spherical/sphmvt.h"

#include "methods/spherical/spherical_state.h"

namespace mvtbox {

void sphmvt(LibraryState&, const Problem& p, Result& result) {
  if (!screen_problem(p, 0, kMaxSphericalVariables, result)) return;
  result.value = 0.0;
  result.error = 1.0;
  result.status = kBudgetSpent;
}

}  // namespace mvtbox
