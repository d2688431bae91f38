// Hostile calls on the general surface (issue 27), each with its sound
// answer, through the C API: no exception leaves the library, a probability
// stays in [0, 1] and a log-probability at or below 0, the extremes of nu
// take their limits, the general method's error covers what its points
// cannot see in far tails, and a stopped tilting or auto call reports a
// problem never begun as value 0, error 1.
//
// References: hostile_general_reference.py beside this file (SciPy and
// mpmath special functions and one- or two-dimensional quadrature); the
// values below are its output.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <limits>
#include <vector>

#include "mvtbox/mvtbox.h"

namespace {

constexpr double kInf = std::numeric_limits<double>::infinity();
constexpr int kNewMethods[] = {MVTBOX_GENERAL, MVTBOX_TILTING, MVTBOX_AUTO};

// P(X1 <= 0, X2 <= 0) for correlation 0.3, the same for every nu (a scaled
// orthant): 1/4 + asin(0.3) / (2 pi).
constexpr double kOrthant = 0.29849334201033917;

struct Context {
  mvtbox_context* c = mvtbox_context_new();
  Context() { mvtbox_context_seed(c, 27); }
  ~Context() { mvtbox_context_free(c); }
};

struct Problem {
  std::vector<double> lower, upper, matrix, delta;
  mvtbox_general_problem p{};
  Problem(std::vector<double> lo, std::vector<double> hi, double rho, double nu)
      : lower(std::move(lo)), upper(std::move(hi)) {
    mvtbox_general_problem_init(&p);
    p.n = static_cast<int>(lower.size());
    matrix.assign(static_cast<std::size_t>(p.n) * (p.n - 1) / 2 + 1, rho);
    p.nu = nu;
    p.lower = lower.data();
    p.upper = upper.data();
    p.matrix = matrix.data();
  }
};

mvtbox_options options(double abs_tol, double rel_tol, std::int64_t max_points = 100000) {
  mvtbox_options o;
  mvtbox_options_default(&o);
  o.abs_tol = abs_tol;
  o.rel_tol = rel_tol;
  o.max_points = max_points;
  return o;
}

// Item 3: Boost.Math errors (itrunc of a noncentrality beyond INT_MAX,
// lgamma at a pole) returned as values and handled, never thrown.
TEST(HostileGeneral, BoostErrorsNeverThrow) {
  // One variable, covariance 1e-17, delta 0.0432 (noncentral), nu 6: X is
  // 0.0432 / S to 7e-8, so P(X <= c) = P(W >= 6 (0.0432 / c)^2) with W
  // chi-square(6).
  const double cov = 1e-17;
  const double delta = 0.0432;
  mvtbox_general_problem g;
  mvtbox_general_problem_init(&g);
  g.n = 1;
  g.nu = 6;
  g.matrix_kind = MVTBOX_MATRIX_COVARIANCE;
  g.matrix = &cov;
  g.delta = &delta;
  struct Row {
    int tail;
    double c;  // reference
  };
  const Row rows[] = {{MVTBOX_TAIL_BOTH, 0.013859757381456896},
                      {MVTBOX_TAIL_LOWER, 0.013859757381456896},
                      {MVTBOX_TAIL_UPPER, 2.5761631863083307}};
  for (const int method : kNewMethods) {
    for (const Row& row : rows) {
      Context ctx;
      mvtbox_quantile_result q;
      const mvtbox_options o = options(1e-3, 0.0);
      mvtbox_general_critical_value(ctx.c, method, &g, row.tail, 1e-10, &o, &q);
      SCOPED_TRACE(testing::Message() << "method " << method << " tail " << row.tail);
      ASSERT_NE(q.reason, MVTBOX_REASON_INTERNAL);
      if (q.status == MVTBOX_REFUSED) {
        // Tilting may not find its parameters here: a clear refusal.
        EXPECT_EQ(method, MVTBOX_TILTING);
        EXPECT_EQ(q.reason, MVTBOX_REASON_NOT_CONVERGED);
        continue;
      }
      if (std::isfinite(q.c_error)) {
        EXPECT_NEAR(q.c, row.c, q.c_error + 1e-12 * row.c);
      }
    }
  }
}

// Item 5: the extremes of nu. Above 1e22 the normal law's bits; below 1e-300
// the nu -> 0 limit. The orthant is kOrthant for every nu, by every method,
// as a probability and as a log.
TEST(HostileGeneral, ExtremeNuTakesItsLimit) {
  const double nus[] = {5e-324, 1e-323, 5e-301, 1e22, 1e100, 1e300, 1e308, kInf};
  for (const double nu : nus) {
    Problem b({-kInf, -kInf}, {0.0, 0.0}, 0.3, nu);
    for (const int method : kNewMethods) {
      SCOPED_TRACE(testing::Message() << "nu " << nu << " method " << method);
      Context ctx;
      const mvtbox_options o = options(1e-3, 0.0);
      mvtbox_result r;
      mvtbox_general_probability(ctx.c, method, &b.p, &o, &r);
      EXPECT_EQ(r.status, MVTBOX_TOLERANCE_MET);
      EXPECT_NEAR(r.value, kOrthant, r.error);
      mvtbox_log_result l;
      mvtbox_log_probability(ctx.c, method, &b.p, &o, &l);
      EXPECT_EQ(l.status, MVTBOX_TOLERANCE_MET);
      EXPECT_NEAR(l.log_value, std::log(kOrthant), 1.5 * l.relative_error);
    }
  }
}

// From 1e22 on the problem is the normal law's: the same bits as nu = inf,
// for a box whose probability depends on nu below it.
TEST(HostileGeneral, HugeNuIsTheNormalLawBitForBit) {
  for (const int method : kNewMethods) {
    for (const double nu : {1e22, 1e200, 1.7976931348623157e308}) {
      Problem t({-1.0, -0.5, -2.0}, {1.5, 2.0, 0.5}, 0.4, nu);
      Problem normal({-1.0, -0.5, -2.0}, {1.5, 2.0, 0.5}, 0.4, kInf);
      Context a, b;
      mvtbox_result rt, rn;
      mvtbox_general_probability(a.c, method, &t.p, nullptr, &rt);
      mvtbox_general_probability(b.c, method, &normal.p, nullptr, &rn);
      EXPECT_EQ(rt.value, rn.value) << method << " " << nu;
      EXPECT_EQ(rt.error, rn.error) << method << " " << nu;
    }
  }
}

// Below 1e-300, X = Z / S runs off to +-infinity with the sign of Z (of
// Z + delta for the noncentral kind): a one-sided limit is as good as 0, a
// bounded variable has probability 0, within 2e-297.
TEST(HostileGeneral, TinyNuIsTheZeroLimit) {
  struct Row {
    const char* what;
    double lower, upper, delta;
    int delta_kind;  // -1: central
    double value;
  };
  const Row rows[] = {
      {"upper limit", -kInf, 5.0, 0.0, -1, 0.5},
      {"lower limit", -3.0, kInf, 0.0, -1, 0.5},
      {"noncentral: P(Z + 1 <= 0)", -kInf, 5.0, 1.0, MVTBOX_DELTA_NONCENTRAL,
       0.15865525393145707},
      {"shifted: P(1 + Z / S <= 5) -> P(Z <= 0)", -kInf, 5.0, 1.0, MVTBOX_DELTA_SHIFTED, 0.5},
      {"bounded", 1.0, 2.0, 0.0, -1, 0.0},
  };
  for (const Row& row : rows) {
    for (const int method : kNewMethods) {
      SCOPED_TRACE(testing::Message() << row.what << ", method " << method);
      Problem b({row.lower}, {row.upper}, 0.0, 1e-310);
      if (row.delta_kind >= 0) {
        b.p.delta = &row.delta;
        b.p.delta_kind = row.delta_kind;
      }
      Context ctx;
      const mvtbox_options o = options(1e-3, 0.0);
      mvtbox_result r;
      mvtbox_general_probability(ctx.c, method, &b.p, &o, &r);
      EXPECT_EQ(r.status, MVTBOX_TOLERANCE_MET);
      EXPECT_NEAR(r.value, row.value, r.error + 1e-15);
      EXPECT_GE(r.error, 2e-297);
      mvtbox_log_result l;
      mvtbox_log_probability(ctx.c, method, &b.p, &o, &l);
      if (row.value > 0.0) {
        EXPECT_EQ(l.status, MVTBOX_TOLERANCE_MET);
        EXPECT_NEAR(l.log_value, std::log(row.value), l.relative_error + 1e-15);
      } else {
        // Only bounded: P <= 2e-297, never -inf with a met tolerance.
        EXPECT_EQ(l.status, MVTBOX_BUDGET_SPENT);
        EXPECT_TRUE(std::isfinite(l.log_value));
        EXPECT_EQ(l.relative_error, kInf);
      }
    }
  }
}

// Item 4: a probability in [0, 1], a log-probability at or below 0, whatever
// the seed: P(T1 <= 4.7315, T2 <= inf) with correlation 1, nu 313.54, whose
// log is -1.688e-6, a hair below 0.
TEST(HostileGeneral, ProbabilityAndLogStayInRange) {
  constexpr double kLog = -1.6882855835808765e-06;
  Problem b({-kInf, -kInf}, {4.7315, kInf}, 1.0, 313.54);
  for (std::uint64_t seed = 0; seed < 40; ++seed) {
    for (const int method : kNewMethods) {
      mvtbox_context* c = mvtbox_context_new();
      mvtbox_context_seed(c, seed);
      mvtbox_log_result l;
      mvtbox_log_probability(c, method, &b.p, nullptr, &l);
      EXPECT_LE(l.log_value, 0.0) << seed << " " << method;
      if (l.status == MVTBOX_TOLERANCE_MET) {
        EXPECT_NEAR(l.log_value, kLog, 3.0 * l.relative_error);
      }
      mvtbox_result r;
      mvtbox_general_probability(c, method, &b.p, nullptr, &r);
      EXPECT_LE(r.value, 1.0) << seed << " " << method;
      EXPECT_GE(r.value, 0.0) << seed << " " << method;
      mvtbox_context_free(c);
    }
  }
}

// Item 6: far tails the general method's points cannot see. The error covers
// the reference; a non-empty box is never -inf, and an answer that is only a
// bound says so (relative error infinite, not met).
TEST(HostileGeneral, GeneralMethodIsHonestInFarTails) {
  struct Row {
    const char* what;
    std::vector<double> lower, upper;
    double rho, nu, abs_tol, rel_tol;
    bool log;
    double reference;  // P, or log P
  };
  const std::vector<double> none5(5, -kInf), high5(5, 2e5), inf5(5, kInf);
  const Row rows[] = {
      {"log, five limits 2e5, nu 5", high5, inf5, 0.5, 5.0, 0.0, 1e-3, true,
       -62.261680128863443876},
      {"log, t1 below -1e20", {-kInf}, {-1e20}, 0.0, 1.0, 0.0, 1e-3, true, -47.19643174572588},
      {"log, normal, corr -0.9", {20.0, 22.0}, {kInf, kInf}, -0.9, kInf, 0.0, 1e-3, true,
       -4422.225633897153},
      {"log, normal, independent", {26.0, 28.6}, {kInf, kInf}, 0.0, kInf, 0.0, 1e-3, true,
       -755.4320730203762},
      {"t 2.5, limits 1000 and 1100", {1000.0, 1100.0}, {kInf, kInf}, 0.7, 2.5, 1e-4, 0.0, false,
       9.641499343806458593e-9},
      {"t 7, eight limits 18", std::vector<double>(8, 18.0), std::vector<double>(8, kInf), 0.5,
       7.0, 1e-4, 0.0, false, 1.0449671933874356945e-9},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.what);
    Problem b(row.lower, row.upper, row.rho, row.nu);
    Context ctx;
    const mvtbox_options o = options(row.abs_tol, row.rel_tol);
    if (row.log) {
      mvtbox_log_result l;
      mvtbox_log_probability(ctx.c, MVTBOX_GENERAL, &b.p, &o, &l);
      EXPECT_TRUE(std::isfinite(l.log_value));
      if (l.relative_error == kInf) {
        EXPECT_NE(l.status, MVTBOX_TOLERANCE_MET);
        // A bound (here and there the exact one-variable tail, to rounding).
        EXPECT_GE(l.log_value, row.reference - 1e-12 * std::fabs(row.reference));
      } else {
        // |P - ref| <= relative_error P, on the log scale.
        EXPECT_LE(std::fabs(std::expm1(row.reference - l.log_value)), l.relative_error);
      }
    } else {
      mvtbox_result r;
      mvtbox_general_probability(ctx.c, MVTBOX_GENERAL, &b.p, &o, &r);
      EXPECT_NEAR(r.value, row.reference, r.error);
    }
  }
}

