// Threads through the context API: the lattice method on one large problem
// and a batch of many small ones, on one thread and on more. The results are
// the same bits for every thread count (tests/interface/parallel_test.cpp);
// only the time differs. Thread counts: 1, 2 and the machine's cores.
#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdint>
#include <thread>
#include <vector>

#include "bench/problems.h"
#include "common/thread_pool.h"
#include "mvtbox/mvtbox.h"

namespace mvtbox {
namespace {

int cores() {
  const unsigned c = std::thread::hardware_concurrency();
  return c == 0 ? 1 : static_cast<int>(c);
}

void thread_counts(benchmark::internal::Benchmark* b, long problem) {
  for (const int t : {1, 2, cores()}) b->Args({problem, t});
}

// Problem 0: the orthant P(T_i <= 0, i = 1..20), every correlation 1/2, nu = 30
// (exactly 1/21). Problem 1: a random 15-variable box (rancov), nu = 5.
// abs_tol 1e-6, max_points 10^7.
void BM_LatticeThreads(benchmark::State& bench) {
  const bool orthant = bench.range(0) == 0;
  const int n = orthant ? 20 : 15;
  const int nu = orthant ? 30 : 5;
  std::vector<double> lower, upper, corr;
  if (orthant) {
    lower.assign(n, -INFINITY);
    upper.assign(n, 0.0);
    corr.assign(static_cast<std::size_t>(n * (n - 1) / 2), 0.5);
  } else {
    const bench_problems::Problem p = bench_problems::random_box(n);
    lower = p.lower;
    upper = p.upper;
    corr = p.correlation;
  }
  const mvtbox_problem problem{n, nu, lower.data(), upper.data(), corr.data()};
  const mvtbox_options options{10000000, 1e-6, 0.0};
  mvtbox_context* ctx = mvtbox_context_new();
  mvtbox_context_set_threads(ctx, static_cast<int>(bench.range(1)));
  mvtbox_result r{};
  for (auto _ : bench) {
    mvtbox_context_seed(ctx, 1);
    mvtbox_probability(ctx, MVTBOX_LATTICE, &problem, &options, &r);
  }
  mvtbox_context_free(ctx);
  bench.counters["value"] = r.value;
  bench.counters["error"] = r.error;
  bench.counters["evaluations"] = static_cast<double>(r.evaluations);
}
BENCHMARK(BM_LatticeThreads)
    ->Apply([](benchmark::internal::Benchmark* b) {
      thread_counts(b, 0);
      thread_counts(b, 1);
    })
    ->ArgNames({"problem", "threads"})
    ->Iterations(1)
    ->UseRealTime()
    ->Unit(benchmark::kSecond);

// 10,000 five-variable problems, limits drawn from a fixed stream, one
// random correlation matrix, lattice method at the default budget.
void BM_BatchThreads(benchmark::State& bench) {
  constexpr int kCount = 10000;
  constexpr int n = 5;
  const bench_problems::Problem shape = bench_problems::random_box(n);
  std::vector<double> lower, upper;
  UniformState u;
  for (int i = 0; i < kCount * n; ++i) {
    lower.push_back(-0.5 - 2.0 * uni(u));
    upper.push_back(0.5 + 2.0 * uni(u));
  }
  const mvtbox_problem problem{n, 8, lower.data(), upper.data(), shape.correlation.data()};
  mvtbox_options options;
  mvtbox_options_default(&options);
  std::vector<mvtbox_result> results(kCount);
  mvtbox_context* ctx = mvtbox_context_new();
  mvtbox_context_set_threads(ctx, static_cast<int>(bench.range(0)));
  for (auto _ : bench) {
    mvtbox_context_seed(ctx, 1);
    mvtbox_probability_batch(ctx, MVTBOX_LATTICE, &problem, kCount, &options, results.data());
  }
  mvtbox_context_free(ctx);
  bench.counters["first_value"] = results[0].value;
}
BENCHMARK(BM_BatchThreads)
    ->Arg(1)
    ->Arg(2)
    ->Arg(cores())
    ->ArgName("threads")
    ->UseRealTime()
    ->Unit(benchmark::kMillisecond);

// The pool's own cost: one run of `tasks` empty tasks on 4 threads (waking
// the workers, handing out indices, waiting for the last), and one small
// call on a 4-thread context (a bivariate t orthant, answered in closed
// form): what a call pays for the pool's bookkeeping, the checks that the
// pool and the call bracket belong to this process included.
void BM_PoolRun(benchmark::State& bench) {
  ThreadPool pool(4);
  const auto tasks = static_cast<std::size_t>(bench.range(0));
  std::vector<int> out(tasks);
  for (auto _ : bench) {
    pool.run(tasks, [&](std::size_t i, int slot) { out[i] = slot; });
    benchmark::DoNotOptimize(out.data());
  }
}
BENCHMARK(BM_PoolRun)->Arg(4)->Arg(64)->ArgName("tasks")->UseRealTime();

void BM_SmallCallOnThreads(benchmark::State& bench) {
  const double lower[2] = {-INFINITY, -INFINITY}, upper[2] = {0.0, 0.0}, corr[1] = {0.5};
  mvtbox_general_problem problem;
  mvtbox_general_problem_init(&problem);
  problem.n = 2;
  problem.nu = 8;
  problem.lower = lower;
  problem.upper = upper;
  problem.matrix = corr;
  mvtbox_context* ctx = mvtbox_context_new();
  mvtbox_context_set_threads(ctx, 4);
  mvtbox_result r{};
  for (auto _ : bench) {
    mvtbox_general_probability(ctx, MVTBOX_AUTO, &problem, nullptr, &r);
  }
  mvtbox_context_free(ctx);
  bench.counters["value"] = r.value;  // 1/3
}
BENCHMARK(BM_SmallCallOnThreads)->UseRealTime();

}  // namespace
}  // namespace mvtbox
