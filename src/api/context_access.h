// The API room: what the context API's other files (the general problem form)
// need of a context: its state, its pool and the state of each pool thread,
// and the legacy context path on a given state.
#pragma once

#include "api/context_state.h"
#include "api/semidefinite_memo.h"
#include "common/stop.h"
#include "common/thread_pool.h"
#include "mvtbox/mvtbox.h"

namespace mvtbox {

ContextState& context_state(mvtbox_context& context);
// Null for one thread; created on first use.
ThreadPool* context_pool(mvtbox_context& context);
// The state of pool slot `slot` (0: the context's own); valid after context_pool.
ContextState& context_slot_state(mvtbox_context& context, int slot);

// The context's stop request and progress callback, and the start of a
// batch's progress (count problems).
StopControl& context_stop_control(mvtbox_context& context);
void context_begin_batch(mvtbox_context& context, std::size_t count);

// mvtbox_probability for the methods 0..3 on `state`, `o` the options in force;
// memo: a batch's semi-definiteness verdicts, or null for a single call.
void legacy_probability(ContextState& state, int method, const mvtbox_problem& problem,
                        const mvtbox_options& o, mvtbox_result& out, ThreadPool* pool,
                        const StopCheck& stop, SemidefiniteMemo* memo = nullptr);

// The methods of the general problem form (general_api.cpp).
inline bool is_general_method(int method) {
  return method >= MVTBOX_GENERAL && method < MVTBOX_METHOD_COUNT;
}
mvtbox_method_info general_method_info(int method);
// mvtbox_probability_batch for a general method: each problem of the legacy
// batch in its general form, through mvtbox_general_probability_batch.
int general_batch_of(mvtbox_context* context, int method, const mvtbox_problem& problem,
                     size_t count, const mvtbox_options* options, mvtbox_result* results);

}  // namespace mvtbox
