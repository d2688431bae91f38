// How honest the reported error is: for each class of problems and for
// `general` and `auto` through the public C API, the fraction of runs whose
// actual error |value - P| exceeds the reported error, over many seeds, and
// how wide the actual errors spread across seeds against what the reported
// error implies.
//
// Classes (references: the one-factor data of tests/data/one_factor, written
// and mpmath-checked by its generate.py, and bench/reference.h, checked by
// tests/references/bench_reference_test.cpp):
//   0 one-factor orthants, n = 5, 20
//   1 one-factor boxes (mixed loadings, limits, noncentral and shifted), n = 5, 20
//   2 large n: one-factor orthants and boxes and a two-factor box at n = 100
//     (abs_tol 1e-4), one-factor orthants at n = 1000 at a fixed budget of
//     10^6 points (the budget spent, no tolerance)
//   3 two-factor correlations, normal, n = 5, 20 (a 2-D integral)
//   4 arbitrary correlations, n = 2 (central t, real nu, normal)
//   5 arbitrary correlations, n = 3
//   6 covariance input (n = 2, 3 arbitrary; one-factor rows of the data)
//   7 shifted and noncentral t, n = 2, 3, arbitrary correlations
//   8 large n at the tolerance (abs_tol 1e-4): the exchangeable orthant
//     (correlations 1/2, X <= 0, P = 1/(n + 1)) at n = 100 (nu = 3, 30 and
//     the normal law) and n = 1000 (the normal law), and the one-factor
//     ladder orthant (loadings 0.3 to 0.9, X <= 3; bench/reference.h) at
//     n = 100 (nu = 3 and the normal law)
//   9 the costlier rows at n = 1000 (abs_tol 1e-4): the exchangeable orthant
//     at nu = 30 and the ladder orthant under the normal law
// Every problem of a class runs from seeds 1..S (S = 200, or the value of the
// environment variable MVTBOX_HONESTY_SEEDS; classes 2, 8 and 9 take
// MVTBOX_HONESTY_SEEDS_LARGE when set), at abs_tol 1e-4 (or the value of
// MVTBOX_HONESTY_ABS_TOL: a looser one stresses the first passes) unless the
// class says otherwise; the runs go over all hardware threads, one context each (a
// result does not depend on the thread count).
//
// Counters per class and method:
//   runs, exceeded (count) and exceeded_fraction: actual > reported;
//   spread_ratio_median, spread_ratio_max over the class's problems: the
//     root mean square of the actual errors across seeds over (the mean
//     reported error / kMultiplier), 1 when the reported error is kMultiplier
//     honest standard errors; the multiplier is the general engine's;
//   actual_over_reported: the mean of actual / reported;
//   evaluations: mean per run; budget_spent: runs that ended on the budget.
// With MVTBOX_HONESTY_DETAIL set, one line per problem goes to stderr; with
// MVTBOX_HONESTY_ONLY set, a class keeps the problems whose id contains it.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <string>
#include <thread>
#include <vector>

#include "bench/reference.h"
#include "mvtbox/mvtbox.h"
#include "qmc/randomized_qmc.h"
#include "qmc/stopping_rule.h"
#include "tests/support/one_factor.h"

