// The longest single calls within the documented limits, one per legacy
// entry point: the smallest budget each method accepts (max_points = 1, or
// the adaptive rule's point count) still runs its unconditional first pass,
// and at nu = 10^6 each integrand evaluation costs O(n nu) (the t series of
// every conditional distribution has about nu/2 terms). The spherical method
// is dearest at an odd number of variables with a finite limit (49), where
// its radial distribution function needs the t distribution function.
//
// One iteration each: minutes of work. Not run by the tests; run it as
//   build/bench/mvtbox_bench --benchmark_filter=WorstCase
// The second benchmark measures how soon a stop request ends such a call.
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdint>
#include <thread>
#include <vector>

#include "mvtbox/mvtbox.h"

namespace {

constexpr int kNu = 1000000;  // MVTBOX_MAX_NU

struct Worst {
  int n;
  std::int64_t max_points;
};

// The first pass of each method: Monte Carlo 10 n^2 + 25 points, the lattice
// its first lattice pass, the adaptive method one rule application of
// 2 d (2 d + 1) + 1 points (d = n - 1) after its direction finder, the
// spherical method 25 + rule_points / n^3 rule evaluations.
Worst worst_of(int method) {
  switch (method) {
    case MVTBOX_ADAPTIVE: return {20, 2 * 19 * (2 * 19 + 1) + 1};
    case MVTBOX_SPHERICAL: return {49, 1};
    default: return {20, 1};
  }
}

struct Problem {
  std::vector<double> lower, upper, correlation;
  mvtbox_problem view;
  explicit Problem(int n)
      : lower(n, -1.0), upper(n, 1.0), correlation(static_cast<std::size_t>(n) * (n - 1) / 2, 0.5) {
    view = {n, kNu, lower.data(), upper.data(), correlation.data()};
  }
};

// Through the context API, which runs the entry points' code on a fresh
// stream (the same bits as a first call of the entry point).
void BM_WorstCase(benchmark::State& state) {
  const int method = static_cast<int>(state.range(0));
  const Worst w = worst_of(method);
  const Problem p(w.n);
  const mvtbox_options o{w.max_points, 1e-3, 0.0};
  mvtbox_result r{};
  for (auto _ : state) {
    mvtbox_context* c = mvtbox_context_new();
    mvtbox_probability(c, method, &p.view, &o, &r);
    mvtbox_context_free(c);
  }
  state.SetLabel(mvtbox_method_get_info(method)->name);
  state.counters["n"] = w.n;
  state.counters["evaluations"] = static_cast<double>(r.evaluations);
  state.counters["status"] = r.status;
}
BENCHMARK(BM_WorstCase)
    ->DenseRange(MVTBOX_MONTECARLO, MVTBOX_SPHERICAL)
    ->Iterations(1)
    ->Unit(benchmark::kSecond)
    ->UseRealTime();

// The same calls stopped from a second thread 0.2 s after they start: the
// time from the request to the return (a block under way ends within one
// integrand evaluation, or one direction of the spherical rule).
void BM_WorstCaseStop(benchmark::State& state) {
  const int method = static_cast<int>(state.range(0));
  const Worst w = worst_of(method);
  const Problem p(w.n);
  const mvtbox_options o{w.max_points, 1e-3, 0.0};
  mvtbox_result r{};
  double latency = 0.0;
  for (auto _ : state) {
    mvtbox_context* c = mvtbox_context_new();
    mvtbox_context_set_threads(c, static_cast<int>(state.range(1)));
    std::chrono::steady_clock::time_point asked;
    std::thread stopper([&] {
      std::this_thread::sleep_for(std::chrono::milliseconds(200));
      asked = std::chrono::steady_clock::now();
      mvtbox_context_request_stop(c);
    });
    mvtbox_probability(c, method, &p.view, &o, &r);
    const auto returned = std::chrono::steady_clock::now();
    stopper.join();
    latency = std::chrono::duration<double>(returned - asked).count();
    mvtbox_context_free(c);
  }
  state.SetLabel(mvtbox_method_get_info(method)->name);
  state.counters["stop_latency_ms"] = 1e3 * latency;
  state.counters["status"] = r.status;
}
BENCHMARK(BM_WorstCaseStop)
    ->ArgsProduct({{MVTBOX_MONTECARLO, MVTBOX_LATTICE, MVTBOX_ADAPTIVE, MVTBOX_SPHERICAL}, {1, 4}})
    ->Iterations(1)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

}  // namespace
