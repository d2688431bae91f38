// Room: src/common, the bottom layer (the standard library and the thread
// pool only).
//
// The one way the engines spread work over threads. Every engine that can
// use several threads (Monte Carlo pairs, lattice sums, spherical rules, the
// adaptive method's rule applications, quasi-Monte Carlo passes, the
// tilting estimator, the problems of a batch) does the same three things:
//  1. draws what the block needs from its stream, on the calling thread, in
//     stream order (the evaluations draw nothing);
//  2. evaluates: value i of the block into slot i of a buffer, each index
//     written by exactly one task (BlockEvaluator::run / evaluate);
//  3. reduces the buffer in index order on the calling thread.
// The serial path is the one-thread case of the same code: with no pool, one
// thread, or too little work (one threshold rule, worth_parallel below), the
// body runs once over the whole block on the calling thread. The values do
// not depend on which thread computed them and the reduction order does not
// depend on the thread count, so the bits are those of one thread by
// construction.
//
// Work is counted in units of about 15 ns of one thread's time (one
// coordinate of the legacy transformed integrand with nu = 1 takes some 12 to
// 25 ns, measured). Each engine states the cost of one index of its block
// in these units, from its own cost model (e.g. fncmvt_work in
// contract/cube_prologue.h).
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>

#include "common/thread_pool.h"

namespace mvtbox {

// Below this much work a block stays on the calling thread; from three
// threads on, below twice as much. A block at the threshold is worth some
// 25 us or more, and a run on the pool costs about 15 us with one worker to
// wake, several times that with many (measured on a shared 15-core machine):
// two threads are never slower than one.
inline constexpr std::int64_t kParallelMinWork = std::int64_t{1} << 11;
// A block is handed out in chunks of about this many per thread (uneven
// chunks even out), each of at least half the threshold's work, so that the
// cost of taking a chunk stays small beside the chunk.
inline constexpr std::int64_t kChunksPerThread = 16;
inline constexpr std::int64_t kMinChunkWork = kParallelMinWork / 2;

// The least work of a block worth the pool of `threads` threads.
constexpr std::int64_t parallel_min_work(int threads) {
  return threads <= 2 ? kParallelMinWork : 2 * kParallelMinWork;
}

class BlockEvaluator {
 public:
  // The serial evaluator: every block on the calling thread.
  BlockEvaluator() = default;
  // The pool's threads (null: serial).
  explicit BlockEvaluator(ThreadPool* pool) : pool_(pool) {}

  ThreadPool* pool() const { return pool_; }
  // The slots a body may be handed: per-thread storage is sized by this.
  int slots() const { return pool_ == nullptr ? 1 : pool_->size(); }

  // Whether `count` indices of `units` work each are worth the pool.
  bool worth_parallel(std::int64_t count, std::int64_t units) const {
    if (pool_ == nullptr || pool_->size() < 2 || count < 2) return false;
    return work(count, units) >= parallel_min_work(pool_->size());
  }

  // Runs body(begin, end, slot) over [0, count) in index ranges that
  // partition it: on the pool in chunks when worth_parallel(count, units),
  // else once as body(0, count, 0) on the calling thread. Returns after every
  // range is done. Not reentrant (a body must not call run).
  template <class Body>
  void run(std::int64_t count, std::int64_t units, const Body& body) const {
    if (count <= 0) return;
    if (!worth_parallel(count, units)) {
      body(std::size_t{0}, static_cast<std::size_t>(count), 0);
      return;
    }
    const std::int64_t parts = kChunksPerThread * pool_->size();
    const std::int64_t least = std::max<std::int64_t>(1, kMinChunkWork / std::max<std::int64_t>(units, 1));
    const std::int64_t chunk = std::max(least, (count + parts - 1) / parts);
    const std::int64_t chunks = (count + chunk - 1) / chunk;
    // One reference captured, so that the task fits std::function's own
    // storage and a run allocates nothing.
    struct Chunks {
      std::size_t count, chunk;
      const Body* body;
    } const job{static_cast<std::size_t>(count), static_cast<std::size_t>(chunk), &body};
    pool_->run(static_cast<std::size_t>(chunks), [&job](std::size_t c, int slot) {
      const std::size_t begin = c * job.chunk;
      (*job.body)(begin, std::min(job.count, begin + job.chunk), slot);
    });
  }

  // values[i] = value(i, slot) for every i in [0, count).
  template <class Value>
  void evaluate(std::int64_t count, std::int64_t units, double* values, const Value& value) const {
    run(count, units, [&](std::size_t begin, std::size_t end, int slot) {
      for (std::size_t i = begin; i < end; ++i) values[i] = value(i, slot);
    });
  }

  // task(i, slot) for every i in [0, count), each index taken alone by the
  // next free thread: for whole problems of uneven cost (a batch), always
  // worth the pool when there are two or more.
  template <class Task>
  void each(std::size_t count, const Task& task) const {
    if (pool_ == nullptr || pool_->size() < 2 || count < 2) {
      for (std::size_t i = 0; i < count; ++i) task(i, 0);
      return;
    }
    pool_->run(count, task);
  }

 private:
  static std::int64_t work(std::int64_t count, std::int64_t units) {
    // Saturates instead of overflowing: only the comparison matters.
    const std::int64_t u = std::max<std::int64_t>(units, 1);
    return count > INT64_MAX / u ? INT64_MAX : count * u;
  }

  ThreadPool* pool_ = nullptr;
};

// Copies of one integrand or rule, one per slot of an evaluator, for engines
// whose evaluations run on several threads: slot s uses per_slot[s]. With no
// pool, per_slot may be null and the engine's own integrand serves slot 0.
template <class F>
struct Parallel {
  ThreadPool* pool = nullptr;
  const F* per_slot = nullptr;

  BlockEvaluator evaluator() const { return BlockEvaluator(pool); }
  // The integrand of `slot`: the serial one when there are no copies.
  const F& at(int slot, const F& serial) const {
    return per_slot == nullptr ? serial : per_slot[slot];
  }
};

}  // namespace mvtbox
