// The spherical-radial method: the cost of one rule evaluation, and the time
// per problem through its entry point.
#include <benchmark/benchmark.h>

#include <vector>

#include "bench/problems.h"
#include "api/context_state.h"
#include "methods/spherical/spherical_rule.h"
#include "mvtbox/mvtbox.h"

namespace mvtbox {
namespace {

// One spmvt call (m - 1 reflections and 2m(m - 1) radial probabilities) on
// the orthant-like problem of the entry-point benchmarks.
void BM_Spmvt(benchmark::State& bench) {
  const int m = static_cast<int>(bench.range(0));
  std::vector<double> lower(m, 0.0), upper(m, 1.0);
  std::vector<std::int32_t> kind(m, 0);
  std::vector<double> corr(static_cast<std::size_t>(m) * (m - 1) / 2, 0.5);
  static ContextState state;
  SetupResult setup;
  std::int32_t rule_points = 0;
  spmvti(state.spherical.rule, m, 5, corr.data(), lower.data(), upper.data(), kind.data(), setup,
         rule_points);
  const Spmvt rule{state.spherical.rule, state.spherical.sphnct, state.uniform};
  for (auto _ : bench) benchmark::DoNotOptimize(rule(m));
  bench.counters["directions"] = rule_points;
}
BENCHMARK(BM_Spmvt)->Arg(2)->Arg(5)->Arg(10)->Arg(20)->Arg(50)->ArgName("m");

// Time per problem: n variables below 1, all correlations 1/2, nu = 5, with
// 10^6 radial evaluations and an absolute tolerance of 1e-4.
void BM_Sphmvt(benchmark::State& bench) {
  bench_problems::run_entry_point(bench, _dllsphmvt, static_cast<int>(bench.range(0)), 1000000,
                                  1e-4);
}
BENCHMARK(BM_Sphmvt)->Arg(5)->Arg(10)->Arg(20)->Arg(50)->ArgName("n")->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace mvtbox
