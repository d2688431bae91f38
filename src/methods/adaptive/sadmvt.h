// Subregion adaptive cubature: the method's driver, called once per problem.
// Nothing random: the same problem gives the same bits whatever ran before.
#pragma once

#include "contract/cube_prologue.h"
#include "contract/driver_contract.h"
#include "methods/adaptive/adaptive_state.h"

namespace mvtbox {

void sadmvt(CubeWork& work, AdaptiveState& adaptive, const Problem& problem, Result& result);

}  // namespace mvtbox
