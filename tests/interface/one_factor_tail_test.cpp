// Tilting on the one-factor reference probabilities of the tails
// (tests/data/one_factor, its generator beside it): P from 1e-5 down to
// e^-1500, real, whole and infinite nu, noncentral and shifted, covariance
// input, narrow two-sided boxes. The reported relative error must cover the
// actual one. Cases up to n = 100 (n = 20 under the sanitizers, whose builds
// run ten times slower); the n = 1000 rows take seconds each and are
// measured in bench/tilting_bench.cpp instead.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>

#include "mvtbox/mvtbox.h"
#include "support/one_factor.h"

namespace {

#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
constexpr int kLargestN = 20;
#else
constexpr int kLargestN = 100;
#endif

// Limits beyond this put the radial saddle point (R near 1 / limit) below
// the range of r^2 in doubles: those cases may be refused as not converged.
constexpr double kRadialReach = 1e150;

double largest_finite_limit(const mvtbox_general_problem& p) {
  double m = 0.0;
  for (int i = 0; i < p.n; ++i) {
    if (std::isfinite(p.lower[i])) m = std::fmax(m, std::fabs(p.lower[i]));
    if (std::isfinite(p.upper[i])) m = std::fmax(m, std::fabs(p.upper[i]));
  }
  return m;
}

TEST(OneFactorTails, ReportedRelativeErrorCoversTheActualOne) {
  int run = 0;
  for (const auto& c : mvtbox::testing::one_factor_cases(MVTBOX_ONE_FACTOR_CASES)) {
    if (!c.tail() || c.n > kLargestN) continue;
    SCOPED_TRACE(c.id);
    auto p = c.expand();
    mvtbox_context* ctx = mvtbox_context_new();
    mvtbox_context_set_threads(ctx, 2);
    mvtbox_options o;
    mvtbox_options_default(&o);
    o.rel_tol = 1e-2;
    o.max_points = std::int64_t{1} << 18;
    mvtbox_log_result r{};
    mvtbox_log_probability(ctx, MVTBOX_TILTING, &p.problem, &o, &r);
    mvtbox_context_free(ctx);
    ++run;
    if (r.status == MVTBOX_REFUSED) {
      EXPECT_EQ(r.reason, MVTBOX_REASON_NOT_CONVERGED);
      EXPECT_FALSE(c.normal());
      EXPECT_GT(largest_finite_limit(p.problem), kRadialReach);
      continue;
    }
    EXPECT_EQ(r.status, MVTBOX_TOLERANCE_MET);
    EXPECT_LE(std::fabs(std::expm1(r.log_value - c.log_p)), r.relative_error + c.rel_accuracy)
        << "log P " << r.log_value << " reference " << c.log_p << " relative error "
        << r.relative_error;
  }
  EXPECT_GT(run, 20);
}

}  // namespace
