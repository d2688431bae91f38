// Where `auto` takes the legacy lattice method (api/route.cpp): the general
// method's engine against the legacy lattice inside the lattice's envelope
// (auto takes it for 3 variables, whole nu up to 50; it goes to 20), on boxes [-1 - i/n, 1 + i/n] with
// all correlations 1/2, one thread. Each iteration runs both methods on the
// same seeds, alternating problem by problem, so that a loaded machine
// slows both alike. Counters: each method's mean time per probability
// (general_ms, lattice_ms), mean achieved error against a reference (the
// one-factor integral of bench/reference.h) and evaluations; the requested
// tolerance is absolute, 10^-tol. Beyond the envelope, n = 8, 12 and 20 at
// nu = 3 and 10, where the legacy lattice also goes (fewer runs: the lattice
// takes seconds there at 1e-6).
//
// BM_TrivariateRoute: three variables, where `auto` takes the trivariate
// closed form, beside the general method and the legacy lattice (whole nu)
// on the same box, interleaved the same way, with the achieved errors
// against bench/reference.h's sequential-conditioning quadrature.
#include <benchmark/benchmark.h>

#include <chrono>
#include <cmath>
#include <cstdint>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include "bench/problems.h"
#include "bench/reference.h"
#include "mvtbox/mvtbox.h"

