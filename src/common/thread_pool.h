// A fixed pool of worker threads for coarse tasks: a batch of problems, or
// the independent rule sums of one pass of a method. The caller's thread
// takes part, so a pool of size 1 starts no thread at all. Task i may run on
// any thread; callers make each task write only its own output and combine
// the outputs afterwards in index order, so the results do not depend on the
// number of threads.
//
// Room: src/common, the bottom layer (the standard library, and the process
// id of common/process.h).
//
// A pool belongs to the process that started it. The child of a fork gets a
// copy of the pool whose workers stayed in the parent, and whose mutex may
// have been copied locked (a worker held it at the moment of the fork): in
// the child such a pool runs every task on the calling thread (the same bits,
// the pool's results never depend on the thread count) and is never joined,
// unlocked or destroyed; its owner (a context) starts a fresh pool instead.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <functional>

namespace mvtbox {

class ThreadPool {
 public:
  // threads - 1 workers (at least none).
  explicit ThreadPool(int threads);
  // Joins the workers; in the child of a fork, sets the parent's copy aside
  // untouched (see above).
  ~ThreadPool();
  ThreadPool(const ThreadPool&) = delete;
  ThreadPool& operator=(const ThreadPool&) = delete;

  // Threads that run tasks, the caller's included.
  int size() const { return threads_; }

  // False in the child of a fork: the workers are the parent's.
  bool started_here() const;

  // Runs task(i, slot) for every i in [0, count) and returns when all are
  // done; slot in [0, size()) names the thread, so that each thread may keep
  // working storage of its own. Not reentrant: a task must not call run.
  void run(std::size_t count, const std::function<void(std::size_t, int)>& task);

  // The workers, their mutex and condition variables: on the heap, so that a
  // pool inherited through fork can leave them undestroyed.
  struct Shared;

 private:
  Shared* shared_;
  int threads_;
  std::int64_t owner_;  // the id of the process that started the workers
};

// Splits [0, count) into chunks of at least min_chunk indices, about four
// per thread so that uneven chunks even out, and runs body(begin, end, slot)
// for each over the pool.
template <class Body>
void for_chunks(ThreadPool& pool, std::size_t count, std::size_t min_chunk, const Body& body) {
  const std::size_t parts = 4 * static_cast<std::size_t>(pool.size());
  const std::size_t chunk = std::max(min_chunk, (count + parts - 1) / parts);
  const std::size_t chunks = (count + chunk - 1) / chunk;
  pool.run(chunks, [&](std::size_t c, int slot) {
    const std::size_t begin = c * chunk;
    body(begin, std::min(count, begin + chunk), slot);
  });
}

// Below this much work (integrand evaluations times coordinates) a pass stays
// on one thread: waking the pool would cost more than it saves.
inline constexpr std::int64_t kParallelMinWork = std::int64_t{1} << 15;

inline bool worth_parallel(const ThreadPool* pool, std::int64_t evaluations, int ndim) {
  return pool != nullptr && pool->size() > 1 && evaluations * (ndim + 1) >= kParallelMinWork;
}

// Copies of one integrand or rule, one per thread of a pool, for engines that
// evaluate a pass's points on several threads: slot s of the pool uses
// per_slot[s]. A null pool means the serial code.
template <class F>
struct Parallel {
  ThreadPool* pool = nullptr;
  const F* per_slot = nullptr;
};

}  // namespace mvtbox
