// What a large problem costs before the engine's first stop check: the
// validator's semi-definiteness test, the reduction (standardize, then order
// and factor), and the eigenvalue the command's near-singular warning reads,
// on the speed table's problem (bench/reference.h half_box: correlations 1/2)
// and on a one-factor matrix with mixed loadings, n = 100 to 1000; and the
// integrand's cost per point and variable at these sizes for the piece
// sizes the engine hands it (a point's row means are a triangular
// matrix-vector product, n^2 / 2 multiply-adds a point).
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <vector>

#include "bench/reference.h"
#include "factored/factored_problem.h"
#include "methods/general/separation_integrand.h"
#include "mvtbox/mvtbox.h"
#include "qmc/randomized_qmc.h"
#include "random/uniform.h"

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

// Args: n, points a piece (0: the engine's, qmc::kPieceCoordinates over the
// dimension), nu (0: the normal law). The speed table's
// problem, 4096 points of the unit cube evaluated piece by piece.
void BM_LargeIntegrand(benchmark::State& state) {
  const int n = static_cast<int>(state.range(0));
  const double nu = state.range(2) == 0 ? INFINITY : static_cast<double>(state.range(2));
  const mvtbox::bench_reference::Public p =
      mvtbox::bench_reference::to_public(mvtbox::bench_reference::half_box(n, nu, false));
  mvtbox::general::GeneralInput in;
  in.n = n;
  in.nu = nu;
  in.lower = p.problem.lower;
  in.upper = p.problem.upper;
  in.matrix = p.problem.matrix;
  mvtbox::general::FactoredProblem problem;
  mvtbox::general::factor_problem(in, problem);
  const mvtbox::general::SeparationIntegrand f(problem);
  const auto dims = static_cast<std::size_t>(f.dimension());
  const auto piece = static_cast<std::size_t>(
      state.range(1) != 0 ? state.range(1)
                          : std::clamp<std::int64_t>(mvtbox::qmc::kPieceCoordinates / f.dimension(), 1,
                                                     mvtbox::qmc::kMaxPiecePoints));
  constexpr std::size_t kPoints = 4096;
  std::vector<double> x(kPoints * dims);  // piece after piece, coordinate-major within
  mvtbox::UniformState uniform;
  for (double& u : x) u = mvtbox::uni(uniform);
  std::vector<double> values(kPoints);
  std::vector<double> scratch(static_cast<std::size_t>(f.block_scratch_size(piece)));
  double sum = 0.0;
  for (auto _ : state) {
    for (std::size_t from = 0; from < kPoints; from += piece)
      f.evaluate(&x[from * dims], std::min(piece, kPoints - from), &values[from], scratch.data());
    sum = 0.0;
    for (const double v : values) sum += v;
    benchmark::DoNotOptimize(sum);
  }
  state.counters["sum"] = sum;
  state.counters["piece"] = static_cast<double>(piece);
  state.counters["ns_per_point_var"] = benchmark::Counter(
      static_cast<double>(kPoints) * n * 1e-9,
      benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
}
BENCHMARK(BM_LargeIntegrand)
    ->ArgNames({"n", "piece", "nu"})
    ->ArgsProduct({{100, 500, 1000}, {0, 16, 64}, {0, 30}})
    ->Unit(benchmark::kMillisecond);

}  // namespace
