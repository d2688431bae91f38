// Fixed problems shared by the benchmarks, so the methods' figures sit side
// by side.
#pragma once

#include <benchmark/benchmark.h>

#include <cstdint>
#include <vector>

#include "auxiliary/auxiliary.h"
#include "mvtbox/mvtbox.h"
#include "random/uniform.h"

namespace mvtbox::bench_problems {

struct Problem {
  int n = 0;
  std::vector<double> lower, upper;
  std::vector<std::int32_t> kind;
  std::vector<double> correlation;
};

// A problem of the general form with correlation input, central, owning its
// arrays; view() is the C API's description of it (valid while it lives).
struct GeneralBox {
  int n = 0;
  double nu = 0.0;
  std::vector<double> lower, upper, correlation;  // correlation: packed strictly lower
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

// A random box: limits drawn around the origin and a random correlation
// matrix from rancov, from a fixed seed.
inline Problem random_box(int n) {
  UniformState u;
  Problem p;
  p.n = n;
  for (int i = 0; i < n; ++i) {
    p.lower.push_back(-0.5 - 2.0 * uni(u));
    p.upper.push_back(0.5 + 2.0 * uni(u));
    p.kind.push_back(2);
  }
  std::vector<double> cov(static_cast<std::size_t>(n) * (n + 1) / 2);
  rancov(u, n, cov.data(), 1);
  for (int i = 2; i <= n; ++i)
    for (int j = 1; j < i; ++j) p.correlation.push_back(cov[lower_index_from_one(i, j)]);
  return p;
}

using EntryPoint = int (*)(const double*, const double*, const double*, const double*,
                           const double*, const double*, const double*, const double*,
                           const double*, const double*, double*, double*, double*);

// Time per problem of an entry point: n variables below 1 (code 0), every
// correlation 1/2, nu = 5, at a fixed budget and tolerance. The value, error
// and status of the last run are reported as counters.
inline void run_entry_point(benchmark::State& bench, EntryPoint f, int n,
                            double max_points = 100000, double abs_tol = 1e-4) {
  const double count = 1, nd = n, nu = 5, rel_tol = 0;
  std::vector<double> lower(n, 0.0), upper(n, 1.0), kind(n, 0.0);
  std::vector<double> corr(static_cast<std::size_t>(n) * (n - 1) / 2, 0.5);
  double error = 0, value = 0, status = 0;
  for (auto _ : bench) {
    f(&count, &nd, &nu, lower.data(), upper.data(), kind.data(), corr.data(), &max_points,
      &abs_tol, &rel_tol, &error, &value, &status);
    benchmark::DoNotOptimize(value);
  }
  bench.counters["value"] = value;
  bench.counters["error"] = error;
  bench.counters["status"] = status;
}

}  // namespace mvtbox::bench_problems
