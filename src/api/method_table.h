// The four methods in one table: names, the accepted range of n and the
// driver, as the entry points, the context API, the command (through
// mvtbox_method_get_info), the tests and the benchmarks use them.
#pragma once

#include <array>

#include "api/context_state.h"
#include "common/stop.h"
#include "common/thread_pool.h"
#include "contract/driver_contract.h"

namespace mvtbox {

enum MethodId : int { kMonteCarlo = 0, kLattice = 1, kAdaptive = 2, kSpherical = 3 };

struct MethodEntry {
  const char* name;
  const char* short_name;
  const char* description;
  int min_n;
  int max_n;
  // pool: null or a pool whose threads evaluate within the problem; stop:
  // the call's stop check (a default one never stops).
  void (*run)(ContextState& state, const Problem& problem, Result& result, ThreadPool* pool,
              const StopCheck& stop);
};

inline constexpr int kMethodCount = 4;
extern const std::array<MethodEntry, kMethodCount> kMethodTable;

// The largest n any method accepts.
int max_accepted_variables();

// Each driver on a whole context state, for callers that hold one. With a
// pool every method evaluates on its threads with the bits of one thread.
// The adaptive method splits its regions one at a time in the order of a
// heap; what runs on the pool is the work within one step (the rules over
// the pieces of a split or of the starting grid, the direction finder).
void ranmvt(ContextState& state, const Problem& problem, Result& result,
            ThreadPool* pool = nullptr, const StopCheck& stop = {});
void kromvt(ContextState& state, const Problem& problem, Result& result,
            ThreadPool* pool = nullptr, const StopCheck& stop = {});
void sadmvt(ContextState& state, const Problem& problem, Result& result,
            ThreadPool* pool = nullptr, const StopCheck& stop = {});
void sphmvt(ContextState& state, const Problem& problem, Result& result,
            ThreadPool* pool = nullptr, const StopCheck& stop = {});

}  // namespace mvtbox
