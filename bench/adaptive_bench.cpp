// The subregion adaptive method per problem through its entry point, and the
// rule construction that every engine call repeats.
#include <benchmark/benchmark.h>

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
