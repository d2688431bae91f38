// The general problem form through the C API: the general method against
// probabilities known by other means, against the legacy lattice method, in
// the normal limit, on singular matrices, on several threads, and its
// refusals.
#include <gtest/gtest.h>

#include <cmath>
#include <cstddef>
#include <cstdint>
#include <limits>
#include <string>
#include <vector>

#include <boost/math/distributions/non_central_t.hpp>
#include <boost/math/distributions/students_t.hpp>

#include "mvtbox/mvtbox.h"

namespace {

constexpr double kInf = std::numeric_limits<double>::infinity();
constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
// The sanitizer builds are unoptimized and about ten times slower: heavy
// cases shrink there.
#ifdef NDEBUG
constexpr bool kOptimized = true;
#else
constexpr bool kOptimized = false;
#endif

using Policy = boost::math::policies::policy<boost::math::policies::promote_double<false>>;

struct Problem {
  double nu = kInf;
  std::vector<double> lower, upper, matrix;
  int matrix_kind = MVTBOX_MATRIX_CORRELATION;
  std::vector<double> delta;
  int delta_kind = MVTBOX_DELTA_NONCENTRAL;
  mvtbox_general_problem view() const {
    mvtbox_general_problem g;
    mvtbox_general_problem_init(&g);
    g.n = static_cast<int>(lower.size());
    g.nu = nu;
    g.lower = lower.data();
    g.upper = upper.data();
    g.matrix_kind = matrix_kind;
    g.matrix = matrix.empty() ? nullptr : matrix.data();
    g.delta = delta.empty() ? nullptr : delta.data();
    g.delta_kind = delta_kind;
    return g;
  }
};

// Equal correlations r between n variables, packed strictly lower.
std::vector<double> equicorrelated(int n, double r) {
  return std::vector<double>(static_cast<std::size_t>(n) * (n - 1) / 2, r);
}

Problem orthant(int n, double nu) {
  Problem p;
  p.nu = nu;
  p.lower.assign(n, -kInf);
  p.upper.assign(n, 0.0);
  p.matrix = equicorrelated(n, 0.5);
  return p;
}

struct Context {
  mvtbox_context* c = mvtbox_context_new();
  explicit Context(std::uint64_t seed = 1, int threads = 1) {
    mvtbox_context_seed(c, seed);
    mvtbox_context_set_threads(c, threads);
  }
  ~Context() { mvtbox_context_free(c); }
  mvtbox_result run(const Problem& p, double abs_tol, std::int64_t max_points = 50000000,
                    int method = MVTBOX_GENERAL, double rel_tol = 0.0) {
    const mvtbox_general_problem g = p.view();
    mvtbox_options o{max_points, abs_tol, rel_tol};
    mvtbox_result r{};
    mvtbox_general_probability(c, method, &g, &o, &r);
    return r;
  }
};

double t_cdf(double nu, double x) {
  return boost::math::cdf(boost::math::students_t_distribution<double, Policy>(nu), x);
}

// Probabilities known in closed form: the orthant with all correlations 1/2
// is 1/(n + 1) for every nu; one variable is its univariate law (normal:
// erfc; t, noncentral t: Boost.Math); independent normal variables multiply.
TEST(GeneralMethod, KnownProbabilities) {
  struct Case {
    std::string what;
    Problem p;
    double exact;
    double abs_tol;
  };
  std::vector<Case> cases;
  for (const int n : {3, 10, kOptimized ? 50 : 20})
    for (const double nu : {2.5, 4.37, 30.0, kInf})
      cases.push_back({"orthant n=" + std::to_string(n) + " nu=" + std::to_string(nu),
                       orthant(n, nu), 1.0 / (n + 1), n > 10 ? 5e-4 : 1e-4});
  {
    Problem p;
    p.lower = {-kInf};
    p.upper = {-5.0};
    cases.push_back({"one normal variable", p, 0.5 * std::erfc(5.0 / std::sqrt(2.0)), 1e-4});
  }
  {
    Problem p;
    p.nu = 4.37;
    p.lower = {-1.0};
    p.upper = {2.0};
    cases.push_back({"one t variable", p, t_cdf(4.37, 2.0) - t_cdf(4.37, -1.0), 1e-6});
  }
  {
    Problem p;
    p.nu = 7.5;
    p.lower = {0.0};
    p.upper = {2.0};
    p.delta = {1.0};
    const boost::math::non_central_t_distribution<double, Policy> nct(7.5, 1.0);
    cases.push_back({"one noncentral t variable", p,
                     boost::math::cdf(nct, 2.0) - boost::math::cdf(nct, 0.0), 1e-6});
  }
  {
    Problem p;
    p.nu = 3.0;
    p.lower = {-kInf};
    p.upper = {0.5};
    p.delta = {1.0};
    p.delta_kind = MVTBOX_DELTA_SHIFTED;
    cases.push_back({"one shifted t variable", p, t_cdf(3.0, -0.5), 1e-6});
  }
  {
    // Covariance 4: the limits in standard units are -0.5 and 1.
    Problem p;
    p.nu = 6.0;
    p.lower = {-1.0};
    p.upper = {2.0};
    p.matrix = {4.0};
    p.matrix_kind = MVTBOX_MATRIX_COVARIANCE;
    cases.push_back({"one variable with its variance", p, t_cdf(6.0, 1.0) - t_cdf(6.0, -0.5), 1e-6});
  }
  {
    Problem p;
    p.lower = {-1.0, -kInf, 0.5, -2.0, -0.3};
    p.upper = {1.0, 0.7, kInf, 0.0, 2.5};
    p.matrix = equicorrelated(5, 0.0);
    double product = 1.0;
    for (int i = 0; i < 5; ++i)
      product *= 0.5 * std::erfc(-p.upper[i] / std::sqrt(2.0)) -
                 0.5 * std::erfc(-p.lower[i] / std::sqrt(2.0));
    cases.push_back({"independent normal variables", p, product, 1e-5});
  }
  Context ctx(11);
  for (const Case& c : cases) {
    // Ten times looser in the sanitizer builds.
    const double tol = kOptimized ? c.abs_tol : 10.0 * c.abs_tol;
    const mvtbox_result r = ctx.run(c.p, tol);
    EXPECT_EQ(r.status, MVTBOX_TOLERANCE_MET) << c.what;
    EXPECT_LE(r.error, tol) << c.what;
    // Three standard errors fall short about once in 70 runs (the rate is
    // HonestErrorEstimates' to check); over this table allow twice the estimate.
    EXPECT_LE(std::fabs(r.value - c.exact), 2.0 * r.error + 1e-15) << c.what << ": " << r.value;
  }
}

// n up to 1000: the orthant is still 1/(n + 1), for the normal law and a real nu.
TEST(GeneralMethod, LargeOrthants) {
  for (const double nu : {kInf, 4.37}) {
    const int n = !kOptimized ? 60 : std::isinf(nu) ? 1000 : 200;
    Context ctx(5, 0);
    const mvtbox_result r = ctx.run(orthant(n, nu), n == 1000 ? 1e-3 : 1e-4);
    EXPECT_EQ(r.status, MVTBOX_TOLERANCE_MET) << nu;
    EXPECT_LE(std::fabs(r.value - 1.0 / (n + 1)), r.error) << nu << ": " << r.value;
  }
}

// Inside the legacy envelope the general and the lattice methods agree
// within their error estimates; and nu = 1e6, 1e9 and INFINITY agree.
TEST(GeneralMethod, AgreesWithLatticeAndTheNormalLimit) {
  Problem p;
  p.nu = 6.0;
  p.lower = {-1.5, -kInf, -0.5, -2.0, 0.1};
  p.upper = {1.0, 0.8, 2.0, 1.5, kInf};
  p.matrix = {0.3, -0.2, 0.4, 0.1, 0.25, 0.5, -0.3, 0.2, 0.15, 0.35};
  // Seed 4: at seed 3 the lattice method's estimate, drawn after the
  // general method's shifts, misses its own error (3.3e-5 for 2.4e-5 against
  // 0.1491429, the general method at 3e-7); one seed in 200 fails so.
  Context ctx(4);
  const mvtbox_result g = ctx.run(p, 5e-5);
  const mvtbox_result l = ctx.run(p, 5e-5, 50000000, MVTBOX_LATTICE);
  EXPECT_EQ(g.status, MVTBOX_TOLERANCE_MET);
  EXPECT_EQ(l.status, MVTBOX_TOLERANCE_MET);
  EXPECT_LE(std::fabs(g.value - l.value), std::hypot(g.error, l.error));

  std::vector<mvtbox_result> r;
  for (const double nu : {1e6, 1e9, kInf}) {
    p.nu = nu;
    r.push_back(ctx.run(p, 5e-5));
  }
  for (std::size_t i = 1; i < r.size(); ++i)
    EXPECT_LE(std::fabs(r[i].value - r[0].value), std::hypot(r[i].error, r[0].error) + 1e-6)
        << i;
}

// Singular matrices exactly: X2 = -X1 is one variable on the intersection;
// X3 = (X1 + X2) / sqrt 2 over X1 >= 0, X2 <= 0, X3 <= 0 is half the
// quadrant, 1/8, for every nu; a repeated variable gives the reduced problem.
TEST(GeneralMethod, SingularMatrices) {
  // The sanitizer builds take looser tolerances (ten times the points' cost).
  const double loose = kOptimized ? 1.0 : 10.0;
  Context ctx(4);
  for (const double nu : {3.0, kInf}) {
    Problem pair;
    pair.nu = nu;
    pair.lower = {-kInf, -kInf};
    pair.upper = {1.0, 0.5};
    pair.matrix = {-1.0};
    // X1 in [-0.5, 1].
    const double exact = std::isinf(nu) ? 0.5 * std::erfc(-1.0 / std::sqrt(2.0)) -
                                              0.5 * std::erfc(0.5 / std::sqrt(2.0))
                                        : t_cdf(nu, 1.0) - t_cdf(nu, -0.5);
    const mvtbox_result a = ctx.run(pair, 1e-6 * loose);
    EXPECT_LE(std::fabs(a.value - exact), a.error + 1e-15) << nu;

    Problem plane;
    plane.nu = nu;
    plane.lower = {0.0, -kInf, -kInf};
    plane.upper = {kInf, 0.0, 0.0};
    const double h = std::sqrt(0.5);
    plane.matrix = {0.0, h, h};
    const mvtbox_result b = ctx.run(plane, 1e-4 * loose);
    EXPECT_EQ(b.status, MVTBOX_TOLERANCE_MET);
    EXPECT_LE(std::fabs(b.value - 0.125), b.error) << nu;

    // X4 = X2 repeated, with limits that cut X2 further.
    Problem full;
    full.nu = nu;
    full.lower = {-1.0, -kInf, -0.5, -0.2};
    full.upper = {1.0, 1.0, kInf, 2.0};
    full.matrix = {0.4, 0.2, 0.3, 0.4, 1.0, 0.3};
    Problem reduced;
    reduced.nu = nu;
    reduced.lower = {-1.0, -0.2, -0.5};
    reduced.upper = {1.0, 1.0, kInf};
    reduced.matrix = {0.4, 0.2, 0.3};
    const mvtbox_result f = ctx.run(full, 1e-5 * loose);
    const mvtbox_result g = ctx.run(reduced, 1e-5 * loose);
    EXPECT_LE(std::fabs(f.value - g.value), std::hypot(f.error, g.error)) << nu;
  }
}

// The same bits for 1, 2, 3 and 8 threads, one problem and a batch.
TEST(GeneralMethod, SameBitsForEveryThreadCount) {
  Problem p = orthant(12, 4.37);
  p.upper[3] = 1.0;
  Problem q = p;
  q.nu = kInf;
  q.delta.assign(q.lower.size(), 0.25);
  const Problem small = orthant(6, 2.0);
  std::vector<mvtbox_result> one, batch;
  for (const int threads : {1, 2, 3, 8}) {
    Context ctx(77, threads);
    const mvtbox_result r = ctx.run(p, 1e-4);
    const mvtbox_general_problem gs[3] = {p.view(), q.view(), small.view()};
    const mvtbox_options o{2000000, 1e-4, 0.0};
    mvtbox_result rs[3];
    EXPECT_EQ(mvtbox_general_probability_batch(ctx.c, MVTBOX_GENERAL, gs, 3, &o, rs), 0);
    if (threads == 1) {
      one.push_back(r);
      batch.assign(rs, rs + 3);
      // Passes large enough to run on the pool.
      EXPECT_GT(r.evaluations, 10000);
      continue;
    }
    EXPECT_EQ(r.value, one[0].value) << threads;
    EXPECT_EQ(r.error, one[0].error) << threads;
    EXPECT_EQ(r.evaluations, one[0].evaluations) << threads;
    for (int i = 0; i < 3; ++i) {
      EXPECT_EQ(rs[i].value, batch[i].value) << threads << " " << i;
      EXPECT_EQ(rs[i].error, batch[i].error) << threads << " " << i;
    }
  }
}

// auto answers one and two variables (after dropping those without a finite
// limit) by the closed forms: one variable to full relative precision at any
// nu (P(T > 8) for nu = 1e5 from mpmath, 30 digits), two variables within the
// general method's error, with no evaluations.
TEST(GeneralMethod, AutoTakesTheClosedForms) {
  Context ctx(21);
  Problem one;
  one.nu = 100000.0;
  one.lower = {-kInf, 8.0, -kInf};
  one.upper = {kInf, kInf, kInf};
  one.matrix = {0.3, 0.2, 0.1};
  const mvtbox_result r = ctx.run(one, 1e-3, 100000, MVTBOX_AUTO);
  EXPECT_EQ(r.status, MVTBOX_TOLERANCE_MET);
  EXPECT_NEAR(r.value, 6.28695993812818679e-16, 1e-13 * 6.29e-16);
  EXPECT_EQ(r.evaluations, 0);

  Problem two;
  two.nu = 4.37;
  two.lower = {-1.0, 0.5};
  two.upper = {1.5, kInf};
  two.matrix = {-0.6};
  two.delta = {0.3, -0.2};
  for (const int kind : {MVTBOX_DELTA_NONCENTRAL, MVTBOX_DELTA_SHIFTED}) {
    two.delta_kind = kind;
    const mvtbox_result a = ctx.run(two, 1e-5, 10000000, MVTBOX_AUTO);
    const mvtbox_result g = ctx.run(two, 1e-5);
    EXPECT_EQ(a.evaluations, 0);
    EXPECT_LE(std::fabs(a.value - g.value), a.error + g.error) << kind;
  }
}

// mvtbox_probability takes the general methods through the general form,
// with the same bits; the batch form too.
TEST(GeneralMethod, LegacyProblemStructTakesTheGeneralMethods) {
  const double lower[] = {-1.0, -kInf, 0.0, -kInf, -2.0, -kInf};
  const double upper[] = {1.0, 0.5, kInf, 1.0, 0.0, 2.0};
  const double corr[] = {0.3};
  const mvtbox_problem p{2, 5, lower, upper, corr};
  mvtbox_general_problem g;
  mvtbox_general_problem_from(&p, &g);
  EXPECT_EQ(g.nu, 5.0);
  EXPECT_EQ(g.matrix, corr);
  for (const int method : {MVTBOX_GENERAL, MVTBOX_AUTO}) {
    Context a(9), b(9);
    const mvtbox_options o{1000000, kOptimized ? 1e-5 : 1e-4, 0.0};
    mvtbox_result ra, rb;
    EXPECT_EQ(mvtbox_probability(a.c, method, &p, &o, &ra), MVTBOX_TOLERANCE_MET);
    mvtbox_general_probability(b.c, method, &g, &o, &rb);
    EXPECT_EQ(ra.value, rb.value);
    EXPECT_EQ(ra.error, rb.error);
    mvtbox_result batch[3];
    Context c(9);
    EXPECT_EQ(mvtbox_probability_batch(c.c, method, &p, 3, &o, batch), 0);
    EXPECT_EQ(batch[0].value, ra.value);
    EXPECT_NE(batch[1].value, batch[0].value);
  }
}

// Bad input is refused with its reason (value 0, error 1), never computed.
TEST(GeneralMethod, RefusalsNameTheirReason) {
  const Problem good = orthant(3, 4.5);
  struct Case {
    std::string what;
    int method;
    Problem p;
    mvtbox_options o;
    int reason;
  };
  const mvtbox_options ok{10000, 1e-3, 0.0};
  std::vector<Case> cases;
  const auto with = [&](std::string what, auto change, int reason, int method = MVTBOX_GENERAL,
                        mvtbox_options o = {10000, 1e-3, 0.0}) {
    Problem p = good;
    change(p);
    cases.push_back({std::move(what), method, p, o, reason});
  };
  with("nu = 0", [](Problem& p) { p.nu = 0.0; }, MVTBOX_REASON_DEGREES_OF_FREEDOM);
  with("nu < 0", [](Problem& p) { p.nu = -1.0; }, MVTBOX_REASON_DEGREES_OF_FREEDOM);
  with("nu NaN", [](Problem& p) { p.nu = kNaN; }, MVTBOX_REASON_DEGREES_OF_FREEDOM, MVTBOX_AUTO);
  with("NaN limit", [](Problem& p) { p.upper[1] = kNaN; }, MVTBOX_REASON_NAN_LIMIT);
  with("correlation above 1", [](Problem& p) { p.matrix[2] = 1.5; },
       MVTBOX_REASON_CORRELATION_ENTRY);
  with("indefinite", [](Problem& p) { p.matrix = {0.9, 0.9, -0.9}; },
       MVTBOX_REASON_NOT_POSITIVE_SEMIDEFINITE);
  with("unknown matrix kind", [](Problem& p) { p.matrix_kind = 5; }, MVTBOX_REASON_MATRIX);
  with("zero variance with a finite limit",
       [](Problem& p) {
         p.matrix = {1.0, 0.0, 0.0, 0.0, 0.0, 1.0};
         p.matrix_kind = MVTBOX_MATRIX_COVARIANCE;
       },
       MVTBOX_REASON_MATRIX);
  with("infinite covariance entry",
       [](Problem& p) {
         p.matrix = {1.0, kInf, 1.0, 0.0, 0.0, 1.0};
         p.matrix_kind = MVTBOX_MATRIX_COVARIANCE;
       },
       MVTBOX_REASON_MATRIX);
  with("NaN delta", [](Problem& p) { p.delta = {0.0, kNaN, 0.0}; }, MVTBOX_REASON_NONCENTRALITY);
  with("infinite delta", [](Problem& p) { p.delta = {0.0, kInf, 0.0}; },
       MVTBOX_REASON_NONCENTRALITY);
  with("unknown delta kind",
       [](Problem& p) {
         p.delta = {0.0, 1.0, 0.0};
         p.delta_kind = 2;
       },
       MVTBOX_REASON_NONCENTRALITY);
  with("too many variables", [](Problem& p) { p = orthant(MVTBOX_MAX_VARIABLES + 1, 3.0); },
       MVTBOX_REASON_DIMENSION);
  with("negative budget", [](Problem&) {}, MVTBOX_REASON_BUDGET, MVTBOX_GENERAL,
       {-1, 1e-3, 0.0});
  with("NaN tolerance", [](Problem&) {}, MVTBOX_REASON_TOLERANCE, MVTBOX_GENERAL,
       {1000, kNaN, 0.0});
  with("real nu, lattice", [](Problem&) {}, MVTBOX_REASON_DEGREES_OF_FREEDOM, MVTBOX_LATTICE);
  with("normal law, adaptive", [](Problem& p) { p.nu = kInf; }, MVTBOX_REASON_DEGREES_OF_FREEDOM,
       MVTBOX_ADAPTIVE);
  with("noncentral, lattice",
       [](Problem& p) {
         p.nu = 4.0;
         p.delta = {0.0, 1.0, 0.0};
       },
       MVTBOX_REASON_NONCENTRALITY, MVTBOX_LATTICE);
  with("covariance, spherical",
       [](Problem& p) {
         p.nu = 4.0;
         p.matrix = {1.0, 0.0, 1.0, 0.0, 0.0, 1.0};
         p.matrix_kind = MVTBOX_MATRIX_COVARIANCE;
       },
       MVTBOX_REASON_MATRIX, MVTBOX_SPHERICAL);
  with("unknown method", [](Problem&) {}, MVTBOX_REASON_INVALID_ARGUMENT, MVTBOX_METHOD_COUNT);
  Context ctx;
  for (const Case& c : cases) {
    const mvtbox_general_problem g = c.p.view();
    mvtbox_result r{-9, -9, -9, -9, -9};
    EXPECT_EQ(mvtbox_general_probability(ctx.c, c.method, &g, &c.o, &r), MVTBOX_REFUSED) << c.what;
    EXPECT_EQ(r.reason, c.reason) << c.what << ": " << mvtbox_reason_string(r.reason);
    EXPECT_EQ(r.value, 0.0) << c.what;
    EXPECT_EQ(r.error, 1.0) << c.what;
  }
  // A zero variance is fine where its variable has no finite limit.
  Problem free_zero = good;
  free_zero.lower[1] = -kInf;
  free_zero.upper[1] = kInf;
  free_zero.matrix = {1.0, 0.0, 0.0, 0.5, 0.0, 1.0};
  free_zero.matrix_kind = MVTBOX_MATRIX_COVARIANCE;
  EXPECT_EQ(ctx.run(free_zero, 1e-3).status, MVTBOX_TOLERANCE_MET);
  // NULL arguments and a size field too small.
  mvtbox_general_problem g = good.view();
  mvtbox_result r;
  EXPECT_EQ(mvtbox_general_probability(ctx.c, MVTBOX_GENERAL, nullptr, &ok, &r), MVTBOX_REFUSED);
  EXPECT_EQ(r.reason, MVTBOX_REASON_INVALID_ARGUMENT);
  EXPECT_EQ(mvtbox_general_probability(nullptr, MVTBOX_GENERAL, &g, &ok, &r), MVTBOX_REFUSED);
  g.size = 4;
  EXPECT_EQ(mvtbox_general_probability(ctx.c, MVTBOX_GENERAL, &g, &ok, &r), MVTBOX_REFUSED);
  EXPECT_EQ(mvtbox_general_probability_batch(ctx.c, MVTBOX_GENERAL, nullptr, 2, &ok, &r), -1);
  // An older, shorter struct: the fields past its size take their defaults
  // (no delta), so the central problem is computed.
  Problem nc = good;
  nc.delta = {5.0, 5.0, 5.0};
  mvtbox_general_problem short_form = nc.view();
  short_form.size = offsetof(mvtbox_general_problem, delta_kind);
  const mvtbox_result central = ctx.run(good, 1e-3);
  mvtbox_general_probability(ctx.c, MVTBOX_GENERAL, &short_form, &ok, &r);
  EXPECT_NEAR(r.value, central.value, 2e-3);
}

// The error estimate is honest: over many seeds, the fraction of runs whose
// actual error exceeds the reported one stays small (three standard errors
// from 10 shifts: about 1.5 % expected), and the estimate is not wildly
// pessimistic either.
TEST(GeneralMethod, HonestErrorEstimates) {
  const int seeds = kOptimized ? 40 : 8;
  struct Class {
    std::string what;
    Problem p;
    double exact;
  };
  std::vector<Class> classes = {{"orthant n=8 nu=4.37", orthant(8, 4.37), 1.0 / 9},
                                {"orthant n=15 normal", orthant(15, kInf), 1.0 / 16}};
  {
    // The trivariate orthant: 1/8 + (asin r12 + asin r13 + asin r23) / (4 pi),
    // the same for every nu (the orthant is a cone).
    Problem p;
    p.nu = 2.5;
    p.lower = {0.0, -kInf, 0.0};
    p.upper = {kInf, 0.0, kInf};
    p.matrix = {-0.3, 0.2, 0.6};  // of X1, -X2, X3: 0.3, 0.2, -0.6
    const double pi = 3.14159265358979323846;
    classes.push_back({"trivariate orthant nu=2.5", p,
                       0.125 + (std::asin(0.3) + std::asin(0.2) + std::asin(-0.6)) / (4 * pi)});
  }
  int runs = 0, exceeded = 0;
  double ratio_sum = 0.0;
  for (const Class& c : classes) {
    for (int s = 0; s < seeds; ++s) {
      Context ctx(1000 + s);
      const mvtbox_result r = ctx.run(c.p, 1e-4);
      ++runs;
      exceeded += std::fabs(r.value - c.exact) > r.error;
      EXPECT_GT(r.error, 0.0) << c.what;
      ratio_sum += std::fabs(r.value - c.exact) / r.error;
    }
  }
  // Binomial(120, 0.015): 7 or more exceedances has probability below 0.5 %.
  EXPECT_LE(exceeded, kOptimized ? 7 : 3) << runs;
  // |error| / estimate averages sqrt(2/pi)/3 ~ 0.27 for a normal estimate; far
  // below that means the estimate is wildly pessimistic.
  EXPECT_GT(ratio_sum / runs, 0.05);
  EXPECT_LT(ratio_sum / runs, 0.6);
}

// A step finer than the first passes' spacing: the last variable's
// conditional spread is small (determinant 0.009) and its mean reaches a far
// limit only near a face of the cube, a region every shift of a few hundred
// points misses alike, so that their means agree about a value off by its
// mass (3.2e-6). A tight tolerance must not be met there before the points
// can see it: at 1e-6, 43% of the seeds were off by more than the tolerance
// with "tolerance met". The reference is the trivariate closed form.
TEST(GeneralMethod, TightToleranceIsNotMetBeforeTheStepIsSeen) {
  Problem p;
  p.lower = {-1.8870232291795666, -1.5911329829395044, -3.8791554974138394};
  p.upper = {2.757832287697437, -1.2042263613409094, 3.5960053210779552};
  p.matrix = {0.67007690553978216, -0.029503245998409151, -0.75561376293170623};
  const mvtbox_result exact = Context().run(p, 1e-12, 50000000, MVTBOX_AUTO);
  ASSERT_EQ(exact.evaluations, 0);  // the closed form
  ASSERT_LT(exact.error, 1e-12);
  EXPECT_NEAR(exact.value, 0.0526940017077, 1e-12);
  const int seeds = kOptimized ? 40 : 8;
  int over = 0;
  for (int s = 0; s < seeds; ++s) {
    Context ctx(1 + s);
    const mvtbox_result r = ctx.run(p, 1e-6);
    EXPECT_EQ(r.status, MVTBOX_TOLERANCE_MET);
    over += std::fabs(r.value - exact.value) > 1e-6;
  }
  // 0.5% of 1,000 seeds measured: one in 40 is already unlikely.
  EXPECT_LE(over, 1) << seeds;
}

}  // namespace
