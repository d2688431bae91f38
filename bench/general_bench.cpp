// The general method: time and evaluations to a target error on orthants and
// boxes with all correlations 1/2, n = 3 to 1000, nu = 3, 10 and infinity,
// on one thread (n <= 100) and on all cores (n >= 500); and how often the
// reported error falls short of the actual one, per class of problems.
//
// Methods side by side, problem by problem (so that the load of a shared
// machine falls on all alike): the general method (the one engine of
// src/qmc/randomized_qmc.h with the lattice points), the same engine with the
// Kronecker points, the engine the general method had before (Kronecker
// points, 10 shifts x 3.25, every pass on fresh shifts merged by inverse
// variance: bench/previous_engine.h), and the legacy lattice method inside
// its envelope (n <= 20, whole nu).
//
// References, computed another way: the orthant's probability is 1/(n + 1)
// for every nu; the box [-inf, 1 + i/n] with correlations 1/2 is a one-factor
// problem, P = E_S int phi(z) prod_i Phi((b_i S - z / sqrt 2) sqrt 2) dz,
// S^2 nu ~ chi-square(nu), by the trapezoidal rule in z and in log S (both
// integrands analytic and decaying fast, so the rule converges
// geometrically; halving both steps changes P by less than 1e-13).
// Counters: achieved (actual) error, reported error, evaluations.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <limits>
#include <map>
#include <memory>
#include <string>
#include <thread>
#include <tuple>
#include <vector>

#include "api/route.h"
#include "bench/previous_engine.h"
#include "bench/problems.h"
#include "common/thread_pool.h"
#include "factored/factored_problem.h"
#include "methods/general/separation_integrand.h"
#include "mvtbox/mvtbox.h"
#include "qmc/randomized_qmc.h"
#include "random/jump_ahead.h"
#include "support/one_factor.h"

