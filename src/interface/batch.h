// The batch loop shared by the four entry points.
#pragma once

#include "interface/contract/driver_contract.h"
#include "interface/library_state.h"

namespace mvtbox {

using Driver = void (*)(LibraryState&, const Problem&, Result&);

// Converts the all-double arguments, copies each problem's limits and codes
// into scratch arrays, calls `driver` once per problem in order and stores
// error, value and status at the problem's index. A problem count of 0 or
// less writes nothing.
void run_batch(Driver driver, LibraryState& state, double problem_count, double n, double nu,
               const double* lower, const double* upper, const double* limit_kind,
               const double* correlation, double max_points, double abs_tol, double rel_tol,
               double* error, double* value, double* status);

}  // namespace mvtbox
