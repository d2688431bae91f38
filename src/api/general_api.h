// The API room: the general problem form's checks and the tilting hook.
#pragma once

#include "api/context_state.h"
#include "common/stop.h"
#include "common/thread_pool.h"
#include "methods/general/factored_problem.h"
#include "mvtbox/mvtbox.h"

namespace mvtbox {

// The refusals of a general problem in the validator's order: method, n, nu,
// limits, matrix kind, matrix entries and diagonal, delta kind, delta,
// max_points, tolerances (the semi-definiteness test follows in the set-up).
// Returns the public reason, MVTBOX_REASON_NONE for a problem to compute.
int screen_general(int method, const mvtbox_general_problem& problem, const mvtbox_options& o);

// The tilting method's runner on a factored problem (log_api.cpp): fills
// `out` with exp(log P) and its error and returns true.
bool run_tilting(ContextState& state, const general::FactoredProblem& problem,
                 const mvtbox_options& o, ThreadPool* pool, mvtbox_result& out,
                 const StopCheck& stop = {});

}  // namespace mvtbox
