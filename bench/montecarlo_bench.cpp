// The transformed integrand per evaluation, and the Monte Carlo method per
// problem through its entry point.
#include <benchmark/benchmark.h>

#include <vector>

#include "bench/problems.h"
#include "api/context_state.h"
#include "mvtbox/mvtbox.h"
#include "random/uniform.h"
#include "setup/integrand.h"
#include "setup/setup.h"

namespace mvtbox {
namespace {

// ns per fncmvt evaluation on a fixed random problem with ndim + 1 finite
// variables, at uniformly drawn points.
void BM_Fncmvt(benchmark::State& bench) {
  const int ndim = static_cast<int>(bench.range(0));
  const int nu = static_cast<int>(bench.range(1));
  const bench_problems::Problem p = bench_problems::random_box(ndim + 1);
  static ContextState state;
  SetupResult setup;
  mvtnit(state.cube.transform, p.n, nu, p.correlation.data(), p.lower.data(), p.upper.data(),
         p.kind.data(), setup);
  UniformState uniform;
  constexpr int kPoints = 1024;
  std::vector<double> points(static_cast<std::size_t>(kPoints) * ndim);
  for (double& w : points) w = uni(uniform);
  const Fncmvt f{state.cube.transform, state.cube.dof_cache};
  int k = 0;
  for (auto _ : bench) {
    benchmark::DoNotOptimize(f(ndim, points.data() + static_cast<std::size_t>(k) * ndim));
    k = (k + 1) % kPoints;
  }
}
BENCHMARK(BM_Fncmvt)->ArgsProduct({{2, 5, 10, 19}, {1, 5, 30}})->ArgNames({"ndim", "nu"});

void BM_Ranmvt(benchmark::State& bench) {
  bench_problems::run_entry_point(bench, _dllranmvt, static_cast<int>(bench.range(0)));
}
BENCHMARK(BM_Ranmvt)->Arg(5)->Arg(10)->Arg(20)->ArgName("n")->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace mvtbox
