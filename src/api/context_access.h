// Room: src/api. What the API layer's own files (the log-probabilities, the
// general critical values) need of a context beyond the public functions: its
// stream, its thread pool and its stop control. Defined in context.cpp, which owns the struct.
#pragma once

#include "common/stop.h"
#include "common/thread_pool.h"
#include "mvtbox/mvtbox.h"
#include "random/uniform.h"

namespace mvtbox {

// The context's stream, read and advanced in place.
UniformState& context_stream(mvtbox_context& context);

// The context's pool for work within one problem; null for one thread.
ThreadPool* context_pool(mvtbox_context& context);

// The context's stop request and progress callback.
StopControl& context_stop(mvtbox_context& context);

}  // namespace mvtbox
