// Randomized antithetic Monte Carlo: the method's driver, called once per problem by its entry point.
#pragma once

#include "interface/contract/driver_contract.h"
#include "interface/library_state.h"

namespace mvtbox {

void ranmvt(LibraryState& state, const Problem& problem, Result& result);

}  // namespace mvtbox
