// The benchmarks' reference probabilities (bench/reference.h) before any
// method is measured against them: every one-factor row of the mpmath-checked
// data (tests/data/one_factor) that the absolute-error methods are held to;
// orthants with all correlations 1/2, 1/(n + 1) for every nu, by all three
// routes (one factor, two factors, sequential conditioning); and the routes
// against each other on boxes with noncentral and shifted t, where only the
// structure differs.
#include "bench/reference.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "support/one_factor.h"

namespace mvtbox::bench_reference {
namespace {

constexpr double kInf = INFINITY;
// The reference's own accuracy: far below the 1e-6 the speed table asks of
// the methods.
constexpr double kAgree = 2e-11;

Model from_case(const testing::OneFactorCase& c) {
  std::vector<FactorGroup> groups;
  for (const testing::OneFactorGroup& g : c.groups)
    groups.push_back({g.count, g.l, g.lower, g.upper, g.delta, g.scale});
  const Delta kind = !c.has_delta ? Delta::kCentral
                     : c.delta_kind == MVTBOX_DELTA_SHIFTED ? Delta::kShifted
                                                            : Delta::kNoncentral;
  return one_factor(c.n, c.nu, kind, c.matrix_kind == MVTBOX_MATRIX_COVARIANCE, groups);
}

TEST(BenchReference, OneFactorRowsOfTheData) {
  int checked = 0;
  for (const testing::OneFactorCase& c : testing::one_factor_cases()) {
    if (!c.body()) continue;
    SCOPED_TRACE(c.id);
    EXPECT_NEAR(probability(from_case(c)), c.p, kAgree + 1e-9 * c.p);
    ++checked;
  }
  EXPECT_GT(checked, 100);
}

Model half_orthant(int n, double nu) {
  return one_factor(n, nu, Delta::kCentral, false, {{n, std::sqrt(0.5), -kInf, 0.0, 0.0, 1.0}});
}

// The speed table's orthants (bench/reference.h): the exchangeable one is the
// data's half orthant, 1/(n + 1), in either input; the ladder of loadings
// (its first three, 0.3, 0.4, 0.5) agrees with sequential conditioning on the
// correlations it implies.
TEST(BenchReference, SpeedTableOrthants) {
  for (const double nu : {kInf, 3.0, 30.0}) {
    SCOPED_TRACE(nu);
    for (const bool covariance : {false, true}) {
      const Model m = exchangeable_orthant(50, nu, covariance);
      EXPECT_NEAR(probability(m), 1.0 / 51.0, kAgree);
      EXPECT_EQ(m.scale.empty(), !covariance);
    }
    const Model ladder = ladder_orthant(3, nu, false);
    EXPECT_NEAR(probability(ladder), probability(as_arbitrary(ladder)), kAgree);
  }
}

// Loadings (1/2, 1/2): every correlation 1/2 again, through the 2-D route.
Model two_factor_half(const Model& one) {
  Model m = one;
  m.factors = 2;
  m.loading.assign(2 * static_cast<std::size_t>(m.n), 0.5);
  return m;
}

TEST(BenchReference, OrthantsAtCorrelationOneHalfByEveryRoute) {
  struct Case {
    int n;
    double nu;
  };
  const Case cases[] = {{5, kInf}, {20, kInf}, {1000, kInf}, {5, 1.0}, {100, 4.5}, {1000, 30.0}};
  for (const Case& c : cases) {
    SCOPED_TRACE("n " + std::to_string(c.n) + " nu " + std::to_string(c.nu));
    const Model m = half_orthant(c.n, c.nu);
    EXPECT_NEAR(probability(m), 1.0 / (c.n + 1), kAgree);
    if (std::isinf(c.nu) && c.n <= 20) {
      EXPECT_NEAR(probability(two_factor_half(m)), 1.0 / (c.n + 1), kAgree);
    }
  }
  for (const double nu : {kInf, 3.0, 4.5}) {
    SCOPED_TRACE(nu);
    EXPECT_NEAR(probability(as_arbitrary(half_orthant(3, nu))), 0.25, kAgree);
    EXPECT_NEAR(probability(as_arbitrary(half_orthant(2, nu))), 1.0 / 3.0, kAgree);
  }
}

// Boxes of mixed loadings with delta: the one-factor route against sequential
// conditioning (n = 2, 3) and, for the normal law, against two factors whose
// second loadings vanish.
TEST(BenchReference, RoutesAgreeOnBoxesWithDelta) {
  struct Case {
    Delta kind;
    double nu;
  };
  const Case cases[] = {{Delta::kCentral, 4.5},  {Delta::kNoncentral, 3.0},
                        {Delta::kShifted, 10.0}, {Delta::kNoncentral, kInf},
                        {Delta::kShifted, 1.0}};
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(static_cast<int>(c.kind)) + " nu " + std::to_string(c.nu));
    const std::vector<FactorGroup> groups = {{1, 0.8, -1.0, 1.5, 0.3, 2.0},
                                             {1, -0.4, -kInf, 0.7, -0.2, 0.5},
                                             {1, 0.6, -0.5, kInf, 0.1, 1.5}};
    for (const int n : {2, 3}) {
      const std::vector<FactorGroup> first(groups.begin(), groups.begin() + n);
      const Model m = one_factor(n, c.nu, c.kind, true, first);
      const double p = probability(m);
      EXPECT_GT(p, 0.05);
      EXPECT_NEAR(probability(as_arbitrary(m)), p, kAgree);
      if (!std::isinf(c.nu)) continue;  // the benchmarks take two factors for the normal law only
      Model two = m;
      two.factors = 2;
      two.loading.clear();
      for (const FactorGroup& g : first) two.loading.insert(two.loading.end(), {g.l, 0.0});
      EXPECT_NEAR(probability(two), p, kAgree);
    }
  }
}

TEST(BenchReference, PublicProblemCarriesTheScales) {
  const Model m = one_factor(2, 3.0, Delta::kShifted, true,
                             {{1, 0.5, -1.0, 2.0, 0.5, 2.0}, {1, 0.5, -kInf, 1.0, 0.0, 0.5}});
  const Public p = to_public(m);
  EXPECT_EQ(p.problem.matrix_kind, MVTBOX_MATRIX_COVARIANCE);
  EXPECT_EQ(p.problem.delta_kind, MVTBOX_DELTA_SHIFTED);
  ASSERT_EQ(p.matrix.size(), 3u);
  EXPECT_DOUBLE_EQ(p.matrix[0], 4.0);
  EXPECT_DOUBLE_EQ(p.matrix[1], 2.0 * 0.5 * 0.25);
  EXPECT_DOUBLE_EQ(p.matrix[2], 0.25);
  EXPECT_DOUBLE_EQ(p.lower[0], -1.0);
  EXPECT_DOUBLE_EQ(p.upper[1], 1.0);
  EXPECT_DOUBLE_EQ(p.delta[0], 0.5);
}

}  // namespace
}  // namespace mvtbox::bench_reference
