// The lattice method per problem through its entry point, on the Monte Carlo
// benchmark's problems, and the error both methods reach at one budget.
#include <benchmark/benchmark.h>

#include <cstdint>

#include "bench/problems.h"
#include "methods/lattice/krobov.h"
#include "mvtbox/mvtbox.h"
#include "random/uniform.h"

namespace mvtbox {
namespace {

// Time per problem at the shared budget (100000) and tolerance (1e-4).
void BM_Kromvt(benchmark::State& bench) {
  bench_problems::run_entry_point(bench, _dllkromvt, static_cast<int>(bench.range(0)));
}
BENCHMARK(BM_Kromvt)->Arg(5)->Arg(10)->Arg(20)->ArgName("n")->Unit(benchmark::kMillisecond);

// No tolerance: both methods spend the whole budget of 100000 points, so the
// "error" counters compare the methods at equal cost.
void BM_FullBudgetKromvt(benchmark::State& bench) {
  bench_problems::run_entry_point(bench, _dllkromvt, static_cast<int>(bench.range(0)), 100000,
                                  0.0);
}
BENCHMARK(BM_FullBudgetKromvt)->Arg(5)->Arg(10)->Arg(20)->ArgName("n")->Unit(benchmark::kMillisecond);

void BM_FullBudgetRanmvt(benchmark::State& bench) {
  bench_problems::run_entry_point(bench, _dllranmvt, static_cast<int>(bench.range(0)), 100000,
                                  0.0);
}
BENCHMARK(BM_FullBudgetRanmvt)->Arg(5)->Arg(10)->Arg(20)->ArgName("n")->Unit(benchmark::kMillisecond);

// The engine's own cost per lattice point over a trivial integrand: shift,
// tent map and reflection, without the transformed integrand (a sum of
// squares, which is not constant over the antithetic pairs).
void BM_KrobovPerPoint(benchmark::State& bench) {
  const int ndim = static_cast<int>(bench.range(0));
  UniformState uniform;
  std::int64_t points = 0;
  auto sum = [&points](int d, const double* w) {
    ++points;
    double s = 0.0;
    for (int j = 0; j < d; ++j) s += w[j] * w[j];
    return s;
  };
  constexpr std::int32_t kBudget = 100000;
  for (auto _ : bench) {
    Result r;
    krobov(uniform, ndim, 0, kBudget, sum, 0.0, 0.0, r);
    benchmark::DoNotOptimize(r.value);
  }
  bench.SetItemsProcessed(points);
}
BENCHMARK(BM_KrobovPerPoint)->Arg(2)->Arg(9)->Arg(19)->ArgName("ndim");

}  // namespace
}  // namespace mvtbox
