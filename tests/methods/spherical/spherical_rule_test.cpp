#include "methods/spherical/spherical_rule.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <vector>

#include "distributions/student_t.h"
#include "random/normal.h"
#include "random/uniform.h"
#include "support/problems.h"

namespace mvtbox {
namespace {

using testing::ProblemData;

bool same_state(const UniformState& a, const UniformState& b) {
  return a.x1 == b.x1 && a.x2 == b.x2 && a.x3 == b.x3 && a.y1 == b.y1 && a.y2 == b.y2 &&
         a.y3 == b.y3;
}

struct Prepared {
  SphericalRuleState rule;
  SetupResult setup;
  std::int32_t rule_points = -1;
  int m = 0;
};

void prepare(Prepared& s, const ProblemData& d) {
  spmvti(s.rule, d.n, d.nu, d.correlation.data(), d.lower.data(), d.upper.data(), d.kind.data(),
         s.setup, s.rule_points);
  s.m = d.n - s.setup.infinite_count;
}

// Correlation rho_ij = 0.1 + 0.05 (i + j) for variables i > j, numbered from
// 1: distinct entries, so every exchange shows.
ProblemData distinct_problem(const std::vector<std::int32_t>& kind) {
  ProblemData d;
  d.n = static_cast<int>(kind.size());
  d.nu = 4;
  d.kind = kind;
  for (int i = 1; i <= d.n; ++i) {
    d.lower.push_back(-1.0 * i);
    d.upper.push_back(10.0 * i);
    for (int j = 1; j < i; ++j) d.correlation.push_back(0.1 + 0.05 * (i + j));
  }
  return d;
}

// Codes (-1, 2, -1, 0): one exchange, of positions 1 and 4, leaves the
// variables in the order 4, 2, 3, 1 with m = 2; the leading block is the
// correlation matrix of variables 4 and 2, factored and scaled.
TEST(Spmvti, MovesInfiniteVariablesBehindAndFactorsTheLeadingBlock) {
  static Prepared s;
  const ProblemData d = distinct_problem({-1, 2, -1, 0});
  prepare(s, d);
  EXPECT_EQ(s.setup.infinite_count, 2);
  EXPECT_EQ(s.rule_points, 4);
  const std::int32_t kinds[4] = {0, 2, -1, -1};
  for (int i = 0; i < 4; ++i) EXPECT_EQ(s.rule.ordered_kind[i], kinds[i]);
  // Packed matrix in the new order 4, 2, 3, 1: (2,1) = rho_42, (3,1) = rho_43,
  // (3,2) = rho_32, (4,1) = rho_41, (4,2) = rho_21, (4,3) = rho_31.
  const double rho42 = 0.1 + 0.05 * 6, rho43 = 0.1 + 0.05 * 7, rho32 = 0.1 + 0.05 * 5;
  const double rho41 = 0.1 + 0.05 * 5, rho21 = 0.1 + 0.05 * 3, rho31 = 0.1 + 0.05 * 4;
  const double packed[10] = {1, rho42, 1, rho43, rho32, 1, rho41, rho21, rho31, 1};
  for (int k = 0; k < 10; ++k) EXPECT_EQ(s.rule.packed_matrix[k], packed[k]) << k;

  const double root = std::sqrt(1.0 - rho42 * rho42);
  const auto& a = s.rule.rotated_factor;
  EXPECT_EQ(a[0][0], 1.0);
  EXPECT_EQ(a[0][1], 0.0);
  EXPECT_DOUBLE_EQ(a[1][0], rho42 / root);
  EXPECT_EQ(a[1][1], 1.0);
  // Variable 4 (code 0) keeps lower 0 and upper 40; variable 2 is divided by
  // its pivot.
  EXPECT_EQ(s.rule.scaled_lower[0], 0.0);
  EXPECT_EQ(s.rule.scaled_upper[0], 40.0);
  EXPECT_DOUBLE_EQ(s.rule.scaled_lower[1], -2.0 / root);
  EXPECT_DOUBLE_EQ(s.rule.scaled_upper[1], 20.0 / root);
  EXPECT_EQ(s.setup.lower_probability, 0.0);
  EXPECT_EQ(s.setup.upper_probability, studnt(4, 40.0));
}

TEST(Spmvti, RulePointsAre2mTimesMMinus1) {
  const struct {
    int m;
    std::int32_t points;
  } cases[] = {{0, 0}, {1, 0}, {2, 4}, {3, 12}, {10, 180}, {50, 4900}};
  for (const auto& c : cases) {
    static Prepared s;
    std::vector<std::int32_t> kind(50, -1);
    for (int i = 0; i < c.m; ++i) kind[49 - i] = 2;  // finite ones at the end
    ProblemData d = distinct_problem(kind);
    d.correlation.assign(d.correlation.size(), 0.0);
    prepare(s, d);
    EXPECT_EQ(s.m, c.m);
    EXPECT_EQ(s.rule_points, c.points) << c.m;
    for (int i = 0; i < c.m; ++i) EXPECT_EQ(s.rule.ordered_kind[i], 2);
  }
}

// Correlation 1 between the first two variables: zero pivot in column 2, the
// entry below it 0, the second row and its limits left unscaled, no NaN.
TEST(Spmvti, CorrelationOneGivesAZeroPivotWithoutDivision) {
  static Prepared s;
  ProblemData d = testing::common_correlation(3, 3, 0.0, -1.0, 2.0, 2);
  d.correlation = {1.0, 0.5, 0.5};
  prepare(s, d);
  const auto& a = s.rule.rotated_factor;
  EXPECT_EQ(a[1][0], 1.0);
  EXPECT_EQ(a[1][1], 0.0);
  EXPECT_EQ(a[2][1], 0.0);
  EXPECT_EQ(s.rule.scaled_lower[1], -1.0);
  EXPECT_EQ(s.rule.scaled_upper[1], 2.0);
  for (int i = 0; i < 3; ++i)
    for (int j = 0; j < 3; ++j) EXPECT_TRUE(std::isfinite(a[i][j]));
  UniformState u;
  SphnctCache cache;
  for (int k = 0; k < 50; ++k) {
    const double v = spmvt(s.rule, cache, u, 3);
    EXPECT_GE(v, 0.0);
    EXPECT_LE(v, 1.0);
  }
}

TEST(Spmvti, LeavesTheCallersArraysUnchanged) {
  static Prepared s;
  const ProblemData d = distinct_problem({2, -1, 0, 1, -1, 2});
  const ProblemData copy = d;
  prepare(s, d);
  EXPECT_EQ(std::memcmp(d.lower.data(), copy.lower.data(), 6 * sizeof(double)), 0);
  EXPECT_EQ(std::memcmp(d.upper.data(), copy.upper.data(), 6 * sizeof(double)), 0);
  EXPECT_EQ(d.kind, copy.kind);
  EXPECT_EQ(std::memcmp(d.correlation.data(), copy.correlation.data(), 15 * sizeof(double)), 0);
}

// One call draws m(m + 1)/2 - 1 normal variates and nothing else.
TEST(Spmvt, NormalVariatesPerCall) {
  for (int m : {2, 3, 5, 12}) {
    static Prepared s;
    prepare(s, testing::common_correlation(m, 3, 0.3, -1.0, 1.0, 2));
    UniformState u;
    UniformState replay = u;
    SphnctCache cache;
    spmvt(s.rule, cache, u, m);
    for (int k = 0; k < m * (m + 1) / 2 - 1; ++k) rnor(replay);
    EXPECT_TRUE(same_state(u, replay)) << m;
  }
}

// Each reflection written the textbook way, I - 2 v v^T/(v^T v) with
// v = y - |y| e_k, replayed from the same normal variates: two calls give
// L H(k=2) H(k=1) H'(k=2) H'(k=1), the rotation accumulating across calls.
TEST(Spmvt, AccumulatesHouseholderReflectionsAcrossCalls) {
  constexpr int m = 3;
  static Prepared s;
  ProblemData d = testing::common_correlation(m, 5, 0.0, -1.0, 1.0, 2);
  d.correlation = {0.4, -0.2, 0.3};
  prepare(s, d);
  double q[m][m];
  for (int i = 0; i < m; ++i)
    for (int j = 0; j < m; ++j) q[i][j] = s.rule.rotated_factor[i][j];

  UniformState u;
  UniformState replay = u;
  SphnctCache cache;
  for (int call = 0; call < 2; ++call) {
    spmvt(s.rule, cache, u, m);
    for (int k = m - 1; k >= 1; --k) {
      double v[m] = {};
      double norm2 = 0.0;
      for (int j = k; j <= m; ++j) {
        v[j - 1] = rnor(replay);
        norm2 += v[j - 1] * v[j - 1];
      }
      v[k - 1] -= std::sqrt(norm2);
      double vv = 0.0;
      for (double x : v) vv += x * x;
      double next[m][m];
      for (int i = 0; i < m; ++i) {
        double qv = 0.0;
        for (int j = 0; j < m; ++j) qv += q[i][j] * v[j];
        for (int j = 0; j < m; ++j) next[i][j] = q[i][j] - 2.0 * qv * v[j] / vv;
      }
      std::memcpy(q, next, sizeof q);
    }
  }
  for (int i = 0; i < m; ++i)
    for (int j = 0; j < m; ++j) EXPECT_NEAR(s.rule.rotated_factor[i][j], q[i][j], 1e-14);
}

// Rotating on the right keeps A A^T, the scaled correlation matrix, however
// many calls accumulate; every value lies in [0, 1].
TEST(Spmvt, RotationKeepsTheCorrelationAndValuesStayInTheUnitInterval) {
  constexpr int m = 6;
  static Prepared s;
  ProblemData d = testing::common_correlation(m, 1, 0.0, -1.5, 0.5, 2);
  d.kind = {0, 1, 2, 2, 0, 1};
  for (int i = 1; i < m; ++i)
    for (int j = 0; j < i; ++j) d.correlation[i * (i - 1) / 2 + j] = 0.6 - 0.1 * (i - j);
  prepare(s, d);
  double before[m][m];
  const auto& a = s.rule.rotated_factor;
  for (int i = 0; i < m; ++i)
    for (int j = 0; j < m; ++j) {
      before[i][j] = 0.0;
      for (int k = 0; k < m; ++k) before[i][j] += a[i][k] * a[j][k];
    }
  UniformState u;
  SphnctCache cache;
  for (int call = 0; call < 200; ++call) {
    const double v = spmvt(s.rule, cache, u, m);
    ASSERT_GE(v, 0.0);
    ASSERT_LE(v, 1.0);
  }
  for (int i = 0; i < m; ++i)
    for (int j = 0; j < m; ++j) {
      double p = 0.0;
      for (int k = 0; k < m; ++k) p += a[i][k] * a[j][k];
      EXPECT_NEAR(p, before[i][j], 1e-10);  // rounding drifts over 1000 reflections
    }
}

// The mean of many rule values is the probability: here the orthant
// probability 1/(m + 1) with all correlations 1/2, for a light and the
// heaviest tail.
TEST(Spmvt, MeanOfRuleValuesIsTheOrthantProbability) {
  for (int nu : {1, 7}) {
    static Prepared s;
    prepare(s, testing::half_correlation_orthant(4, nu));
    UniformState u;
    SphnctCache cache;
    constexpr int kCalls = 4000;
    double sum = 0.0, sum2 = 0.0;
    for (int k = 0; k < kCalls; ++k) {
      const double v = spmvt(s.rule, cache, u, 4);
      sum += v;
      sum2 += v * v;
    }
    const double mean = sum / kCalls;
    const double se = std::sqrt((sum2 / kCalls - mean * mean) / (kCalls - 1));
    EXPECT_NEAR(mean, 0.2, 4.0 * se) << nu;
  }
}

}  // namespace
}  // namespace mvtbox
