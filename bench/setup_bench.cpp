// What a large problem costs before the engine's first stop check: the
// validator's semi-definiteness test, the reduction (standardize, then order
// and factor), and the eigenvalue the command's near-singular warning reads,
// on the speed table's problem (bench/reference.h half_box: correlations 1/2)
// and on a one-factor matrix with mixed loadings, n = 100 to 1000.
#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdint>
#include <vector>

#include "bench/reference.h"
#include "factored/factored_problem.h"
#include "mvtbox/mvtbox.h"

namespace {

using mvtbox::bench_reference::Model;

// Loadings 0.2 to 0.9 in a repeating pattern: a matrix without the
// equicorrelated one's single large eigenvalue structure.
Model mixed(int n) {
  Model m = mvtbox::bench_reference::half_box(n, 5.0, false);
  for (int i = 0; i < n; ++i) m.loading[i] = 0.2 + 0.1 * (i % 8);
  return m;
}

Model model_of(const benchmark::State& state) {
  const int n = static_cast<int>(state.range(0));
  return state.range(1) == 0 ? mvtbox::bench_reference::half_box(n, 5.0, false) : mixed(n);
}

void BM_SetUpValidate(benchmark::State& state) {
  const mvtbox::bench_reference::Public p = mvtbox::bench_reference::to_public(model_of(state));
  for (auto _ : state) {
    mvtbox_refusal r;
    benchmark::DoNotOptimize(mvtbox_validate(MVTBOX_GENERAL, &p.problem, nullptr, &r));
  }
}

void BM_SetUpReduce(benchmark::State& state) {
  const mvtbox::bench_reference::Public p = mvtbox::bench_reference::to_public(model_of(state));
  mvtbox::general::GeneralInput in;
  in.n = p.problem.n;
  in.nu = p.problem.nu;
  in.lower = p.problem.lower;
  in.upper = p.problem.upper;
  in.matrix = p.problem.matrix;
  mvtbox::general::Standardized s;
  mvtbox::general::standardize(in, s);
  for (auto _ : state) {
    mvtbox::general::FactoredProblem f;
    benchmark::DoNotOptimize(mvtbox::general::order_and_factor(s, f));
  }
}

void BM_SetUpSmallestEigenvalue(benchmark::State& state) {
  const mvtbox::bench_reference::Public p = mvtbox::bench_reference::to_public(model_of(state));
  for (auto _ : state)
    benchmark::DoNotOptimize(
        mvtbox_matrix_smallest_eigenvalue(p.problem.n, p.problem.matrix, nullptr));
}

void BM_SetUpNearSingular(benchmark::State& state) {
  const mvtbox::bench_reference::Public p = mvtbox::bench_reference::to_public(model_of(state));
  for (auto _ : state)
    benchmark::DoNotOptimize(mvtbox_matrix_near_singular(p.problem.n, p.problem.matrix, nullptr));
}

void setup_cases(benchmark::internal::Benchmark* b) {
  b->ArgNames({"n", "mixed"});
  for (const int n : {100, 500, 1000})
    for (const int mixed : {0, 1}) b->Args({n, mixed});
  b->Unit(benchmark::kMillisecond)->UseRealTime();
}
BENCHMARK(BM_SetUpValidate)->Apply(setup_cases);
BENCHMARK(BM_SetUpReduce)->Apply(setup_cases);
BENCHMARK(BM_SetUpSmallestEigenvalue)->Apply(setup_cases);
BENCHMARK(BM_SetUpNearSingular)->Apply(setup_cases);

}  // namespace
