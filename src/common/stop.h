// Room: src/common, the bottom layer (the standard library only).
//
// Stopping a call on request, and reporting its progress to the host.
//
//  - StopControl: owned by a context (it outlives calls). A flag any thread
//    may raise (mvtbox_context_request_stop: one atomic store), the host's
//    progress callback, and its throttle (about ten calls a second, always
//    on the calling thread). The legacy entry points' default state has
//    none, so they never stop.
//  - StopCheck: what an engine is handed for one call. Between blocks of
//    work the engine asks poll(done, total) on the calling thread; true
//    means "end now with MVTBOX_STOPPED, keeping the estimate of the blocks
//    already merged". A default StopCheck never stops and costs one null
//    test.
//  - Stoppable<F>: an integrand that answers 0 without evaluating once a
//    stop is requested, so that a block that is already under way (on the
//    pool's threads too) finishes within one evaluation. The block's values
//    are then meaningless: an engine checks stop.requested() after every
//    block and before merging it, and drops the block when it is true. The
//    request is never withdrawn during a call, so every block touched by it
//    is followed by a check that sees it. Not stopping changes no value:
//    the wrapper returns f's own result.
//  - StopScope: the API layer's bracket around one call: it restarts the
//    throttle, and on return clears a request that the call observed (a
//    request that no call observed holds for the next one).
//
// Engines of new methods: take `const StopCheck& stop` (default {}), wrap
// the integrand as Stoppable{f, stop} (one per thread slot; only slot 0, the
// calling thread, ticks), and between blocks
//     if (stop.requested() /* drop the block */ || stop.poll(done, total)) {
//       result.status = kStopped; ...; return; }
#pragma once

#include <atomic>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <utility>

#include "common/integrand.h"

namespace mvtbox {

// The host's progress callback (mvtbox_progress_fn): nonzero stops the call.
using ProgressCallback = int (*)(void* user_data, double done, double total);

class StopControl {
 public:
  using Clock = std::chrono::steady_clock;
  // The least time between two progress calls.
  static constexpr Clock::duration kProgressInterval = std::chrono::milliseconds(100);

  StopControl() = default;
  StopControl(const StopControl&) = delete;
  StopControl& operator=(const StopControl&) = delete;

  // Any thread, a signal handler included.
  void request_stop() noexcept { requested_.store(true, std::memory_order_relaxed); }

  // Any thread: whether a stop is requested; seeing it marks the request as
  // observed by the running call.
  bool requested() const noexcept {
    if (!requested_.load(std::memory_order_relaxed)) return false;
    observed_.store(true, std::memory_order_relaxed);
    return true;
  }

  // Between calls only (the context is used by one thread at a time).
  void set_progress(ProgressCallback fn, void* user_data) noexcept {
    progress_ = fn;
    user_data_ = user_data;
  }
  bool has_progress() const noexcept { return progress_ != nullptr; }

  // The calling thread only. Work done so far: the host sees it at most
  // every kProgressInterval, never decreasing. In a batch (begin_batch) the
  // figures are the problems finished and their count, whatever is passed.
  // A nonzero return of the callback requests the stop. Returns requested().
  bool report(double done, double total);

  // The calling thread only: one integrand evaluation made (by Stoppable);
  // reads the clock only every so many ticks, a stride that adapts to the
  // cost of an evaluation, and reports done_base + ticks since the last
  // report() as the work done.
  void tick(std::int64_t evaluations = 1) {
    if (progress_ == nullptr) return;
    ticks_ += evaluations;
    if (--countdown_ > 0) return;
    tick_slow();
  }

  // The batch form of progress: count problems; problem_finished() from any
  // thread as each one ends.
  void begin_batch(std::size_t count) noexcept {
    batch_count_ = count;
    batch_done_.store(0, std::memory_order_relaxed);
  }
  void problem_finished() noexcept { batch_done_.fetch_add(1, std::memory_order_relaxed); }

