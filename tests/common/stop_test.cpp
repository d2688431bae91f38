// The stop facility on its own: the request's lifetime over calls, the
// integrand wrapper, and the progress throttle.
#include "common/stop.h"

#include <gtest/gtest.h>

#include <chrono>
#include <thread>
#include <vector>

namespace mvtbox {
namespace {

double square_sum(int ndim, const double* w) {
  double s = 0.0;
  for (int i = 0; i < ndim; ++i) s = s + w[i] * w[i];
  return s;
}

struct Paired {
  double operator()(int ndim, const double* w) const { return square_sum(ndim, w); }
  void pair(int ndim, const double* a, const double* b, double& fa, double& fb) const {
    fa = square_sum(ndim, a);
    fb = square_sum(ndim, b);
  }
};

TEST(Stop, DefaultCheckNeverStops) {
  const StopCheck none;
  EXPECT_FALSE(none.enabled());
  EXPECT_FALSE(none.requested());
  EXPECT_FALSE(none.poll(1.0, 2.0));
}

TEST(Stop, RequestHoldsUntilACallObservesIt) {
  StopControl control;
  control.request_stop();
  {
    // A call that never looks leaves the request for the next one.
    StopScope scope(&control);
  }
  {
    StopScope scope(&control);
    EXPECT_TRUE(scope.check().poll(0.0, 1.0));
  }
  // Observed and cleared on return: the next call runs.
  StopScope scope(&control);
  EXPECT_FALSE(scope.check().requested());
}

TEST(Stop, StoppableGivesTheIntegrandsBitsThenZero) {
  StopControl control;
  StopScope scope(&control);
  const StopCheck check = scope.check();
  const Paired f;
  const Stoppable<Paired> g{f, check};
  static_assert(PairedIntegrand<Stoppable<Paired>>);
  static_assert(!PairedIntegrand<Stoppable<double (*)(int, const double*)>>);
  const double a[3] = {0.1, 0.7, 0.3};
  const double b[3] = {0.9, 0.3, 0.7};
  double fa = -1.0, fb = -1.0;
  g.pair(3, a, b, fa, fb);
  EXPECT_EQ(fa, square_sum(3, a));
  EXPECT_EQ(fb, square_sum(3, b));
  EXPECT_EQ(g(3, a), square_sum(3, a));
  control.request_stop();
  EXPECT_EQ(g(3, a), 0.0);
  g.pair(3, a, b, fa, fb);
  EXPECT_EQ(fa, 0.0);
  EXPECT_EQ(fb, 0.0);
}

struct Seen {
  std::vector<double> done;
  std::vector<double> total;
  int stop_after = -1;
};

int record(void* user, double done, double total) {
  Seen& s = *static_cast<Seen*>(user);
  s.done.push_back(done);
  s.total.push_back(total);
  return static_cast<int>(s.done.size()) == s.stop_after ? 1 : 0;
}

TEST(Stop, ProgressIsThrottledMonotoneAndCanStop) {
  StopControl control;
  Seen seen;
  seen.stop_after = 3;
  control.set_progress(record, &seen);
  StopScope scope(&control);
  const StopCheck check = scope.check();
  const Paired f;
  const Stoppable<Paired> g{f, check};
  const double w[2] = {0.5, 0.5};
  const auto start = std::chrono::steady_clock::now();
  double done = 0.0;
  // Ticks from the wrapper and polls between blocks, about 0.5 s of them.
  while (!check.requested() && std::chrono::steady_clock::now() - start < std::chrono::seconds(5)) {
    for (int k = 0; k < 100; ++k) {
      g(2, w);
      std::this_thread::sleep_for(std::chrono::microseconds(50));
    }
    done += 100.0;
    check.poll(done, 1e9);
  }
  ASSERT_EQ(seen.done.size(), 3u);  // the third call asked to stop
  EXPECT_TRUE(check.requested());
  for (std::size_t i = 1; i < seen.done.size(); ++i) EXPECT_LE(seen.done[i - 1], seen.done[i]);
  EXPECT_EQ(seen.total[0], 1e9);
  // At most about ten calls a second.
  EXPECT_GE(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(290));
}

TEST(Stop, BatchProgressCountsProblems) {
  StopControl control;
  Seen seen;
  control.set_progress(record, &seen);
  StopScope scope(&control);
  control.begin_batch(4);
  control.problem_finished();
  std::this_thread::sleep_for(std::chrono::milliseconds(110));
  EXPECT_FALSE(scope.check().poll(12345.0, 1e6));
  ASSERT_EQ(seen.done.size(), 1u);
  EXPECT_EQ(seen.done[0], 1.0);
  EXPECT_EQ(seen.total[0], 4.0);
}

}  // namespace
}  // namespace mvtbox
