// Several host threads at once: the legacy entry points run overlapping calls
// one after another (the results of some serial order, never a crash), and
// contexts on different threads are independent.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <thread>
#include <vector>

#include "api/legacy_batch.h"
#include "mvtbox/mvtbox.h"

namespace {

using EntryPoint = int (*)(const double*, const double*, const double*, const double*,
                           const double*, const double*, const double*, const double*,
                           const double*, const double*, double*, double*, double*);

constexpr int kThreads = 4;
constexpr int kCallsPerThread = 3;

// A two-problem batch of 4 variables with mixed limits.
struct Call {
  double count = 2, n = 4, nu = 6;
  double lower[8] = {-1, 0, -0.5, 0, -2, 0, 0, 0};
  double upper[8] = {1, 1.5, 0, 2, 0.5, 1, 0, 0};
  double kind[8] = {2, 0, 1, 2, 2, 0, -1, 0};
  double corr[6] = {0.3, 0.2, 0.4, 0.1, 0.5, 0.25};
  double max_points = 20000, abs_tol = 1e-3, rel_tol = 0;

  struct Out {
    double error[2], value[2], status[2];
    bool operator<(const Out& o) const {
      return std::lexicographical_compare(value, value + 2, o.value, o.value + 2);
    }
    bool operator==(const Out& o) const {
      return std::equal(value, value + 2, o.value) && std::equal(error, error + 2, o.error) &&
             std::equal(status, status + 2, o.status);
    }
  };
  Out run(EntryPoint f) const {
    Out o;
    f(&count, &n, &nu, lower, upper, kind, corr, &max_points, &abs_tol, &rel_tol, o.error,
      o.value, o.status);
    return o;
  }
};

std::vector<Call::Out> run_concurrently(EntryPoint f) {
  std::vector<Call::Out> out(kThreads * kCallsPerThread);
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    threads.emplace_back([&out, f, t] {
      const Call call;
      for (int k = 0; k < kCallsPerThread; ++k) out[t * kCallsPerThread + k] = call.run(f);
    });
  }
  for (std::thread& t : threads) t.join();
  return out;
}

TEST(Threads, DeterministicMethodGivesTheSerialBitsUnderOverlap) {
  const Call::Out serial = Call{}.run(_dllsadmvt);
  for (const Call::Out& o : run_concurrently(_dllsadmvt)) EXPECT_TRUE(o == serial);
}

// Identical calls in any serial order leave the stream in one place and give
// the serial sequence of results in some order.
TEST(Threads, RandomizedMethodsGiveSomeSerialOrder) {
  const EntryPoint methods[] = {_dllranmvt, _dllkromvt, _dllsphmvt};
  for (int m = 0; m < 3; ++m) {
    const mvtbox::UniformState start = mvtbox::legacy_stream();
    std::vector<Call::Out> concurrent = run_concurrently(methods[m]);
    const mvtbox::UniformState after = mvtbox::legacy_stream();

    // The same calls made serially on a context from the same stream.
    mvtbox_context* ctx = mvtbox_context_new();
    const std::int32_t words[6] = {start.x1, start.x2, start.x3, start.y1, start.y2, start.y3};
    ASSERT_EQ(mvtbox_context_set_stream(ctx, words), 0);
    const int method = m == 2 ? MVTBOX_SPHERICAL : m;
    std::vector<Call::Out> serial;
    const Call call;
    const double inf = 1.0 / 0.0;
    for (int k = 0; k < kThreads * kCallsPerThread; ++k) {
      Call::Out o;
      for (int p = 0; p < 2; ++p) {
        double lower[4], upper[4];
        for (int j = 0; j < 4; ++j) {
          const double code = call.kind[p * 4 + j];
          lower[j] = code == 1 || code == 2 ? call.lower[p * 4 + j] : -inf;
          upper[j] = code == 0 || code == 2 ? call.upper[p * 4 + j] : inf;
        }
        const mvtbox_problem problem{4, 6, lower, upper, call.corr};
        mvtbox_options opt{20000, 1e-3, 0.0};
        mvtbox_result r;
        mvtbox_probability(ctx, method, &problem, &opt, &r);
        o.value[p] = r.value;
        o.error[p] = r.error;
        o.status[p] = r.status;
      }
      serial.push_back(o);
    }
    std::int32_t end[6];
    mvtbox_context_get_stream(ctx, end);
    mvtbox_context_free(ctx);
    EXPECT_EQ(end[0], after.x1);
    EXPECT_EQ(end[2], after.x3);
    EXPECT_EQ(end[4], after.y2);
    std::sort(concurrent.begin(), concurrent.end());
    std::sort(serial.begin(), serial.end());
    for (std::size_t k = 0; k < serial.size(); ++k)
      EXPECT_TRUE(concurrent[k] == serial[k]) << "method " << m << " call " << k;
  }
}

// Contexts are independent: one per thread, all at once, each the bits of the
// same calls made alone, including contexts that use threads of their own.
TEST(Threads, ContextsOnDifferentThreadsAreIndependent) {
  const double lower[3] = {-1.0, -1.0, -1.0};
  const double upper[3] = {1.0, 0.5, 2.0};
  const double corr[3] = {0.5, 0.3, 0.2};
  const mvtbox_problem p{3, 4, lower, upper, corr};
  const mvtbox_options o{50000, 1e-4, 0.0};
  const auto compute = [&](std::uint64_t seed, int threads) {
    mvtbox_context* ctx = mvtbox_context_new();
    mvtbox_context_seed(ctx, seed);
    mvtbox_context_set_threads(ctx, threads);
    std::vector<double> v;
    for (int m = 0; m < MVTBOX_LEGACY_METHOD_COUNT; ++m) {
      mvtbox_result r;
      mvtbox_probability(ctx, m, &p, &o, &r);
      v.push_back(r.value);
      v.push_back(r.error);
    }
    mvtbox_context_free(ctx);
    return v;
  };
  std::vector<std::vector<double>> alone, together(kThreads);
  for (int t = 0; t < kThreads; ++t) alone.push_back(compute(t, 1));
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t)
    threads.emplace_back([&, t] { together[t] = compute(t, 1 + t % 2); });
  for (std::thread& t : threads) t.join();
  for (int t = 0; t < kThreads; ++t) EXPECT_EQ(alone[t], together[t]) << "thread " << t;
}

}  // namespace
