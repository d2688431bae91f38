// Randomized spherical-radial rules: the method's driver, called once per problem.
#pragma once

#include "common/thread_pool.h"
#include "contract/driver_contract.h"
#include "methods/spherical/spherical_state.h"
#include "random/uniform.h"

namespace mvtbox {

// With a pool of more than one thread the rule evaluations run on its
// threads, with the same bits.
void sphmvt(UniformState& uniform, SphericalState& spherical, const Problem& problem,
            Result& result, ThreadPool* pool = nullptr);

}  // namespace mvtbox
