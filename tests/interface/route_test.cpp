// The one route of `auto` (api/route.h), decided after the problem is
// reduced: a problem that reduces to one, two or three variables is a
// closed form whatever its size (three while the trivariate form vouches for
// its answer); covariance and correlation input of the same problem
// take the same route (and, with exact scales, the same bits); a far tail
// handed to tilting gets the relative target its absolute tolerance needs;
// where tilting finds no parameters the general method answers. And the one
// batch protocol: a batch of problems on every route gives each row the bits
// of its single call, for every thread count.
#include <gtest/gtest.h>

#include <algorithm>
#include <climits>
#include <cmath>
#include <cstdint>
#include <vector>

#include "mvtbox/mvtbox.h"

namespace {

// The sanitizer builds are unoptimized and about ten times slower: heavy
// cases shrink there.
#ifdef NDEBUG
constexpr bool kOptimized = true;
#else
constexpr bool kOptimized = false;
#endif

constexpr double kInf = INFINITY;

struct Context {
  explicit Context(int threads = 1) : c(mvtbox_context_new()) {
    mvtbox_context_seed(c, 29);
    mvtbox_context_set_threads(c, threads);
  }
  ~Context() { mvtbox_context_free(c); }
  Context(const Context&) = delete;
  Context& operator=(const Context&) = delete;
  mvtbox_context* c;
};

// A general problem owning its arrays.
struct Problem {
  std::vector<double> lower, upper, matrix, delta;
  mvtbox_general_problem g{};
  Problem(double nu, std::vector<double> lo, std::vector<double> up, std::vector<double> m,
          int kind = MVTBOX_MATRIX_CORRELATION)
      : lower(std::move(lo)), upper(std::move(up)), matrix(std::move(m)) {
    mvtbox_general_problem_init(&g);
    g.n = static_cast<int>(lower.size());
    g.nu = nu;
    g.matrix_kind = kind;
    point();
  }
  Problem(const Problem& o) : lower(o.lower), upper(o.upper), matrix(o.matrix), delta(o.delta), g(o.g) {
    point();
  }
  void point() {
    g.lower = lower.data();
    g.upper = upper.data();
    g.matrix = matrix.empty() ? nullptr : matrix.data();
    g.delta = delta.empty() ? nullptr : delta.data();
  }
  void set_delta(std::vector<double> d) {
    delta = std::move(d);
    point();
  }
};

std::vector<double> equicorrelated(int n, double rho) {
  return std::vector<double>(static_cast<std::size_t>(n) * (n - 1) / 2, rho);
}

mvtbox_result probability(int method, const Problem& p, const mvtbox_options* o = nullptr,
                          int threads = 1) {
  Context context(threads);
  mvtbox_result r{};
  mvtbox_general_probability(context.c, method, &p.g, o, &r);
  return r;
}

mvtbox_log_result log_probability(int method, const Problem& p) {
  Context context;
  mvtbox_log_result r{};
  mvtbox_log_probability(context.c, method, &p.g, nullptr, &r);
  return r;
}

void expect_same_bits(const mvtbox_result& a, const mvtbox_result& b) {
  EXPECT_EQ(a.status, b.status);
  EXPECT_EQ(a.reason, b.reason);
  EXPECT_EQ(a.value, b.value);
  EXPECT_EQ(a.error, b.error);
  EXPECT_EQ(a.evaluations, b.evaluations);
}

// All correlations 1: five variables are one t variable on the intersection
// of their intervals, here (0, 1.5); for nu = 2, F(t) = 1/2 + t / (2 sqrt(t^2
// + 2)), so P = 0.75 / sqrt(4.25). With equal noncentralities the same holds
// for the noncentral t; with different ones it does not (the interval is no
// longer one of a single variable) and the route goes on to integrate.
TEST(Route, ARankOneProblemIsAClosedForm) {
  const std::vector<double> lower = {-1, -0.5, -kInf, -2, 0};
  const std::vector<double> upper = {2, kInf, 1.5, 3, kInf};
  const Problem rank_one(2.0, lower, upper, equicorrelated(5, 1.0));
  const Problem one(2.0, {0.0}, {1.5}, {});
  const mvtbox_result r = probability(MVTBOX_AUTO, rank_one);
  EXPECT_EQ(r.status, MVTBOX_TOLERANCE_MET);
  EXPECT_EQ(r.evaluations, 0);
  EXPECT_GT(r.error, 0.0);
  EXPECT_LE(r.error, 1e-14);
  EXPECT_NEAR(r.value, 0.75 / std::sqrt(4.25), 4e-16);
  expect_same_bits(r, probability(MVTBOX_AUTO, one));
  const mvtbox_log_result l = log_probability(MVTBOX_AUTO, rank_one);
  const mvtbox_log_result l1 = log_probability(MVTBOX_AUTO, one);
  EXPECT_EQ(l.status, MVTBOX_TOLERANCE_MET);
  EXPECT_EQ(l.evaluations, 0);
  EXPECT_EQ(l.log_value, l1.log_value);
  EXPECT_EQ(l.relative_error, l1.relative_error);

  Problem same_delta = rank_one;
  same_delta.set_delta({0.7, 0.7, 0.7, 0.7, 0.7});
  Problem one_delta = one;
  one_delta.set_delta({0.7});
  const mvtbox_result d = probability(MVTBOX_AUTO, same_delta);
  EXPECT_EQ(d.evaluations, 0);
  expect_same_bits(d, probability(MVTBOX_AUTO, one_delta));

  Problem other_deltas = rank_one;
  other_deltas.set_delta({0.7, 0.1, 0.7, 0.7, 0.7});
  const mvtbox_result o = probability(MVTBOX_AUTO, other_deltas);
  EXPECT_NE(o.status, MVTBOX_REFUSED);
  EXPECT_GT(o.evaluations, 0);
}

// Two groups of perfectly correlated variables, 0.3 between the groups: the
// bivariate closed form of the two groups' intersected intervals.
TEST(Route, TwoVariablesLeftAreTheBivariateClosedForm) {
  for (const double nu : {3.0, 4.5, kInf}) {
    SCOPED_TRACE(nu);
    // (2,1) 1; (3,1), (3,2) 0.3; (4,1), (4,2) 0.3, (4,3) 1.
    const Problem four(nu, {-1, -0.5, -2, -kInf}, {2, 1.5, 0.8, 1.0},
                       {1.0, 0.3, 0.3, 0.3, 0.3, 1.0});
    const Problem two(nu, {-0.5, -2}, {1.5, 0.8}, {0.3});
    const mvtbox_result a = probability(MVTBOX_AUTO, four);
    const mvtbox_result b = probability(MVTBOX_AUTO, two);
    EXPECT_EQ(a.status, MVTBOX_TOLERANCE_MET);
    EXPECT_EQ(a.evaluations, 0);
    EXPECT_EQ(b.evaluations, 0);
    EXPECT_LE(std::fabs(a.value - b.value), a.error + b.error + 1e-15);
  }
}

// The same problem as correlations and as a covariance with scales that are
// powers of two (so that the standardized limits are the same doubles): the
// same route and the same bits. Inside the legacy lattice method's envelope
// (3 variables with a finite limit, whole nu), and with a variable without
// a finite limit dropped first.
TEST(Route, CovarianceAndCorrelationInputTakeTheSameRoute) {
  const double rho = 0.5;
  const std::vector<double> scale = {2.0, 4.0, 0.5, 8.0};
  const std::vector<double> lower = {-1.0, -0.5, -kInf, -kInf};
  const std::vector<double> upper = {1.5, 2.0, 1.0, kInf};
  std::vector<double> covariance, scaled_lower, scaled_upper;
  for (int i = 0; i < 4; ++i) {
    for (int j = 0; j <= i; ++j) covariance.push_back((i == j ? 1.0 : rho) * scale[i] * scale[j]);
    scaled_lower.push_back(lower[i] * scale[i]);
    scaled_upper.push_back(upper[i] * scale[i]);
  }
  for (const double nu : {5.0, 4.5}) {
    SCOPED_TRACE(nu);
    const Problem correlation(nu, lower, upper, equicorrelated(4, rho));
    const Problem cov(nu, scaled_lower, scaled_upper, covariance, MVTBOX_MATRIX_COVARIANCE);
    const mvtbox_result a = probability(MVTBOX_AUTO, correlation);
    EXPECT_EQ(a.status, MVTBOX_TOLERANCE_MET);
    expect_same_bits(a, probability(MVTBOX_AUTO, cov));
  }
  // The three variables kept: the trivariate closed form's bits.
  const Problem three(5.0, {-1.0, -0.5, -kInf}, {1.5, 2.0, 1.0}, equicorrelated(3, rho));
  const Problem cov(5.0, scaled_lower, scaled_upper, covariance, MVTBOX_MATRIX_COVARIANCE);
  const mvtbox_result r = probability(MVTBOX_AUTO, three);
  EXPECT_EQ(r.evaluations, 0);
  expect_same_bits(probability(MVTBOX_AUTO, cov), r);
}

// Three variables left, directly or once dependent rows are resolved (five
// variables in three groups of perfectly correlated ones): the trivariate
// closed form, met with no evaluation, within its error of the general
// method at a tight tolerance (and so within the general method's error);
// the log-probability likewise, for nu 1, 4.5 and 30 and the normal law.
TEST(Route, ThreeVariablesLeftAreTheTrivariateClosedForm) {
  for (const double nu : {1.0, 4.5, 30.0, kInf}) {
    SCOPED_TRACE(nu);
    const Problem three(nu, {-1.0, -0.5, 0.2}, {1.5, kInf, 1.8}, {0.4, -0.3, 0.25});
    // Variables 1, 3 and 5 are copies of variables 0, 2 and 4 of `three`'s
    // order 0, 1, 2, whose intervals they narrow: (1,0) 1; (2,*) 0.4; (3,2)
    // 1; (4,*) -0.3, 0.25; (5,4) 1.
    const Problem five(nu, {-1.0, -1.2, -0.5, -0.5, 0.2, -kInf}, {2.0, 1.5, kInf, kInf, kInf, 1.8},
                       {1.0, 0.4, 0.4, 0.4, 0.4, 1.0, -0.3, -0.3, 0.25, 0.25, -0.3, -0.3, 0.25,
                        0.25, 1.0});
    const mvtbox_options tight{400000000, 1e-7, 0.0};
    const mvtbox_result a = probability(MVTBOX_AUTO, three, &tight);
    const mvtbox_result b = probability(MVTBOX_AUTO, five, &tight);
    // The general method to 1e-7 takes millions of points: the unoptimized
    // sanitizer builds, some ten times slower, check it at 1e-5.
    const mvtbox_options engine{400000000, kOptimized ? 1e-7 : 1e-5, 0.0};
    const mvtbox_result g = probability(MVTBOX_GENERAL, three, &engine);
    EXPECT_EQ(a.status, MVTBOX_TOLERANCE_MET);
    EXPECT_EQ(a.evaluations, 0);
    EXPECT_EQ(b.evaluations, 0);
    EXPECT_LE(a.error, 1e-13);
    EXPECT_LE(std::fabs(a.value - b.value), a.error + b.error);
    EXPECT_EQ(g.status, MVTBOX_TOLERANCE_MET);
    EXPECT_LE(std::fabs(a.value - g.value), a.error + g.error);
    const mvtbox_log_result l = log_probability(MVTBOX_AUTO, three);
    EXPECT_EQ(l.status, MVTBOX_TOLERANCE_MET);
    EXPECT_EQ(l.evaluations, 0);
    EXPECT_NEAR(l.log_value, std::log(a.value), 1e-13);
  }
}

// Where the trivariate form cannot vouch for its answer the route goes on:
// a noncentral t (the engine integrates), a tolerance its error does not
// meet (here 0: the engine runs to its budget), and a log-probability whose
// corners underflow (P(X >= 40), correlations 1/2: tilting answers, within
// its error of the orthant's one-factor integral by mpmath, log P =
// -1211.40487893923, int phi(w) Q(sqrt 2 (40 - w / sqrt 2))^3 dw). A far
// tail the form resolves stays the form's, within its relative error of
// tilting's (P(X >= 7): 0 evaluations).
TEST(Route, TheTrivariateFormDeclinesWhatItCannotVouchFor) {
  Problem noncentral(5.0, {-1.0, -0.5, 0.2}, {1.5, kInf, 1.8}, {0.4, -0.3, 0.25});
  noncentral.set_delta({0.5, 0.0, -0.2});
  EXPECT_GT(probability(MVTBOX_AUTO, noncentral).evaluations, 0);
  const Problem box(4.5, {-1.0, -0.5, 0.2}, {1.5, kInf, 1.8}, {0.4, -0.3, 0.25});
  const mvtbox_options nothing{20000, 0.0, 0.0};
  const mvtbox_result r = probability(MVTBOX_AUTO, box, &nothing);
  EXPECT_GT(r.evaluations, 0);
  EXPECT_EQ(r.status, MVTBOX_BUDGET_SPENT);

  const Problem deep(kInf, {40.0, 40.0, 40.0}, {kInf, kInf, kInf}, equicorrelated(3, 0.5));
  const mvtbox_log_result d = log_probability(MVTBOX_AUTO, deep);
  EXPECT_GT(d.evaluations, 0);
  EXPECT_LE(std::fabs(std::expm1(d.log_value - -1211.40487893923)), d.relative_error + 1e-12);
  const Problem tail(kInf, {7.0, 7.0, 7.0}, {kInf, kInf, kInf}, equicorrelated(3, 0.5));
  const mvtbox_log_result a = log_probability(MVTBOX_AUTO, tail);
  const mvtbox_log_result t = log_probability(MVTBOX_TILTING, tail);
  EXPECT_EQ(a.evaluations, 0);
  EXPECT_LE(a.relative_error, 1e-10);
  EXPECT_LE(std::fabs(std::expm1(a.log_value - t.log_value)), a.relative_error + t.relative_error);
}

// Where auto integrates by the general method, its quick look for a far tail
// is the general run's own first passes, which it neither changes nor ends
// unless the tail is far: the general method's bits and evaluations (the
// normal law, a real nu, a noncentral t, a small budget, a loose tolerance
// that ends at the quick estimate's pass).
TEST(Route, AutosQuickLookCostsNoPoints) {
  Problem noncentral(3.0, {-1.0, -0.5, -2.0}, {1.5, 2.0, 1.0}, equicorrelated(3, 0.3));
  noncentral.set_delta({0.5, -0.2, 0.1});
  noncentral.g.delta_kind = MVTBOX_DELTA_NONCENTRAL;
  const Problem normal(kInf, {-1.0, -1.5, -2.0, -kInf, -1.0}, {1.0, 2.0, 0.5, 1.0, kInf},
                       equicorrelated(5, 0.5));
  const Problem real_nu(4.5, {-1.0, -1.0, -1.0, -1.0}, {1.0, 1.5, 2.0, 2.5}, equicorrelated(4, 0.4));
  const mvtbox_options loose{1000000, 1e-2, 0.0};
  const mvtbox_options small_budget{3000, 1e-6, 0.0};
  const mvtbox_options usual{100000000, 1e-4, 0.0};
  struct Case {
    const char* name;
    const Problem& p;
    const mvtbox_options& o;
  } const cases[] = {
      {"noncentral", noncentral, usual}, {"normal", normal, usual},
      {"real nu", real_nu, usual},       {"real nu, loose", real_nu, loose},
      {"normal, small budget", normal, small_budget},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const mvtbox_result a = probability(MVTBOX_AUTO, c.p, &c.o);
    EXPECT_GT(a.evaluations, 0);
    expect_same_bits(a, probability(MVTBOX_GENERAL, c.p, &c.o));
  }
}

// A far tail handed to tilting gets the relative target its tolerance
// needs, max(rel_tol, abs_tol / U) for an upper bound U of P, never a
// tighter one (the target max(rel_tol, abs_tol) = 1e-6 relative once took
// minutes at abs_tol 1e-6, and a floor of three digits 30 s for a P of
// 4.6e-8 at 1e-4): P = 6.3169e-8 (n = 12, nu = 10, correlations 1/2, all
// lower limits 6; hostile_general_reference.py) asked at absolute 1e-3 to
// 1e-10 and at a relative 1e-3. Each is met with an error inside its
// tolerance that covers the reference, and a looser tolerance never costs
// more evaluations than a tighter one.
TEST(Route, AFarTailGetsTheRelativeTargetItsToleranceNeeds) {
  constexpr double kReference = 6.3168897978661241e-8;
  const Problem tail(10.0, std::vector<double>(12, 6.0), std::vector<double>(12, kInf),
                     equicorrelated(12, 0.5));
  const struct {
    double abs_tol, rel_tol;
  } rows[] = {{1e-3, 0.0}, {1e-6, 0.0}, {1e-9, 0.0}, {1e-10, 0.0}, {0.0, 1e-3}};
  std::int64_t previous = 0;
  for (const auto& row : rows) {
    SCOPED_TRACE(testing::Message() << "abs_tol " << row.abs_tol << " rel_tol " << row.rel_tol);
    const mvtbox_options o{100000000, row.abs_tol, row.rel_tol};
    const mvtbox_result r = probability(MVTBOX_AUTO, tail, &o);
    EXPECT_EQ(r.status, MVTBOX_TOLERANCE_MET);
    EXPECT_LE(r.error, std::max(row.abs_tol, row.rel_tol * r.value));
    EXPECT_LE(std::fabs(r.value - kReference), r.error);
    EXPECT_GE(r.evaluations, previous);
    previous = r.evaluations;
  }
}

// Auto hands a far tail to tilting only where that helps: a quick estimate
// that already meets the tolerance with an error its points can support (the
// normal law has no radius to miss) is the general method's to answer, with
// its bits; one that cannot tell P from 0 or does not meet it goes to
// tilting. P(X_i >= 3.5, i = 1..4), normal, correlations 1/2, is 2.3158e-7
// (hostile_general_reference.py; four variables, past the trivariate form).
TEST(Route, AFarTailGoesToTiltingOnlyWhereThatHelps) {
  constexpr double kReference = 2.3157805485596253e-7;
  const Problem tail(kInf, std::vector<double>(4, 3.5), std::vector<double>(4, kInf),
                     equicorrelated(4, 0.5));
  const mvtbox_options loose{1000000, 1e-4, 0.0};
  const mvtbox_result a = probability(MVTBOX_AUTO, tail, &loose);
  expect_same_bits(a, probability(MVTBOX_GENERAL, tail, &loose));
  EXPECT_EQ(a.status, MVTBOX_TOLERANCE_MET);
  EXPECT_LE(std::fabs(a.value - kReference), a.error);
  EXPECT_LT(a.error, 0.05 * a.value);
  // Three digits asked: beyond the quick estimate, tilting answers.
  const mvtbox_options relative{1000000, 0.0, 1e-3};
  const mvtbox_result b = probability(MVTBOX_AUTO, tail, &relative);
  expect_same_bits(b, probability(MVTBOX_TILTING, tail, &relative));
  EXPECT_EQ(b.status, MVTBOX_TOLERANCE_MET);
  EXPECT_LE(std::fabs(b.value - kReference), b.error);
}

// Where tilting finds no parameters (nu = 0.5, all lower limits 3 or 1e12,
// correlations 1/2), auto answers by the general method, from the same
// stream: the general method's bits, never a refusal.
TEST(Route, AutoFallsBackToTheMethodThatAnswers) {
  for (const double limit : {3.0, 1e12}) {
    SCOPED_TRACE(limit);
    const Problem p(0.5, std::vector<double>(20, limit), std::vector<double>(20, kInf),
                    equicorrelated(20, 0.5));
    const mvtbox_result a = probability(MVTBOX_AUTO, p);
    EXPECT_NE(a.status, MVTBOX_REFUSED) << mvtbox_reason_string(a.reason);
    const mvtbox_log_result l = log_probability(MVTBOX_AUTO, p);
    EXPECT_NE(l.status, MVTBOX_REFUSED) << mvtbox_reason_string(l.reason);
    if (probability(MVTBOX_TILTING, p).reason == MVTBOX_REASON_NOT_CONVERGED) {
      expect_same_bits(a, probability(MVTBOX_GENERAL, p));
      const mvtbox_log_result g = log_probability(MVTBOX_GENERAL, p);
      EXPECT_EQ(l.log_value, g.log_value);
      EXPECT_EQ(l.relative_error, g.relative_error);
    }
  }
}

// A batch of rows on every route (closed form, reduced closed form, lattice,
// general, tilting's far tail, a refusal, the trivariate form, a row beyond
// every method's n):
// each row has the bits of its single call from its substream, in both
// stream modes and for 1 and 3 threads.
TEST(Route, ABatchOnEveryRouteGivesEachRowItsSingleCall) {
  const double minus[1] = {-1.0}, one[1] = {1.0};
  std::vector<Problem> rows = {
      Problem(5.0, {-1.0}, {1.0}, {}),
      Problem(2.0, {-1, -0.5, -kInf, -2, 0}, {2, kInf, 1.5, 3, kInf}, equicorrelated(5, 1.0)),
      Problem(5.0, {-1, -1, -1, -1}, {1, 1, 1, 1}, equicorrelated(4, 0.5)),
      Problem(4.5, {-1, -1, -1, -1, -1, -1, -1, -1}, {1, 1, 1, 1, 1, 1, 1, 1},
              equicorrelated(8, 0.5)),
      Problem(10.0, std::vector<double>(6, 7.0), std::vector<double>(6, kInf),
              equicorrelated(6, 0.5)),
      Problem(-1.0, {0.0, 0.0}, {1.0, 1.0}, {0.5}),
      Problem(4.5, {-1.0, -0.5, 0.2}, {1.5, kInf, 1.8}, {0.4, -0.3, 0.25}),
  };
  std::vector<mvtbox_general_problem> batch;
  for (const Problem& p : rows) batch.push_back(p.g);
  mvtbox_general_problem huge;
  mvtbox_general_problem_init(&huge);
  huge.n = INT_MAX;
  huge.lower = minus;
  huge.upper = one;
  batch.push_back(huge);
  const mvtbox_options o{200000, 1e-4, 0.0};
  for (const int mode : {MVTBOX_STREAMS_BY_INDEX, MVTBOX_STREAMS_BY_PROBLEM}) {
    for (const int threads : {1, 3}) {
      SCOPED_TRACE(::testing::Message() << "mode " << mode << " threads " << threads);
      Context context(threads);
      mvtbox_context_set_batch_streams(context.c, mode);
      std::vector<mvtbox_result> results(batch.size());
      EXPECT_EQ(mvtbox_general_probability_batch(context.c, MVTBOX_AUTO, batch.data(),
                                                 batch.size(), &o, results.data()),
                2);
      for (std::size_t i = 0; i < rows.size(); ++i) {
        SCOPED_TRACE(i);
        Context alone;
        mvtbox_context_substream(
            alone.c, mode == MVTBOX_STREAMS_BY_INDEX
                         ? i
                         : mvtbox_problem_stream_id(MVTBOX_AUTO, &rows[i].g));
        mvtbox_result single{};
        mvtbox_general_probability(alone.c, MVTBOX_AUTO, &rows[i].g, &o, &single);
        expect_same_bits(results[i], single);
      }
      EXPECT_EQ(results[5].reason, MVTBOX_REASON_DEGREES_OF_FREEDOM);
      EXPECT_EQ(results[6].evaluations, 0);  // the trivariate form
      EXPECT_EQ(results[7].reason, MVTBOX_REASON_DIMENSION);
      // The stream afterwards: count substreams ahead, whatever the rows did.
      Context expected(threads);
      mvtbox_context_substream(expected.c, batch.size());
      std::int32_t a[6], b[6];
      mvtbox_context_get_stream(context.c, a);
      mvtbox_context_get_stream(expected.c, b);
      for (int k = 0; k < 6; ++k) EXPECT_EQ(a[k], b[k]);
    }
  }
}

// A critical value's probabilities take the route every probability takes:
// the probability reported at the critical value is, bit for bit, that of
// the box c spans from the same stream (common random numbers), at the
// relative target the search sets (max(rel_tol, abs_tol)). A closed form
// (two variables, and three with a real nu), the lattice method's envelope
// (four variables, whole nu), the general method (eight variables, real nu).
TEST(Route, ACriticalValuesProbabilitiesTakeTheProbabilityRoute) {
  const struct {
    int n;
    double nu;
    int tail;
    double p;
  } cases[] = {{2, 5.0, MVTBOX_TAIL_BOTH, 0.95},
               {3, 4.5, MVTBOX_TAIL_BOTH, 0.95},
               {4, 20.0, MVTBOX_TAIL_BOTH, 0.95},
               {8, 4.5, MVTBOX_TAIL_LOWER, 0.9}};
  const mvtbox_options o{2000000, 1e-4, 0.0};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.n);
    const std::vector<double> matrix = equicorrelated(c.n, 0.5);
    mvtbox_general_problem g;
    mvtbox_general_problem_init(&g);
    g.n = c.n;
    g.nu = c.nu;
    g.matrix = matrix.data();
    Context context;
    mvtbox_quantile_result q{};
    ASSERT_EQ(mvtbox_general_critical_value(context.c, MVTBOX_AUTO, &g, c.tail, c.p, &o, &q),
              MVTBOX_TOLERANCE_MET);
    const std::vector<double> lower(c.n, c.tail == MVTBOX_TAIL_BOTH ? -q.c : -kInf);
    const std::vector<double> upper(c.n, q.c);
    const Problem box(c.nu, lower, upper, matrix);
    const mvtbox_options relative{o.max_points, 0.0, 1e-4};
    const mvtbox_result r = probability(MVTBOX_AUTO, box, &relative);
    EXPECT_EQ(q.probability, r.value);
    EXPECT_EQ(q.probability_error, r.error);
    EXPECT_LE(std::fabs(r.value - c.p), r.error + 1e-12);
  }
}

}  // namespace
