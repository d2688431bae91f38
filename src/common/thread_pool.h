// A fixed pool of worker threads for coarse tasks: a batch of problems, or
// the independent rule sums of one pass of a method. The caller's thread
// takes part, so a pool of size 1 starts no thread at all. Task i may run on
// any thread; callers make each task write only its own output and combine
// the outputs afterwards in index order, so the results do not depend on the
// number of threads.
#pragma once

#include <condition_variable>
#include <cstddef>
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

}  // namespace mvtbox
