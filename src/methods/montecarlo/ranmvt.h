// Randomized antithetic Monte Carlo: the method's driver, called once per problem.
#pragma once

#include "contract/cube_prologue.h"
#include "contract/driver_contract.h"
#include "random/uniform.h"

namespace mvtbox {

void ranmvt(UniformState& uniform, CubeWork& work, const Problem& problem, Result& result);

}  // namespace mvtbox