// Small probabilities the general method resolves keep the error of its
// points and status met (the test that flagged every P below one point's
// share of the cube gave 1.5e-5 +- 1.3e-3, "budget spent"); one whose mass
// lies at radii no point reached (nu 1, twenty limits +-0.1: the box grows
// with S like S^20) is not resolved, and its error holds the mass its points
// cannot have seen: met under an absolute 1e-4 that this covers, never under
// a relative 1e-2 that the budget (1e6) does not reach. References: t_box in hostile_general_reference.py.
TEST(HostileGeneral, ResolvedSmallProbabilitiesKeepTheirError) {
  struct Row {
    const char* what;
    int n;
    double lower, upper, rho, nu, abs_tol, rel_tol;
    bool resolved;
    double reference;
    std::int64_t max_points = 10000000;
  };
  const Row rows[] = {
      {"normal, three lower limits 3", 3, 3.0, kInf, 0.5, kInf, 0.0, 1e-3, true,
       1.5134145194178632e-5},
      {"normal, three lower limits 4", 3, 4.0, kInf, 0.5, kInf, 1e-4, 0.0, true,
       4.2427530229759465e-8},
      {"nu 10, three lower limits 3", 3, 3.0, kInf, 0.5, 10.0, 0.0, 1e-3, true,
       4.545121600815533e-4},
      {"nu 30, three lower limits 3.5", 3, 3.5, kInf, 0.5, 30.0, 0.0, 1e-3, true,
       1.2549768715419401e-5},
      {"nu 4.5, ten limits +-0.2", 10, -0.2, 0.2, 0.3, 4.5, 0.0, 1e-2, true,
       3.7307001672430487e-7},
      {"nu 1, twenty limits +-0.1, absolute", 20, -0.1, 0.1, 0.5, 1.0, 1e-4, 0.0, false,
       4.7171817427511954e-12},
      {"nu 1, twenty limits +-0.1, relative", 20, -0.1, 0.1, 0.5, 1.0, 0.0, 1e-2, false,
       4.7171817427511954e-12, 1000000},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.what);
    Problem b(std::vector<double>(row.n, row.lower), std::vector<double>(row.n, row.upper),
              row.rho, row.nu);
    Context ctx;
    const mvtbox_options o = options(row.abs_tol, row.rel_tol, row.max_points);
    mvtbox_result r;
    mvtbox_general_probability(ctx.c, MVTBOX_GENERAL, &b.p, &o, &r);
    EXPECT_LE(std::fabs(r.value - row.reference), r.error);
    if (row.resolved) {
      EXPECT_EQ(r.status, MVTBOX_TOLERANCE_MET);
      EXPECT_LE(r.error, std::max(row.abs_tol, row.rel_tol * r.value));
      EXPECT_LT(r.error, 0.05 * r.value);
    } else if (row.abs_tol > 0.0) {
      // Its first passes are far from resolving it: the bound is the answer.
      EXPECT_EQ(r.status, MVTBOX_TOLERANCE_MET);
      EXPECT_GT(r.error, 1e3 * row.reference);
    } else {
      // The whole budget (1e6) spent, still short of two digits.
      EXPECT_EQ(r.status, MVTBOX_BUDGET_SPENT);
    }
  }
}

