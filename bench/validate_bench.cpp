// The validator's cost, which every context call pays once: the checks of the
// arguments and the semi-definiteness test of the variables with a finite
// limit (cyclic Jacobi up to 50 of them, a shifted Cholesky factorisation
// above), for equicorrelated matrices of 10 to 1000 variables.
#include <benchmark/benchmark.h>

#include <cmath>
#include <vector>

#include "mvtbox/mvtbox.h"

namespace {

void BM_Validate(benchmark::State& state) {
  const int n = static_cast<int>(state.range(0));
  const int method = n <= 50 ? MVTBOX_SPHERICAL : MVTBOX_GENERAL;
  const std::vector<double> lower(static_cast<std::size_t>(n), -1.0);
  const std::vector<double> upper(static_cast<std::size_t>(n), 1.0);
  const std::vector<double> rho(static_cast<std::size_t>(n) * (n - 1) / 2, 0.5);
  mvtbox_general_problem g{sizeof g, n, 5.0, lower.data(), upper.data(),
                           MVTBOX_MATRIX_CORRELATION, rho.data(), 0, nullptr};
  for (auto _ : state) {
    mvtbox_refusal r;
    benchmark::DoNotOptimize(mvtbox_validate(method, &g, nullptr, &r));
  }
  state.SetLabel(n <= 50 ? "jacobi" : "shifted cholesky");
}
BENCHMARK(BM_Validate)->Arg(10)->Arg(20)->Arg(50)->Arg(51)->Arg(200)->Arg(1000)
    ->Unit(benchmark::kMicrosecond);

// The Jacobi method on the same matrices, for comparison: what the
// semi-definiteness test would cost above 50 variables without the
// factorisation.
void BM_JacobiSmallestEigenvalue(benchmark::State& state) {
  const int n = static_cast<int>(state.range(0));
  const std::vector<double> rho(static_cast<std::size_t>(n) * (n - 1) / 2, 0.5);
  for (auto _ : state)
    benchmark::DoNotOptimize(mvtbox_matrix_smallest_eigenvalue(n, rho.data(), nullptr));
}
BENCHMARK(BM_JacobiSmallestEigenvalue)->Arg(50)->Arg(200)->Arg(1000)
    ->Unit(benchmark::kMillisecond);

}  // namespace
