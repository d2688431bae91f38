// How soon a call at large n returns after mvtbox_context_request_stop from
// another thread: the request comes `after` ms into the call (10 ms: during
// the set-up, the validator and the reduction, which look at no stop
// request; 300 ms and 1000 ms: in the engine), and the time from the request
// to the return is the latency. The problem is the speed table's box
// (bench/reference.h half_box, correlations 1/2) at nu = 5, with a tolerance
// that is never met, so that only the stop ends the call.
//
// Counters: latency_ms (mean over the iterations), latency_max_ms, and
// stopped (the fraction of calls that returned MVTBOX_STOPPED; a call that
// returned before the request is not counted in the latency).
// Args: n, method, threads (0: all), after (ms).
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <thread>

#include "bench/reference.h"
#include "mvtbox/mvtbox.h"

namespace {

using Clock = std::chrono::steady_clock;

void BM_StopLatency(benchmark::State& state) {
  const int n = static_cast<int>(state.range(0));
  const int method = static_cast<int>(state.range(1));
  const int threads = static_cast<int>(state.range(2));
  const std::chrono::milliseconds after(state.range(3));
  const mvtbox::bench_reference::Public p =
      mvtbox::bench_reference::to_public(mvtbox::bench_reference::half_box(n, 5.0, false));
  mvtbox_options o;
  mvtbox_options_default(&o);
  o.max_points = std::int64_t{1} << 40;
  o.abs_tol = 0.0;
  o.rel_tol = 1e-12;
  double total = 0.0, worst = 0.0;
  int counted = 0, stopped = 0, calls = 0;
  for (auto _ : state) {
    mvtbox_context* c = mvtbox_context_new();
    mvtbox_context_set_threads(c, threads);
    Clock::time_point asked;
    std::thread stopper([&] {
      std::this_thread::sleep_for(after);
      asked = Clock::now();
      mvtbox_context_request_stop(c);
    });
    mvtbox_result r{};
    const int status = mvtbox_general_probability(c, method, &p.problem, &o, &r);
    const Clock::time_point returned = Clock::now();
    stopper.join();
    mvtbox_context_free(c);
    ++calls;
    if (status == MVTBOX_STOPPED) ++stopped;
    const double latency = std::chrono::duration<double, std::milli>(returned - asked).count();
    if (latency >= 0.0) {
      total += latency;
      worst = std::max(worst, latency);
      ++counted;
    }
  }
  state.counters["latency_ms"] = counted > 0 ? total / counted : 0.0;
  state.counters["latency_max_ms"] = worst;
  state.counters["stopped"] = static_cast<double>(stopped) / std::max(calls, 1);
}

void stop_cases(benchmark::internal::Benchmark* b) {
  b->ArgNames({"n", "method", "threads", "after"});
  for (const int n : {500, 1000})
    for (const int method : {MVTBOX_GENERAL, MVTBOX_TILTING, MVTBOX_AUTO})
      for (const int threads : {1, 0})
        for (const int after : {10, 300, 1000}) b->Args({n, method, threads, after});
}
BENCHMARK(BM_StopLatency)->Apply(stop_cases)->Unit(benchmark::kMillisecond)->UseRealTime()
    ->Iterations(3);

}  // namespace