// Item 9: a stop requested before the call: every problem is never begun,
// value 0 and error 1 (and for a log, 0 and an infinite relative error).
TEST(HostileGeneral, StoppedBeforeAnyEstimateIsValueZeroErrorOne) {
  Problem b({1.0, 1.0, 1.0}, {kInf, kInf, kInf}, 0.5, 4.0);
  for (const int method : {MVTBOX_TILTING, MVTBOX_AUTO, MVTBOX_GENERAL}) {
    SCOPED_TRACE(method);
    Context ctx;
    mvtbox_result r;
    mvtbox_context_request_stop(ctx.c);
    mvtbox_general_probability(ctx.c, method, &b.p, nullptr, &r);
    EXPECT_EQ(r.status, MVTBOX_STOPPED);
    EXPECT_EQ(r.value, 0.0);
    EXPECT_EQ(r.error, 1.0);
    mvtbox_general_problem batch[3] = {b.p, b.p, b.p};
    mvtbox_result rs[3];
    mvtbox_context_request_stop(ctx.c);
    mvtbox_general_probability_batch(ctx.c, method, batch, 3, nullptr, rs);
    for (const mvtbox_result& x : rs) {
      EXPECT_EQ(x.status, MVTBOX_STOPPED);
      EXPECT_EQ(x.value, 0.0);
      EXPECT_EQ(x.error, 1.0);
    }
    mvtbox_log_result l;
    mvtbox_context_request_stop(ctx.c);
    mvtbox_log_probability(ctx.c, method, &b.p, nullptr, &l);
    EXPECT_EQ(l.status, MVTBOX_STOPPED);
    EXPECT_EQ(l.log_value, 0.0);
    EXPECT_EQ(l.relative_error, kInf);
  }
}

