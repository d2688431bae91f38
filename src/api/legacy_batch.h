// The batch loop shared by the four legacy entry points.
#pragma once

#include "api/context_state.h"
#include "api/method_table.h"
#include "contract/driver_contract.h"

namespace mvtbox {

// Converts the all-double arguments, copies each problem's limits and codes
// into scratch arrays, calls the method's driver once per problem in order and stores
// error, value and status at the problem's index. A problem count of 0 or
// less writes nothing.
void run_batch(const MethodEntry& method, ContextState& state, double problem_count, double n, double nu,
               const double* lower, const double* upper, const double* limit_kind,
               const double* correlation, double max_points, double abs_tol, double rel_tol,
               double* error, double* value, double* status);

// The stream of the legacy entry points' process-wide state, read under their
// lock: for tests that compare a context with them.
UniformState legacy_stream();

}  // namespace mvtbox