namespace {

constexpr double kInf = INFINITY;
// Methods run from inside (beside the public method codes).
constexpr int kPreviousEngine = 100;
constexpr int kKroneckerPoints = 101;

using Problem = mvtbox::bench_problems::GeneralBox;

// kind 0: the orthant (-inf, 0]^n; kind 1: the box [-inf, 1 + i/n].
Problem make(int kind, int n, double nu) {
  Problem p{n, nu, std::vector<double>(n, -kInf), std::vector<double>(n, 0.0),
            std::vector<double>(static_cast<std::size_t>(n) * (n - 1) / 2, 0.5)};
  if (kind == 1)
    for (int i = 0; i < n; ++i) p.upper[i] = 1.0 + static_cast<double>(i) / n;
  return p;
}

mvtbox::ThreadPool* pool_of(int threads) {
  static std::map<int, std::unique_ptr<mvtbox::ThreadPool>> pools;
  if (threads == 1) return nullptr;
  auto& p = pools[threads];
  if (!p) p = std::make_unique<mvtbox::ThreadPool>(threads);
  return p.get();
}

// A method run from inside: the problem set up as the general method sets it
// up, then integrated by the previous engine or by the one engine with the
// Kronecker points, with the general method's rounding floor.
mvtbox_result solve_inside(int method, const mvtbox_general_problem& g, double tol, int threads,
                           std::uint64_t seed, std::int64_t max_points) {
  using namespace mvtbox;
  Reduced reduced;
  reduce(g, reduced);
  const general::SeparationIntegrand integrand(reduced.factored);
  UniformState u = seeded_state(seed);
  ThreadPool* pool = pool_of(threads);
  mvtbox_result r{};
  if (method == kPreviousEngine) {
    const auto point = [&integrand](const double* x, double* y) { return integrand(x, y); };
    previous_qmc::QmcSettings s;
    s.max_points = max_points;
    s.abs_tol = tol;
    s.point_work = integrand.work();
    const previous_qmc::QmcOutcome q = previous_qmc::integrate(
        u, integrand.dimension(), point, integrand.scratch_size(), s, pool);
    r.value = q.value;
    r.error = q.error;
    r.evaluations = q.evaluations;
    r.status = q.stop == previous_qmc::QmcStop::kToleranceMet ? MVTBOX_TOLERANCE_MET
                                                              : MVTBOX_BUDGET_SPENT;
  } else {
    qmc::QmcSettings s;
    s.max_points = max_points;
    s.abs_tol = tol;
    s.points = qmc::PointSet::kKronecker;
    const qmc::QmcOutcome q = qmc::integrate(u, integrand, s, pool);
    r.value = q.value;
    r.error = q.error;
    r.evaluations = q.evaluations;
    r.status = q.stop == qmc::QmcStop::kToleranceMet ? MVTBOX_TOLERANCE_MET : MVTBOX_BUDGET_SPENT;
  }
  // The general method's rounding floor (general_method.cpp), which the
  // spread of the shift means cannot see (a constant integrand has none).
  r.error = std::max(r.error, 4.0 * (reduced.factored.n + 1) *
                                  std::numeric_limits<double>::epsilon() * std::fabs(r.value));
  return r;
}

int resolved_threads(int threads) {
  return threads == 0 ? static_cast<int>(std::thread::hardware_concurrency()) : threads;
}

mvtbox_result solve(int method, const mvtbox_general_problem& g, double tol, int threads,
                    std::uint64_t seed, std::int64_t max_points = 4000000000) {
  if (method >= kPreviousEngine)
    return solve_inside(method, g, tol, resolved_threads(threads), seed, max_points);
  mvtbox_context* c = mvtbox_context_new();
  mvtbox_context_seed(c, seed);
  mvtbox_context_set_threads(c, threads);
  const mvtbox_options o{max_points, tol, 0.0};
  mvtbox_result r{};
  mvtbox_general_probability(c, method, &g, &o, &r);
  mvtbox_context_free(c);
  return r;
}

double normal_cdf(double x) { return 0.5 * std::erfc(-x / std::sqrt(2.0)); }

// The box's one-factor reference (see the opening comment).
double one_factor_box(int n, double nu) {
  static std::map<std::pair<int, double>, double> cache;
  const auto key = std::make_pair(n, nu);
  if (auto it = cache.find(key); it != cache.end()) return it->second;
  const Problem p = make(1, n, nu);
  const double a = std::sqrt(0.5), c = std::sqrt(0.5);
  const double hz = 0.025;
  const auto given_scale = [&](double s) {
    double sum = 0.0;
    for (int k = -400; k <= 400; ++k) {
      const double z = k * hz;
      double prod = std::exp(-0.5 * z * z) / std::sqrt(2.0 * M_PI);
      for (int i = 0; i < n && prod > 0.0; ++i) prod *= normal_cdf((p.upper[i] * s - a * z) / c);
      sum += prod;
    }
    return sum * hz;
  };
  double value;
  if (std::isinf(nu)) {
    value = given_scale(1.0);
  } else {
    // t = log S: the density of S = sqrt(W / nu), W ~ chi-square(nu), in t
    // is 2 w f_W(w), w = nu e^{2t}; it falls as e^{nu t} below and as
    // exp(-w / 2) above.
    const double ht = 0.01;
    const double first = -40.0 / nu - 1.0, last = 0.5 * std::log(80.0 / nu + 1.0) + 1.0;
    double sum = 0.0;
    for (double t = first; t <= last; t += ht) {
      const double w = nu * std::exp(2.0 * t);
      const double log_density = (0.5 * nu - 1.0) * std::log(w) - 0.5 * w -
                                 0.5 * nu * std::log(2.0) - std::lgamma(0.5 * nu) +
                                 std::log(2.0 * w);
      sum += std::exp(log_density) * given_scale(std::exp(t));
    }
    value = sum * ht;
  }
  return cache[key] = value;
}

double reference(int kind, int n, double nu) {
  return kind == 0 ? 1.0 / (n + 1) : one_factor_box(n, nu);
}

const char* method_name(int method) {
  switch (method) {
    case MVTBOX_GENERAL: return "general (lattice)";
    case MVTBOX_LATTICE: return "legacy lattice";
    case kPreviousEngine: return "previous engine";
    case kKroneckerPoints: return "engine, Kronecker points";
    default: return "?";
  }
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
  const double exact = reference(kind, n, nu);
  const mvtbox_general_problem g = p.view();
  std::uint64_t seed = 1;
  double actual = 0.0, reported = 0.0, evaluations = 0.0, met = 0.0;
  int runs = 0;
  for (auto _ : bench) {
    const mvtbox_result r = solve(method, g, tol, threads, seed++);
    actual = std::max(actual, std::fabs(r.value - exact));
    reported += r.error;
    evaluations += static_cast<double>(r.evaluations);
    met += r.status == MVTBOX_TOLERANCE_MET;
    ++runs;
  }
  bench.SetLabel(method_name(method));
  bench.counters["max_actual_error"] = actual;
  bench.counters["reported_error"] = reported / runs;
  bench.counters["evaluations"] = evaluations / runs;
  bench.counters["met"] = met / runs;
}

// The problems, each with its methods in a row. The box at 1e-4 for
// n = 3 to 100 and at 1e-6 for n = 3 to 12 on one thread; orthants at
// n = 500 and 1000 on all cores. The previous engine at 1e-6 only to n = 8
// (n = 12 takes it some 20 s a run).
void general_cases(benchmark::internal::Benchmark* b) {
  b->ArgNames({"kind", "n", "nu", "tol", "threads", "method"});
  for (const int tol : {4, 6})
    for (const int n : {3, 5, 8, 12, 20, 50, 100}) {
      if (tol == 6 && n > 12) continue;
      for (const int nu : {3, 10, 0}) {
        b->Args({1, n, nu, tol, 1, MVTBOX_GENERAL});
        if (tol == 4 || n <= 8) b->Args({1, n, nu, tol, 1, kPreviousEngine});
        b->Args({1, n, nu, tol, 1, kKroneckerPoints});
        if (n <= 20 && nu != 0) b->Args({1, n, nu, tol, 1, MVTBOX_LATTICE});
      }
    }
  for (const int n : {500, 1000})
    for (const int nu : {3, 0})
      for (const int method : {static_cast<int>(MVTBOX_GENERAL), kPreviousEngine})
        b->Args({0, n, nu, 4, 0, method});
}
BENCHMARK(BM_TimeToError)->Apply(general_cases)->Unit(benchmark::kMillisecond)->UseRealTime()
    ->Iterations(2);

// The fraction of runs whose actual error exceeds the reported one, per
// class of the one-factor references (tests/data/one_factor, rows with
// P >= 1e-3 for the absolute tolerance 1e-4: correlations and covariances,
// central, noncentral and shifted, nu = 1 to 1e5 and the normal law) by n,
// each case over seeds 1.. so that a class has at least 400 runs; and the
// orthant at n = 1000 (all cores, 200 seeds). MVTBOX_HONESTY_RUNS sets the
// runs a class aims at (400), MVTBOX_HONESTY_ABS_TOL the tolerance (1e-4; a
// looser one stresses the first passes). Counters: the fraction, and the
// root mean square of actual over reported error (about 1/3.7 for an honest
// estimate under a normal law of the error).
struct HonestyClass {
  int n_min, n_max;
};
constexpr HonestyClass kHonestyClasses[] = {{2, 3}, {5, 12}, {20, 50}, {100, 100}};

void BM_ErrorHonesty(benchmark::State& bench) {
  const int method = static_cast<int>(bench.range(1));
  std::vector<std::pair<mvtbox::testing::OneFactorProblem, double>> cases;
  int threads = 1, seeds_per_case = 200;
  if (bench.range(0) < 0) {
    const int n = 1000;
    Problem p = make(0, n, kInf);
    mvtbox::testing::OneFactorProblem o;
    o.lower = p.lower;
    o.upper = p.upper;
    o.matrix = p.correlation;
    o.problem = p.view();
    o.problem.lower = o.lower.data();
    o.problem.upper = o.upper.data();
    o.problem.matrix = o.matrix.data();
    cases.emplace_back(std::move(o), 1.0 / (n + 1));
    threads = 0;
  } else {
    const HonestyClass c = kHonestyClasses[bench.range(0)];
    for (const auto& k : mvtbox::testing::one_factor_cases(MVTBOX_ONE_FACTOR_CASES))
      if (k.body() && k.p >= 1e-3 && k.n >= c.n_min && k.n <= c.n_max)
        cases.emplace_back(k.expand(), k.p);
    const char* aim = std::getenv("MVTBOX_HONESTY_RUNS");
    const std::size_t class_runs = aim ? static_cast<std::size_t>(std::max(1, std::atoi(aim))) : 400;
    seeds_per_case = std::max<int>(10, static_cast<int>((class_runs + cases.size() - 1) / cases.size()));
  }
  const char* tol_text = std::getenv("MVTBOX_HONESTY_ABS_TOL");
  const double tol = tol_text ? std::atof(tol_text) : 1e-4;
  int runs = 0, exceeded = 0;
  double squares = 0.0, evaluations = 0.0;
  for (auto _ : bench) {
    for (const auto& [problem, exact] : cases)
      for (int seed = 1; seed <= seeds_per_case; ++seed) {
        const mvtbox_result r = solve(method, problem.problem, tol, threads, 1000 + seed, 1000000000);
        const double ratio = std::fabs(r.value - exact) / r.error;
        ++runs;
        exceeded += ratio > 1.0;
        squares += ratio * ratio;
        evaluations += static_cast<double>(r.evaluations);
      }
  }
  bench.SetLabel(method_name(method));
  bench.counters["cases"] = static_cast<double>(cases.size());
  bench.counters["runs"] = runs;
  bench.counters["exceeded_fraction"] = static_cast<double>(exceeded) / runs;
  bench.counters["rms_actual_over_reported"] = std::sqrt(squares / runs);
  bench.counters["evaluations"] = evaluations / runs;
}
BENCHMARK(BM_ErrorHonesty)
    ->ArgNames({"class", "method"})
    ->ArgsProduct({{0, 1, 2, 3, -1}, {MVTBOX_GENERAL, kPreviousEngine}})
    ->Unit(benchmark::kMillisecond)
    ->Iterations(1);

}  // namespace