// What the fuzz target (tests/fuzz) found, kept as cases.
TEST(HostileGeneral, FuzzFindings) {
  // A general critical value with n = INT_MAX allocated 16 GiB before its
  // refusal: refused for the dimension, at once.
  {
    mvtbox_general_problem g;
    mvtbox_general_problem_init(&g);
    g.n = 2147483647;
    g.nu = 5.0;
    Context ctx;
    mvtbox_quantile_result q;
    mvtbox_general_critical_value(ctx.c, MVTBOX_AUTO, &g, MVTBOX_TAIL_BOTH, 0.95, nullptr, &q);
    EXPECT_EQ(q.status, MVTBOX_REFUSED);
    EXPECT_EQ(q.reason, MVTBOX_REASON_DIMENSION);
  }
  // nu = 1e-300 with limits near 1e308: the closed forms lost all accuracy
  // (-1.1e-13 as a met probability, NaN as a met log). P is about
  // nu log(1e308 / 1e20) / 2, far below any error a result reports.
  for (const int n : {1, 2}) {
    Problem b(std::vector<double>(n, -1e20), std::vector<double>(n, 1.7976931348623157e308), 0.5,
              1e-300);
    Context ctx;
    mvtbox_result r;
    mvtbox_general_probability(ctx.c, MVTBOX_AUTO, &b.p, nullptr, &r);
    EXPECT_GE(r.value, 0.0) << n;
    EXPECT_LE(r.value, r.error) << n;
    mvtbox_log_result l;
    mvtbox_log_probability(ctx.c, MVTBOX_AUTO, &b.p, nullptr, &l);
    EXPECT_FALSE(std::isnan(l.log_value)) << n;
    EXPECT_FALSE(std::isnan(l.relative_error)) << n;
    EXPECT_LE(l.log_value, 0.0) << n;
    if (l.status == MVTBOX_TOLERANCE_MET) {
      EXPECT_GT(l.log_value, -kInf) << n;
    }
  }
}

}  // namespace
