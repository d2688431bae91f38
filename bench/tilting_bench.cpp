// The tilting method: the relative error it reaches against time for
// probabilities from 1e-10 down to e^-1500, at n = 10, 100 and 1000, for
// nu = 3, 30 and the normal law, on one thread and on all cores; and the
// saddle-point solve alone against n (about n^3 / 3 multiply-adds a step).
//
// Problems: the upper orthant P(X_i > c, i = 1..n) with all correlations 1/2,
// c chosen so that P is near the target. For these one-factor problems
//   P = E_S int phi(z) Q((c S - z / sqrt(2)) / sqrt(1/2))^n dz,
// which the set-up below evaluates on a grid in logs (a few digits suffice
// to place c) and solves for c by bisection.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <map>
#include <thread>
#include <tuple>
#include <vector>

#include <memory>

#include "api/route.h"
#include "bench/problems.h"
#include "common/thread_pool.h"
#include "methods/tilting/saddle_point.h"
#include "methods/tilting/tilting.h"
#include "methods/tilting/tilting_problem.h"
#include "methods/tilting/truncated_normal.h"
#include "mvtbox/mvtbox.h"
#include "random/jump_ahead.h"

namespace {

constexpr double kInf = INFINITY;
constexpr double kRho = 0.5;
// Targets: log P of 1e-10, 1e-50, 1e-200 and e^-1500.
constexpr double kTargets[] = {-23.025850929940457, -115.12925464970229, -460.51701859880916,
                               -1500.0};
constexpr double kNus[] = {3.0, 30.0, kInf};

double log_sum_exp(const std::vector<double>& v) {
  double top = -kInf;
  for (double x : v) top = std::max(top, x);
  if (top == -kInf) return top;
  double s = 0.0;
  for (double x : v) s += std::exp(x - top);
  return top + std::log(s);
}

// log P of the orthant at c, by the one-factor grid (normal: over z; t: over
// z and log S, S^2 nu ~ chi-square(nu)).
double log_orthant(int n, double nu, double c) {
  const double a = std::sqrt(kRho), b = std::sqrt(1.0 - kRho);
  const auto given_scale = [&](double s) {
    // The factor's integrand peaks near z* = c s n a / (1 + (n - 1) rho).
    const double peak = c * s * n * a / (1.0 + (n - 1) * kRho);
    std::vector<double> terms;
    const double step = 0.05;
    for (int k = -240; k <= 240; ++k) {
      const double z = peak + k * step;
      terms.push_back(-0.5 * z * z - 0.9189385332046727 +
                      n * mvtbox::tilting::log_upper_tail((c * s - a * z) / b) + std::log(step));
    }
    return log_sum_exp(terms);
  };
  if (std::isinf(nu)) return given_scale(1.0);
  // log S = t: density of S = sqrt(W / nu), W ~ chi-square(nu), in t.
  // S where c S is of order one carries the far tail: the grid in log S
  // runs from 40 below -log c to 4 above 0.
  std::vector<double> terms;
  const double step = 0.05;
  const double first = -std::log(std::max(c, 1.0)) - 40.0;
  const int count = static_cast<int>((4.0 - first) / step);
  for (int k = 0; k <= count; ++k) {
    const double t = first + k * step;
    const double w = nu * std::exp(2.0 * t);
    const double log_density_w = (0.5 * nu - 1.0) * std::log(w) - 0.5 * w -
                                 0.5 * nu * std::log(2.0) - std::lgamma(0.5 * nu);
    // dW = 2 w dt
    terms.push_back(log_density_w + std::log(2.0 * w) + given_scale(std::exp(t)) + std::log(step));
  }
  return log_sum_exp(terms);
}

double calibrated_limit(int n, double nu, double target) {
  static std::map<std::tuple<int, double, double>, double> cache;
  const auto key = std::make_tuple(n, nu, target);
  if (auto it = cache.find(key); it != cache.end()) return it->second;
  double lo = 0.5, hi = 1.0;
  while (log_orthant(n, nu, hi) > target) {
    lo = hi;
    hi *= 16.0;
  }
  // The bisection in log c: P falls like a power of c in the t tails.
  for (int k = 0; k < 60 && hi - lo > 1e-4 * hi; ++k) {
    const double mid = std::sqrt(lo * hi);
    (log_orthant(n, nu, mid) > target ? lo : hi) = mid;
  }
  return cache[key] = 0.5 * (lo + hi);
}

// Arguments: n, nu index, target index, threads (0: all cores), and a
// budget (0: none, the tolerance 1e-3 decides; else the relative error
// reached within that many points is reported).
void BM_TiltingLogProbability(benchmark::State& bench) {
  const int n = static_cast<int>(bench.range(0));
  const double nu = kNus[bench.range(1)];
  const double target = kTargets[bench.range(2)];
  const int threads = static_cast<int>(bench.range(3));
  const std::int64_t budget = bench.range(4);
  const double c = calibrated_limit(n, nu, target);
  const mvtbox::bench_problems::GeneralBox orthant{n, nu, std::vector<double>(n, c), std::vector<double>(n, kInf),
                           std::vector<double>(static_cast<std::size_t>(n) * (n - 1) / 2, kRho)};
  const mvtbox_general_problem p = orthant.view();
  mvtbox_options o;
  mvtbox_options_default(&o);
  o.rel_tol = 1e-3;
  o.max_points = budget > 0 ? budget : 100000000;
  mvtbox_context* context = mvtbox_context_new();
  mvtbox_context_set_threads(context, threads);
  mvtbox_log_result r{};
  for (auto _ : bench) {
    mvtbox_context_seed(context, 1);
    mvtbox_log_probability(context, MVTBOX_TILTING, &p, &o, &r);
    benchmark::ClobberMemory();
  }
  mvtbox_context_free(context);
  // Counters print negative numbers badly: minus log P, and the target's.
  bench.counters["minus_log_P"] = -r.log_value;
  bench.counters["minus_target"] = -target;
  bench.counters["rel_error"] = r.relative_error;
  bench.counters["points"] = static_cast<double>(r.evaluations);
  bench.counters["status"] = r.status;
  bench.counters["threads"] = threads == 0 ? std::thread::hardware_concurrency() : threads;
}

// To the tolerance at n = 10 and 100; at n = 1000 within 2^18 points.
void tilting_arguments(benchmark::internal::Benchmark* b) {
  for (int n : {10, 100, 1000})
    for (int nu = 0; nu < 3; ++nu)
      for (int target = 0; target < 4; ++target)
        for (int threads : {1, 0}) b->Args({n, nu, target, threads, n < 1000 ? 0 : 1 << 18});
}
BENCHMARK(BM_TiltingLogProbability)
    ->Apply(tilting_arguments)
    ->ArgNames({"n", "nu", "target", "threads", "budget"})
    ->Unit(benchmark::kMillisecond)
    ->Iterations(1)
    ->UseRealTime();

// Issue 28's aims for tilting: log P to the relative 1e-3 for the orthant
// (X_i > c) and the box (c < X_i < c + 1) with all correlations 1/2, c set
// so that the orthant's P is near 1e-10, nu = 3, 10 and the normal law, at n
// = 100 and 1000, on all cores and on one thread. Arguments: n, nu (0: the
// normal law), shape (0 orthant, 1 box), threads (0: all cores), and a
// budget of points; a row whose budget ends before the tolerance reports its
// reached relative error and the time the tolerance would take at the rate
// of Monte Carlo (time x (reached / 1e-3)^2, extrapolated_s). Counters:
// minus_log_P (and the orthant's reference minus_reference from the
// one-factor grid), rel_error, points, status.
void BM_TiltingAims(benchmark::State& bench) {
  const int n = static_cast<int>(bench.range(0));
  const double nu = bench.range(1) == 0 ? kInf : static_cast<double>(bench.range(1));
  const bool box = bench.range(2) == 1;
  const int threads = static_cast<int>(bench.range(3));
  const double c = calibrated_limit(n, nu, kTargets[0]);
  const mvtbox::bench_problems::GeneralBox problem{n, nu, std::vector<double>(n, c),
                           std::vector<double>(n, box ? c + 1.0 : kInf),
                           std::vector<double>(static_cast<std::size_t>(n) * (n - 1) / 2, kRho)};
  const mvtbox_general_problem p = problem.view();
  mvtbox_options o;
  mvtbox_options_default(&o);
  o.rel_tol = 1e-3;
  o.max_points = bench.range(4);
  mvtbox_context* context = mvtbox_context_new();
  mvtbox_context_set_threads(context, threads);
  mvtbox_log_result r{};
  double seconds = 0.0;
  for (auto _ : bench) {
    mvtbox_context_seed(context, 1);
    const auto start = std::chrono::steady_clock::now();
    mvtbox_log_probability(context, MVTBOX_TILTING, &p, &o, &r);
    seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    benchmark::ClobberMemory();
  }
  mvtbox_context_free(context);
  const double reached = r.relative_error / o.rel_tol;
  bench.counters["minus_log_P"] = -r.log_value;
  if (!box) bench.counters["minus_reference"] = -log_orthant(n, nu, c);
  bench.counters["rel_error"] = r.relative_error;
  bench.counters["points"] = static_cast<double>(r.evaluations);
  bench.counters["status"] = r.status;
  bench.counters["extrapolated_s"] = seconds * std::max(1.0, reached * reached);
}
void aim_arguments(benchmark::internal::Benchmark* b) {
  for (int n : {100, 1000})
    for (int nu : {3, 10, 0})
      for (int shape : {0, 1})
        for (int threads : {0, 1}) {
          if (n == 1000 && threads == 1) continue;
          b->Args({n, nu, shape, threads,
                   n == 100 && threads == 0 ? std::int64_t{1} << 24 : std::int64_t{1} << 20});
        }
}
BENCHMARK(BM_TiltingAims)
    ->Apply(aim_arguments)
    ->ArgNames({"n", "nu", "box", "threads", "budget"})
    ->Unit(benchmark::kMillisecond)
    ->Iterations(1)
    ->UseRealTime();

// The one engine's two point sets under tilting, side by side problem by
// problem (the estimator called from inside, as the log call sets it up):
// the Kronecker points tilting takes and the lattice the general method
// takes, to the relative error 1e-3 on all cores, over three seeds.
// Arguments: n, nu index, target index, points (0: lattice, 1: Kronecker).
void BM_TiltingPointSets(benchmark::State& bench) {
  const int n = static_cast<int>(bench.range(0));
  const double nu = kNus[bench.range(1)];
  const double target = kTargets[bench.range(2)];
  const bool kronecker = bench.range(3) == 1;
  const double c = calibrated_limit(n, nu, target);
  std::vector<double> lower(n, c), upper(n, kInf), matrix(static_cast<std::size_t>(n) * (n - 1) / 2, kRho);
  mvtbox_general_problem p;
  mvtbox_general_problem_init(&p);
  p.n = n;
  p.nu = nu;
  p.lower = lower.data();
  p.upper = upper.data();
  p.matrix = matrix.data();
  mvtbox::Reduced reduced;
  mvtbox::reduce(p, reduced);
  mvtbox::tilting::TiltingProblem t;
  mvtbox::tilting::from_factored(reduced.factored, t);
  mvtbox::tilting::EstimatorOptions options;
  options.rel_tol = 1e-3;
  options.max_points = 100000000;
  options.points = kronecker ? mvtbox::qmc::PointSet::kKronecker : mvtbox::qmc::PointSet::kLattice;
  mvtbox::ThreadPool pool(static_cast<int>(std::thread::hardware_concurrency()));
  double rel = 0.0, points = 0.0;
  int runs = 0;
  std::uint64_t seed = 1;
  for (auto _ : bench) {
    mvtbox::UniformState u = mvtbox::seeded_state(seed++);
    mvtbox::tilting::LogEstimate e;
    mvtbox::tilting::tilting_log_probability(t, options, u, &pool, e);
    rel += e.relative_error;
    points += static_cast<double>(e.evaluations);
    ++runs;
  }
  bench.SetLabel(kronecker ? "Kronecker" : "lattice");
  bench.counters["rel_error"] = rel / runs;
  bench.counters["points"] = points / runs;
}
// The two point sets in a row for each problem.
void point_set_arguments(benchmark::internal::Benchmark* b) {
  for (int n : {10, 100})
    for (int nu = 0; nu < 3; ++nu)
      for (int target = 0; target < 2; ++target)
        for (int points : {0, 1}) b->Args({n, nu, target, points});
}
BENCHMARK(BM_TiltingPointSets)
    ->Apply(point_set_arguments)
    ->ArgNames({"n", "nu", "target", "points"})
    ->Unit(benchmark::kMillisecond)
    ->Iterations(3)
    ->UseRealTime();

// The saddle point alone: the orthant at P near 1e-10, normal law.
void BM_SaddlePoint(benchmark::State& bench) {
  const int n = static_cast<int>(bench.range(0));
  const int threads = static_cast<int>(bench.range(1));
  using mvtbox::tilting::TiltingProblem;
  TiltingProblem p;
  p.n = n;
  p.nu = bench.range(2) == 0 ? kInf : 3.0;
  p.factor.assign(static_cast<std::size_t>(n) * n, 0.0);
  // Cholesky of the equicorrelated matrix, rows divided by their diagonal.
  std::vector<double> l(static_cast<std::size_t>(n) * n, 0.0);
  for (int i = 0; i < n; ++i)
    for (int j = 0; j <= i; ++j) {
      double s = i == j ? 1.0 : kRho;
      for (int k = 0; k < j; ++k) s -= l[i * n + k] * l[j * n + k];
      l[i * n + j] = i == j ? std::sqrt(s) : s / l[j * n + j];
    }
  const double c = calibrated_limit(n, p.nu, kTargets[0]);
  for (int i = 0; i < n; ++i) {
    for (int j = 0; j < i; ++j) p.factor[i * n + j] = l[i * n + j] / l[i * n + i];
    p.lower.push_back(c / l[i * n + i]);
    p.upper.push_back(kInf);
  }
  p.offset.assign(n, 0.0);
  mvtbox::ThreadPool pool(threads == 0 ? static_cast<int>(std::thread::hardware_concurrency())
                                       : threads);
  mvtbox::tilting::TiltingParameters t;
  bool ok = false;
  for (auto _ : bench) {
    ok = mvtbox::tilting::solve_saddle_point(p, {}, t, &pool);
    benchmark::ClobberMemory();
  }
  bench.counters["converged"] = ok;
  bench.counters["iterations"] = t.iterations;
  bench.counters["minus_psi"] = -t.psi;
}
BENCHMARK(BM_SaddlePoint)
    ->ArgsProduct({{10, 30, 100, 300, 1000}, {1, 0}, {0, 1}})
    ->ArgNames({"n", "threads", "t"})
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

}  // namespace
