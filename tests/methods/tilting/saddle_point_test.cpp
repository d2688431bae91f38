// The saddle point of minimax exponential tilting on one-factor orthants and
// boxes, normal and t: the point satisfies its first-order conditions
// (central differences of psi, computed apart from the solver's own
// gradient), it is the point of the solver before its kernels were tiled, to
// the last bit (the tiles keep each sum's order) with kernels of either
// width, and it has the same bits for every thread count. Sizes cross the tiles' edges: not multiples of 4,
// and more than one depth of 64 columns.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <vector>

#include "common/thread_pool.h"
#include "methods/tilting/saddle_point.h"
#include "factored_box.h"
#include "previous_saddle_point.h"

namespace mvtbox::tilting {
namespace {

constexpr double kInf = std::numeric_limits<double>::infinity();

// The factored form of P(X_i in [lower, upper]) for X ~ t_nu(0, R), R the
// one-factor correlation R_ij = a_i a_j (i != j): its Cholesky factor with
// each row divided by its diagonal.
TiltingProblem one_factor(int n, double nu, double lower, double upper, bool varied) {
  std::vector<double> a(static_cast<std::size_t>(n));
  for (int i = 0; i < n; ++i) a[i] = varied ? 0.9 - 1.6 * ((i * 7) % 11) / 10.0 : std::sqrt(0.5);
  return factored_box(n, nu, lower, upper, [&a](int i, int j) { return a[i] * a[j]; });
}

struct Case {
  int n;
  double nu;
  double lower, upper;
  bool varied;  // loadings of both signs, not all equal
};

// Orthants in the tail and boxes, each for the normal law and small and
// moderate nu.
const Case kCases[] = {
    {2, kInf, 1.0, kInf, false},    {7, kInf, 2.0, kInf, false},   {7, 3.0, 2.0, kInf, false},
    {13, 4.5, -1.0, 1.5, true},     {13, kInf, -1.0, 1.5, true},   {66, kInf, 1.5, kInf, false},
    {66, 10.0, 1.5, kInf, false},   {131, kInf, -0.5, 1.0, true},  {131, 3.0, 3.0, kInf, false},
    {131, kInf, 3.0, kInf, false},  {131, 30.0, -2.0, 2.5, true},
};

bool solve(const TiltingProblem& p, TiltingParameters& t, int threads, bool wide_lanes = true) {
  SaddleOptions options;
  options.wide_lanes = wide_lanes;
  if (threads <= 1) return solve_saddle_point(p, options, t);
  ThreadPool pool(threads);
  return solve_saddle_point(p, options, t, &pool);
}

TEST(SaddlePoint, MatchesThePreviousSolverToTheBit) {
  for (const Case& c : kCases) {
    SCOPED_TRACE(::testing::Message() << "n " << c.n << " nu " << c.nu << " [" << c.lower << ", "
                                      << c.upper << "]");
    const TiltingProblem p = one_factor(c.n, c.nu, c.lower, c.upper, c.varied);
    TiltingParameters before;
    ASSERT_TRUE(previous::solve_saddle_point(p, SaddleOptions{}, before, nullptr, nullptr));
    EXPECT_GT(before.iterations, 0);
    // Both widths of the kernels (four lanes only where the processor has them).
    for (bool wide : {true, false}) {
      SCOPED_TRACE(wide ? "four lanes" : "two lanes");
      TiltingParameters now;
      ASSERT_TRUE(solve(p, now, wide ? 1 : 3, wide));
      EXPECT_EQ(now.iterations, before.iterations);
      EXPECT_EQ(now.x, before.x);
      EXPECT_EQ(now.mu, before.mu);
      EXPECT_EQ(now.r, before.r);
      EXPECT_EQ(now.eta, before.eta);
      EXPECT_EQ(now.psi, before.psi);
    }
  }
}

TEST(SaddlePoint, SameBitsForEveryThreadCount) {
  for (const Case& c : kCases) {
    if (c.n < 60) continue;  // too little work to be spread
    SCOPED_TRACE(::testing::Message() << "n " << c.n << " nu " << c.nu);
    const TiltingProblem p = one_factor(c.n, c.nu, c.lower, c.upper, c.varied);
    TiltingParameters one;
    ASSERT_TRUE(solve(p, one, 1));
    for (int threads : {2, 3, 8}) {
      TiltingParameters many;
      ASSERT_TRUE(solve(p, many, threads));
      EXPECT_EQ(many.x, one.x);
      EXPECT_EQ(many.mu, one.mu);
      EXPECT_EQ(many.r, one.r);
      EXPECT_EQ(many.eta, one.eta);
      EXPECT_EQ(many.psi, one.psi);
    }
  }
}

// grad psi = 0, by central differences of psi in every variable: psi is
// smooth, so the difference quotient with step h is the derivative within
// about h^2 |psi'''| plus the rounding of psi over h.
TEST(SaddlePoint, SatisfiesTheFirstOrderConditions) {
  for (const Case& c : kCases) {
    if (c.n > 70) continue;  // 2n evaluations of psi per variable
    SCOPED_TRACE(::testing::Message() << "n " << c.n << " nu " << c.nu);
    const TiltingProblem p = one_factor(c.n, c.nu, c.lower, c.upper, c.varied);
    TiltingParameters t;
    ASSERT_TRUE(solve(p, t, 1));
    const double psi_scale = std::max(1.0, std::fabs(t.psi));
    // The derivative in the variable that at(parameters) names.
    const auto derivative = [&](const auto& at) {
      TiltingParameters up = t, down = t;
      const double h = 1e-5 * std::max(1.0, std::fabs(at(t)));
      at(up) += h;
      at(down) -= h;
      return (saddle_psi(p, up) - saddle_psi(p, down)) / (2.0 * h);
    };
    const double bound = 1e-5 * psi_scale;
    for (int k = 0; k < c.n - 1; ++k) {
      EXPECT_LE(std::fabs(derivative([k](auto& v) -> auto& { return v.x[k]; })), bound) << "x " << k;
      EXPECT_LE(std::fabs(derivative([k](auto& v) -> auto& { return v.mu[k]; })), bound) << "mu " << k;
    }
    if (p.radial()) {
      EXPECT_LE(std::fabs(derivative([](auto& v) -> auto& { return v.r; })), bound) << "r";
      EXPECT_LE(std::fabs(derivative([](auto& v) -> auto& { return v.eta; })), bound) << "eta";
    }
  }
}

}  // namespace
}  // namespace mvtbox::tilting
