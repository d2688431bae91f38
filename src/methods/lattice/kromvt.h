// Randomized Korobov lattice rules: the method's driver, called once per problem.
#pragma once

#include "contract/cube_prologue.h"
#include "contract/driver_contract.h"
#include "random/uniform.h"

namespace mvtbox {

void kromvt(UniformState& uniform, CubeWork& work, const Problem& problem, Result& result);

}  // namespace mvtbox
