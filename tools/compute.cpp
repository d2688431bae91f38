// The calls into the library: a worker computes, the calling thread writes.
#include "compute.h"

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <exception>
#include <mutex>
#include <thread>

#include "methods.h"
#include "progress.h"

namespace mvtbox::cli {

namespace {

using Clock = std::chrono::steady_clock;

// Buffered output reaches its file at most this long after it was written,
// so a run that is stopped loses at most this much of its finished results.
constexpr auto kFlushInterval = std::chrono::milliseconds(500);
// How often the writer wakes while it waits, to redraw the progress line.
constexpr auto kWakeInterval = std::chrono::milliseconds(100);

// The results in output order, filled by the worker in any order.
class Slots {
 public:
  explicit Slots(std::size_t total) : outcomes_(total), done_(total, 0) {}

  void put(std::size_t index, const Outcome& outcome) {
    {
      const std::lock_guard<std::mutex> lock(mutex_);
      outcomes_[index] = outcome;
      done_[index] = 1;
      ++completed_;
    }
    ready_.notify_one();
  }

  void fail(std::exception_ptr error) {
    {
      const std::lock_guard<std::mutex> lock(mutex_);
      if (!error_) error_ = error;
    }
    ready_.notify_one();
  }

  std::vector<Outcome> outcomes_;
  std::vector<char> done_;
  std::size_t completed_ = 0;
  std::exception_ptr error_;
  std::mutex mutex_;
  std::condition_variable ready_;
};

Outcome call_entry_point(const ProblemSet& set, const Budget& budget, int method, std::size_t i) {
  const auto n = static_cast<std::size_t>(set.n);
  const double one = 1.0;
  const double n_value = set.n;
  const double nu_value = set.nu;
  double error = 0.0;
  double value = 0.0;
  double status = 0.0;
  const auto start = Clock::now();
  kMethods[method].entry_point(&one, &n_value, &nu_value, set.lower.data() + i * n,
                               set.upper.data() + i * n, set.limit_kind.data() + i * n,
                               set.correlation.data(), &budget.max_points, &budget.abs_tol,
                               &budget.rel_tol, &error, &value, &status);
  const std::chrono::duration<double> elapsed = Clock::now() - start;
  return {i, method, value, error, static_cast<int>(status), elapsed.count()};
}

}  // namespace

bool compute(const ProblemSet& set, const Plan& plan, const Deliver& deliver,
             const Flush& flush) {
  const std::size_t count = set.count();
  const std::size_t m = plan.methods.size();
  const std::size_t total = count * m;
  Slots slots(total);
  std::atomic<bool> stop{false};

  // Method after method, problem after problem: the order of the shared
  // stream. Output index of (problem i, method k) is i * m + k.
  std::thread worker([&] {
    try {
      for (std::size_t k = 0; k < m; ++k)
        for (std::size_t i = 0; i < count; ++i) {
          if (stop.load(std::memory_order_relaxed)) return;
          slots.put(i * m + k, call_entry_point(set, plan.budget, plan.methods[k], i));
        }
    } catch (...) {
      slots.fail(std::current_exception());
    }
  });

  Progress progress(total);
  std::size_t next = 0;
  bool delivered_all = true;
  auto last_flush = Clock::now();
  std::unique_lock<std::mutex> lock(slots.mutex_);
  while (next < total && !slots.error_) {
    while (next < total && slots.done_[next] != 0) {
      const Outcome outcome = slots.outcomes_[next++];
      lock.unlock();
      const bool go_on = deliver(outcome);
      lock.lock();
      if (!go_on) {
        delivered_all = false;
        break;
      }
    }
    if (!delivered_all) break;
    const std::size_t completed = slots.completed_;
    lock.unlock();
    progress.update(completed);
    if (Clock::now() - last_flush >= kFlushInterval) {
      flush();
      last_flush = Clock::now();
    }
    lock.lock();
    if (next < total && slots.done_[next] == 0 && !slots.error_)
      slots.ready_.wait_for(lock, kWakeInterval);
  }
  const std::exception_ptr error = slots.error_;
  lock.unlock();
  stop = true;
  worker.join();
  progress.finish();
  flush();
  if (error) std::rethrow_exception(error);
  return delivered_all;
}

}  // namespace mvtbox::cli
