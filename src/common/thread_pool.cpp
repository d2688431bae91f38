#include "common/thread_pool.h"

namespace mvtbox {

ThreadPool::ThreadPool(int threads) {
  try {
    for (int slot = 1; slot < threads; ++slot) workers_.emplace_back([this, slot] { work(slot); });
  } catch (...) {
    // A thread that cannot be started: end the ones that did, then report.
    {
      const std::lock_guard<std::mutex> hold(mutex_);
      stopping_ = true;
    }
    start_.notify_all();
    for (std::thread& t : workers_) t.join();
    throw;
  }
}

ThreadPool::~ThreadPool() {
  {
    const std::lock_guard<std::mutex> hold(mutex_);
    stopping_ = true;
  }
  start_.notify_all();
  for (std::thread& t : workers_) t.join();
}

void ThreadPool::drain(int slot) {
  // Called with the lock free; takes indices one at a time, so that uneven
  // tasks (problems of different cost) spread over the threads.
  for (;;) {
    std::size_t i;
    {
      const std::lock_guard<std::mutex> hold(mutex_);
      if (next_ >= count_) return;
      i = next_++;
    }
    (*task_)(i, slot);
    {
      const std::lock_guard<std::mutex> hold(mutex_);
      if (++finished_ == count_) done_.notify_all();
    }
  }
}

void ThreadPool::work(int slot) {
  unsigned long seen = 0;
  for (;;) {
    {
      std::unique_lock<std::mutex> lock(mutex_);
      start_.wait(lock, [&] { return stopping_ || generation_ != seen; });
      if (stopping_) return;
      seen = generation_;
    }
    drain(slot);
  }
}

void ThreadPool::run(std::size_t count, const std::function<void(std::size_t, int)>& task) {
  if (count == 0) return;
  if (workers_.empty() || count == 1) {
    for (std::size_t i = 0; i < count; ++i) task(i, 0);
    return;
  }
  {
    const std::lock_guard<std::mutex> hold(mutex_);
    task_ = &task;
    count_ = count;
    next_ = 0;
    finished_ = 0;
    ++generation_;
  }
  start_.notify_all();
  drain(0);
  std::unique_lock<std::mutex> lock(mutex_);
  done_.wait(lock, [&] { return finished_ == count_; });
  task_ = nullptr;
  count_ = 0;
}

}  // namespace mvtbox
