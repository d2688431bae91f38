// The subregion adaptive method per problem through its entry point, and the
// rule construction that every engine call repeats.
#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdint>
#include <vector>

#include "bench/problems.h"
#include "methods/adaptive/basic_rule.h"
#include "methods/adaptive/workspace_layout.h"
#include "mvtbox/mvtbox.h"

namespace mvtbox {
namespace {

// n variables below 1 (code 0), every correlation 1/2, nu = 5,
// max_points 100000, abs_tol 1e-4, rel_tol 0.
void BM_Sadmvt(benchmark::State& bench) {
  bench_problems::run_entry_point(bench, _dllsadmvt, static_cast<int>(bench.range(0)));
}
BENCHMARK(BM_Sadmvt)->Arg(3)->Arg(5)->Arg(8)->Arg(12)->ArgName("n")->Unit(benchmark::kMillisecond);

// The adaptive method on a context with `threads` threads (0: every core):
// n variables below 1, every correlation 1/2, abs_tol 1e-6, at most
// max_points evaluations (so that the larger n stop at the budget). The bits
// are those of one thread; the time is what changes.
void BM_AdaptiveThreads(benchmark::State& bench) {
  const int n = static_cast<int>(bench.range(0));
  const int threads = static_cast<int>(bench.range(1));
  const std::int64_t max_points = bench.range(2);
  const int nu = static_cast<int>(bench.range(3));
  mvtbox_context* ctx = mvtbox_context_new();
  mvtbox_context_set_threads(ctx, threads);
  const std::vector<double> lower(n, -INFINITY), upper(n, 1.0);
  const std::vector<double> corr(static_cast<std::size_t>(n) * (n - 1) / 2 + 1, 0.5);
  const mvtbox_problem p{n, nu, lower.data(), upper.data(), corr.data()};
  const mvtbox_options o{max_points, 1e-6, 0.0};
  mvtbox_result r{};
  for (auto _ : bench) {
    mvtbox_probability(ctx, MVTBOX_ADAPTIVE, &p, &o, &r);
    // The whole result: DoNotOptimize on a lone double may hand it back
    // altered (seen with the packaged Google Benchmark).
    benchmark::DoNotOptimize(r);
  }
  bench.counters["threads"] = mvtbox_context_get_threads(ctx);
  bench.counters["value"] = r.value;
  bench.counters["error"] = r.error;
  bench.counters["status"] = r.status;
  bench.counters["evaluations"] = static_cast<double>(r.evaluations);
  mvtbox_context_free(ctx);
}
BENCHMARK(BM_AdaptiveThreads)
    ->ArgsProduct({{8, 12, 16}, {1, 2, 0}, {1000000}, {5}})
    ->ArgNames({"n", "threads", "max_points", "nu"})
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime()
    ->MeasureProcessCPUTime();

// Small problems, where a split costs little, also with the cheapest
// integrand (nu = 1): two threads must not be slower than one (the smaller
// batches stay on the caller's thread).
BENCHMARK(BM_AdaptiveThreads)
    ->ArgsProduct({{3, 4, 5, 6}, {1, 2, 0}, {100000}, {1, 5}})
    ->ArgNames({"n", "threads", "max_points", "nu"})
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime()
    ->MeasureProcessCPUTime();

void BM_Bsinit(benchmark::State& bench) {
  const int ndim = static_cast<int>(bench.range(0));
  const int L = rule_size(ndim).generator_count;
  double weights[kRuleCount * kGeneratorsManyDimensions];
  double generators[19 * kGeneratorsManyDimensions];
  for (auto _ : bench) {
    bsinit(ndim, weights, L, generators);
    benchmark::DoNotOptimize(weights);
  }
}
BENCHMARK(BM_Bsinit)->Arg(2)->Arg(11)->Arg(19)->ArgName("ndim");

}  // namespace
}  // namespace mvtbox
