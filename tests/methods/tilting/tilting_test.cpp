// The tilting estimator and its saddle point on factored forms built here:
// known probabilities (independent rows, the orthant with all correlations
// 1/2), the relative error covering the actual one in far tails, the same
// bits for every thread count, and the refusal when the saddle point cannot
// be reached.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <limits>
#include <vector>

#include "common/thread_pool.h"
#include "factored_box.h"
#include "methods/tilting/tilting.h"
#include "methods/tilting/truncated_normal.h"
#include "methods/tilting/univariate_tail.h"
#include "qmc/randomized_qmc.h"
#include "random/jump_ahead.h"
#include "random/uniform.h"

namespace mvtbox::tilting {
namespace {

constexpr double kInf = std::numeric_limits<double>::infinity();

// The factored form of P(X_i in [lower_i, upper_i]) for X ~ t_nu(0, R) with
// R the correlation matrix of all correlations rho: a Cholesky factor with
// every row divided by its diagonal.
TiltingProblem equicorrelated(int n, double rho, double nu, double lower, double upper) {
  return factored_box(n, nu, lower, upper, [rho](int, int) { return rho; });
}

LogEstimate run(const TiltingProblem& p, double rel_tol = 1e-3, int threads = 1,
                std::int64_t max_points = 2000000) {
  UniformState uniform;
  EstimatorOptions options;
  options.rel_tol = rel_tol;
  options.max_points = max_points;
  LogEstimate e;
  if (threads > 1) {
    ThreadPool pool(threads);
    tilting_log_probability(p, options, uniform, &pool, e);
  } else {
    tilting_log_probability(p, options, uniform, nullptr, e);
  }
  return e;
}

// |P_hat / P - 1| against the reported relative error (three standard errors).
void expect_within(const LogEstimate& e, double log_p) {
  EXPECT_EQ(e.outcome, Outcome::kToleranceMet);
  EXPECT_GE(e.relative_error, 0.0);
  EXPECT_LE(std::fabs(std::expm1(e.log_value - log_p)), e.relative_error)
      << "log P " << e.log_value << " want " << log_p << " relative error " << e.relative_error;
}

TEST(Tilting, IndependentRowsGiveTheProductOfTheirTails) {
  // log P = sum log Q(c_i), from 1e-6 down to e^-1250.
  for (double c : {2.0, 10.0, 50.0}) {
    TiltingProblem p = equicorrelated(6, 0.0, kInf, c, kInf);
    double log_p = 0.0;
    for (int i = 0; i < p.n; ++i) log_p += log_upper_tail(c);
    const LogEstimate e = run(p);
    SCOPED_TRACE(c);
    expect_within(e, log_p);
    // Independent rows: the proposal is each row's own law, so the weight is
    // constant and the estimate exact to rounding.
    EXPECT_NEAR(e.log_value, log_p, 1e-10 * std::fabs(log_p));
  }
}

TEST(Tilting, OrthantWithCorrelationsOneHalfIsOneOverNPlusOne) {
  for (double nu : {kInf, 3.0, 0.7 * 10.0}) {
    for (int n : {3, 10}) {
      SCOPED_TRACE(testing::Message() << "nu " << nu << " n " << n);
      const LogEstimate e = run(equicorrelated(n, 0.5, nu, 0.0, kInf));
      expect_within(e, -std::log(n + 1.0));
    }
  }
}

TEST(Tilting, SameBitsForEveryThreadCount) {
  const TiltingProblem p = equicorrelated(12, 0.3, 4.5, 3.0, kInf);
  const LogEstimate one = run(p, 1e-3, 1);
  for (int threads : {2, 3, 8}) {
    const LogEstimate e = run(p, 1e-3, threads);
    EXPECT_EQ(e.log_value, one.log_value) << threads;
    EXPECT_EQ(e.relative_error, one.relative_error) << threads;
    EXPECT_EQ(e.evaluations, one.evaluations) << threads;
  }
}

// The estimator evaluates its points in groups, the rows of a group side by
// side; each point must keep the bits of the one-point form, whatever its
// lane and however full its group. The one-point form run through the same
// engine from the same stream gives the same estimate, to the last bit.
TEST(Tilting, GroupsOfPointsGiveTheBitsOfTheOnePointForm) {
  TiltingProblem restricted = equicorrelated(5, 0.4, 6.0, 0.5, kInf);
  restricted.bounds.push_back({2, 0.2, 3.0, 0.1});
  Constraint c;
  c.coef = {0.3, -0.2, 0.5, 0.1, 0.4};
  c.lower = -1.0;
  c.upper = 4.0;
  restricted.constraints.push_back(c);
  const struct {
    const char* name;
    TiltingProblem p;
  } cases[] = {
      {"normal n 20 (groups of 16 and their rest)", equicorrelated(20, 0.5, kInf, 1.5, kInf)},
      {"t nu 4.5 n 7", equicorrelated(7, 0.3, 4.5, 2.0, 5.0)},
      {"t nu 0.5 n 2 (scaled chi radius)", equicorrelated(2, 0.5, 0.5, 1e4, kInf)},
      {"t nu 3 n 1", equicorrelated(1, 0.0, 3.0, 30.0, kInf)},
      {"bound and constraint row", restricted},
  };
  for (const auto& k : cases) {
    SCOPED_TRACE(k.name);
    EstimatorOptions options;
    options.rel_tol = 1e-12;
    options.max_points = std::int64_t{1} << 14;
    ThreadPool pool(3);
    UniformState uniform;
    const UniformState start = uniform;
    LogEstimate e;
    tilting_log_probability(k.p, options, uniform, &pool, e);
    ASSERT_EQ(e.outcome, Outcome::kBudgetSpent);
    const TiltingParameters& t = e.parameters;
    const int dim = sample_dimension(k.p);
    const auto one_point = [&](const double* x, double* work) {
      double* u = work;
      for (int j = 0; j < dim; ++j)
        u[j] = std::min(std::max(x[j], std::numeric_limits<double>::min()),
                        1.0 - std::numeric_limits<double>::epsilon() / 2.0);
      return log_likelihood_ratio(k.p, t, u, work + dim);
    };
    qmc::QmcSettings settings;
    settings.max_points = options.max_points;
    settings.rel_tol = options.rel_tol;
    settings.shifts = options.shifts;
    settings.points = options.points;
    UniformState again = start;
    const qmc::QmcOutcome q = qmc::integrate<qmc::LogSumExp>(
        again, dim, one_point, dim + static_cast<int>(kGroupPoints) * k.p.n, settings, nullptr);
    EXPECT_EQ(e.log_value, q.value);
    EXPECT_EQ(e.evaluations, q.evaluations);
    EXPECT_TRUE(std::isfinite(e.log_value));
  }
}

// One variable of the t law far in its tail: the radius alone carries the
// tail, and its proposal must match the law's radial profile. With the scale
// of the saddle point alone the weights at nu <= 1 were heavy tailed (600,000
// points at nu = 1/2 to the relative 1e-3, and the reported error exceeded
// in 13.5% of runs); the radial model's scale keeps them bounded. Over ten
// seeds each: the tolerance met within two passes' points, and the reported
// error covering the actual one (closed form: Boost.Math's t complement).
TEST(Tilting, OneVariableTailsOfTheTLawTakeFewPointsAndHonestErrors) {
  const struct {
    double nu, c;
  } cases[] = {{0.5, 1e10}, {0.5, 1e4}, {1.0, 1e6}, {3.0, 1e3}, {10.0, 20.0}};
  for (const auto& k : cases) {
    SCOPED_TRACE(testing::Message() << "nu " << k.nu << " c " << k.c);
    const double log_p = std::log(upper_tail_probability(k.nu, 0.0, 0.0, k.c));
    const TiltingProblem p = equicorrelated(1, 0.0, k.nu, k.c, kInf);
    int exceeded = 0;
    for (std::uint64_t seed = 1; seed <= 10; ++seed) {
      UniformState uniform = seeded_state(seed);
      EstimatorOptions options;
      options.rel_tol = 1e-3;
      options.max_points = std::int64_t{1} << 30;
      LogEstimate e;
      tilting_log_probability(p, options, uniform, nullptr, e);
      EXPECT_EQ(e.outcome, Outcome::kToleranceMet);
      EXPECT_LE(e.evaluations, 2 * qmc::kShifts * 2 * qmc::kFirstPassPoints);
      exceeded += std::fabs(std::expm1(e.log_value - log_p)) > e.relative_error;
    }
    EXPECT_LE(exceeded, 1);
  }
}

TEST(Tilting, EmptyRowGivesMinusInfinityWithoutDrawing) {
  TiltingProblem p = equicorrelated(3, 0.5, kInf, 0.0, kInf);
  p.lower[1] = 2.0;
  p.upper[1] = 1.0;
  UniformState uniform;
  const UniformState before = uniform;
  LogEstimate e;
  tilting_log_probability(p, EstimatorOptions{}, uniform, nullptr, e);
  EXPECT_EQ(e.log_value, -kInf);
  EXPECT_EQ(e.outcome, Outcome::kToleranceMet);
  EXPECT_EQ(uniform.x1, before.x1);
}

TEST(Tilting, SaddlePointThatCannotConvergeIsRefused) {
  TiltingProblem p = equicorrelated(20, 0.9, 5.0, 30.0, kInf);
  EstimatorOptions options;
  options.saddle.max_iterations = 1;
  UniformState uniform;
  LogEstimate e;
  tilting_log_probability(p, options, uniform, nullptr, e);
  EXPECT_EQ(e.outcome, Outcome::kNotConverged);
  EXPECT_EQ(e.evaluations, 0);
  EXPECT_TRUE(std::isinf(e.relative_error));
}

}  // namespace
}  // namespace mvtbox::tilting