namespace {

using mvtbox::bench_reference::Delta;
using mvtbox::bench_reference::FactorGroup;
using mvtbox::bench_reference::Model;
constexpr double kInf = INFINITY;

// The general engine's error multiplier: the reported error is this many
// standard errors of the mean of its shifts.
const double kMultiplier = mvtbox::qmc::error_multiplier(mvtbox::qmc::kShifts, mvtbox::qmc::kLevel);

// The absolute tolerance of the classes that do not fix their own.
double abs_tol() {
  const char* v = std::getenv("MVTBOX_HONESTY_ABS_TOL");
  return v ? std::atof(v) : 1e-4;
}

struct Case {
  std::string id;
  Model model;
  double exact = 0.0;
  mvtbox_options options{std::int64_t{1} << 40, abs_tol(), 0.0};
};

Model from_data(const mvtbox::testing::OneFactorCase& c) {
  std::vector<FactorGroup> groups;
  for (const auto& g : c.groups) groups.push_back({g.count, g.l, g.lower, g.upper, g.delta, g.scale});
  const Delta kind = !c.has_delta ? Delta::kCentral
                     : c.delta_kind == MVTBOX_DELTA_SHIFTED ? Delta::kShifted
                                                            : Delta::kNoncentral;
  return mvtbox::bench_reference::one_factor(c.n, c.nu, kind,
                                             c.matrix_kind == MVTBOX_MATRIX_COVARIANCE, groups);
}

const std::vector<mvtbox::testing::OneFactorCase>& data() {
  static const auto all = mvtbox::testing::one_factor_cases(MVTBOX_ONE_FACTOR_CASES);
  return all;
}

// Rows of the data: body rows whose id contains `pattern`, with n in `sizes`,
// and (when `covariance` is 0 or 1) that matrix kind.
std::vector<Case> data_rows(const std::string& pattern, std::vector<int> sizes, int covariance) {
  std::vector<Case> out;
  for (const auto& c : data()) {
    if (!c.body() || c.id.find(pattern) == std::string::npos) continue;
    if (std::find(sizes.begin(), sizes.end(), c.n) == sizes.end()) continue;
    if (covariance >= 0 && (c.matrix_kind == MVTBOX_MATRIX_COVARIANCE) != (covariance == 1)) continue;
    out.push_back({c.id, from_data(c), c.p});
  }
  return out;
}

Model arbitrary(double nu, std::vector<double> lower, std::vector<double> upper,
                std::vector<double> correlation) {
  Model m;
  m.n = static_cast<int>(lower.size());
  m.nu = nu;
  m.lower = std::move(lower);
  m.upper = std::move(upper);
  m.correlation = std::move(correlation);
  return m;
}

Model two_factor(int n) {
  // Loadings (0.6, +-0.5): correlations 0.61 and 0.11, alternating; boxes
  // [-2, 1 + i/n].
  Model m;
  m.n = n;
  m.nu = kInf;
  m.factors = 2;
  for (int i = 0; i < n; ++i) {
    m.loading.push_back(0.6);
    m.loading.push_back(i % 2 == 0 ? 0.5 : -0.5);
    m.lower.push_back(-2.0);
    m.upper.push_back(1.0 + static_cast<double>(i) / n);
  }
  return m;
}

std::vector<Case> with_references(std::vector<std::pair<std::string, Model>> models) {
  std::vector<Case> out;
  for (auto& [id, m] : models) {
    const double p = mvtbox::bench_reference::probability(m);
    out.push_back({id, std::move(m), p});
  }
  return out;
}

std::vector<Case> make_class(int cls) {
  const std::vector<double> r3a = {0.5, -0.3, 0.4}, r3b = {0.9, 0.7, 0.8}, r3c = {-0.6, 0.2, -0.5};
  switch (cls) {
    case 0: {
      std::vector<Case> out;
      for (const char* id : {"006-", "011-", "014-", "015-"})
        for (Case& c : data_rows(id, {5, 20}, 0)) out.push_back(std::move(c));
      return out;
    }
    case 1: {
      std::vector<Case> out;
      for (const char* kind : {"box-", "mixed-"})
        for (Case& c : data_rows(kind, {5, 20}, -1)) out.push_back(std::move(c));
      return out;
    }
    case 2: {
      std::vector<Case> out;
      for (const char* id : {"019-", "024-", "box-n100", "mixed-n100"})
        for (Case& c : data_rows(id, {100}, -1)) out.push_back(std::move(c));
      for (Case& c : with_references({{"two-factor-n100", two_factor(100)}}))
        out.push_back(std::move(c));
      for (Case& c : data_rows("half-", {1000}, 0)) {
        c.options = {1000000, 0.0, 0.0};
        out.push_back(std::move(c));
      }
      return out;
    }
    case 3:
      return with_references({{"two-factor-n5", two_factor(5)},
                              {"two-factor-n20", two_factor(20)}});
    case 4:
      return with_references({
          {"n2-nu3-r0.5", arbitrary(3.0, {-1.0, -kInf}, {1.5, 0.5}, {0.5})},
          {"n2-nu4.5-r-0.8", arbitrary(4.5, {-0.5, -1.0}, {2.0, 1.0}, {-0.8})},
          {"n2-normal-r0.95", arbitrary(kInf, {-kInf, 0.2}, {1.0, kInf}, {0.95})},
          {"n2-nu1-r0.3", arbitrary(1.0, {-2.0, -2.0}, {2.0, 0.0}, {0.3})},
      });
    case 5:
      return with_references({
          {"n3-nu3-a", arbitrary(3.0, {-1.0, -kInf, -0.5}, {1.5, 0.5, 2.0}, r3a)},
          {"n3-nu4.5-b", arbitrary(4.5, {-kInf, -kInf, -kInf}, {0.5, 0.0, 1.0}, r3b)},
          {"n3-normal-c", arbitrary(kInf, {-1.5, -1.0, 0.0}, {1.0, 1.0, kInf}, r3c)},
          {"n3-nu10-a", arbitrary(10.0, {-2.0, -2.0, -2.0}, {0.0, 1.0, 2.0}, r3a)},
      });
    case 6: {
      Model a = arbitrary(4.5, {-1.0, -kInf, -0.5}, {1.5, 0.5, 2.0}, r3a);
      a.scale = {2.0, 0.5, 1.5};
      Model b = arbitrary(kInf, {-0.5, -1.0}, {2.0, 1.0}, {-0.8});
      b.scale = {0.25, 3.0};
      Model c = arbitrary(3.0, {-kInf, -kInf, -kInf}, {0.5, 0.0, 1.0}, r3b);
      c.scale = {1.0, 4.0, 0.3};
      std::vector<Case> out = with_references({{"cov-n3-nu4.5", a}, {"cov-n2-normal", b},
                                               {"cov-n3-nu3", c}});
      for (Case& row : data_rows("cov", {5, 10, 20}, 1)) out.push_back(std::move(row));
      return out;
    }
    case 7: {
      Model a = arbitrary(3.0, {-1.0, -kInf, -0.5}, {1.5, 0.5, 2.0}, r3a);
      a.delta_kind = Delta::kNoncentral;
      a.delta = {0.5, -0.3, 0.2};
      Model b = a;
      b.delta_kind = Delta::kShifted;
      b.nu = 4.5;
      Model c = arbitrary(10.0, {-0.5, -1.0}, {2.0, 1.0}, {-0.8});
      c.delta_kind = Delta::kNoncentral;
      c.delta = {1.0, -0.5};
      Model d = arbitrary(1.0, {-kInf, -kInf, -kInf}, {0.5, 0.0, 1.0}, r3b);
      d.delta_kind = Delta::kShifted;
      d.delta = {0.3, 0.3, -0.4};
      return with_references({{"noncentral-n3-nu3", a}, {"shifted-n3-nu4.5", b},
                              {"noncentral-n2-nu10", c}, {"shifted-n3-nu1", d}});
    }
    case 8: {
      using mvtbox::bench_reference::exchangeable_orthant;
      using mvtbox::bench_reference::ladder_orthant;
      std::vector<Case> out;
      for (const double nu : {3.0, 30.0, kInf}) {
        const std::string tag = std::isinf(nu) ? "normal" : "nu" + std::to_string(static_cast<int>(nu));
        out.push_back({"exchangeable-orthant-n100-" + tag, exchangeable_orthant(100, nu, false),
                       1.0 / 101.0});
      }
      out.push_back({"exchangeable-orthant-n1000-normal", exchangeable_orthant(1000, kInf, false),
                     1.0 / 1001.0});
      for (Case& c : with_references({{"ladder-orthant-n100-nu3", ladder_orthant(100, 3.0, false)},
                                      {"ladder-orthant-n100-normal", ladder_orthant(100, kInf, false)}}))
        out.push_back(std::move(c));
      return out;
    }
    case 9: {
      // About 20 to 45 s of one thread a run (class 8's n = 1000 row: 5 s).
      using mvtbox::bench_reference::exchangeable_orthant;
      using mvtbox::bench_reference::ladder_orthant;
      std::vector<Case> out;
      out.push_back({"exchangeable-orthant-n1000-nu30", exchangeable_orthant(1000, 30.0, false),
                     1.0 / 1001.0});
      for (Case& c : with_references({{"ladder-orthant-n1000-normal",
                                       ladder_orthant(1000, kInf, false)}}))
        out.push_back(std::move(c));
      return out;
    }
  }
  return {};
}

const std::vector<Case>& cases_of(int cls) {
  static std::map<int, std::vector<Case>> cache;
  auto it = cache.find(cls);
  if (it == cache.end()) {
    std::vector<Case> cases = make_class(cls);
    // MVTBOX_HONESTY_ONLY: the problems whose id contains it.
    if (const char* only = std::getenv("MVTBOX_HONESTY_ONLY")) {
      std::vector<Case> kept;
      for (Case& c : cases)
        if (c.id.find(only) != std::string::npos) kept.push_back(std::move(c));
      cases = std::move(kept);
    }
    it = cache.emplace(cls, std::move(cases)).first;
  }
  return it->second;
}

int seeds_for(int cls) {
  const char* large = std::getenv("MVTBOX_HONESTY_SEEDS_LARGE");
  const char* any = std::getenv("MVTBOX_HONESTY_SEEDS");
  if ((cls == 2 || cls >= 8) && large) return std::max(1, std::atoi(large));
  if (any) return std::max(1, std::atoi(any));
  return 200;
}

struct Run {
  double actual = 0.0, reported = 0.0;
  std::int64_t evaluations = 0;
  int status = 0;
};

// Every (problem, seed) of the class over all hardware threads.
std::vector<Run> run_all(int method, const std::vector<Case>& cases, int seeds) {
  const std::size_t total = cases.size() * static_cast<std::size_t>(seeds);
  std::vector<Run> runs(total);
  std::atomic<std::size_t> next{0};
  const auto work = [&] {
    mvtbox_context* context = mvtbox_context_new();
    std::vector<mvtbox::bench_reference::Public> problems;
    for (const Case& c : cases) problems.push_back(mvtbox::bench_reference::to_public(c.model));
    for (std::size_t k; (k = next.fetch_add(1)) < total;) {
      const std::size_t which = k / seeds;
      mvtbox_context_seed(context, 1 + k % seeds);
      mvtbox_result r{};
      mvtbox_general_probability(context, method, &problems[which].problem, &cases[which].options,
                                 &r);
      runs[k] = {std::fabs(r.value - cases[which].exact), r.error, r.evaluations, r.status};
    }
    mvtbox_context_free(context);
  };
  const unsigned threads = std::max(1u, std::thread::hardware_concurrency());
  std::vector<std::thread> pool;
  for (unsigned t = 0; t < threads; ++t) pool.emplace_back(work);
  for (std::thread& t : pool) t.join();
  return runs;
}

// Args: class, method.
void BM_Honesty(benchmark::State& bench) {
  const int cls = static_cast<int>(bench.range(0));
  const int method = static_cast<int>(bench.range(1));
  const std::vector<Case>& cases = cases_of(cls);
  const int seeds = seeds_for(cls);
  std::vector<Run> runs;
  for (auto _ : bench) runs = run_all(method, cases, seeds);
  int exceeded = 0, spent = 0;
  double over = 0.0, evaluations = 0.0;
  std::vector<double> ratios;
  for (std::size_t i = 0; i < cases.size(); ++i) {
    double squares = 0.0, reported = 0.0;
    int problem_exceeded = 0;
    for (int s = 0; s < seeds; ++s) {
      const Run& r = runs[i * seeds + s];
      problem_exceeded += r.actual > r.reported;
      spent += r.status == MVTBOX_BUDGET_SPENT;
      over += r.reported > 0.0 ? r.actual / r.reported : (r.actual > 0.0 ? 1e300 : 0.0);
      squares += r.actual * r.actual;
      reported += r.reported;
      evaluations += static_cast<double>(r.evaluations);
    }
    exceeded += problem_exceeded;
    const double rms = std::sqrt(squares / seeds);
    const double implied = reported / seeds / kMultiplier;
    const double ratio = implied > 0.0 ? rms / implied : (rms > 0.0 ? INFINITY : 1.0);
    ratios.push_back(ratio);
    if (std::getenv("MVTBOX_HONESTY_DETAIL"))
      std::fprintf(stderr, "class %d method %d %-44s P %.10g exceeded %d/%d spread %.3f\n", cls,
                   method, cases[i].id.c_str(), cases[i].exact, problem_exceeded, seeds, ratio);
  }
  std::sort(ratios.begin(), ratios.end());
  const double n = static_cast<double>(runs.size());
  bench.counters["runs"] = n;
  bench.counters["exceeded"] = exceeded;
  bench.counters["exceeded_fraction"] = exceeded / n;
  bench.counters["spread_ratio_median"] = ratios.empty() ? 0.0 : ratios[ratios.size() / 2];
  bench.counters["spread_ratio_max"] = ratios.empty() ? 0.0 : ratios.back();
  bench.counters["actual_over_reported"] = over / n;
  bench.counters["evaluations"] = evaluations / n;
  bench.counters["budget_spent"] = spent;
}

void honesty_cases(benchmark::internal::Benchmark* b) {
  b->ArgNames({"class", "method"});
  for (int cls = 0; cls <= 9; ++cls)
    for (const int method : {MVTBOX_GENERAL, MVTBOX_AUTO}) b->Args({cls, method});
}
BENCHMARK(BM_Honesty)->Apply(honesty_cases)->Unit(benchmark::kSecond)->UseRealTime()->Iterations(1);


// Tilting's honesty: log P by MVTBOX_TILTING to the relative tolerance 1e-3
// (the aim of issue 28), the actual relative error |P_hat / P - 1| against
// the reported one plus the reference's own accuracy, over seeds 1..S as
// above. Classes:
//   0-3 the tail rows of the one-factor data (P <= 1e-5: correlations and
//       covariances, central, noncentral and shifted, nu = 1 to 1000 and the
//       normal law) with n = 2-5, 10-20, 50-200 and 500-1000 (class 3 takes
//       MVTBOX_HONESTY_SEEDS_LARGE when set);
//   4   one-variable t tails P(T_nu > c), where the radial coordinate alone
//       carries the tail (kUnivariateTails, references by mpmath).
struct TailCase {
  std::string id;
  mvtbox::testing::OneFactorProblem problem;
  double log_p = 0.0;
  double accuracy = 0.0;
};

// log P(T_nu > c) = log(I_{nu / (nu + c^2)}(nu / 2, 1 / 2) / 2), by mpmath's
// betainc at 40 digits (bench/tilting_tail_reference.py).
struct UnivariateTail {
  double nu, c, log_p;
};
constexpr UnivariateTail kUnivariateTails[] = {
    {0.5, 1e10, -12.650171595741752}, {0.5, 1e4, -5.7424163175096146},
    {1.0, 1e6, -14.960240443814008},  {3.0, 1e3, -20.62554599789672},
    {3.0, 30.0, -10.10986243376751},  {10.0, 20.0, -20.652778334947681},
    {30.0, 12.0, -28.907531385111042},
};

std::vector<TailCase> make_tail_class(int cls) {
  std::vector<TailCase> out;
  if (cls == 4) {
    for (const UnivariateTail& t : kUnivariateTails) {
      mvtbox::testing::OneFactorProblem p;
      p.lower = {t.c};
      p.upper = {kInf};
      mvtbox_general_problem_init(&p.problem);
      p.problem.n = 1;
      p.problem.nu = t.nu;
      p.problem.lower = p.lower.data();
      p.problem.upper = p.upper.data();
      char id[64];
      std::snprintf(id, sizeof id, "univariate-nu%g-c%g", t.nu, t.c);
      out.push_back({id, std::move(p), t.log_p, 1e-15});
    }
    return out;
  }
  constexpr int kSizes[4][2] = {{2, 5}, {10, 20}, {50, 200}, {500, 1000}};
  for (const auto& c : data()) {
    if (!c.tail() || c.n < kSizes[cls][0] || c.n > kSizes[cls][1]) continue;
    out.push_back({c.id, c.expand(), c.log_p, c.rel_accuracy});
  }
  return out;
}

// Args: class.
void BM_TiltingHonesty(benchmark::State& bench) {
  const int cls = static_cast<int>(bench.range(0));
  const std::vector<TailCase> cases = make_tail_class(cls);
  // seeds_for(2) reads MVTBOX_HONESTY_SEEDS_LARGE, the large class's count.
  const int seeds = seeds_for(cls == 3 ? 2 : 0);
  struct TailRun {
    double actual = 0.0, reported = 0.0;
    std::int64_t evaluations = 0;
    int status = 0;
  };
  const std::size_t total = cases.size() * static_cast<std::size_t>(seeds);
  std::vector<TailRun> runs(total);
  for (auto _ : bench) {
    std::atomic<std::size_t> next{0};
    const auto work = [&] {
      mvtbox_context* context = mvtbox_context_new();
      mvtbox_context_set_threads(context, 1);
      for (std::size_t k; (k = next.fetch_add(1)) < total;) {
        const TailCase& c = cases[k / seeds];
        mvtbox_context_seed(context, 1 + k % seeds);
        mvtbox_options o;
        mvtbox_options_default(&o);
        o.rel_tol = 1e-3;
        o.max_points = std::int64_t{1} << 34;
        mvtbox_log_result r{};
        mvtbox_log_probability(context, MVTBOX_TILTING, &c.problem.problem, &o, &r);
        runs[k] = {std::fabs(std::expm1(r.log_value - c.log_p)), r.relative_error + c.accuracy,
                   r.evaluations, r.status};
      }
      mvtbox_context_free(context);
    };
    const unsigned threads = std::max(1u, std::thread::hardware_concurrency());
    std::vector<std::thread> pool;
    for (unsigned t = 0; t < threads; ++t) pool.emplace_back(work);
    for (std::thread& t : pool) t.join();
  }
  int exceeded = 0, refused = 0, spent = 0;
  double evaluations = 0.0;
  std::vector<double> ratios;
  for (std::size_t i = 0; i < cases.size(); ++i) {
    double squares = 0.0, reported = 0.0, problem_evaluations = 0.0;
    int problem_exceeded = 0, counted = 0;
    for (int s = 0; s < seeds; ++s) {
      const TailRun& r = runs[i * seeds + s];
      if (r.status == MVTBOX_REFUSED) {
        ++refused;
        continue;
      }
      ++counted;
      problem_exceeded += r.actual > r.reported;
      spent += r.status == MVTBOX_BUDGET_SPENT;
      squares += r.actual * r.actual;
      reported += r.reported;
      problem_evaluations += static_cast<double>(r.evaluations);
    }
    evaluations += problem_evaluations;
    exceeded += problem_exceeded;
    const double rms = counted > 0 ? std::sqrt(squares / counted) : 0.0;
    const double implied = counted > 0 ? reported / counted / kMultiplier : 0.0;
    const double ratio = implied > 0.0 ? rms / implied : (rms > 0.0 ? INFINITY : 1.0);
    ratios.push_back(ratio);
    if (std::getenv("MVTBOX_HONESTY_DETAIL"))
      std::fprintf(stderr, "tilting class %d %-44s log P %.10g exceeded %d/%d spread %.3f points %.3g\n",
                   cls, cases[i].id.c_str(), cases[i].log_p, problem_exceeded, counted, ratio,
                   counted > 0 ? problem_evaluations / counted : 0.0);
  }
  std::sort(ratios.begin(), ratios.end());
  const double n = static_cast<double>(runs.size() - refused);
  bench.counters["cases"] = static_cast<double>(cases.size());
  bench.counters["runs"] = n;
  bench.counters["refused"] = refused;
  bench.counters["exceeded"] = exceeded;
  bench.counters["exceeded_fraction"] = n > 0 ? exceeded / n : 0.0;
  bench.counters["spread_ratio_median"] = ratios.empty() ? 0.0 : ratios[ratios.size() / 2];
  bench.counters["spread_ratio_max"] = ratios.empty() ? 0.0 : ratios.back();
  bench.counters["evaluations"] = n > 0 ? evaluations / n : 0.0;
  bench.counters["budget_spent"] = spent;
}
BENCHMARK(BM_TiltingHonesty)
    ->ArgNames({"class"})
    ->DenseRange(0, 4)
    ->Unit(benchmark::kSecond)
    ->UseRealTime()
    ->Iterations(1);

}  // namespace
