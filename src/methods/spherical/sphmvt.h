// Randomized spherical-radial rules: the method's driver, called once per problem.
#pragma once

#include "contract/driver_contract.h"
#include "methods/spherical/spherical_state.h"
#include "random/uniform.h"

namespace mvtbox {

void sphmvt(UniformState& uniform, SphericalState& spherical, const Problem& problem,
            Result& result);

}  // namespace mvtbox
