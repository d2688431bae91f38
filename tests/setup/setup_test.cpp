#include "setup/setup.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <limits>

#include "support/ulps.h"

namespace mvtbox {
namespace {

// Packed element (i, j), j <= i, numbered from 1.
double at(const TransformState& s, int i, int j) { return s.factor[i * (i - 1) / 2 + j - 1]; }

TEST(Mvtlms, CodesSelectWhichLimitsAreRead) {
  double d;
  double e;
  mvtlms(3, -1.0, 2.0, -1, d, e);
  EXPECT_EQ(d, 0.0);
  EXPECT_EQ(e, 1.0);
  mvtlms(3, -1.0, 2.0, 0, d, e);
  EXPECT_EQ(d, 0.0);
  EXPECT_EQ(e, studnt(3, 2.0));
  mvtlms(3, -1.0, 2.0, 1, d, e);
  EXPECT_EQ(d, studnt(3, -1.0));
  EXPECT_EQ(e, 1.0);
  mvtlms(3, -1.0, 2.0, 7, d, e);
  EXPECT_EQ(d, studnt(3, -1.0));
  EXPECT_EQ(e, studnt(3, 2.0));
}

// Exchanging rows and columns of the packed lower triangle must agree with
// exchanging them in the full symmetric matrix.
TEST(Rcswap, MatchesFullMatrixExchange) {
  constexpr int n = 5;
  double full[n][n];
  double packed[n * (n + 1) / 2];
  for (int i = 0; i < n; ++i)
    for (int j = 0; j <= i; ++j) full[i][j] = full[j][i] = 10.0 * (i + 1) + (j + 1);
  for (int p = 1; p <= n; ++p) {
    for (int q = p + 1; q <= n; ++q) {
      for (int i = 1; i <= n; ++i)
        for (int j = 1; j <= i; ++j) packed[i * (i - 1) / 2 + j - 1] = full[i - 1][j - 1];
      double lo[n] = {1, 2, 3, 4, 5};
      double up[n] = {-1, -2, -3, -4, -5};
      std::int32_t kind[n] = {0, 1, 2, 3, 4};
      rcswap(p, q, lo, up, kind, n, packed);
      auto perm = [&](int i) { return i == p ? q : i == q ? p : i; };
      for (int i = 1; i <= n; ++i) {
        EXPECT_EQ(lo[i - 1], perm(i));
        EXPECT_EQ(up[i - 1], -perm(i));
        EXPECT_EQ(kind[i - 1], perm(i) - 1);
        for (int j = 1; j <= i; ++j)
          EXPECT_EQ(packed[i * (i - 1) / 2 + j - 1], full[perm(i) - 1][perm(j) - 1])
              << "p=" << p << " q=" << q << " at (" << i << "," << j << ")";
      }
    }
  }
}

TEST(Mvtsrt, AllInfiniteLeavesProbabilitiesUnwritten) {
  const double lower[3] = {0, 0, 0};
  const double upper[3] = {0, 0, 0};
  const double corr[3] = {0.5, 0.5, 0.5};
  const std::int32_t kind[3] = {-1, -1, -1};
  TransformState st;
  SetupResult out;
  out.lower_probability = 42.0;
  out.upper_probability = -42.0;
  mvtsrt(3, 4, lower, upper, corr, kind, st, out);
  EXPECT_EQ(out.infinite_count, 3);
  EXPECT_EQ(out.lower_probability, 42.0);
  EXPECT_EQ(out.upper_probability, -42.0);
}

// Codes (-1, 2, -1, 0): one exchange, of positions 1 and 4, puts variables
// 4, 2, 3, 1 in positions 1 to 4; the limits keep that order because
// variable 4's interval is the less likely one. Rows 3 and 4 are never
// factored, so they show the exchanged correlations.
TEST(Mvtsrt, InfiniteVariablesMoveBehindTheOthers) {
  const double lower[4] = {0.0, -1.0, 0.0, 0.0};
  const double upper[4] = {0.0, 1.0, 0.0, -2.0};
  // (2,1), (3,1), (3,2), (4,1), (4,2), (4,3)
  const double corr[6] = {0.1, 0.2, 0.3, 0.4, 0.5, 0.6};
  const std::int32_t kind[4] = {-1, 2, -1, 0};
  TransformState st;
  SetupResult out;
  mvtsrt(4, 5, lower, upper, corr, kind, st, out);
  EXPECT_EQ(out.infinite_count, 2);
  EXPECT_EQ(st.ordered_kind[0], 0);
  EXPECT_EQ(st.ordered_kind[1], 2);
  EXPECT_EQ(st.ordered_kind[2], -1);
  EXPECT_EQ(st.ordered_kind[3], -1);
  EXPECT_EQ(st.scaled_upper[0], -2.0);
  EXPECT_EQ(at(st, 3, 1), 0.6);  // corr(3, 4)
  EXPECT_EQ(at(st, 3, 2), 0.3);  // corr(3, 2)
  EXPECT_EQ(at(st, 4, 1), 0.4);  // corr(1, 4)
  EXPECT_EQ(at(st, 4, 2), 0.1);  // corr(1, 2)
  EXPECT_EQ(at(st, 4, 3), 0.2);  // corr(1, 3)
  EXPECT_EQ(at(st, 3, 3), 1.0);
  EXPECT_EQ(at(st, 4, 4), 1.0);
  // Position 2 after conditioning on position 1: L(2,1) = 0.5, diagonal
  // sqrt(0.75), row divided by it.
  const double s = std::sqrt(1.0 - 0.25);
  EXPECT_EQ(at(st, 2, 1), 0.5 / s);
  EXPECT_EQ(at(st, 2, 2), 1.0);
  EXPECT_EQ(st.scaled_lower[1], -1.0 / s);
  EXPECT_EQ(st.scaled_upper[1], 1.0 / s);
  EXPECT_EQ(out.lower_probability, 0.0);
  EXPECT_EQ(out.upper_probability, studnt(5, -2.0));
}

// Each candidate is judged with the degrees of freedom of the position it
// stands at: with nu = 3, F_3(-1) < F_3(-0.98) but F_4(-0.98) < F_3(-1), so
// variable 2 (at position 2, 4 degrees of freedom) is placed first.
TEST(Mvtsrt, CandidatesUseTheirCurrentPositionsDegreesOfFreedom) {
  const double lower[2] = {0.0, 0.0};
  const double upper[2] = {-1.0, -0.98};
  const double corr[1] = {0.0};
  const std::int32_t kind[2] = {0, 0};
  ASSERT_LT(studnt(3, -1.0), studnt(3, -0.98));
  ASSERT_LT(studnt(4, -0.98), studnt(3, -1.0));
  TransformState st;
  SetupResult out;
  mvtsrt(2, 3, lower, upper, corr, kind, st, out);
  EXPECT_EQ(st.scaled_upper[0], -0.98);
  EXPECT_EQ(st.scaled_upper[1], -1.0);
  // The identity factor stays the identity.
  EXPECT_EQ(at(st, 2, 1), 0.0);
  EXPECT_EQ(at(st, 1, 1), 1.0);
  EXPECT_EQ(at(st, 2, 2), 1.0);
  EXPECT_EQ(out.upper_probability, studnt(3, -0.98));
}

// Equal interval probabilities: the last candidate wins each tie. Upper
// limits 0 give probability 1/2 for every variable and degrees of freedom;
// the lower limits, far in the tail, only mark the variables.
TEST(Mvtsrt, TiesGoToTheLaterCandidate) {
  const double lower[3] = {-1e300, -2e300, -3e300};
  const double upper[3] = {0.0, 0.0, 0.0};
  const double corr[3] = {0.0, 0.0, 0.0};
  const std::int32_t kind[3] = {2, 2, 2};
  TransformState st;
  SetupResult out;
  mvtsrt(3, 3, lower, upper, corr, kind, st, out);
  // Position 1 takes variable 3; position 2 then chooses between variable 2
  // (position 2) and variable 1 (moved to position 3) and takes variable 1.
  EXPECT_EQ(st.scaled_lower[0], -3e300);
  EXPECT_EQ(st.scaled_lower[1], -1e300);
  EXPECT_EQ(st.scaled_lower[2], -2e300);
}

TEST(Mvtsrt, SingleFiniteVariableGivesItsTwoProbabilities) {
  const double lower[1] = {-0.7};
  const double upper[1] = {1.3};
  const std::int32_t kind[1] = {2};
  for (Dof nu : {1, 2, 3, 8}) {
    TransformState st;
    SetupResult out;
    mvtnit(st, 1, nu, nullptr, lower, upper, kind, out);
    EXPECT_EQ(out.infinite_count, 0);
    EXPECT_EQ(out.lower_probability, studnt(nu, -0.7));
    EXPECT_EQ(out.upper_probability, studnt(nu, 1.3));
    EXPECT_EQ(st.lower_probability, out.lower_probability);
    EXPECT_EQ(st.upper_probability, out.upper_probability);
    EXPECT_EQ(st.nu, nu);
  }
}

// Correlation 1: the second variable placed has no remaining spread. Its
// diagonal is 0, its row keeps the raw Cholesky entry and its limits stay
// undivided.
TEST(Mvtsrt, PerfectCorrelationGivesAZeroDiagonal) {
  const double lower[2] = {-1.0, -0.5};
  const double upper[2] = {1.0, 2.0};
  const double corr[1] = {1.0};
  const std::int32_t kind[2] = {2, 2};
  TransformState st;
  SetupResult out;
  mvtsrt(2, 4, lower, upper, corr, kind, st, out);
  EXPECT_EQ(at(st, 2, 2), 0.0);
  EXPECT_EQ(at(st, 2, 1), 1.0);
  EXPECT_EQ(st.y[1], 0.0);
  // Variable 1's interval is the less likely one and is placed first.
  EXPECT_EQ(st.scaled_lower[0], -1.0);
  EXPECT_EQ(st.scaled_lower[1], -0.5);
  EXPECT_EQ(st.scaled_upper[1], 2.0);
}

// A correlated problem whose order after the first position depends on the
// predicted values and the running scale. The positions hold variables
// 4, 1, 2, 3, 5; the values were checked against an independent literal
// transcription of the ordering and factorisation steps.
TEST(Mvtsrt, CorrelatedProblemGivesTheKnownOrderAndFactor) {
  using testing::kFewUlps;
  using testing::ulps_apart;
  const double lower[5] = {-1.2, -0.4, -2.0, 0.3, -1.0};
  const double upper[5] = {0.8, 1.9, 0.1, 2.5, 1.4};
  const std::int32_t kind[5] = {2, 2, 0, 1, 2};
  const double corr[10] = {0.6, -0.3, 0.4, 0.5, 0.2, -0.1, 0.3, 0.7, 0.25, 0.45};
  TransformState st;
  SetupResult out;
  mvtnit(st, 5, 3, corr, lower, upper, kind, out);

  const std::int32_t kinds[5] = {1, 2, 2, 0, 2};
  const double sl[5] = {0.3, -1.3856406460551018, -0.50529115263991142, 0.0,
                        -2.4052284646041748};
  const double su[5] = {0.0, 0.9237604307034013, 2.400132975039579, 0.16726084561603324,
                        3.3673198504458446};
  const double y[5] = {2.3947232498870874, -2.5936207516959735, 4.0516643295545904,
                       -18.564001653158979, -61.301299076520706};
  const double factor[15] = {1, 0.57735026918962584, 1, 0.25264557631995571,
                             0.7293249574894729, 1, -0.16726084561603324,
                             -0.48284047120650619, 1.2395595736018254, 1,
                             1.0823528090718788, 0.20829889522526557, 1.701476928539035,
                             -0.82172026598695724, 1};
  for (int i = 0; i < 5; ++i) {
    EXPECT_EQ(st.ordered_kind[i], kinds[i]) << i;
    EXPECT_LE(ulps_apart(st.scaled_lower[i], sl[i]), kFewUlps) << i;
    EXPECT_LE(ulps_apart(st.scaled_upper[i], su[i]), kFewUlps) << i;
    EXPECT_LE(ulps_apart(st.y[i], y[i]), 16) << i;  // through pow and studnt
  }
  for (int k = 0; k < 15; ++k) EXPECT_LE(ulps_apart(st.factor[k], factor[k]), kFewUlps) << k;
  EXPECT_LE(ulps_apart(out.lower_probability, 0.60811835398004044), kFewUlps);
  EXPECT_EQ(out.upper_probability, 1.0);
}

// "Not greater than" is the negation of "greater than": a candidate whose
// interval probability is NaN is taken. Here position 1 has probability 0
// with one degree of freedom, so its predicted value is 0/0 and the scale
// NaN; the candidate for position 2 (two degrees of freedom, where the
// distribution function passes NaN through) is still placed and scaled.
TEST(Mvtsrt, NaNCandidateIsTaken) {
  const double lower[2] = {1e17, -1.0};
  const double upper[2] = {2e17, 1.0};
  const std::int32_t kind[2] = {2, 2};
  const double corr[1] = {0.5};
  TransformState st;
  SetupResult out;
  mvtsrt(2, 1, lower, upper, corr, kind, st, out);
  ASSERT_EQ(out.lower_probability, out.upper_probability);
  EXPECT_TRUE(std::isnan(st.y[0]));
  EXPECT_EQ(at(st, 2, 2), 1.0);
  EXPECT_EQ(st.scaled_lower[1], -1.0 / std::sqrt(0.75));
}

TEST(Mvtsrt, HostArraysAreOnlyRead) {
  double lower[3] = {-1.0, -2.0, 0.5};
  double upper[3] = {1.0, 2.0, 3.0};
  double corr[3] = {0.3, 0.2, 0.1};
  std::int32_t kind[3] = {2, 0, 1};
  const double lower0[3] = {-1.0, -2.0, 0.5};
  const double upper0[3] = {1.0, 2.0, 3.0};
  const double corr0[3] = {0.3, 0.2, 0.1};
  TransformState st;
  SetupResult out;
  mvtnit(st, 3, 5, corr, lower, upper, kind, out);
  for (int i = 0; i < 3; ++i) {
    EXPECT_EQ(lower[i], lower0[i]);
    EXPECT_EQ(upper[i], upper0[i]);
    EXPECT_EQ(corr[i], corr0[i]);
  }
  EXPECT_EQ(kind[0], 2);
  EXPECT_EQ(kind[1], 0);
  EXPECT_EQ(kind[2], 1);
}

}  // namespace
}  // namespace mvtbox
