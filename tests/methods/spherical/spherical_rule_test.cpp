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
#include "support/ulps.h"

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

// The unit-diagonal factor and scaled limits of a five-variable problem,
// pinned as this implementation forms them and confirmed bit for bit by an
// independent transcription of the set-up: only sqrt and + - * / enter, all
// correctly rounded, so the bits are exact on every machine.
TEST(Spmvti, PinnedFactorAndScaledLimits) {
  static Prepared s;
  ProblemData d;
  d.n = 5;
  d.nu = 4;
  d.correlation = {0.31, -0.17, 0.43, 0.22, 0.08, -0.29, 0.37, 0.11, 0.19, -0.13};
  d.lower = {-1.3, -0.7, 0.0, -2.1, 0.4};
  d.upper = {0.9, 1.6, 1.1, 0.0, 2.3};
  d.kind = {2, 2, 0, 1, 2};
  prepare(s, d);
  ASSERT_EQ(s.m, 5);
  const double factor[5][5] = {
      {1.0},
      {0.32606298543747247, 1.0},
      {-0.20128156902166564, 0.60113524734971979, 1.0},
      {0.23758069494031964, 0.013403255043397226, -0.33103811451262499, 1.0},
      {0.42576272879264548, -0.0056885762184763159, 0.34798355075993809, -0.14742750918322367,
       1.0},
  };
  const double lower[5] = {-1.3, -0.73627125743945387, 0.0, -2.2678157244303239,
                           0.4602840311271843};
  const double upper[5] = {0.9, 1.6829057312901805, 1.3024101524931306, 0.0,
                           2.6466331789813093};
  for (int i = 0; i < 5; ++i) {
    for (int j = 0; j < 5; ++j) EXPECT_EQ(s.rule.rotated_factor[i][j], factor[i][j]) << i << j;
    EXPECT_EQ(s.rule.scaled_lower[i], lower[i]) << i;
    EXPECT_EQ(s.rule.scaled_upper[i], upper[i]) << i;
  }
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

// The first three rule values from a fresh stream for m = 3, 4 and 6, and
// the rotated factor after the first call for m = 3 and 4, pinned as this implementation forms
// them and confirmed bit for bit by an independent transcription of the rule.
// Every normal variate drawn here leaves the generator through the rectangle
// or the wedge's first test (+ - * / alone), so the factor is exact, and so
// are the values for even m, whose radial function is a finite series in sqrt
// and an integer power; for m = 3 it adds the t distribution: a few ulps.
// m = 6 visits the pairs of directions in an order that shows in the last bit.
TEST(Spmvt, PinnedValuesAndRotatedFactorFromAFreshStream) {
  const struct {
    int m;
    std::vector<std::vector<double>> factor;  // after the first call; empty: not pinned
    double values[3];
    std::int64_t max_ulps;
  } cases[] = {
      {3,
       {{0.74889744595229335, 0.64360205262981796, -0.15788924376542199},
        {0.69351172830943097, -0.39971199085782627, -0.70630938452131475},
        {-0.41876719611287766, -0.18013438451524194, -1.1516408068777271}},
       {0.19582148031030427, 0.20443700623565589, 0.2146314785456114},
       testing::kFewUlps},
      {4,
       {{0.67115403194141843, -0.73109791780420463, 0.11369304766500621, -0.046065072492903494},
        {-0.21630624095265416, -0.56266761447769464, 0.84756355395522331, -0.24052843356003323},
        {-0.83281205336927877, -0.37219203199477202, 0.0046140880719668653,
         -0.83783458651730325},
        {0.55872707374768704, 0.19194999836268989, -0.61747364693193751, -1.1835763986824372}},
       {0.11779783214696279, 0.08009580225507168, 0.094522504832704274},
       0},
      {6, {}, {0.044420970374591862, 0.057064885521851884, 0.043438055915285503}, 0},
  };
  for (const auto& c : cases) {
    static Prepared s;
    ProblemData d;
    d.n = c.m;
    d.nu = 3;
    d.correlation = {0.35, -0.2, 0.45, 0.15, -0.3, 0.25, 0.1, 0.2,
                     -0.15, 0.3, 0.05, -0.1, 0.2, 0.15, -0.25};
    d.correlation.resize(static_cast<std::size_t>(c.m * (c.m - 1) / 2));
    d.lower = {-1.2, -0.5, 0.3, -1.0, -0.8, -1.5};
    d.upper = {0.8, 1.4, 0.0, 0.6, 1.1, 0.4};
    d.kind = {2, 0, 1, 2, 2, 0};
    d.lower.resize(c.m);
    d.upper.resize(c.m);
    d.kind.resize(c.m);
    prepare(s, d);
    UniformState u;
    SphnctCache cache;
    for (int call = 0; call < 3; ++call) {
      const double v = spmvt(s.rule, cache, u, c.m);
      EXPECT_LE(testing::ulps_apart(v, c.values[call]), c.max_ulps)
          << "m=" << c.m << " call " << call << ": " << v;
      if (call > 0 || c.factor.empty()) continue;
      for (int i = 0; i < c.m; ++i)
        for (int j = 0; j < c.m; ++j)
          EXPECT_EQ(s.rule.rotated_factor[i][j], c.factor[i][j]) << "m=" << c.m << " " << i << j;
    }
  }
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
