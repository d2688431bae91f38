// mvtbox_log_probability and its batch: far tails against references computed
// by one-dimensional quadrature (tests/data/tilting/tail_reference.py, whose
// output tail_reference.txt the tables below copy), the reported relative
// error covering the actual one, known probabilities, agreement with the
// general method, empty and hostile boxes, refusals, and the same bits for
// every thread count.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <limits>
#include <thread>
#include <vector>

#include "mvtbox/mvtbox.h"

namespace {

constexpr double kInf = std::numeric_limits<double>::infinity();

// The defaults of mvtbox_general_problem_init: the normal law, a correlation
// matrix, no delta.
void init(mvtbox_general_problem& p) {
  p = mvtbox_general_problem{};
  p.size = sizeof p;
  p.nu = kInf;
  p.matrix_kind = MVTBOX_MATRIX_CORRELATION;
}

// An equicorrelated problem: all correlations rho, every limit the same.
struct Equicorrelated {
  std::vector<double> lower, upper, matrix;
  mvtbox_general_problem problem{};

  Equicorrelated(int n, double rho, double nu, double lo, double hi)
      : lower(n, lo), upper(n, hi), matrix(static_cast<std::size_t>(n) * (n - 1) / 2, rho) {
    init(problem);
    problem.n = n;
    problem.nu = nu;
    problem.lower = lower.data();
    problem.upper = upper.data();
    problem.matrix = matrix.data();
  }
};

struct Context {
  mvtbox_context* c = mvtbox_context_new();
  explicit Context(int threads = 1) { mvtbox_context_set_threads(c, threads); }
  ~Context() { mvtbox_context_free(c); }
};

mvtbox_log_result log_probability(const mvtbox_general_problem& p, int method = MVTBOX_TILTING,
                                  double rel_tol = 0.0, int threads = 1,
                                  std::int64_t max_points = 1000000) {
  Context ctx(threads);
  mvtbox_options o;
  mvtbox_options_default(&o);
  o.rel_tol = rel_tol;
  o.max_points = max_points;
  mvtbox_log_result r{};
  mvtbox_log_probability(ctx.c, method, &p, &o, &r);
  return r;
}

void expect_covers(const mvtbox_log_result& r, double log_p) {
  EXPECT_EQ(r.status, MVTBOX_TOLERANCE_MET);
  EXPECT_LE(r.relative_error, 1e-3);
  EXPECT_LE(std::fabs(std::expm1(r.log_value - log_p)), r.relative_error)
      << "log P " << r.log_value << " want " << log_p << " relative error " << r.relative_error;
}

struct OrthantCase {
  int n;
  double rho, c, log_p;
};
// tail_reference.py: normal orthants, P from 4e-9 down to e^-1565.
constexpr OrthantCase kNormalOrthants[] = {
    {2, 0.5, 6.0, -28.574275094173464},   {5, 0.5, 4.0, -19.896857346721746},
    {10, 0.5, 6.0, -43.917598614781986},  {10, 0.3, 20.0, -565.90281400257438},
    {3, 0.9, 50.0, -1348.9341212527161},  {20, 0.5, 40.0, -1564.6630463479579},
};

TEST(LogProbability, NormalOrthantsInTheFarTailWithinTheirError) {
  for (const OrthantCase& c : kNormalOrthants) {
    SCOPED_TRACE(testing::Message() << "n " << c.n << " rho " << c.rho << " c " << c.c);
    Equicorrelated e(c.n, c.rho, kInf, c.c, kInf);
    expect_covers(log_probability(e.problem), c.log_p);
  }
}

struct TailCase {
  double nu, c, log_p;
};
// tail_reference.py: P(T_nu > c), the incomplete beta function.
constexpr TailCase kTTails[] = {
    {3.0, 1000.0, -20.62554599789672},   {3.0, 1e100, -690.67780445916911},
    {0.5, 1e10, -12.650171595741752},    {30.0, 50.0, -69.143937405451383},
    {2.5, 1e120, -691.10494944276854},
};

TEST(LogProbability, UnivariateTTailsWithLimitsUpToTenToThe120) {
  for (const TailCase& c : kTTails) {
    SCOPED_TRACE(testing::Message() << "nu " << c.nu << " c " << c.c);
    Equicorrelated e(1, 0.0, c.nu, c.c, kInf);
    expect_covers(log_probability(e.problem), c.log_p);
  }
}

TEST(LogProbability, NormalTailOfOneVariableToFullPrecision) {
  // log Q(40), 60 digits (tests/methods/tilting/truncated_normal_reference.py).
  Equicorrelated e(1, 0.0, kInf, 40.0, kInf);
  const mvtbox_log_result r = log_probability(e.problem);
  EXPECT_EQ(r.status, MVTBOX_TOLERANCE_MET);
  EXPECT_NEAR(r.log_value, -804.60844201375379, 1e-14 * 804.6);
  EXPECT_EQ(r.evaluations, 0);
}

TEST(LogProbability, IndependenceIsTheProductOfUnivariateTails) {
  // Q(5) Q(10) Q(30), log Q from mpmath at 40 digits.
  std::vector<double> lower = {5.0, 10.0, 30.0}, upper(3, kInf), matrix(3, 0.0);
  mvtbox_general_problem p;
  init(p);
  p.n = 3;
  p.lower = lower.data();
  p.upper = upper.data();
  p.matrix = matrix.data();
  const double log_p = -15.064998393988726 - 53.231285150512471 - 454.3212439563432;
  const mvtbox_log_result r = log_probability(p);
  EXPECT_EQ(r.status, MVTBOX_TOLERANCE_MET);
  EXPECT_NEAR(r.log_value, log_p, 1e-12 * std::fabs(log_p));
}

TEST(LogProbability, OrthantWithCorrelationsOneHalfForRealNu) {
  for (double nu : {kInf, 3.7, 1.5}) {
    SCOPED_TRACE(nu);
    Equicorrelated e(6, 0.5, nu, 0.0, kInf);
    expect_covers(log_probability(e.problem), -std::log(7.0));
  }
}

TEST(LogProbability, AgreesWithTheGeneralMethodAboveOneInAThousand) {
  Equicorrelated e(8, 0.4, 6.0, -1.0, 2.0);
  const mvtbox_log_result t = log_probability(e.problem, MVTBOX_TILTING);
  const mvtbox_log_result g = log_probability(e.problem, MVTBOX_GENERAL);
  ASSERT_EQ(t.status, MVTBOX_TOLERANCE_MET);
  ASSERT_EQ(g.status, MVTBOX_TOLERANCE_MET);
  EXPECT_LE(std::fabs(std::expm1(t.log_value - g.log_value)), t.relative_error + g.relative_error);
}

TEST(LogProbability, EmptyReversedAndHostileBoxes) {
  // Empty boxes: exactly -inf, tolerance met, nothing evaluated.
  for (auto [lo, hi] : {std::pair{2.0, 1.0}, std::pair{1.0, 1.0}, std::pair{kInf, kInf},
                        std::pair{-kInf, -kInf}}) {
    Equicorrelated e(3, 0.5, 4.0, 0.0, kInf);
    e.lower[1] = lo;
    e.upper[1] = hi;
    const mvtbox_log_result r = log_probability(e.problem);
    EXPECT_EQ(r.log_value, -kInf);
    EXPECT_EQ(r.status, MVTBOX_TOLERANCE_MET);
    EXPECT_EQ(r.evaluations, 0);
  }
  // No finite limit at all: log 1.
  Equicorrelated whole(4, 0.5, 4.0, -kInf, kInf);
  EXPECT_EQ(log_probability(whole.problem).log_value, 0.0);
  // Limits of +-1e300: the normal law's P is below every double, even in
  // logs, and a box from -1e300 to 1e300 is the whole space; neither is a NaN.
  Equicorrelated far(3, 0.5, kInf, 1e300, kInf);
  const mvtbox_log_result r = log_probability(far.problem);
  EXPECT_FALSE(std::isnan(r.log_value));
  EXPECT_TRUE(r.log_value == -kInf || r.status == MVTBOX_REFUSED);
  // The t law at 1e300: its log P (about -1727 for nu = 2.5) is a double,
  // but R's saddle point near 1e-300 is beyond the solver's range: a value
  // or a refusal with its reason, never a NaN.
  Equicorrelated t_far(1, 0.0, 2.5, 1e300, kInf);
  const mvtbox_log_result tf = log_probability(t_far.problem);
  EXPECT_FALSE(std::isnan(tf.log_value));
  if (tf.status == MVTBOX_REFUSED) {
    EXPECT_EQ(tf.reason, MVTBOX_REASON_NOT_CONVERGED);
  } else {
    EXPECT_NEAR(tf.log_value, -1727.2682412900891, 2.0);
  }
  Equicorrelated wide(3, 0.5, 5.0, -1e300, 1e300);
  const mvtbox_log_result w = log_probability(wide.problem);
  EXPECT_EQ(w.status, MVTBOX_TOLERANCE_MET);
  EXPECT_LE(std::fabs(std::expm1(w.log_value)), w.relative_error);
}

TEST(LogProbability, RefusalsSayWhy) {
  Context ctx;
  Equicorrelated e(3, 0.5, 4.0, 0.0, kInf);
  mvtbox_log_result r{};
  EXPECT_EQ(mvtbox_log_probability(nullptr, MVTBOX_TILTING, &e.problem, nullptr, &r), MVTBOX_REFUSED);
  EXPECT_EQ(r.reason, MVTBOX_REASON_INVALID_ARGUMENT);
  EXPECT_EQ(mvtbox_log_probability(ctx.c, MVTBOX_LATTICE, &e.problem, nullptr, &r), MVTBOX_REFUSED);
  EXPECT_EQ(r.reason, MVTBOX_REASON_INVALID_ARGUMENT);
  EXPECT_EQ(mvtbox_log_probability(ctx.c, MVTBOX_TILTING, &e.problem, nullptr, nullptr),
            MVTBOX_REFUSED);
  struct Case {
    const char* what;
    void (*spoil)(Equicorrelated&);
    int reason;
  };
  const Case cases[] = {
      {"nan limit", [](Equicorrelated& x) { x.lower[2] = NAN; }, MVTBOX_REASON_NAN_LIMIT},
      {"nu 0", [](Equicorrelated& x) { x.problem.nu = 0.0; }, MVTBOX_REASON_DEGREES_OF_FREEDOM},
      {"nu nan", [](Equicorrelated& x) { x.problem.nu = NAN; }, MVTBOX_REASON_DEGREES_OF_FREEDOM},
      {"n", [](Equicorrelated& x) { x.problem.n = MVTBOX_MAX_VARIABLES + 1; }, MVTBOX_REASON_DIMENSION},
      {"entry", [](Equicorrelated& x) { x.matrix[1] = 1.5; }, MVTBOX_REASON_CORRELATION_ENTRY},
      {"kind", [](Equicorrelated& x) { x.problem.matrix_kind = 7; }, MVTBOX_REASON_MATRIX},
      {"indefinite", [](Equicorrelated& x) { x.matrix = {0.9, -0.9, 0.9}; },
       MVTBOX_REASON_NOT_POSITIVE_SEMIDEFINITE},
  };
  for (const Case& c : cases) {
    Equicorrelated x(3, 0.5, 4.0, 0.0, kInf);
    c.spoil(x);
    x.problem.matrix = x.matrix.data();
    mvtbox_log_result out{};
    EXPECT_EQ(mvtbox_log_probability(ctx.c, MVTBOX_TILTING, &x.problem, nullptr, &out),
              MVTBOX_REFUSED)
        << c.what;
    EXPECT_EQ(out.reason, c.reason) << c.what;
    EXPECT_EQ(out.log_value, 0.0) << c.what;
    EXPECT_TRUE(std::isinf(out.relative_error)) << c.what;
  }
  std::vector<double> delta = {0.0, kInf, 0.0};
  e.problem.delta = delta.data();
  EXPECT_EQ(mvtbox_log_probability(ctx.c, MVTBOX_TILTING, &e.problem, nullptr, &r), MVTBOX_REFUSED);
  EXPECT_EQ(r.reason, MVTBOX_REASON_NONCENTRALITY);
}

TEST(LogProbability, BatchUsesSubstreamsAndTheSameBitsForEveryThreadCount) {
  std::vector<Equicorrelated> problems;
  for (int i = 0; i < 5; ++i) problems.emplace_back(6 + i, 0.3, i == 2 ? kInf : 2.5 + i, 3.0, kInf);
  std::vector<mvtbox_general_problem> list;
  for (const Equicorrelated& e : problems) list.push_back(e.problem);
  std::vector<mvtbox_log_result> serial(list.size());
  {
    Context ctx;
    ASSERT_EQ(mvtbox_log_probability_batch(ctx.c, MVTBOX_TILTING, list.data(), list.size(), nullptr,
                                           serial.data()),
              0);
  }
  // Problem i is the single call from substream i.
  for (std::size_t i = 0; i < list.size(); ++i) {
    Context ctx;
    mvtbox_context_substream(ctx.c, i);
    mvtbox_log_result r{};
    mvtbox_log_probability(ctx.c, MVTBOX_TILTING, &list[i], nullptr, &r);
    EXPECT_EQ(r.log_value, serial[i].log_value) << i;
  }
  for (int threads : {2, 3, 8}) {
    Context ctx(threads);
    std::vector<mvtbox_log_result> out(list.size());
    mvtbox_log_probability_batch(ctx.c, MVTBOX_TILTING, list.data(), list.size(), nullptr, out.data());
    for (std::size_t i = 0; i < list.size(); ++i) {
      EXPECT_EQ(out[i].log_value, serial[i].log_value) << threads << " " << i;
      EXPECT_EQ(out[i].relative_error, serial[i].relative_error) << threads << " " << i;
    }
    // One problem on the pool: the bits of one thread.
    const mvtbox_log_result one = log_probability(list[3], MVTBOX_TILTING, 0.0, 1);
    const mvtbox_log_result many = log_probability(list[3], MVTBOX_TILTING, 0.0, threads);
    EXPECT_EQ(one.log_value, many.log_value) << threads;
  }
}

}  // namespace

