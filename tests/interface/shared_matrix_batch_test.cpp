// Batches whose rows share one matrix decide its semi-definiteness once for
// each set of variables with a finite limit: every row still gets the answer
// of its own single call (the same refusal, the same bits), whichever rows
// came before it and whatever the thread count. The matrix is indefinite
// over all four variables and semi-definite once variable 1 or 2 has no
// finite limit, so rows of different patterns must not share a verdict.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <vector>

#include "mvtbox/mvtbox.h"

namespace {

constexpr double kInf = INFINITY;
constexpr int kN = 4;

// (2,1) 0.9, (3,1) 0.9, (3,2) -0.9: indefinite; variable 4 independent.
const std::vector<double> kCorrelation = {0.9, 0.9, -0.9, 0.0, 0.0, 0.0};
// The same matrix as a covariance with variances 4, 1, 9, 1.
const std::vector<double> kCovariance = {4.0, 1.8, 1.0, 5.4, -2.7, 9.0, 0.0, 0.0, 0.0, 1.0};

// Rows in an order that interleaves the patterns: all finite (refused),
// variable 1 or 2 unbounded (computed), a NaN limit (refused before the
// test), an empty box (whose variable 2 is unbounded: an empty box with
// every limit finite is refused for the matrix first).
struct Rows {
  std::vector<double> lower, upper;
  std::size_t count() const { return lower.size() / kN; }
};

Rows interleaved_rows() {
  const double nan = NAN;
  const std::vector<std::vector<double>> lower = {
      {-1, -1, -1, -1}, {-kInf, -1, -1, -1}, {-1, -1, -1, -1}, {-1, -kInf, -0.5, -1},
      {-1, nan, -1, -1}, {-kInf, -2, -1, -1}, {-1, -kInf, -1, -kInf}, {2, -kInf, -1, -1},
      {-0.5, -0.5, -0.5, -0.5}};
  const std::vector<std::vector<double>> upper = {
      {1, 1, 1, 1}, {kInf, 1, 1, 1}, {2, 2, 2, 2}, {1, kInf, 1, 1},
      {1, 1, 1, 1}, {kInf, 1, 0.5, kInf}, {1, kInf, 1, kInf}, {1, kInf, 1, 1},
      {0.5, 0.5, 0.5, 0.5}};
  Rows r;
  for (std::size_t i = 0; i < lower.size(); ++i) {
    r.lower.insert(r.lower.end(), lower[i].begin(), lower[i].end());
    r.upper.insert(r.upper.end(), upper[i].begin(), upper[i].end());
  }
  return r;
}

struct Context {
  explicit Context(int threads = 1) : c(mvtbox_context_new()) {
    mvtbox_context_seed(c, 7);
    mvtbox_context_set_threads(c, threads);
  }
  ~Context() { mvtbox_context_free(c); }
  Context(const Context&) = delete;
  Context& operator=(const Context&) = delete;
  mvtbox_context* c;
};

const mvtbox_options kOptions{2000, 1e-3, 0.0};

void expect_same(const mvtbox_result& a, const mvtbox_result& b, const char* what, int threads,
                 std::size_t row) {
  EXPECT_EQ(a.status, b.status) << what << " threads " << threads << " row " << row;
  EXPECT_EQ(a.reason, b.reason) << what << " threads " << threads << " row " << row;
  EXPECT_EQ(a.value, b.value) << what << " threads " << threads << " row " << row;
  EXPECT_EQ(a.error, b.error) << what << " threads " << threads << " row " << row;
  EXPECT_EQ(a.evaluations, b.evaluations) << what << " threads " << threads << " row " << row;
}

// The legacy batch (one matrix for every row), by a legacy method and by the
// general ones, against each row's single call from its substream.
TEST(SharedMatrixBatch, LegacyBatchRowsAnswerAsTheirSingleCalls) {
  const Rows rows = interleaved_rows();
  const mvtbox_problem batch{kN, 5, rows.lower.data(), rows.upper.data(), kCorrelation.data()};
  for (const int method : {MVTBOX_LATTICE, MVTBOX_GENERAL, MVTBOX_AUTO}) {
    const char* what = mvtbox_method_get_info(method)->name;
    std::vector<mvtbox_result> single(rows.count());
    for (std::size_t i = 0; i < rows.count(); ++i) {
      Context ctx;
      mvtbox_context_substream(ctx.c, i);
      const mvtbox_problem p{kN, 5, rows.lower.data() + i * kN, rows.upper.data() + i * kN,
                             kCorrelation.data()};
      mvtbox_probability(ctx.c, method, &p, &kOptions, &single[i]);
    }
    // The verdicts the rows must get: refused for the full pattern only.
    EXPECT_EQ(single[0].reason, MVTBOX_REASON_NOT_POSITIVE_SEMIDEFINITE) << what;
    EXPECT_EQ(single[2].reason, MVTBOX_REASON_NOT_POSITIVE_SEMIDEFINITE) << what;
    EXPECT_EQ(single[8].reason, MVTBOX_REASON_NOT_POSITIVE_SEMIDEFINITE) << what;
    EXPECT_EQ(single[4].reason, MVTBOX_REASON_NAN_LIMIT) << what;
    for (const std::size_t i : {1u, 3u, 5u, 6u, 7u}) {
      EXPECT_NE(single[i].status, MVTBOX_REFUSED) << what << " row " << i;
    }
    EXPECT_EQ(single[7].value, 0.0) << what;  // the empty box
    for (const int threads : {1, 3}) {
      Context ctx(threads);
      std::vector<mvtbox_result> out(rows.count());
      EXPECT_EQ(mvtbox_probability_batch(ctx.c, method, &batch, rows.count(), &kOptions,
                                         out.data()),
                4)
          << what;
      for (std::size_t i = 0; i < rows.count(); ++i) expect_same(out[i], single[i], what, threads, i);
    }
  }
}

// General problems: rows pointing at one correlation matrix, rows at a copy
// of it and rows at the same matrix as a covariance: each is its own key, and
// every row answers as its single call, for the probability and the log.
TEST(SharedMatrixBatch, GeneralBatchRowsAnswerAsTheirSingleCalls) {
  const Rows rows = interleaved_rows();
  const std::vector<double> copy = kCorrelation;
  std::vector<mvtbox_general_problem> problems;
  for (std::size_t i = 0; i < rows.count(); ++i) {
    mvtbox_general_problem g;
    mvtbox_general_problem_init(&g);
    g.n = kN;
    g.nu = 5.0;
    g.lower = rows.lower.data() + i * kN;
    g.upper = rows.upper.data() + i * kN;
    g.matrix = i % 3 == 1 ? copy.data() : kCorrelation.data();
    if (i % 3 == 2) {
      g.matrix_kind = MVTBOX_MATRIX_COVARIANCE;
      g.matrix = kCovariance.data();
    }
    problems.push_back(g);
  }
  for (const int method : {MVTBOX_GENERAL, MVTBOX_TILTING, MVTBOX_SPHERICAL}) {
    const char* what = mvtbox_method_get_info(method)->name;
    std::vector<mvtbox_result> single(problems.size());
    std::vector<mvtbox_log_result> single_log(problems.size());
    for (std::size_t i = 0; i < problems.size(); ++i) {
      Context ctx;
      mvtbox_context_substream(ctx.c, i);
      mvtbox_general_probability(ctx.c, method, &problems[i], &kOptions, &single[i]);
      if (method != MVTBOX_SPHERICAL) {
        Context log_ctx;
        mvtbox_context_substream(log_ctx.c, i);
        mvtbox_log_probability(log_ctx.c, method, &problems[i], &kOptions, &single_log[i]);
      }
    }
    // The full pattern refused (rows 0, 2, 8); the legacy method takes no
    // covariance (rows 2, 5, 8).
    const bool legacy = method == MVTBOX_SPHERICAL;
    EXPECT_EQ(single[0].reason, MVTBOX_REASON_NOT_POSITIVE_SEMIDEFINITE) << what;
    for (const std::size_t i : {2u, 8u}) {
      EXPECT_EQ(single[i].reason,
                legacy ? MVTBOX_REASON_MATRIX : MVTBOX_REASON_NOT_POSITIVE_SEMIDEFINITE)
          << what << " row " << i;
    }
    for (const std::size_t i : {1u, 3u, 6u, 7u}) {
      EXPECT_NE(single[i].status, MVTBOX_REFUSED) << what << " row " << i;
    }
    EXPECT_EQ(single[5].status == MVTBOX_REFUSED, legacy) << what;
    for (const int threads : {1, 3}) {
      Context ctx(threads);
      std::vector<mvtbox_result> out(problems.size());
      mvtbox_general_probability_batch(ctx.c, method, problems.data(), problems.size(),
                                       &kOptions, out.data());
      for (std::size_t i = 0; i < problems.size(); ++i)
        expect_same(out[i], single[i], what, threads, i);
      if (method == MVTBOX_SPHERICAL) continue;
      Context log_ctx(threads);
      std::vector<mvtbox_log_result> logs(problems.size());
      mvtbox_log_probability_batch(log_ctx.c, method, problems.data(), problems.size(),
                                   &kOptions, logs.data());
      for (std::size_t i = 0; i < problems.size(); ++i) {
        EXPECT_EQ(logs[i].status, single_log[i].status) << what << " row " << i;
        EXPECT_EQ(logs[i].reason, single_log[i].reason) << what << " row " << i;
        EXPECT_EQ(logs[i].log_value, single_log[i].log_value) << what << " row " << i;
        EXPECT_EQ(logs[i].relative_error, single_log[i].relative_error) << what << " row " << i;
      }
    }
  }
}

}  // namespace
