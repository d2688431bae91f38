// The prologue of the three methods that integrate the transformed integrand
// over the unit cube.
#pragma once

#include <cstddef>
#include <vector>

#include "common/stop.h"
#include "common/block_evaluator.h"
#include "contract/driver_contract.h"
#include "distributions/student_t.h"
#include "setup/integrand.h"
#include "setup/transform_state.h"

namespace mvtbox {

// What the three cube methods work on for one problem: the prepared problem
// and the cache of nu-only constants its integrand evaluations use.
struct CubeWork {
  TransformState transform;
  StdjacCache dof_cache;
};

// Screens the problem (1 <= n <= 20), prepares it into `transform` with the
// set-up's status 0, and answers it when fewer than two variables have a
// finite limit. Returns the dimension of the integrand (at least 1), or 0
// when `result` is already final (also kStopped, value 0, error 1, when a
// stop request came during the set-up).
int begin_cube_problem(TransformState& transform, const Problem& problem, Result& result,
                       const StopCheck& stop = {});

// One integrand per thread of a pool for one problem: all read the prepared
// problem, each has its own copy of the cache (the values do not depend on
// what a cache holds, only the time does).
struct CubeSlots {
  // A cache line each: the caches are written on nearly every evaluation.
  struct alignas(64) Slot {
    StdjacCache cache;
  };
  std::vector<Slot> caches;
  std::vector<Fncmvt> integrands;
  ThreadPool* pool;

  CubeSlots(const CubeWork& work, ThreadPool* pool_in) : pool(pool_in) {
    const int slots = pool == nullptr ? 0 : pool->size();
    caches.assign(static_cast<std::size_t>(slots), Slot{work.dof_cache});
    integrands.reserve(caches.size());
    for (Slot& s : caches) integrands.push_back(Fncmvt{work.transform, s.cache});
  }
  Parallel<Fncmvt> parallel() const {
    return pool == nullptr ? Parallel<Fncmvt>{} : Parallel<Fncmvt>{pool, integrands.data()};
  }
};

// Runs engine(f, par) with the problem's integrand f and its per-slot
// copies par: fncmvt itself when the call cannot be stopped (the legacy entry
// points), fncmvt wrapped as Stoppable when it can (the context API), so that
// a block under way on any thread ends within one evaluation of a request.
// The two give the same values.
template <class Engine>
void run_cube_engine(CubeWork& work, ThreadPool* pool, const StopCheck& stop,
                     const Engine& engine) {
  const CubeSlots slots(work, pool);
  const Fncmvt f{work.transform, work.dof_cache};
  if (!stop.enabled()) {
    engine(f, slots.parallel());
    return;
  }
  // From kCoordinateStopNu on the integrand itself also looks between
  // coordinates: each costs about 3.5 ns times nu (at n = 20 and nu = 10^6
  // one evaluation takes some 70 ms); below, one evaluation at n = 20 takes
  // under a millisecond and the wrapper's look suffices.
  constexpr Dof kCoordinateStopNu = 10000;
  const StopCheck* inner = work.transform.nu >= kCoordinateStopNu ? &stop : nullptr;
  using Wrapped = Stoppable<Fncmvt>;
  std::vector<Fncmvt> checked;
  std::vector<Wrapped> wrapped;
  checked.reserve(slots.integrands.size());
  wrapped.reserve(slots.integrands.size());
  for (const Fncmvt& g : slots.integrands) checked.push_back(Fncmvt{g.state, g.cache, inner});
  // Slot 0 is the calling thread: only its copy feeds the progress throttle.
  const bool ticks = stop.wants_ticks();
  for (std::size_t slot = 0; slot < checked.size(); ++slot)
    wrapped.push_back(Wrapped{checked[slot], stop, ticks && slot == 0});
  const Parallel<Wrapped> par =
      pool == nullptr ? Parallel<Wrapped>{} : Parallel<Wrapped>{pool, wrapped.data()};
  const Fncmvt serial{work.transform, work.dof_cache, inner};
  engine(Wrapped{serial, stop, ticks}, par);
}

}  // namespace mvtbox