namespace {

int stop_at_once(void*, double, double) { return 1; }

// Records that some work is done (a pass has been merged), never stops.
int note_done(void* seen, double done, double) {
  if (done > 0.0) static_cast<std::atomic<bool>*>(seen)->store(true);
  return 0;
}

TEST(LogProbability, StopRequestsAndTheProgressCallbackEndTheCall) {
  Equicorrelated e(60, 0.5, 4.0, 3.0, kInf);
  mvtbox_options o;
  mvtbox_options_default(&o);
  o.rel_tol = 1e-9;  // far beyond the budget: only a stop ends it early
  o.max_points = std::int64_t{1} << 40;
  for (int threads : {1, 3}) {
    SCOPED_TRACE(threads);
    Context ctx(threads);
    // A request made before the call stops it at once, and is then cleared.
    mvtbox_context_request_stop(ctx.c);
    mvtbox_log_result r{};
    EXPECT_EQ(mvtbox_log_probability(ctx.c, MVTBOX_TILTING, &e.problem, &o, &r), MVTBOX_STOPPED);
    EXPECT_EQ(r.log_value, 0.0);
    EXPECT_TRUE(std::isinf(r.relative_error));
    // From another thread during the call, once a pass is done (a sanitizer
    // build takes seconds for the saddle point alone): it returns soon,
    // keeping the estimate of the passes finished.
    std::atomic<bool> done{false};
    mvtbox_context_set_progress(ctx.c, note_done, &done);
    std::thread stopper([&] {
      for (int k = 0; k < 600 && !done.load(); ++k)
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
      std::this_thread::sleep_for(std::chrono::milliseconds(100));
      mvtbox_context_request_stop(ctx.c);
    });
    const auto begin = std::chrono::steady_clock::now();
    EXPECT_EQ(mvtbox_log_probability(ctx.c, MVTBOX_TILTING, &e.problem, &o, &r), MVTBOX_STOPPED);
    const double seconds =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - begin).count();
    stopper.join();
    mvtbox_context_set_progress(ctx.c, nullptr, nullptr);
    EXPECT_LT(seconds, 65.0);
    EXPECT_LT(r.log_value, -10.0);
    EXPECT_GT(r.evaluations, 0);
    // The progress callback's nonzero return stops it as well.
    mvtbox_context_set_progress(ctx.c, stop_at_once, nullptr);
    EXPECT_EQ(mvtbox_log_probability(ctx.c, MVTBOX_TILTING, &e.problem, &o, &r), MVTBOX_STOPPED);
    mvtbox_context_set_progress(ctx.c, nullptr, nullptr);
    // And the next call runs as usual.
    mvtbox_options defaults;
    mvtbox_options_default(&defaults);
    EXPECT_NE(mvtbox_log_probability(ctx.c, MVTBOX_TILTING, &e.problem, &defaults, &r),
              MVTBOX_STOPPED);
    EXPECT_LT(r.log_value, -10.0);
  }
}

}  // namespace

