// The randomized quasi-Monte Carlo engine (src/qmc/randomized_qmc.h) and its
// point sets: integrals known in closed form, both accumulators, a stop in
// the middle of a block, a budget that ends exactly at a pass boundary, the
// same bits for 1, 2 and 3 threads and for the block and pointwise forms of
// one integrand, and the embedded structure of the lattice rule.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdint>
#include <functional>
#include <set>
#include <vector>

#include "common/thread_pool.h"
#include "qmc/lattice.h"
#include "qmc/randomized_qmc.h"
#include "qmc/stopping_rule.h"
#include "random/jump_ahead.h"
#include "random/uniform.h"

namespace {

using mvtbox::ThreadPool;
using mvtbox::UniformState;
namespace qmc = mvtbox::qmc;

// The sanitizer builds are unoptimized and about ten times slower: their
// tolerances are ten times looser.
#ifdef NDEBUG
constexpr double kLoose = 1.0;
#else
constexpr double kLoose = 10.0;
#endif

UniformState seeded(std::uint64_t seed) { return mvtbox::seeded_state(seed); }

// Integrands with known integrals over [0, 1]^d, pointwise.
struct Exponential {  // exp(sum c_j x_j), c_j = 1 / j: prod (e^c - 1) / c
  int d;
  double operator()(const double* x, double*) const {
    double s = 0.0;
    for (int j = 0; j < d; ++j) s += x[j] / (j + 1);
    return std::exp(s);
  }
  double exact() const {
    double p = 1.0;
    for (int j = 0; j < d; ++j) {
      const double c = 1.0 / (j + 1);
      p *= std::expm1(c) / c;
    }
    return p;
  }
};
struct Corner {  // the simplex indicator 1{x_1 + x_2 + x_3 < 1}: 1/6
  double operator()(const double* x, double*) const { return x[0] + x[1] + x[2] < 1.0 ? 1.0 : 0.0; }
};
struct Gaussian {  // prod_j sqrt(2 / pi) exp(-x_j^2 / 2) / erf(1/sqrt 2): 1
  int d;
  double operator()(const double* x, double*) const {
    const double norm = std::sqrt(2.0 / M_PI) / std::erf(1.0 / std::sqrt(2.0));
    double p = 1.0;
    for (int j = 0; j < d; ++j) p *= norm * std::exp(-0.5 * x[j] * x[j]);
    return p;
  }
};

qmc::QmcSettings tolerance(double abs_tol) {
  qmc::QmcSettings s;
  s.max_points = std::int64_t{1} << 30;
  s.abs_tol = abs_tol;
  return s;
}

TEST(Engine, KnownIntegralsWithinTheReportedError) {
  struct Case {
    const char* name;
    int d;
    double exact;
    double tol;
    std::function<double(const double*, double*)> f;
    bool kronecker;  // the Kronecker points too (they need many more points)
  };
  const std::vector<Case> cases = {
      {"exp, d = 2", 2, Exponential{2}.exact(), 1e-8, Exponential{2}, false},
      {"exp, d = 8", 8, Exponential{8}.exact(), 1e-6, Exponential{8}, true},
      {"exp, d = 100", 100, Exponential{100}.exact(), 1e-4, Exponential{100}, false},
      {"simplex, d = 3", 3, 1.0 / 6.0, 1e-3, Corner{}, true},
      {"gaussian, d = 20", 20, 1.0, 1e-4, Gaussian{20}, false},
  };
  for (const qmc::PointSet points : {qmc::PointSet::kLattice, qmc::PointSet::kKronecker}) {
    for (const Case& c : cases) {
      if (points == qmc::PointSet::kKronecker && !c.kronecker) continue;
      for (std::uint64_t seed : {1u, 2u, 3u}) {
        UniformState u = seeded(seed);
        // The Kronecker points converge more slowly: a tenth of the accuracy.
        const double tol = kLoose * (points == qmc::PointSet::kLattice ? c.tol : 10.0 * c.tol);
        qmc::QmcSettings s = tolerance(tol);
        s.points = points;
        const qmc::QmcOutcome r = qmc::integrate(u, c.d, c.f, 0, s, nullptr);
        EXPECT_EQ(r.stop, qmc::QmcStop::kToleranceMet) << c.name;
        EXPECT_LE(r.error, tol) << c.name;
        EXPECT_LE(std::fabs(r.value - c.exact), r.error) << c.name << " seed " << seed;
        EXPECT_EQ(r.evaluations % (qmc::kShifts * 64), 0) << c.name;
      }
    }
  }
}

// The log-sum-exp accumulator sees the same shift means as the plain sum
// (the same stream gives the same shifts and points): exp of its log value
// is the plain value to rounding, and a factor e^-2000, far below the
// smallest double, changes the log value by -2000 and nothing else.
TEST(Engine, LogAccumulatorAgreesWithThePlainSumWithoutUnderflow) {
  const Exponential e{6};
  const auto log_f = [&e](const double* x, double* w) { return std::log(e(x, w)); };
  const auto far_f = [&e](const double* x, double* w) { return std::log(e(x, w)) - 2000.0; };
  UniformState a = seeded(7), b = seeded(7), c = seeded(7);
  qmc::QmcSettings s = tolerance(0.0);
  s.rel_tol = 1e-6;
  const qmc::QmcOutcome plain = qmc::integrate(a, 6, e, 0, s, nullptr);
  const qmc::QmcOutcome log = qmc::integrate<qmc::LogSumExp>(b, 6, log_f, 0, s, nullptr);
  const qmc::QmcOutcome far = qmc::integrate<qmc::LogSumExp>(c, 6, far_f, 0, s, nullptr);
  ASSERT_EQ(plain.stop, qmc::QmcStop::kToleranceMet);
  EXPECT_EQ(log.evaluations, plain.evaluations);
  EXPECT_NEAR(std::exp(log.value), plain.value, 1e-13 * plain.value);
  // The spread is a difference of nearly equal means: rounding of 1e-16 in
  // them is some 1e-9 of it.
  EXPECT_NEAR(log.error, plain.error / plain.value, 1e-6 * log.error);
  EXPECT_NEAR(far.value, log.value - 2000.0, 1e-12 * 2000.0);
  EXPECT_NEAR(far.error, log.error, 1e-6 * log.error);
  EXPECT_LE(std::fabs(log.value - std::log(e.exact())), log.error);
}

// An integrand whose every value is exp(-inf) = 0: log P = -inf.
TEST(Engine, LogAccumulatorOfZerosIsMinusInfinity) {
  const auto zero = [](const double*, double*) { return -INFINITY; };
  UniformState u = seeded(1);
  qmc::QmcSettings s = tolerance(0.0);
  s.max_points = 4096;
  s.rel_tol = 1e-3;
  const qmc::QmcOutcome r = qmc::integrate<qmc::LogSumExp>(u, 3, zero, 0, s, nullptr);
  EXPECT_EQ(r.value, -INFINITY);
  EXPECT_EQ(r.error, INFINITY);
  EXPECT_EQ(r.stop, qmc::QmcStop::kBudgetSpent);
}

// Passes double the points of every shift from kFirstPassPoints: a budget of
// exactly three passes spends all of it; one point less leaves the third
// undone.
TEST(Engine, BudgetEndingExactlyAtAPassBoundary) {
  const Exponential e{4};
  const std::int64_t three_passes = qmc::kShifts * 4 * qmc::kFirstPassPoints;
  struct Case {
    std::int64_t budget, evaluations;
    int passes;
  } const cases[] = {
      {three_passes, three_passes, 3},
      {three_passes - 1, three_passes / 2, 2},
      {three_passes + 1, three_passes, 3},
      // Below a full first pass: the largest power of two that fits, and
      // never fewer than the least first pass.
      {qmc::kShifts * 100, qmc::kShifts * 64, 1},
      {1, qmc::kShifts * qmc::kLeastFirstPassPoints, 1},
  };
  for (const Case& c : cases) {
    UniformState u = seeded(3);
    qmc::QmcSettings s;
    s.max_points = c.budget;
    const qmc::QmcOutcome r = qmc::integrate(u, 4, e, 0, s, nullptr);
    EXPECT_EQ(r.stop, qmc::QmcStop::kBudgetSpent) << c.budget;
    EXPECT_EQ(r.evaluations, c.evaluations) << c.budget;
    EXPECT_EQ(r.passes, c.passes) << c.budget;
  }
}

// A confirmed stop (QmcSettings::confirm): never at the first pass, and the
// reported error is at least the distance of the estimate from the pass
// before (which a run whose budget is that pass gives); unconfirmed, the same
// loose tolerance ends at the first pass. A budget of one pass is spent.
TEST(Engine, ConfirmedStopNeedsThePassBefore) {
  const Exponential e{3};
  const std::int64_t first = qmc::kShifts * 128;
  struct Case {
    bool confirm;
    std::int64_t budget;
    qmc::QmcStop stop;
    int passes;
  } const cases[] = {
      {false, std::int64_t{1} << 30, qmc::QmcStop::kToleranceMet, 1},
      {true, std::int64_t{1} << 30, qmc::QmcStop::kToleranceMet, 2},
      {true, first, qmc::QmcStop::kBudgetSpent, 1},
  };
  for (const Case& c : cases) {
    qmc::QmcSettings s = tolerance(1e-2);
    s.max_points = c.budget;
    s.first_pass_points = 128;
    s.confirm = c.confirm;
    UniformState u = seeded(4);
    const qmc::QmcOutcome r = qmc::integrate(u, 3, e, 0, s, nullptr);
    EXPECT_EQ(r.stop, c.stop) << c.confirm << " " << c.budget;
    EXPECT_EQ(r.passes, c.passes) << c.confirm << " " << c.budget;
    EXPECT_EQ(r.evaluations, first << (c.passes - 1)) << c.confirm << " " << c.budget;
    EXPECT_LE(std::fabs(r.value - e.exact()), r.error);
    if (c.passes == 2) {
      qmc::QmcSettings one = s;
      one.max_points = first;
      UniformState v = seeded(4);
      const qmc::QmcOutcome before = qmc::integrate(v, 3, e, 0, one, nullptr);
      EXPECT_EQ(before.passes, 1);
      EXPECT_GE(r.error, std::fabs(r.value - before.value));
      EXPECT_LE(r.error, 1e-2);
    }
  }
}

// A resolved stop (QmcSettings::resolve_points): a pass of N points a shift
// meets a tolerance tol only when N tol >= resolve_share or N >=
// resolve_points, so a loose tolerance ends at the first pass and a tight one
// not before resolve_points, even where the spread meets it sooner; a budget
// below that is spent, not met.
TEST(Engine, ResolvedStopWaitsForEnoughPointsAtATightTolerance) {
  const Exponential e{2};
  struct Case {
    double tol;
    std::int64_t budget;  // points a shift
    qmc::QmcStop stop;
    std::int64_t points;  // a shift, at the end
  } const cases[] = {
      {1e-2, std::int64_t{1} << 20, qmc::QmcStop::kToleranceMet, 128},
      {2e-4, std::int64_t{1} << 20, qmc::QmcStop::kToleranceMet, 128},
      {1e-4, std::int64_t{1} << 20, qmc::QmcStop::kToleranceMet, 256},
      {1e-5, std::int64_t{1} << 20, qmc::QmcStop::kToleranceMet, 1024},
      {1e-5, 512, qmc::QmcStop::kBudgetSpent, 512},
  };
  for (const Case& c : cases) {
    qmc::QmcSettings s = tolerance(c.tol);
    s.max_points = c.budget * qmc::kShifts;
    s.first_pass_points = 128;
    s.resolve_points = 1024;
    s.resolve_share = 0.0256;
    UniformState u = seeded(4);
    const qmc::QmcOutcome r = qmc::integrate(u, 2, e, 0, s, nullptr);
    SCOPED_TRACE(c.tol);
    EXPECT_EQ(r.stop, c.stop);
    EXPECT_EQ(r.evaluations, c.points * qmc::kShifts);
    EXPECT_LE(std::fabs(r.value - e.exact()), r.error);
    // Without the resolved stop the tight tolerance ends sooner: the rule
    // asks for more than the spread does.
    if (c.points == 1024 && c.stop == qmc::QmcStop::kToleranceMet) {
      s.resolve_points = 0;
      UniformState v = seeded(4);
      EXPECT_LT(qmc::integrate(v, 2, e, 0, s, nullptr).evaluations, r.evaluations);
    }
  }
}

void expect_same(const qmc::QmcOutcome& a, const qmc::QmcOutcome& b, const char* what) {
  EXPECT_EQ(a.value, b.value) << what;
  EXPECT_EQ(a.error, b.error) << what;
  EXPECT_EQ(a.evaluations, b.evaluations) << what;
  EXPECT_EQ(a.stop, b.stop) << what;
}

// A look at the nested run (QmcSettings::look): the hook sees, once, the
// outcome a run of its own with the look's budget and tolerance gives (the
// same bits); answering false leaves the run's bits as without the look, true
// ends the call there.
struct LookingStop {
  bool end = false;
  mutable int looks = 0;
  mutable qmc::QmcOutcome seen;
  bool requested() const { return false; }
  bool poll(double, double) const { return false; }
  bool look(const qmc::QmcOutcome& o) const {
    ++looks;
    seen = o;
    return end;
  }
};

TEST(Engine, TheLookSeesTheNestedRun) {
  const Exponential e{4};
  struct Case {
    std::int64_t look_budget;
    double look_rel_tol;
  } const cases[] = {{qmc::kShifts * 256, 0.0}, {qmc::kShifts * 4096, 1e-3}, {qmc::kShifts * 128, 0.0}};
  for (const Case& c : cases) {
    for (const bool end : {false, true}) {
      qmc::QmcSettings s = tolerance(1e-7);
      s.first_pass_points = 128;
      s.confirm = true;
      qmc::QmcSettings nested = s;
      nested.max_points = c.look_budget;
      nested.abs_tol = 0.0;
      nested.rel_tol = c.look_rel_tol;
      s.look = true;
      s.look_max_points = nested.max_points;
      s.look_rel_tol = nested.rel_tol;
      LookingStop stop;
      stop.end = end;
      UniformState u = seeded(8), v = seeded(8), w = seeded(8);
      const qmc::QmcOutcome r = qmc::integrate(u, 4, e, 0, s, nullptr, stop);
      const qmc::QmcOutcome own = qmc::integrate(v, 4, e, 0, nested, nullptr);
      qmc::QmcSettings plain = s;
      plain.look = false;
      const qmc::QmcOutcome without = qmc::integrate(w, 4, e, 0, plain, nullptr);
      EXPECT_EQ(stop.looks, 1) << c.look_budget;
      EXPECT_EQ(stop.seen.value, own.value) << c.look_budget;
      EXPECT_EQ(stop.seen.error, own.error) << c.look_budget;
      EXPECT_EQ(stop.seen.evaluations, own.evaluations) << c.look_budget;
      if (end) {
        EXPECT_EQ(r.stop, qmc::QmcStop::kLooked);
        EXPECT_EQ(r.value, own.value);
        EXPECT_EQ(r.evaluations, own.evaluations);
      } else {
        expect_same(r, without, "look");
      }
    }
  }
}

// A stop requested by the integrand itself at one and a half first passes'
// evaluations, in the middle of the second pass's block: the call ends
// stopped with the bits of the first pass alone (a run whose budget is that
// pass); requested within the first pass, it ends with no estimate, value 0
// and error 1.
struct CountingStop {
  mutable std::atomic<std::int64_t> seen{0};
  std::int64_t at = 0;
  bool requested() const { return seen.load() >= at; }
  bool poll(double, double) const { return requested(); }
};

TEST(Engine, StopInTheMiddleOfABlockKeepsThePassesBefore) {
  const std::int64_t first_pass = qmc::kShifts * qmc::kFirstPassPoints;
  for (const std::int64_t at : {first_pass + first_pass / 2, std::int64_t{100}}) {
    CountingStop stop;
    stop.at = at;
    const Exponential e{5};
    const auto counted = [&](const double* x, double* w) {
      stop.seen.fetch_add(1);
      return e(x, w);
    };
    qmc::QmcSettings s = tolerance(0.0);
    s.point_work = 1 << 12;  // worth the pool, so the stop meets running threads
    ThreadPool pool(3);
    UniformState u = seeded(11);
    const qmc::QmcOutcome r = qmc::integrate(u, 5, counted, 0, s, &pool, stop);
    EXPECT_EQ(r.stop, qmc::QmcStop::kStopped);
    if (at > first_pass) {
      UniformState v = seeded(11);
      qmc::QmcSettings one = s;
      one.max_points = first_pass;
      const qmc::QmcOutcome ref = qmc::integrate(v, 5, e, 0, one, nullptr);
      EXPECT_EQ(r.passes, 1);
      EXPECT_EQ(r.evaluations, first_pass);
      EXPECT_EQ(r.value, ref.value);
      EXPECT_EQ(r.error, ref.error);
    } else {
      EXPECT_EQ(r.passes, 0);
      EXPECT_EQ(r.evaluations, 0);
      EXPECT_EQ(r.value, 0.0);
      EXPECT_EQ(r.error, 1.0);
    }
  }
}

// A block integrand: the exponential above, coordinate-major, with one slot
// of scratch a point (to see that the engine sizes it by the block).
struct ExponentialBlock {
  int d;
  int dimension() const { return d; }
  int block_scratch_size(std::size_t count) const { return static_cast<int>(count); }
  std::int64_t work() const { return 1 << 12; }
  void evaluate(const double* x, std::size_t count, double* values, double* scratch) const {
    for (std::size_t i = 0; i < count; ++i) scratch[i] = 0.0;
    for (int j = 0; j < d; ++j)
      for (std::size_t i = 0; i < count; ++i) scratch[i] += x[j * count + i] / (j + 1);
    for (std::size_t i = 0; i < count; ++i) values[i] = std::exp(scratch[i]);
  }
};


// The same bits for 1, 2 and 3 threads, for the block and the pointwise form
// of one integrand, with both accumulators, both point sets and confirmed
// stops or not; at
// dimensions where blocks are cut many ways (2 and 300).
TEST(Engine, SameBitsForEveryThreadCountAndForm) {
  for (const int d : {2, 300}) {
    const ExponentialBlock block{d};
    const Exponential point{d};
    const auto log_point = [&point](const double* x, double* w) { return std::log(point(x, w)); };
    struct Points {
      qmc::PointSet points;
      bool confirm;
    };
    for (const Points k : {Points{qmc::PointSet::kLattice, false}, Points{qmc::PointSet::kLattice, true},
                           Points{qmc::PointSet::kKronecker, false}}) {
      qmc::QmcSettings s = tolerance(0.0);
      s.max_points = qmc::kShifts * std::int64_t{2048};
      s.points = k.points;
      s.confirm = k.confirm;
      s.point_work = 1 << 12;
      UniformState u = seeded(5);
      const qmc::QmcOutcome serial = qmc::integrate(u, block, s, nullptr);
      UniformState v = seeded(5);
      const qmc::QmcOutcome serial_log = qmc::integrate<qmc::LogSumExp>(v, d, log_point, 0, s, nullptr);
      for (const int threads : {1, 2, 3}) {
        ThreadPool pool(threads);
        UniformState a = seeded(5), b = seeded(5), c = seeded(5);
        expect_same(qmc::integrate(a, block, s, &pool), serial, "block");
        expect_same(qmc::integrate(b, d, point, 0, s, &pool), serial, "pointwise");
        expect_same(qmc::integrate<qmc::LogSumExp>(c, d, log_point, 0, s, &pool), serial_log,
                    "log");
        // The stream is left after the shifts, the same for every form.
        EXPECT_EQ(mvtbox::uni(a), mvtbox::uni(c));
      }
    }
  }
}

// A function linear in one coordinate is integrated exactly by the lattice
// rule under the tent transform (the tent of a shifted grid of 2^m points is
// symmetric about 1/2): every shift mean is 1/8 to rounding, yet the values
// differ, which the outcome tells apart from a constant integrand.
TEST(Engine, ExactShiftMeansAreToldFromConstantValues) {
  const auto linear = [](const double* x, double*) { return 0.25 * (1.0 - x[0]); };
  const auto constant = [](const double*, double*) { return 0.125; };
  for (const bool is_linear : {true, false}) {
    UniformState u = seeded(2);
    qmc::QmcSettings s = tolerance(1e-10);
    const qmc::QmcOutcome r = is_linear ? qmc::integrate(u, 2, linear, 0, s, nullptr)
                                        : qmc::integrate(u, 2, constant, 0, s, nullptr);
    EXPECT_EQ(r.stop, qmc::QmcStop::kToleranceMet);
    EXPECT_EQ(r.passes, 1);
    EXPECT_NEAR(r.value, 0.125, 1e-15);
    EXPECT_LE(r.error, 1e-14);
    EXPECT_EQ(r.constant_values, !is_linear);
  }
}

// No coordinate: the integrand's one value, exactly.
TEST(Engine, NoCoordinateIsTheIntegrandsValue) {
  const auto f = [](const double*, double*) { return 0.25; };
  UniformState u = seeded(1);
  const qmc::QmcOutcome r = qmc::integrate(u, 0, f, 0, tolerance(1e-3), nullptr);
  EXPECT_EQ(r.value, 0.25);
  EXPECT_EQ(r.error, 0.0);
  EXPECT_EQ(r.evaluations, 1);
}

// The first 2^m points in radical-inverse order are the 2^m-point rule
// {i z_j / 2^m mod 1}, for every m up to 2^12 and a few coordinates; the
// vector is odd (a unit modulo every power of two) and starts at 1.
TEST(Lattice, FirstPowerOfTwoPointsAreTheEmbeddedRule) {
  const std::uint32_t* z = qmc::lattice_vector();
  EXPECT_EQ(z[0], 1u);
  for (int j = 0; j < qmc::kLatticeDimension; ++j) EXPECT_EQ(z[j] % 2, 1u) << j;
  for (const int j : {0, 1, 7, 100, 1023}) {
    for (int m = 0; m <= 12; ++m) {
      const std::uint32_t n = 1u << m;
      std::set<double> points, rule;
      for (std::uint32_t k = 0; k < n; ++k) {
        points.insert(qmc::lattice_coordinate(qmc::reverse_bits(k), z[j]));
        rule.insert(static_cast<double>((static_cast<std::uint64_t>(k) * z[j]) % n) / n);
      }
      EXPECT_EQ(points, rule) << "coordinate " << j << ", 2^" << m << " points";
    }
  }
}

// The multiplier: the two-sided quantiles of t (mpmath at 30 digits, the
// root of I_{nu / (nu + x^2)}(nu / 2, 1 / 2) / 2 = (1 - level) / 2).
TEST(StoppingRule, MultiplierIsTheStudentTQuantile) {
  struct Case {
    int shifts;
    double level, quantile;
  } const cases[] = {
      {10, 0.99, 3.24983554159212572050649239268},
      {16, 0.995, 3.28603857094623456089508144435},
      {16, 0.99, 2.94671288347523848084091998873},
  };
  for (const Case& c : cases)
    EXPECT_NEAR(qmc::error_multiplier(c.shifts, c.level), c.quantile, 1e-12 * c.quantile)
        << c.shifts << " " << c.level;
}

}  // namespace
