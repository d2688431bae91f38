// Randomized spherical-radial rules: the method's driver, called once per problem.
#pragma once

#include "common/stop.h"
#include "common/thread_pool.h"
#include "contract/driver_contract.h"
#include "methods/spherical/spherical_state.h"
#include "random/uniform.h"

namespace mvtbox {

// With a pool of more than one thread the rule evaluations run on its
// threads, with the same bits. A stop request (stop) ends it with status
// kStopped and the estimate so far.
void sphmvt(UniformState& uniform, SphericalState& spherical, const Problem& problem,
            Result& result, ThreadPool* pool = nullptr, const StopCheck& stop = {});

}  // namespace mvtbox
