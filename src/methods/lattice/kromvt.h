// Randomized Korobov lattice rules: the method's driver, called once per problem.
#pragma once

#include "common/stop.h"
#include "common/thread_pool.h"
#include "contract/cube_prologue.h"
#include "contract/driver_contract.h"
#include "random/uniform.h"

namespace mvtbox {

// With a pool of more than one thread the integrand is evaluated on its
// threads, with the same bits. A stop request (stop) ends it with status
// kStopped and the estimate so far.
void kromvt(UniformState& uniform, CubeWork& work, const Problem& problem, Result& result,
            ThreadPool* pool = nullptr, const StopCheck& stop = {});

}  // namespace mvtbox
