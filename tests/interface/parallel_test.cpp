// Threads within one problem change nothing but the time: value, error,
// status, evaluations and the stream afterwards are the bits of one thread,
// for every method, for problems that meet the tolerance in the first pass,
// that run many passes, that stop at the budget, and that are refused.
#include <gtest/gtest.h>

#include <cstdint>
#include <limits>
#include <vector>

#include "mvtbox/mvtbox.h"

namespace {

constexpr double kInf = std::numeric_limits<double>::infinity();

struct Case {
  const char* what;
  int n;
  int nu;
  double rho;
  double lower;  // every variable alike
  double upper;
  std::int64_t max_points;
  double abs_tol;
};

const Case kCases[] = {
    {"20-variable orthant, many passes", 20, 5, 0.5, -kInf, 0.0, 150000, 1e-5},
    {"first pass meets the tolerance", 20, 5, 0.3, -2.0, 2.0, 400000, 0.5},
    {"budget spent", 14, 5, 0.2, -1.5, 2.0, 60000, 1e-9},
    {"refused: nu above the cap", 12, 2000000, 0.2, -1.0, 1.0, 50000, 1e-4},
    {"small problem, stays on one thread", 3, 4, 0.4, -1.0, 1.0, 50000, 1e-4},
};

struct Outcome {
  mvtbox_result r;
  std::int32_t stream[6];
};

Outcome run(int method, const Case& c, int threads) {
  mvtbox_context* ctx = mvtbox_context_new();
  mvtbox_context_seed(ctx, 2024);
  EXPECT_EQ(mvtbox_context_set_threads(ctx, threads), 0);
  const std::vector<double> lower(c.n, c.lower), upper(c.n, c.upper);
  const std::vector<double> corr(c.n * (c.n - 1) / 2 + 1, c.rho);
  const mvtbox_problem p{c.n, c.nu, lower.data(), upper.data(), corr.data()};
  const mvtbox_options o{c.max_points, c.abs_tol, 0.0};
  Outcome out;
  mvtbox_probability(ctx, method, &p, &o, &out.r);
  mvtbox_context_get_stream(ctx, out.stream);
  mvtbox_context_free(ctx);
  return out;
}

TEST(Parallel, EveryThreadCountGivesTheSerialBits) {
  for (int m = 0; m < MVTBOX_METHOD_COUNT; ++m) {
    for (const Case& c : kCases) {
      const Outcome serial = run(m, c, 1);
      for (const int threads : {2, 3, 8}) {
        const Outcome o = run(m, c, threads);
        const char* name = mvtbox_method_get_info(m)->name;
        EXPECT_EQ(o.r.value, serial.r.value) << name << ", " << c.what << ", " << threads;
        EXPECT_EQ(o.r.error, serial.r.error) << name << ", " << c.what << ", " << threads;
        EXPECT_EQ(o.r.status, serial.r.status) << name << ", " << c.what << ", " << threads;
        EXPECT_EQ(o.r.evaluations, serial.r.evaluations) << name << ", " << c.what;
        for (int i = 0; i < 6; ++i) EXPECT_EQ(o.stream[i], serial.stream[i]) << name;
      }
    }
  }
}

// The cases cover what they claim (checked once, on one thread).
TEST(Parallel, CasesReachTheirExits) {
  EXPECT_EQ(run(MVTBOX_LATTICE, kCases[1], 1).r.status, MVTBOX_TOLERANCE_MET);
  EXPECT_EQ(run(MVTBOX_LATTICE, kCases[2], 1).r.status, MVTBOX_BUDGET_SPENT);
  EXPECT_EQ(run(MVTBOX_MONTECARLO, kCases[2], 1).r.status, MVTBOX_BUDGET_SPENT);
  EXPECT_EQ(run(MVTBOX_SPHERICAL, kCases[2], 1).r.status, MVTBOX_BUDGET_SPENT);
  EXPECT_EQ(run(MVTBOX_ADAPTIVE, kCases[3], 1).r.reason, MVTBOX_REASON_DEGREES_OF_FREEDOM);
  // The orthant with every correlation 1/2 is exactly 1/21.
  const Outcome orthant = run(MVTBOX_LATTICE, kCases[0], 8);
  EXPECT_NEAR(orthant.r.value, 1.0 / 21.0, orthant.r.error + 1e-12);
}

}  // namespace