namespace {

using Box = mvtbox::bench_problems::GeneralBox;

Box box(int n, double nu) {
  Box b{n, nu, {}, {}, std::vector<double>(static_cast<std::size_t>(n) * (n - 1) / 2, 0.5)};
  for (int i = 0; i < n; ++i) {
    b.lower.push_back(-1.0 - static_cast<double>(i) / n);
    b.upper.push_back(1.0 + static_cast<double>(i) / n);
  }
  return b;
}

mvtbox_result solve(int method, const Box& b, double tol, std::uint64_t seed,
                    std::int64_t max_points = 4000000000) {
  mvtbox_context* c = mvtbox_context_new();
  mvtbox_context_seed(c, seed);
  const mvtbox_general_problem g = b.view();
  const mvtbox_options o{max_points, tol, 0.0};
  mvtbox_result r{};
  mvtbox_general_probability(c, method, &g, &o, &r);
  mvtbox_context_free(c);
  return r;
}

// The box's probability another way: all correlations 1/2 are one factor
// with loadings 1/sqrt(2), a one-dimensional integral (bench/reference.h).
double reference(int n, double nu) {
  static std::map<std::pair<int, double>, double> cache;
  const auto key = std::make_pair(n, nu);
  const auto it = cache.find(key);
  if (it != cache.end()) return it->second;
  const Box b = box(n, nu);
  mvtbox::bench_reference::Model m;
  m.n = n;
  m.nu = nu;
  m.lower = b.lower;
  m.upper = b.upper;
  m.factors = 1;
  m.loading.assign(static_cast<std::size_t>(n), std::sqrt(0.5));
  return cache[key] = mvtbox::bench_reference::probability(m);
}

// Args: n, nu, -log10 tol.
void BM_EngineVersusLattice(benchmark::State& bench) {
  const int n = static_cast<int>(bench.range(0));
  const double nu = static_cast<double>(bench.range(1));
  const double tol = std::pow(10.0, -static_cast<double>(bench.range(2)));
  const Box b = box(n, nu);
  const double exact = reference(n, nu);
  double time[2] = {0.0, 0.0}, error[2] = {0.0, 0.0}, evaluations[2] = {0.0, 0.0};
  int runs = 0;
  std::uint64_t seed = 1;
  for (auto _ : bench) {
    for (int k = 0; k < 2; ++k) {
      // The order alternates with the seed, so neither method always runs first.
      const int method = (k + seed) % 2 == 0 ? MVTBOX_GENERAL : MVTBOX_LATTICE;
      const int slot = method == MVTBOX_GENERAL ? 0 : 1;
      const auto start = std::chrono::steady_clock::now();
      const mvtbox_result r = solve(method, b, tol, seed);
      time[slot] += std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
      error[slot] += std::fabs(r.value - exact);
      evaluations[slot] += static_cast<double>(r.evaluations);
    }
    ++seed;
    ++runs;
  }
  bench.counters["general_ms"] = time[0] / runs;
  bench.counters["lattice_ms"] = time[1] / runs;
  bench.counters["general_error"] = error[0] / runs;
  bench.counters["lattice_error"] = error[1] / runs;
  bench.counters["general_evals"] = evaluations[0] / runs;
  bench.counters["lattice_evals"] = evaluations[1] / runs;
}

void envelope(benchmark::internal::Benchmark* b) {
  b->ArgNames({"n", "nu", "tol"});
  for (const int tol : {4, 6})
    for (const int n : {3, 4, 5, 6})
      for (const int nu : {1, 3, 10, 50}) b->Args({n, nu, tol});
  // Between the two: 1e-5, where the legacy lattice's first pass often
  // meets the tolerance.
  for (const int n : {3, 4, 5, 6})
    for (const int nu : {1, 3, 10, 50}) b->Args({n, nu, 5});
}
BENCHMARK(BM_EngineVersusLattice)->Apply(envelope)->Unit(benchmark::kMillisecond)->Iterations(6);

void beyond(benchmark::internal::Benchmark* b) {
  b->ArgNames({"n", "nu", "tol"});
  for (const int tol : {4, 6})
    for (const int n : {8, 12, 20})
      for (const int nu : {3, 10}) b->Args({n, nu, tol});
}
BENCHMARK(BM_EngineVersusLattice)->Apply(beyond)->Unit(benchmark::kMillisecond)->Iterations(2);

// The two three-variable boxes: the (kind 0: [-1 - i/3, 1 + i/3],
// correlations 1/2) and one with mixed limits and correlations of both
// signs (kind 1).
Box trivariate_box(int kind, double nu) {
  if (kind == 0) return box(3, nu);
  return Box{3, nu, {-0.5, -INFINITY, 0.3}, {1.0, 2.0, INFINITY}, {0.3, -0.6, 0.2}};
}

// Args: kind, nu (0: the normal law; tenths, so 45 is 4.5), -log10 tol.
void BM_TrivariateRoute(benchmark::State& bench) {
  const int kind = static_cast<int>(bench.range(0));
  const double nu = bench.range(1) == 0 ? INFINITY : static_cast<double>(bench.range(1)) / 10.0;
  const double tol = std::pow(10.0, -static_cast<double>(bench.range(2)));
  const Box b = trivariate_box(kind, nu);
  mvtbox::bench_reference::Model m;
  m.n = 3;
  m.nu = nu;
  m.lower = b.lower;
  m.upper = b.upper;
  m.correlation = b.correlation;
  const double exact = mvtbox::bench_reference::probability(m);
  const bool lattice = std::isfinite(nu) && nu == std::floor(nu);
  const int methods[3] = {MVTBOX_AUTO, MVTBOX_GENERAL, MVTBOX_LATTICE};
  const int count = lattice ? 3 : 2;
  double time[3] = {0, 0, 0}, error[3] = {0, 0, 0}, evaluations[3] = {0, 0, 0};
  int runs = 0;
  std::uint64_t seed = 1;
  for (auto _ : bench) {
    for (int k = 0; k < count; ++k) {
      // The order rotates with the seed, so that no method always runs first.
      const int slot = static_cast<int>((k + seed) % count);
      const auto start = std::chrono::steady_clock::now();
      const mvtbox_result r = solve(methods[slot], b, tol, seed);
      time[slot] += std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
      error[slot] += std::fabs(r.value - exact);
      evaluations[slot] += static_cast<double>(r.evaluations);
    }
    ++seed;
    ++runs;
  }
  const char* names[3] = {"auto", "general", "lattice"};
  for (int k = 0; k < count; ++k) {
    bench.counters[std::string(names[k]) + "_ms"] = time[k] / runs;
    bench.counters[std::string(names[k]) + "_error"] = error[k] / runs;
    bench.counters[std::string(names[k]) + "_evals"] = evaluations[k] / runs;
  }
}

void trivariate_cases(benchmark::internal::Benchmark* b) {
  b->ArgNames({"kind", "nu", "tol"});
  for (const int tol : {4, 6})
    for (const int kind : {0, 1})
      for (const int nu : {10, 30, 45, 100, 300, 500, 0}) b->Args({kind, nu, tol});
}
BENCHMARK(BM_TrivariateRoute)->Apply(trivariate_cases)->Unit(benchmark::kMillisecond)->Iterations(6);

}  // namespace
