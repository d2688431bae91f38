// A fixed pool of worker threads for coarse tasks: a batch of problems, or
// the independent rule sums of one pass of a method. The caller's thread
// takes part, so a pool of size 1 starts no thread at all. Task i may run on
// any thread; callers make each task write only its own output and combine
// the outputs afterwards in index order, so the results do not depend on the
// number of threads.
#pragma once

#include <algorithm>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

namespace mvtbox {

class ThreadPool {
 public:
  // threads - 1 workers (at least none).
  explicit ThreadPool(int threads);
  ~ThreadPool();
  ThreadPool(const ThreadPool&) = delete;
  ThreadPool& operator=(const ThreadPool&) = delete;

  // Threads that run tasks, the caller's included.
  int size() const { return static_cast<int>(workers_.size()) + 1; }

  // Runs task(i, slot) for every i in [0, count) and returns when all are
  // done; slot in [0, size()) names the thread, so that each thread may keep
  // working storage of its own. Not reentrant: a task must not call run.
  void run(std::size_t count, const std::function<void(std::size_t, int)>& task);

 private:
  void work(int slot);
  void drain(int slot);

  std::vector<std::thread> workers_;
  std::mutex mutex_;
  std::condition_variable start_;
  std::condition_variable done_;
  const std::function<void(std::size_t, int)>* task_ = nullptr;
  std::size_t count_ = 0;
  std::size_t next_ = 0;
  std::size_t finished_ = 0;
  unsigned long generation_ = 0;
  bool stopping_ = false;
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
