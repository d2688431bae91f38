// Time and evaluations to an achieved error: a tolerance is asked (abs_tol,
// rel_tol 0, an unbounded budget), and the time is reported together with the
// actual error against the reference, so that methods are compared at the
// error they achieved, not the one they reported.
//
// The problem: all correlations 1/2, the box [-2.5, 1.5 + 0.25 floor(4i/n)]
// (bench/reference.h, half_box), n = 3, 5, 8, 12, 20, 50, 100 at 1e-4 and
// 1e-6, and 500 and 1000 at 1e-4; nu = 1, 3, 4.5, 10, 30, 100 and the normal
// law; correlation input, and covariance input (scales 0.5, 1.25, 2, ...:
// the same standardized problem); one thread and all cores (the context's
// thread setting, 0 = the hardware threads); `general` and `auto`, and the
// legacy lattice method (MVTBOX_LATTICE) wherever it takes the problem
// (n <= 20, whole nu, correlation input). The reference is one-factor
// quadrature (a 1-D integral, 2-D for the t), accurate to about 1e-11.
//
// Iteration k runs from seed k + 1 (three iterations, or MVTBOX_SPEED_RUNS). Counters:
//   achieved: mean |value - P|; achieved_max: the largest; met: the fraction
//   of runs with achieved <= tolerance; reported: mean reported error;
//   evaluations: mean per run; P: the reference.
// The table is large; pick rows with --benchmark_filter, e.g.
//   mvtbox_bench --benchmark_filter='BM_SpeedTable/n:(3|5|8|12)/nu:6/cov:0/tol:6/threads:1/'
// (nu indexes 1, 3, 4.5, 10, 30, 100, inf as 0..6; method 1 lattice,
// 4 general, 6 auto). The machine may be loaded: evaluations are the steadier
// figure, and bench/ab_compare.py runs two builds interleaved row by row.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <map>
#include <tuple>

#include "bench/reference.h"
#include "mvtbox/mvtbox.h"

