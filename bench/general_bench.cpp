// The general method: time to a target error on orthants and boxes with all
// correlations 1/2, n = 5 to 1000, nu = 3, 30 and infinity, on one thread and
// on all cores, beside the legacy lattice method inside its envelope (n <= 20,
// whole nu); and how often the reported error falls short of the actual one.
// The orthant's probability is 1/(n + 1) for every nu; the box's reference is
// the general method at a hundred times the tolerance (its own error is then
// negligible). Counters: achieved error, reported error, evaluations.
#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdint>
#include <map>
#include <thread>
#include <tuple>
#include <vector>

#include "mvtbox/mvtbox.h"

namespace {

constexpr double kInf = INFINITY;

struct Problem {
  int n;
  double nu;
  std::vector<double> lower, upper, correlation;
  mvtbox_general_problem view() const {
    mvtbox_general_problem g;
    mvtbox_general_problem_init(&g);
    g.n = n;
    g.nu = nu;
    g.lower = lower.data();
    g.upper = upper.data();
    g.matrix = correlation.data();
    return g;
  }
};

// kind 0: the orthant (-inf, 0]^n; kind 1: the box [-inf, 1 + i/n].
Problem make(int kind, int n, double nu) {
  Problem p{n, nu, std::vector<double>(n, -kInf), std::vector<double>(n, 0.0),
            std::vector<double>(static_cast<std::size_t>(n) * (n - 1) / 2, 0.5)};
  if (kind == 1)
    for (int i = 0; i < n; ++i) p.upper[i] = 1.0 + static_cast<double>(i) / n;
  return p;
}

mvtbox_result solve(int method, const Problem& p, double tol, int threads, std::uint64_t seed) {
  mvtbox_context* c = mvtbox_context_new();
  mvtbox_context_seed(c, seed);
  mvtbox_context_set_threads(c, threads);
  const mvtbox_general_problem g = p.view();
  const mvtbox_options o{std::int64_t{4000000000}, tol, 0.0};
  mvtbox_result r{};
  mvtbox_general_probability(c, method, &g, &o, &r);
  mvtbox_context_free(c);
  return r;
}

double reference(int kind, int n, double nu, double tol) {
  if (kind == 0) return 1.0 / (n + 1);
  static std::map<std::tuple<int, double, double>, double> cache;
  const auto key = std::make_tuple(n, nu, tol);
  auto it = cache.find(key);
  if (it != cache.end()) return it->second;
  const double v = solve(MVTBOX_GENERAL, make(kind, n, nu), tol / 100.0, 0, 99).value;
  cache[key] = v;
  return v;
}

// Args: kind, n, nu (0 = infinity), -log10 tol, threads (0 = all), method.
void BM_TimeToError(benchmark::State& bench) {
  const int kind = static_cast<int>(bench.range(0));
  const int n = static_cast<int>(bench.range(1));
  const double nu = bench.range(2) == 0 ? kInf : static_cast<double>(bench.range(2));
  const double tol = std::pow(10.0, -static_cast<double>(bench.range(3)));
  const int threads = static_cast<int>(bench.range(4));
  const int method = static_cast<int>(bench.range(5));
  const Problem p = make(kind, n, nu);
  const double exact = reference(kind, n, nu, tol);
  std::uint64_t seed = 1;
  double actual = 0.0, reported = 0.0, evaluations = 0.0;
  int runs = 0;
  for (auto _ : bench) {
    const mvtbox_result r = solve(method, p, tol, threads, seed++);
    actual += std::fabs(r.value - exact);
    reported += r.error;
    evaluations += static_cast<double>(r.evaluations);
    ++runs;
  }
  bench.counters["actual_error"] = actual / runs;
  bench.counters["reported_error"] = reported / runs;
  bench.counters["evaluations"] = evaluations / runs;
}

// 1e-6 is reached in seconds only for small n (n = 20 takes minutes on one
// thread); n >= 500 runs on all cores only.
void general_cases(benchmark::internal::Benchmark* b) {
  b->ArgNames({"kind", "n", "nu", "tol", "threads", "method"});
  for (const int kind : {0, 1})
    for (const int n : {5, 20, 100, 500, 1000})
      for (const int nu : {3, 30, 0})
        for (const int tol : {4, 6}) {
          if (n > 5 && tol == 6) continue;
          if (n >= 500 && (kind == 1 || nu == 30)) continue;
          for (const int threads : {1, 0}) {
            if (n >= 100 && threads == 1) continue;
            b->Args({kind, n, nu, tol, threads, MVTBOX_GENERAL});
            if (n <= 20 && nu != 0) b->Args({kind, n, nu, tol, threads, MVTBOX_LATTICE});
          }
        }
  // Where the legacy lattice method is faster inside its envelope: the
  // crossover in n and nu that `auto` follows.
  for (const int n : {3, 8, 12})
    for (const int nu : {3, 10, 100})
      for (const int method : {MVTBOX_GENERAL, MVTBOX_LATTICE}) b->Args({1, n, nu, 4, 1, method});
  for (const int nu : {5, 1000}) {
    b->Args({1, 5, nu, 4, 1, MVTBOX_GENERAL});
    b->Args({1, 5, nu, 4, 1, MVTBOX_LATTICE});
    b->Args({1, 20, nu, 4, 1, MVTBOX_GENERAL});
    b->Args({1, 20, nu, 4, 1, MVTBOX_LATTICE});
  }
}
BENCHMARK(BM_TimeToError)->Apply(general_cases)->Unit(benchmark::kMillisecond)->UseRealTime()
    ->Iterations(3);

// The fraction of runs whose actual error exceeds the reported one, per
// problem class, over 200 seeds at 1e-4 (one thread).
void BM_ErrorHonesty(benchmark::State& bench) {
  const int kind = static_cast<int>(bench.range(0));
  const int n = static_cast<int>(bench.range(1));
  const double nu = bench.range(2) == 0 ? kInf : static_cast<double>(bench.range(2));
  const Problem p = make(kind, n, nu);
  const double exact = reference(kind, n, nu, 1e-4);
  int runs = 0, exceeded = 0;
  double ratio = 0.0;
  for (auto _ : bench) {
    for (std::uint64_t seed = 1; seed <= 200; ++seed) {
      const mvtbox_result r = solve(MVTBOX_GENERAL, p, 1e-4, 1, 1000 + seed);
      ++runs;
      exceeded += std::fabs(r.value - exact) > r.error;
      ratio += std::fabs(r.value - exact) / r.error;
    }
  }
  bench.counters["exceeded_fraction"] = static_cast<double>(exceeded) / runs;
  bench.counters["mean_actual_over_reported"] = ratio / runs;
}
BENCHMARK(BM_ErrorHonesty)
    ->ArgNames({"kind", "n", "nu"})
    ->Args({0, 5, 3})
    ->Args({0, 20, 0})
    ->Args({1, 5, 3})
    ->Args({1, 10, 30})
    ->Args({1, 20, 0})
    ->Unit(benchmark::kMillisecond)
    ->Iterations(1);

}  // namespace