  // The bracket of one call (StopScope). Brackets nest: a call made by
  // another call of the same context (a critical value's probabilities)
  // neither restarts the throttle nor clears the request; the outermost does.
  void begin_call() noexcept;
  void end_call() noexcept;

 private:
  void tick_slow();
  void call_progress(double done, double total);

  std::atomic<bool> requested_{false};
  mutable std::atomic<bool> observed_{false};
  int depth_ = 0;
  std::int64_t process_ = 0;  // of the outermost call in flight
  ProgressCallback progress_ = nullptr;
  void* user_data_ = nullptr;
  // Call-scoped, on the calling thread.
  Clock::time_point last_report_{};
  Clock::time_point last_clock_{};
  double reported_done_ = 0.0;
  double done_base_ = 0.0;
  double total_ = 0.0;
  std::int64_t ticks_ = 0;
  std::int64_t stride_ = 1;
  std::int64_t countdown_ = 1;
  std::size_t batch_count_ = 0;
  std::atomic<std::size_t> batch_done_{0};
};

// One call's view of the context's StopControl, as an engine takes it.
class StopCheck {
 public:
  // Never stops.
  StopCheck() = default;
  // calling_thread: whether this problem runs on the calling thread (only
  // there may progress be reported).
  explicit StopCheck(StopControl* control, bool calling_thread = true)
      : control_(control), calling_thread_(calling_thread) {}

  bool enabled() const noexcept { return control_ != nullptr; }

  // Any thread: one relaxed load (none without a control).
  bool requested() const noexcept { return control_ != nullptr && control_->requested(); }

  // Between blocks: reports progress (from the calling thread) and returns
  // whether the engine must stop.
  bool poll(double done, double total) const {
    if (control_ == nullptr) return false;
    if (calling_thread_) return control_->report(done, total);
    return control_->requested();
  }

  // Evaluations made, for the progress throttle (Stoppable's tick); on the
  // calling thread only, and nothing elsewhere.
  void tick(std::int64_t evaluations = 1) const {
    if (control_ != nullptr && calling_thread_) control_->tick(evaluations);
  }
  bool calling_thread() const noexcept { return calling_thread_; }
  // Whether tick() does anything: on the calling thread, with a callback.
  bool wants_ticks() const noexcept {
    return control_ != nullptr && calling_thread_ && control_->has_progress();
  }

  // The same control for a problem on another thread (no progress there).
  StopCheck on_thread(bool calling_thread) const { return StopCheck(control_, calling_thread && calling_thread_); }

 private:
  StopControl* control_ = nullptr;
  bool calling_thread_ = false;
};

// f that answers 0 without evaluating once a stop is requested (see above).
// ticks: this copy runs on the calling thread (the serial integrand, or slot
// 0 of a pool) and feeds the progress throttle (false when nothing listens:
// stop.wants_ticks()).
template <Integrand F>
struct Stoppable {
  const F& f;
  const StopCheck& stop;
  bool ticks = true;

  double operator()(int ndim, const double* w) const {
    if (stop.requested()) return 0.0;
    if (ticks) stop.tick();
    return f(ndim, w);
  }
  void pair(int ndim, const double* w1, const double* w2, double& f1, double& f2) const
    requires PairedIntegrand<F>
  {
    if (stop.requested()) {
      f1 = 0.0;
      f2 = 0.0;
      return;
    }
    if (ticks) stop.tick(2);
    f.pair(ndim, w1, w2, f1, f2);
  }
};

// The API layer's bracket of one call on a context's control (null: none).
class StopScope {
 public:
  explicit StopScope(StopControl* control) noexcept : control_(control) {
    if (control_ != nullptr) control_->begin_call();
  }
  ~StopScope() {
    if (control_ != nullptr) control_->end_call();
  }
  StopScope(const StopScope&) = delete;
  StopScope& operator=(const StopScope&) = delete;
  StopCheck check() const noexcept { return StopCheck(control_, true); }

 private:
  StopControl* control_;
};

}  // namespace mvtbox