namespace {

// Through mvtbox_general_probability: tilting is the runner of MVTBOX_TILTING,
// and the automatic method hands it the far tail (a quick estimate below
// 1e-6), answering exp(log P) with a relative error, to the tolerance asked
// (the default absolute 1e-3 wants no digit of P = 8.4e-20; a relative 1e-3
// three); above that threshold auto gives the general method's bits.
TEST(LogProbability, TiltingAndAutoInTheGeneralProbability) {
  Equicorrelated far(10, 0.5, kInf, 6.0, kInf);  // log P = -43.9176 (tail_reference.py)
  const double p = std::exp(-43.917598614781986);
  mvtbox_options relative;
  mvtbox_options_default(&relative);
  relative.abs_tol = 0.0;
  relative.rel_tol = 1e-3;
  for (int method : {MVTBOX_TILTING, MVTBOX_AUTO}) {
    for (const mvtbox_options* o : {static_cast<const mvtbox_options*>(nullptr),
                                    static_cast<const mvtbox_options*>(&relative)}) {
      SCOPED_TRACE(o == nullptr ? "default tolerance" : "relative 1e-3");
      Context ctx;
      mvtbox_result r{};
      EXPECT_EQ(mvtbox_general_probability(ctx.c, method, &far.problem, o, &r),
                MVTBOX_TOLERANCE_MET)
          << method;
      EXPECT_LE(std::fabs(r.value - p), r.error) << method;
      EXPECT_LE(r.error, o == nullptr ? 1e-3 : 1e-3 * r.value) << method;
      EXPECT_GT(r.value, 0.0) << method;
    }
  }
  // Above the threshold: inside the lattice method's envelope for auto (3
  // variables, whole nu <= 50, where the three-variable closed form declines:
  // here a determinant of 3e-10) its bits, else the general method's; in the
  // far tail, tilting's bits from the same stream (after the general
  // method's quick look).
  const struct {
    Equicorrelated problem;
    int same_as;
  } cases[] = {
      {Equicorrelated(3, 0.99999, 4.0, -1.0, 1.5), MVTBOX_LATTICE},
      {Equicorrelated(4, 0.5, 4.0, -1.0, 1.5), MVTBOX_GENERAL},
      {Equicorrelated(4, 0.5, 4.5, -1.0, 1.5), MVTBOX_GENERAL},
      {Equicorrelated(6, 0.5, 4.0, -1.0, 1.5), MVTBOX_GENERAL},
      {Equicorrelated(4, 0.5, 60.0, -1.0, 1.5), MVTBOX_GENERAL},
      {Equicorrelated(4, 0.5, 3.0, 200.0, kInf), MVTBOX_TILTING},
  };
  for (const auto& c : cases) {
    Context a, b;
    mvtbox_result ra{}, rb{};
    mvtbox_general_probability(a.c, MVTBOX_AUTO, &c.problem.problem, nullptr, &ra);
    mvtbox_general_probability(b.c, c.same_as, &c.problem.problem, nullptr, &rb);
    EXPECT_EQ(ra.status, MVTBOX_TOLERANCE_MET) << c.same_as;
    EXPECT_EQ(ra.value, rb.value) << c.same_as;
    EXPECT_EQ(ra.error, rb.error) << c.same_as;
    EXPECT_EQ(ra.evaluations, rb.evaluations) << c.same_as;
  }
  // e^-1500 underflows: value 0 and an error consistent with it.
  Equicorrelated deep(20, 0.5, kInf, 40.0, kInf);
  Context c;
  mvtbox_result r{};
  mvtbox_general_probability(c.c, MVTBOX_AUTO, &deep.problem, nullptr, &r);
  EXPECT_EQ(r.value, 0.0);
  EXPECT_EQ(r.error, 0.0);
  EXPECT_EQ(r.status, MVTBOX_TOLERANCE_MET);
}

}  // namespace
