// Stopping and progress through the context API: a long call stopped from a
// second thread or by its progress callback ends soon with MVTBOX_STOPPED and
// leaves the context as usable as a fresh one; a stopped batch keeps the
// problems it finished. (Named Context.* so that the thread-sanitizer pass
// runs them.)
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <thread>
#include <vector>

#include "mvtbox/mvtbox.h"

namespace {

using Clock = std::chrono::steady_clock;
constexpr double kInf = INFINITY;

// Problems that take far longer than the tests wait, whatever the build:
// the cube methods' first batch at n = 20 and nu = 10^5 is some 4000
// evaluations of a few milliseconds each; the spherical rule at an odd
// m = 49 averages 4704 directions of about a millisecond. One evaluation
// (or direction) is the longest a stop waits.
struct LongProblem {
  int n;
  std::vector<double> lower, upper, correlation;
  explicit LongProblem(int method)
      : n(method == MVTBOX_SPHERICAL ? 49 : 20),
        lower(n, -1.0),
        upper(n, 1.0),
        correlation(static_cast<std::size_t>(n) * (n - 1) / 2, 0.5) {}
  mvtbox_problem view() const {
    return {n, 100000, lower.data(), upper.data(), correlation.data()};
  }
};

mvtbox_options endless() {
  mvtbox_options o;
  mvtbox_options_default(&o);
  o.max_points = std::int64_t{1} << 40;
  o.abs_tol = 0.0;
  return o;
}

struct Context {
  mvtbox_context* c = mvtbox_context_new();
  ~Context() { mvtbox_context_free(c); }
};

void expect_same(const mvtbox_result& a, const mvtbox_result& b, const char* what) {
  EXPECT_EQ(a.value, b.value) << what;
  EXPECT_EQ(a.error, b.error) << what;
  EXPECT_EQ(a.status, b.status) << what;
  EXPECT_EQ(a.evaluations, b.evaluations) << what;
}

// After a stop, the next call gives the bits a fresh context standing at the
// same stream gives.
void expect_fresh(mvtbox_context* used, int method, int threads) {
  const double lower[3] = {-1.0, -kInf, -0.5};
  const double upper[3] = {1.5, 1.0, kInf};
  const double rho[3] = {0.3, -0.2, 0.4};
  const mvtbox_problem p = {3, 5, lower, upper, rho};
  Context fresh;
  std::int32_t words[6];
  ASSERT_EQ(mvtbox_context_get_stream(used, words), 0);
  ASSERT_EQ(mvtbox_context_set_stream(fresh.c, words), 0);
  mvtbox_context_set_threads(fresh.c, threads);
  mvtbox_result a, b;
  mvtbox_probability(used, method, &p, nullptr, &a);
  mvtbox_probability(fresh.c, method, &p, nullptr, &b);
  EXPECT_EQ(a.status, MVTBOX_TOLERANCE_MET) << mvtbox_method_get_info(method)->name;
  expect_same(a, b, mvtbox_method_get_info(method)->name);
}

TEST(Context, StopFromAnotherThreadEndsALongCallSoon) {
  for (int threads : {1, 3}) {
    for (int m = 0; m < MVTBOX_LEGACY_METHOD_COUNT; ++m) {
      const char* name = mvtbox_method_get_info(m)->name;
      Context ctx;
      mvtbox_context_set_threads(ctx.c, threads);
      const LongProblem problem(m);
      const mvtbox_problem p = problem.view();
      const mvtbox_options o = endless();
      Clock::time_point asked;
      std::thread stopper([&] {
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
        asked = Clock::now();
        mvtbox_context_request_stop(ctx.c);
      });
      mvtbox_result r;
      const int status = mvtbox_probability(ctx.c, m, &p, &o, &r);
      const Clock::time_point returned = Clock::now();
      stopper.join();
      EXPECT_EQ(status, MVTBOX_STOPPED) << name << " on " << threads;
      EXPECT_EQ(r.status, MVTBOX_STOPPED) << name;
      EXPECT_EQ(r.reason, MVTBOX_REASON_NONE) << name;
      EXPECT_LT(returned - asked, std::chrono::seconds(1)) << name << " on " << threads;
      // Nothing merged yet: the first batch is far from its end.
      EXPECT_EQ(r.value, 0.0) << name;
      EXPECT_EQ(r.error, 1.0) << name;
      expect_fresh(ctx.c, m, threads);
    }
  }
}

struct Seen {
  std::vector<double> done, total;
  std::vector<Clock::time_point> when;
  int stop_at = 0;  // the call that returns nonzero (0: none)
};

int record(void* user_data, double done, double total) {
  Seen& s = *static_cast<Seen*>(user_data);
  s.done.push_back(done);
  s.total.push_back(total);
  s.when.push_back(Clock::now());
  return static_cast<int>(s.done.size()) == s.stop_at ? 1 : 0;
}

void expect_monotone(const Seen& s, double total, const char* what) {
  for (std::size_t i = 0; i < s.done.size(); ++i) {
    EXPECT_EQ(s.total[i], total) << what;
    EXPECT_GE(s.done[i], 0.0) << what;
    EXPECT_LE(s.done[i], total) << what;
    if (i == 0) continue;
    EXPECT_LE(s.done[i - 1], s.done[i]) << what;
    // About ten calls a second at most.
    EXPECT_GE(s.when[i] - s.when[i - 1], std::chrono::milliseconds(90)) << what;
  }
}

// A callback that returns nonzero stops the call; until then it sees the
// evaluations grow against max_points.
TEST(Context, ProgressCallbackSeesMonotoneProgressAndCanStop) {
  for (int m = 0; m < MVTBOX_LEGACY_METHOD_COUNT; ++m) {
    const char* name = mvtbox_method_get_info(m)->name;
    Context ctx;
    Seen seen;
    seen.stop_at = 3;
    mvtbox_context_set_progress(ctx.c, record, &seen);
    const LongProblem problem(m);
    const mvtbox_problem p = problem.view();
    const mvtbox_options o = endless();
    mvtbox_result r;
    EXPECT_EQ(mvtbox_probability(ctx.c, m, &p, &o, &r), MVTBOX_STOPPED) << name;
    EXPECT_EQ(seen.done.size(), 3u) << name;
    expect_monotone(seen, static_cast<double>(o.max_points), name);
    EXPECT_LT(Clock::now() - seen.when.back(), std::chrono::seconds(1)) << name;
    mvtbox_context_set_progress(ctx.c, nullptr, nullptr);
    expect_fresh(ctx.c, m, 1);
  }
}

// Problems 0 and 2 have two finite limits and end at once; problem 1 has
// twenty and runs far longer than the test waits. Stopped during problem 1,
// a batch keeps the rows it finished (the bits of the single calls on their
// substreams), and a problem never begun is stopped with value 0, error 1.
// Its progress counts problems.
TEST(Context, StoppedBatchKeepsItsFinishedProblems) {
  constexpr int n = 20;
  constexpr std::size_t count = 3;
  std::vector<double> lower(count * n, -kInf), upper(count * n, kInf);
  for (std::size_t i : {std::size_t{0}, std::size_t{2}}) {
    lower[i * n] = -1.0;
    upper[i * n] = 1.0;
    upper[i * n + 1] = 0.5;
  }
  for (int j = 0; j < n; ++j) {
    lower[n + j] = -1.0;
    upper[n + j] = 1.0;
  }
  const std::vector<double> rho(n * (n - 1) / 2, 0.5);
  const mvtbox_problem shared = {n, 1000, lower.data(), upper.data(), rho.data()};
  mvtbox_options o;
  mvtbox_options_default(&o);
  o.max_points = std::int64_t{1} << 40;
  o.abs_tol = 1e-5;
  for (int threads : {1, 3}) {
    Context ctx;
    mvtbox_context_set_threads(ctx.c, threads);
    mvtbox_context_seed(ctx.c, 7);
    Seen seen;
    mvtbox_context_set_progress(ctx.c, record, &seen);
    std::thread stopper([&] {
      std::this_thread::sleep_for(std::chrono::milliseconds(300));
      mvtbox_context_request_stop(ctx.c);
    });
    mvtbox_result results[count];
    EXPECT_EQ(mvtbox_probability_batch(ctx.c, MVTBOX_LATTICE, &shared, count, &o, results), 0);
    stopper.join();
    expect_monotone(seen, static_cast<double>(count), "batch progress");
    EXPECT_EQ(results[1].status, MVTBOX_STOPPED) << threads;
    EXPECT_NE(results[0].status, MVTBOX_STOPPED) << threads;
    if (threads == 1) {
      EXPECT_EQ(results[2].status, MVTBOX_STOPPED);
      EXPECT_EQ(results[2].value, 0.0);
      EXPECT_EQ(results[2].error, 1.0);
    }
    for (std::size_t i = 0; i < count; ++i) {
      if (results[i].status == MVTBOX_STOPPED) continue;
      Context single;
      mvtbox_context_seed(single.c, 7);
      mvtbox_context_substream(single.c, i);
      const mvtbox_problem p = {n, 1000, lower.data() + i * n, upper.data() + i * n, rho.data()};
      mvtbox_result expected;
      mvtbox_probability(single.c, MVTBOX_LATTICE, &p, &o, &expected);
      expect_same(results[i], expected, "finished row");
    }
    // The stream stands count substreams ahead, stopped or not.
    Context after;
    mvtbox_context_seed(after.c, 7);
    mvtbox_context_substream(after.c, count);
    std::int32_t a[6], b[6];
    mvtbox_context_get_stream(ctx.c, a);
    mvtbox_context_get_stream(after.c, b);
    EXPECT_TRUE(std::equal(a, a + 6, b));
  }
}

}  // namespace
