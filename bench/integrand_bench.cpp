// The transformed integrand on its own: n = 3, 6, 11 and 20 variables (ndim =
// n - 1 coordinates) with nu = 1, 5 and 30, so that the degrees of freedom of
// one evaluation run over nu .. nu + n - 1 as in the methods' loops.
#include <benchmark/benchmark.h>

#include <vector>

#include "bench/problems.h"
#include "random/uniform.h"
#include "setup/integrand.h"
#include "setup/setup.h"

namespace mvtbox {
namespace {

// One iteration evaluates the integrand at a fixed set of 256 points of the
// unit cube (drawn once from the default stream) on the fixed random box of
// n variables; the sum of the values is reported so that two builds can be
// seen to compute the same thing.
void BM_Integrand(benchmark::State& bench) {
  const int n = static_cast<int>(bench.range(0));
  const Dof nu = bench.range(1);
  const int ndim = n - 1;
  const bench_problems::Problem p = bench_problems::random_box(n);
  TransformState transform;
  SetupResult setup;
  mvtnit(transform, p.n, nu, p.correlation.data(), p.lower.data(), p.upper.data(), p.kind.data(),
         setup);
  StdjacCache cache;
  UniformState uniform;
  constexpr int kPoints = 256;
  std::vector<double> points(static_cast<std::size_t>(kPoints) * ndim);
  for (double& w : points) w = uni(uniform);
  double sum = 0.0;
  for (auto _ : bench) {
    sum = 0.0;
    for (int k = 0; k < kPoints; ++k) {
      sum += fncmvt(transform, cache, ndim, points.data() + static_cast<std::size_t>(k) * ndim);
    }
    benchmark::DoNotOptimize(sum);
  }
  bench.SetItemsProcessed(bench.iterations() * kPoints);
  bench.counters["sum"] = sum;
}
BENCHMARK(BM_Integrand)
    ->ArgsProduct({{3, 6, 11, 20}, {1, 5, 30}})
    ->ArgNames({"n", "nu"})
    ->Unit(benchmark::kMicrosecond);

}  // namespace
}  // namespace mvtbox
