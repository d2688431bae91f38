// Subregion adaptive cubature: the method's driver, called once per problem.
// Nothing random: the same problem gives the same bits whatever ran before.
#pragma once

#include "common/stop.h"
#include "common/thread_pool.h"
#include "contract/cube_prologue.h"
#include "contract/driver_contract.h"
#include "methods/adaptive/adaptive_state.h"

namespace mvtbox {

// With a pool of more than one thread the rule applications and the
// direction finder evaluate the integrand on its threads, with the same bits.
void sadmvt(CubeWork& work, AdaptiveState& adaptive, const Problem& problem, Result& result,
            ThreadPool* pool = nullptr, const StopCheck& stop = {});

}  // namespace mvtbox
