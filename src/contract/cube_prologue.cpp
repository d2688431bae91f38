/*
 * Runs screening, set-up and the closed answers in turn, each able to finish the problem before
 * any integration.
 */
#include "contract/cube_prologue.h"

#include "common/numeric.h"
#include "setup/setup.h"

namespace mvtbox {

int begin_cube_problem(TransformState& transform, const Problem& p, Result& result,
                       const StopCheck& stop) {
  if (!screen_problem(p, 1, kMaxSetupVariables, result)) return 0;
  SetupResult setup;
  result.status = to_int32(mvtnit(transform, p.n, p.nu, p.correlation, p.lower, p.upper,
                                  p.limit_kind, setup, stop.enabled() ? &stop : nullptr));
  // Tested before `setup` is read; kStopped replaces the status just stored.
  if (stop.requested()) {
    result.status = kStopped;
    result.value = 0.0;
    result.error = 1.0;
    return 0;
  }
  const int m = p.n - setup.infinite_count;
  if (answer_without_integration(m, setup.lower_probability, setup.upper_probability, result))
    return 0;
  // Here m >= 2, so 0 unambiguously means finished; n = 5 with infinite_count = 2 gives 2.
  return m - 1;
}

}  // namespace mvtbox