namespace {

constexpr double kNus[] = {1.0, 3.0, 4.5, 10.0, 30.0, 100.0, INFINITY};

double reference(int n, int nu_index) {
  static std::map<std::tuple<int, int>, double> cache;
  const auto key = std::make_tuple(n, nu_index);
  auto it = cache.find(key);
  if (it == cache.end())
    it = cache
             .emplace(key, mvtbox::bench_reference::probability(
                               mvtbox::bench_reference::half_box(n, kNus[nu_index], false)))
             .first;
  return it->second;
}

// Runs the problem to the tolerance, from seeds 1, 2, ..., and reports the
// counters above.
void run_to_tolerance(benchmark::State& bench, const mvtbox::bench_reference::Model& model,
                      double exact, double tol, int threads, int method) {
  const mvtbox::bench_reference::Public p = mvtbox::bench_reference::to_public(model);
  const mvtbox_options options{std::int64_t{1} << 50, tol, 0.0};
  mvtbox_context* context = mvtbox_context_new();
  mvtbox_context_set_threads(context, threads);
  std::uint64_t seed = 1;
  double achieved = 0.0, achieved_max = 0.0, reported = 0.0, evaluations = 0.0;
  int runs = 0, met = 0, refused = 0;
  for (auto _ : bench) {
    mvtbox_context_seed(context, seed++);
    mvtbox_result r{};
    mvtbox_general_probability(context, method, &p.problem, &options, &r);
    const double actual = std::fabs(r.value - exact);
    refused += r.status == MVTBOX_REFUSED;
    achieved += actual;
    achieved_max = std::max(achieved_max, actual);
    met += actual <= tol;
    reported += r.error;
    evaluations += static_cast<double>(r.evaluations);
    ++runs;
  }
  mvtbox_context_free(context);
  if (refused) bench.SkipWithError("refused");
  bench.counters["achieved"] = achieved / runs;
  bench.counters["achieved_max"] = achieved_max;
  bench.counters["met"] = static_cast<double>(met) / runs;
  bench.counters["reported"] = reported / runs;
  bench.counters["evaluations"] = evaluations / runs;
  bench.counters["P"] = exact;
}

// Args: n, nu index, covariance input, -log10 tolerance, threads, method.
void BM_SpeedTable(benchmark::State& bench) {
  const int n = static_cast<int>(bench.range(0));
  const int nu_index = static_cast<int>(bench.range(1));
  const bool covariance = bench.range(2) != 0;
  const double tol = std::pow(10.0, -static_cast<double>(bench.range(3)));
  run_to_tolerance(bench, mvtbox::bench_reference::half_box(n, kNus[nu_index], covariance),
                   reference(n, nu_index), tol, static_cast<int>(bench.range(4)),
                   static_cast<int>(bench.range(5)));
}

void speed_cases(benchmark::internal::Benchmark* b) {
  b->ArgNames({"n", "nu", "cov", "tol", "threads", "method"});
  for (const int tol : {4, 6})
    for (const int n : {3, 5, 8, 12, 20, 50, 100, 500, 1000}) {
      if (n >= 500 && tol == 6) continue;
      for (int nu = 0; nu < 7; ++nu)
        for (const int cov : {0, 1})
          for (const int threads : {1, 0}) {
            const bool lattice = n <= 20 && cov == 0 && std::isfinite(kNus[nu]) &&
                                 kNus[nu] == std::floor(kNus[nu]);
            if (lattice) b->Args({n, nu, cov, tol, threads, MVTBOX_LATTICE});
            b->Args({n, nu, cov, tol, threads, MVTBOX_GENERAL});
            b->Args({n, nu, cov, tol, threads, MVTBOX_AUTO});
          }
    }
}
// Runs a row: 3, or the value of the environment variable MVTBOX_SPEED_RUNS.
int runs_per_row() {
  const char* runs = std::getenv("MVTBOX_SPEED_RUNS");
  return runs != nullptr ? std::max(1, std::atoi(runs)) : 3;
}

BENCHMARK(BM_SpeedTable)->Apply(speed_cases)->Unit(benchmark::kMillisecond)->UseRealTime()
    ->Iterations(runs_per_row());

// The large sizes on orthants: all correlations 1/2 and the orthant
// X_i <= 0, whose probability is 1/(n + 1) for every nu (the exchangeable
// orthant; bench/reference.h, exchangeable_orthant), with the covariance
// input's scales as above; and the one-factor orthant X_i <= 3 with
// loadings 0.3 to 0.9 (bench/reference.h, ladder_orthant; its reference by
// one-factor quadrature). Args: n, nu index, covariance input, structure (0
// exchangeable, 1 ladder), threads, method; tolerance 1e-4.
void BM_SpeedOrthant(benchmark::State& bench) {
  const int n = static_cast<int>(bench.range(0));
  const double nu = kNus[bench.range(1)];
  const bool covariance = bench.range(2) != 0;
  const bool ladder = bench.range(3) != 0;
  static std::map<std::tuple<int, int>, double> cache;
  const mvtbox::bench_reference::Model m = ladder
                                               ? mvtbox::bench_reference::ladder_orthant(n, nu, covariance)
                                               : mvtbox::bench_reference::exchangeable_orthant(n, nu, covariance);
  double exact = 1.0 / (n + 1.0);
  if (ladder) {
    const auto key = std::make_tuple(n, static_cast<int>(bench.range(1)));
    auto it = cache.find(key);
    if (it == cache.end()) it = cache.emplace(key, mvtbox::bench_reference::probability(m)).first;
    exact = it->second;
  }
  run_to_tolerance(bench, m, exact, 1e-4, static_cast<int>(bench.range(4)),
                   static_cast<int>(bench.range(5)));
}

void orthant_cases(benchmark::internal::Benchmark* b) {
  b->ArgNames({"n", "nu", "cov", "ladder", "threads", "method"});
  for (const int n : {100, 500, 1000})
    for (const int nu : {1, 4, 6})  // 3, 30, the normal law
      for (const int cov : {0, 1})
        for (const int ladder : {0, 1})
          for (const int threads : {1, 0})
            for (const int method : {MVTBOX_GENERAL, MVTBOX_AUTO})
              b->Args({n, nu, cov, ladder, threads, method});
}
BENCHMARK(BM_SpeedOrthant)->Apply(orthant_cases)->Unit(benchmark::kMillisecond)->UseRealTime()
    ->Iterations(runs_per_row());

}  // namespace
