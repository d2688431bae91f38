// Randomized Korobov lattice rules: the method's driver, called once per problem.
#pragma once

#include "common/thread_pool.h"
#include "contract/cube_prologue.h"
#include "contract/driver_contract.h"
#include "random/uniform.h"

namespace mvtbox {

// With a pool of more than one thread the integrand is evaluated on its
// threads, with the same bits.
void kromvt(UniformState& uniform, CubeWork& work, const Problem& problem, Result& result,
            ThreadPool* pool = nullptr);

}  // namespace mvtbox
