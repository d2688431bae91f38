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

// The prepared fixed random box of n variables and 256 points of the unit
// cube drawn once from the default stream.
struct Fixture {
  static constexpr int kPoints = 256;
  TransformState transform;
  SetupResult setup;
  StdjacCache cache;
  int ndim;
  std::vector<double> points;

  Fixture(int n, Dof nu) : ndim(n - 1), points(static_cast<std::size_t>(kPoints) * (n - 1)) {
    const bench_problems::Problem p = bench_problems::random_box(n);
    mvtnit(transform, p.n, nu, p.correlation.data(), p.lower.data(), p.upper.data(),
           p.kind.data(), setup);
    UniformState uniform;
    for (double& w : points) w = uni(uniform);
  }
  const double* point(int k) const { return points.data() + static_cast<std::size_t>(k) * ndim; }
};

// The cases of both benchmarks: n and nu.
void integrand_cases(benchmark::internal::Benchmark* b) {
  b->ArgsProduct({{3, 6, 11, 20}, {1, 5, 30}})
      ->ArgNames({"n", "nu"})
      ->Unit(benchmark::kMicrosecond);
}

// Items are evaluations; the last iteration's sum shows that two builds
// compute the same thing.
void report(benchmark::State& bench, double sum) {
  bench.SetItemsProcessed(bench.iterations() * Fixture::kPoints);
  bench.counters["sum"] = sum;
}

// One iteration evaluates the integrand at the fixture's 256 points.
void BM_Integrand(benchmark::State& bench) {
  Fixture fx(static_cast<int>(bench.range(0)), bench.range(1));
  double sum = 0.0;
  for (auto _ : bench) {
    sum = 0.0;
    for (int k = 0; k < Fixture::kPoints; ++k) {
      sum += fncmvt(fx.transform, fx.cache, fx.ndim, fx.point(k));
    }
    benchmark::DoNotOptimize(sum);
  }
  report(bench, sum);
}
BENCHMARK(BM_Integrand)->Apply(integrand_cases);

// f1 and f2 at w1 and w2 by the integrand's paired evaluation; a build
// without one makes two single calls, so this file also measures the code
// before it.
template <class F>
void evaluate_two(const F& f, int ndim, const double* w1, const double* w2, double& f1,
                  double& f2) {
  if constexpr (requires { f.pair(ndim, w1, w2, f1, f2); }) {
    f.pair(ndim, w1, w2, f1, f2);
  } else {
    f1 = f(ndim, w1);
    f2 = f(ndim, w2);
  }
}

// The 256 evaluations as the engines make them: 128 antithetic pairs (w,
// 1 - w), w the fixture's first 128 points, evaluated together.
void BM_IntegrandPair(benchmark::State& bench) {
  Fixture fx(static_cast<int>(bench.range(0)), bench.range(1));
  const Fncmvt integrand{fx.transform, fx.cache};
  constexpr int kPairs = Fixture::kPoints / 2;
  std::vector<double> reflected(static_cast<std::size_t>(kPairs) * fx.ndim);
  for (int k = 0; k < kPairs; ++k) {
    for (int j = 0; j < fx.ndim; ++j) {
      reflected[static_cast<std::size_t>(k) * fx.ndim + j] = 1.0 - fx.point(k)[j];
    }
  }
  double sum = 0.0;
  for (auto _ : bench) {
    sum = 0.0;
    for (int k = 0; k < kPairs; ++k) {
      double f1;
      double f2;
      const double* w2 = reflected.data() + static_cast<std::size_t>(k) * fx.ndim;
      evaluate_two(integrand, fx.ndim, fx.point(k), w2, f1, f2);
      sum += f1;
      sum += f2;
    }
    benchmark::DoNotOptimize(sum);
  }
  report(bench, sum);
}
BENCHMARK(BM_IntegrandPair)->Apply(integrand_cases);

}  // namespace
}  // namespace mvtbox
