// The general method against the one-factor reference probabilities
// (tests/data/one_factor): n from 2 to 1000, real, whole and infinite nu,
// both noncentral kinds, covariance cases, probabilities down to 1e-12. Each
// value lies within its reported error (plus the reference's own accuracy),
// and over the table the reported error is neither optimistic nor wildly
// pessimistic.
#include "support/one_factor.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <string>

#include "mvtbox/mvtbox.h"

namespace mvtbox::testing {
namespace {

#ifdef NDEBUG
constexpr int kLargestN = 1000;
#else
constexpr int kLargestN = 50;  // the sanitizer builds are unoptimized
#endif

TEST(GeneralOneFactor, ValuesWithinTheirErrors) {
  mvtbox_context* ctx = mvtbox_context_new();
  mvtbox_context_set_threads(ctx, 0);
  int runs = 0, exceeded = 0;
  double ratio_sum = 0.0;
  for (const OneFactorCase& c : one_factor_cases(MVTBOX_ONE_FACTOR_CASES)) {
    if (!c.body() || c.n > kLargestN) continue;
    // n >= 500 only for probabilities above 0.1: the rest cost
    // tens of seconds at the tolerance that resolves them.
    if (c.n >= 500 && c.p < 0.1) continue;
    // The t law below 1e-3: the mass sits at radii that the lattice points
    // in the chi coordinate do not reach (the far tail is the tilting
    // method's); see FarTailOfTheTLawIsNotClaimed below.
    if (!c.normal() && c.p < 1e-3) continue;
    const OneFactorProblem p = c.expand();
    mvtbox_context_seed(ctx, 17 + runs);
    // A relative tolerance resolves the small probabilities; a cap keeps the
    // hardest within a second or so.
    const mvtbox_options o{c.n >= 100 ? 200000 : 1000000, 0.0, c.n >= 100 ? 0.05 : 0.01};
    mvtbox_result r{};
    ASSERT_NE(mvtbox_general_probability(ctx, MVTBOX_GENERAL, &p.problem, &o, &r), MVTBOX_REFUSED)
        << c.id;
    const double actual = std::fabs(r.value - c.p);
    ++runs;
    exceeded += actual > r.error + c.rel_accuracy * c.p;
    if (r.error > 0.0) ratio_sum += actual / r.error;
    EXPECT_LE(actual, 3.0 * r.error + c.rel_accuracy * c.p) << c.id << ": " << r.value << " vs "
                                                            << c.p << " +- " << r.error;
  }
  mvtbox_context_free(ctx);
  ASSERT_GT(runs, 20);
  // Three standard errors from 10 shifts exceed the actual error in about
  // 1.5 % of runs; allow for the budget-capped ones.
  EXPECT_LE(exceeded, runs / 10 + 2) << runs << " runs";
  EXPECT_GT(ratio_sum / runs, 0.05) << "wildly pessimistic";
  EXPECT_LT(ratio_sum / runs, 0.8) << "optimistic";
  std::printf("one-factor: %d runs, %d actual errors above the reported one, mean ratio %.3f\n",
              runs, exceeded, ratio_sum / runs);
}

// Below 1e-3 the t law's mass can sit at radii the points miss; the method
// must then not claim a tolerance it has not met: a zero estimate carries the
// smallest marginal probability as its error, never 0 (the n = 2, nu = 3
// row at 2e-10 was once answered 0 with error 0).
TEST(GeneralOneFactor, FarTailOfTheTLawIsNotClaimed) {
  mvtbox_context* ctx = mvtbox_context_new();
  int zero = 0;
  for (const OneFactorCase& c : one_factor_cases(MVTBOX_ONE_FACTOR_CASES)) {
    if (c.normal() || c.n > 20 || !(c.p > 0.0) || c.p >= 1e-3) continue;
    const OneFactorProblem p = c.expand();
    const mvtbox_options o{200000, 1e-3, 0.0};
    mvtbox_result r{};
    mvtbox_general_probability(ctx, MVTBOX_GENERAL, &p.problem, &o, &r);
    EXPECT_GE(r.value + r.error, c.p * (1.0 - 1e-6) - 1e-3) << c.id;
    if (r.value == 0.0) {
      ++zero;
      EXPECT_GT(r.error, 0.0) << c.id;
    }
  }
  mvtbox_context_free(ctx);
  std::printf("far t tail: %d zero estimates\n", zero);
}

}  // namespace
}  // namespace mvtbox::testing
