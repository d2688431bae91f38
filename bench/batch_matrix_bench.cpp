// Batches whose rows share one matrix: 10,000 rows (100 for the legacy
// method) of n = 50, one random correlation matrix (rancov), every variable
// with finite limits drawn from a fixed stream, one thread. The budget is
// the least (1 point, abs_tol 0: one pass of the smallest rule) so that what
// a row pays besides its integration, among it the semi-definiteness test of
// the matrix (cyclic Jacobi at n = 50, ~0.1 ms), shows:
//   legacy   mvtbox_probability_batch, spherical method (the only legacy
//            method at n = 50; the validator's test)
//   general  mvtbox_probability_batch, general method (the legacy form handed
//            to the general batch: the eigenvalue test of its set-up)
//   log      mvtbox_log_probability_batch, general method, the rows as
//            general problems sharing one matrix pointer
// A batch decides the test once for rows with the same matrix and the same
// variables with a finite limit, so its time is the integrations' alone.
#include <benchmark/benchmark.h>

#include <cmath>
#include <cstddef>
#include <cstdint>
#include <vector>

#include "bench/problems.h"
#include "mvtbox/mvtbox.h"

namespace mvtbox {
namespace {

constexpr int kRows = 10000;
constexpr int kVariables = 50;
constexpr std::int64_t kBudget = 1;

struct Batch {
  std::vector<double> lower, upper, correlation;
};

const Batch& shared_batch() {
  static const Batch batch = [] {
    Batch b;
    const bench_problems::Problem p = bench_problems::random_box(kVariables);
    b.correlation = p.correlation;
    UniformState u;
    for (int r = 0; r < kRows; ++r)
      for (int i = 0; i < kVariables; ++i) {
        b.lower.push_back(-1.0 - 2.0 * uni(u));
        b.upper.push_back(1.0 + 2.0 * uni(u));
      }
    return b;
  }();
  return batch;
}

// range(0): 0 legacy (lattice), 1 general through the legacy form, 2 log.
void BM_SharedMatrixBatch(benchmark::State& bench) {
  const Batch& b = shared_batch();
  const int form = static_cast<int>(bench.range(0));
  const mvtbox_options options{kBudget, 0.0, 0.0};
  const std::size_t count = static_cast<std::size_t>(bench.range(1));
  const mvtbox_problem problem{kVariables, 5, b.lower.data(), b.upper.data(),
                               b.correlation.data()};
  std::vector<mvtbox_general_problem> rows(count);
  for (std::size_t r = 0; r < rows.size(); ++r) {
    mvtbox_general_problem_from(&problem, &rows[r]);
    rows[r].lower = b.lower.data() + r * kVariables;
    rows[r].upper = b.upper.data() + r * kVariables;
  }
  std::vector<mvtbox_result> results(count);
  std::vector<mvtbox_log_result> logs(count);
  mvtbox_context* ctx = mvtbox_context_new();
  mvtbox_context_set_threads(ctx, 1);
  int refused = 0;
  for (auto _ : bench) {
    mvtbox_context_seed(ctx, 1);
    if (form == 2) {
      refused = mvtbox_log_probability_batch(ctx, MVTBOX_GENERAL, rows.data(), rows.size(),
                                             &options, logs.data());
    } else {
      refused = mvtbox_probability_batch(ctx, form == 0 ? MVTBOX_SPHERICAL : MVTBOX_GENERAL,
                                         &problem, count, &options, results.data());
    }
  }
  mvtbox_context_free(ctx);
  bench.counters["refused"] = refused;
  bench.counters["first"] = form == 2 ? logs[0].log_value : results[0].value;
  bench.SetLabel(form == 0 ? "legacy spherical" : form == 1 ? "legacy form, general" : "log, general");
}
BENCHMARK(BM_SharedMatrixBatch)
    ->Args({0, 100})  // the spherical rules at n = 50 take ~80 ms a row
    ->Args({1, 100})
    ->Args({1, kRows})
    ->Args({2, 100})
    ->Args({2, kRows})
    ->ArgNames({"form", "rows"})
    ->Iterations(1)
    ->UseRealTime()
    ->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace mvtbox
