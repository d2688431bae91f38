// The C++ header over the context API: the same bits as the C calls it wraps,
// ownership that survives moves, refusals reported or thrown as asked, and
// spans that do not fit refused before the library reads them.
#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <limits>
#include <stdexcept>
#include <string>
#include <type_traits>
#include <utility>
#include <vector>

#include "mvtbox/mvtbox.h"
#include "mvtbox/mvtbox.hpp"

namespace {

using mvtbox::inf;
using mvtbox::Method;
using mvtbox::Reason;
using mvtbox::Status;

constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
constexpr Method kMethods[] = {Method::montecarlo, Method::lattice, Method::adaptive,
                               Method::spherical};

// Five variables, mixed limits, a positive definite correlation.
const std::vector<double> kLower = {-1.5, -inf, -0.5, -2.0, -inf};
const std::vector<double> kUpper = {2.0, 1.0, inf, 1.5, inf};
const std::vector<double> kCorrelation = {0.3, 0.2, 0.5, 0.1, 0.2, 0.3, 0.4, 0.3, 0.2, 0.25};

void expect_same(const mvtbox::Result& cpp, const mvtbox_result& c, const std::string& what) {
  EXPECT_EQ(cpp.value, c.value) << what;
  EXPECT_EQ(cpp.error, c.error) << what;
  EXPECT_EQ(static_cast<int>(cpp.status), c.status) << what;
  EXPECT_EQ(static_cast<int>(cpp.reason), c.reason) << what;
  EXPECT_EQ(cpp.evaluations, c.evaluations) << what;
}

std::array<std::int32_t, 6> c_stream(const mvtbox_context* c) {
  std::array<std::int32_t, 6> w{};
  mvtbox_context_get_stream(c, w.data());
  return w;
}

// The wrapper hands the C API exactly its arguments: a C++ context and a C
// context seeded alike give the same bits call after call, single problems
// and batches, and their streams stay together.
TEST(CppApi, SameBitsAsTheCCalls) {
  mvtbox::Context cpp;
  mvtbox_context* c = mvtbox_context_new();
  ASSERT_NE(c, nullptr);
  cpp.seed(2024);
  mvtbox_context_seed(c, 2024);
  const mvtbox::Options options{.max_points = 20000, .abs_tol = 1e-4};
  const mvtbox_options c_options{20000, 1e-4, 0.0};
  const mvtbox::Problem problem{.nu = 5, .lower = kLower, .upper = kUpper,
                                .correlation = kCorrelation};
  const mvtbox_problem c_problem{5, 5, kLower.data(), kUpper.data(), kCorrelation.data()};
  for (const Method m : kMethods) {
    const std::string name(mvtbox::method_info(m).name);
    const mvtbox::Result r = cpp.probability(m, problem, options);
    mvtbox_result cr;
    mvtbox_probability(c, static_cast<int>(m), &c_problem, &c_options, &cr);
    expect_same(r, cr, name);
    EXPECT_FALSE(r.refused()) << name;
    EXPECT_GT(r.evaluations, 0) << name;
  }
  EXPECT_EQ(cpp.stream(), c_stream(c));

  // Three problems of two variables; the second has a NaN limit.
  const std::vector<double> lower = {-1.0, -inf, kNaN, 0.0, -2.0, -1.0};
  const std::vector<double> upper = {1.0, 0.5, 1.0, inf, 0.0, 2.0};
  const std::vector<double> rho = {-0.4};
  const mvtbox::Batch batch{.count = 3, .n = 2, .nu = 3, .lower = lower, .upper = upper,
                            .correlation = rho};
  const mvtbox_problem c_batch{2, 3, lower.data(), upper.data(), rho.data()};
  for (const Method m : kMethods) {
    const std::vector<mvtbox::Result> r = cpp.batch(m, batch, options);
    std::vector<mvtbox_result> cr(3);
    EXPECT_EQ(mvtbox_probability_batch(c, static_cast<int>(m), &c_batch, 3, &c_options,
                                       cr.data()),
              1);
    ASSERT_EQ(r.size(), 3u);
    for (int i = 0; i < 3; ++i) expect_same(r[i], cr[i], mvtbox::method_info(m).short_name.data());
    EXPECT_EQ(r[1].reason, Reason::nan_limit);
  }
  EXPECT_EQ(cpp.stream(), c_stream(c));
  mvtbox_context_free(c);
}

// A known answer through the wrapper: the orthant with every correlation 1/2
// is exactly 1/(n + 1) for any nu.
TEST(CppApi, OrthantProbability) {
  mvtbox::Context ctx;
  const std::array<double, 4> lower = {-inf, -inf, -inf, -inf};
  const std::array<double, 4> upper = {0.0, 0.0, 0.0, 0.0};
  const std::array<double, 6> half = {0.5, 0.5, 0.5, 0.5, 0.5, 0.5};
  for (const Method m : kMethods) {
    const mvtbox::Result r = ctx.probability(
        m, {.nu = 7, .lower = lower, .upper = upper, .correlation = half},
        {.max_points = 1000000, .abs_tol = 1e-3});
    EXPECT_EQ(r.status, Status::tolerance_met) << static_cast<int>(m);
    EXPECT_EQ(r.reason, Reason::none);
    EXPECT_NEAR(r.value, 0.2, r.error + 1e-12) << static_cast<int>(m);
  }
}

// Moves hand over the one C context; the source is left empty and answers
// every call without crashing; clones are independent copies.
TEST(CppApi, OwnershipMovesAndClones) {
  static_assert(!std::is_copy_constructible_v<mvtbox::Context>);
  static_assert(!std::is_copy_assignable_v<mvtbox::Context>);
  static_assert(std::is_nothrow_move_constructible_v<mvtbox::Context>);
  static_assert(std::is_nothrow_move_assignable_v<mvtbox::Context>);

  const mvtbox::Problem problem{.nu = 5, .lower = kLower, .upper = kUpper,
                                .correlation = kCorrelation};
  const mvtbox::Options options{.max_points = 5000};

  mvtbox::Context a;
  a.seed(7);
  mvtbox_context* const handle = a.get();
  mvtbox::Context b(std::move(a));
  EXPECT_FALSE(a);
  EXPECT_EQ(a.get(), nullptr);
  ASSERT_TRUE(b);
  EXPECT_EQ(b.get(), handle);

  // The moved-from context refuses and keeps nothing.
  const mvtbox::Result refused = a.probability(Method::lattice, problem, options);
  EXPECT_EQ(refused.status, Status::refused);
  EXPECT_EQ(refused.reason, Reason::invalid_argument);
  EXPECT_EQ(a.batch(Method::lattice, {.count = 1, .n = 5, .nu = 5, .lower = kLower,
                                      .upper = kUpper, .correlation = kCorrelation})[0]
                .reason,
            Reason::invalid_argument);
  EXPECT_EQ(a.threads(), -1);
  EXPECT_THROW(a.clone(), std::logic_error);

  // A clone at b's position gives b's next results; b is not moved by it.
  mvtbox::Context copy = b.clone();
  EXPECT_NE(copy.get(), b.get());
  EXPECT_EQ(copy.stream(), b.stream());
  const mvtbox::Result from_copy = copy.probability(Method::montecarlo, problem, options);
  EXPECT_NE(copy.stream(), b.stream());
  const mvtbox::Result from_b = b.probability(Method::montecarlo, problem, options);
  EXPECT_EQ(from_copy.value, from_b.value);
  EXPECT_EQ(from_copy.error, from_b.error);

  // Move assignment frees the target's context and takes the source's.
  mvtbox::Context c;
  c = std::move(b);
  EXPECT_EQ(c.get(), handle);
  EXPECT_FALSE(b);
  EXPECT_EQ(c.stream(), copy.stream());
  c = mvtbox::Context(mvtbox::OnRefusal::raise);
  EXPECT_EQ(c.on_refusal(), mvtbox::OnRefusal::raise);
}

// Refusals: in the Result by default, as mvtbox::Refusal when asked for;
// limits or correlations whose spans do not fit n are refused before the
// library reads them.
TEST(CppApi, RefusalsReportedOrThrown) {
  const std::vector<double> two = {0.0, 0.0};
  const std::vector<double> ones = {1.0, 1.0};
  const std::vector<double> three = {1.0, 1.0, 1.0};
  const std::vector<double> zeros21(21, 0.0), ones21(21, 1.0), rho21(210, 0.0);
  const std::vector<double> one_rho = {0.2};
  const std::vector<double> too_many = {0.2, 0.3};
  const std::vector<double> outside = {1.5};
  struct Case {
    const char* what;
    Method method;
    mvtbox::Problem problem;
    mvtbox::Options options;
    Reason reason;
  };
  const Case cases[] = {
      {"upper longer than lower", Method::lattice, {5, two, three, one_rho}, {},
       Reason::invalid_argument},
      {"correlation too long", Method::lattice, {5, two, ones, too_many}, {},
       Reason::invalid_argument},
      {"correlation missing", Method::adaptive, {5, two, ones, {}}, {}, Reason::invalid_argument},
      {"correlation for one variable", Method::spherical,
       {5, std::span(two).first(1), std::span(ones).first(1), one_rho}, {},
       Reason::invalid_argument},
      {"unknown method", static_cast<Method>(7), {5, two, ones, one_rho}, {},
       Reason::invalid_argument},
      {"nu = 0", Method::montecarlo, {0, two, ones, one_rho}, {}, Reason::degrees_of_freedom},
      {"correlation outside [-1, 1]", Method::lattice, {5, two, ones, outside}, {},
       Reason::correlation_entry},
      {"negative budget", Method::lattice, {5, two, ones, one_rho}, {.max_points = -1},
       Reason::budget},
      {"n above the cube methods' 20", Method::adaptive, {5, zeros21, ones21, rho21}, {},
       Reason::dimension},
  };
  mvtbox::Context report;
  mvtbox::Context raise(mvtbox::OnRefusal::raise);
  for (const Case& c : cases) {
    const mvtbox::Result r = report.probability(c.method, c.problem, c.options);
    EXPECT_TRUE(r.refused()) << c.what;
    EXPECT_EQ(r.reason, c.reason) << c.what << ": " << mvtbox::reason_string(r.reason);
    EXPECT_EQ(r.value, 0.0) << c.what;
    EXPECT_EQ(r.error, 1.0) << c.what;
    try {
      raise.probability(c.method, c.problem, c.options);
      ADD_FAILURE() << c.what << ": no exception";
    } catch (const mvtbox::Refusal& e) {
      EXPECT_EQ(e.reason(), c.reason) << c.what;
      EXPECT_EQ(e.index(), mvtbox::Refusal::npos) << c.what;
      EXPECT_NE(std::string(e.what()).find(mvtbox::reason_string(c.reason)), std::string::npos)
          << e.what();
    }
  }

  // A problem that is answered throws nothing in either mode.
  const mvtbox::Problem fine{5, two, ones, one_rho};
  EXPECT_FALSE(raise.probability(Method::lattice, fine).refused());

  // A batch in raise mode throws its first refused problem, with its index,
  // after running the whole batch (the stream has moved on by three).
  const std::vector<double> lower = {0.0, 0.0, kNaN, 0.0, kNaN, 0.0};
  const std::vector<double> upper = {1.0, 1.0, 1.0, 1.0, 1.0, 1.0};
  const mvtbox::Batch batch{.count = 3, .n = 2, .nu = 4, .lower = lower, .upper = upper,
                            .correlation = one_rho};
  try {
    raise.batch(Method::montecarlo, batch);
    ADD_FAILURE() << "no exception";
  } catch (const mvtbox::Refusal& e) {
    EXPECT_EQ(e.reason(), Reason::nan_limit);
    EXPECT_EQ(e.index(), 1u);
  }
  mvtbox::Context fresh;
  fresh.probability(Method::lattice, fine);  // raise made the same call first
  fresh.substream(3);
  EXPECT_EQ(raise.stream(), fresh.stream());
  const std::vector<mvtbox::Result> reported = report.batch(Method::montecarlo, batch);
  EXPECT_FALSE(reported[0].refused());
  EXPECT_EQ(reported[1].reason, Reason::nan_limit);
  EXPECT_EQ(reported[2].reason, Reason::nan_limit);

  // Batch spans that do not hold count x n limits: every problem refused.
  const mvtbox::Batch short_batch{.count = 4, .n = 2, .nu = 4, .lower = lower, .upper = upper,
                                  .correlation = one_rho};
  const std::vector<mvtbox::Result> bad = report.batch(Method::lattice, short_batch);
  ASSERT_EQ(bad.size(), 4u);
  for (const mvtbox::Result& r : bad) EXPECT_EQ(r.reason, Reason::invalid_argument);
  EXPECT_TRUE(report.batch(Method::lattice, {.count = 0, .n = 2, .nu = 4}).empty());
}

// The small wrappers give what the C functions give.
TEST(CppApi, StreamOptionsAndTables) {
  mvtbox_options c_default;
  mvtbox_options_default(&c_default);
  const mvtbox::Options defaults;
  EXPECT_EQ(defaults.max_points, c_default.max_points);
  EXPECT_EQ(defaults.abs_tol, c_default.abs_tol);
  EXPECT_EQ(defaults.rel_tol, c_default.rel_tol);

  EXPECT_EQ(mvtbox::version(), mvtbox_version());
  for (int reason = 0; reason <= 10; ++reason)
    EXPECT_EQ(mvtbox::reason_string(static_cast<Reason>(reason)), mvtbox_reason_string(reason));
  for (const Method m : kMethods) {
    const mvtbox_method_info* c = mvtbox_method_get_info(static_cast<int>(m));
    const mvtbox::MethodInfo info = mvtbox::method_info(m);
    EXPECT_EQ(info.name, c->name);
    EXPECT_EQ(info.short_name, c->short_name);
    EXPECT_EQ(info.min_n, c->min_n);
    EXPECT_EQ(info.max_n, c->max_n);
  }
  EXPECT_LT(mvtbox::method_info(static_cast<Method>(4)).max_n,
            mvtbox::method_info(static_cast<Method>(4)).min_n);

  // A fresh context stands at the load-time state; set_stream takes a valid
  // state and refuses an invalid one without changing anything.
  mvtbox::Context ctx;
  const std::array<std::int32_t, 6> load_time = {11111111, 22222222, 33333333,
                                                 44444444, 55555555, 88888888};
  EXPECT_EQ(ctx.stream(), load_time);
  const std::array<std::int32_t, 6> state = {1, 2, 3, 4, 5, 6};
  EXPECT_TRUE(ctx.set_stream(state));
  EXPECT_EQ(ctx.stream(), state);
  EXPECT_FALSE(ctx.set_stream({0, 0, 0, 1, 1, 1}));
  EXPECT_EQ(ctx.stream(), state);

  // advance and substream are the C jumps.
  mvtbox::Context jumped;
  mvtbox_context* c = mvtbox_context_new();
  jumped.advance(12345);
  jumped.substream(2);
  mvtbox_context_advance(c, 12345);
  mvtbox_context_substream(c, 2);
  EXPECT_EQ(jumped.stream(), c_stream(c));
  mvtbox_context_free(c);

  EXPECT_EQ(ctx.threads(), 1);
  EXPECT_TRUE(ctx.set_threads(3));
  EXPECT_EQ(ctx.threads(), 3);
  EXPECT_FALSE(ctx.set_threads(-2));
  EXPECT_EQ(ctx.threads(), 3);
}

}  // namespace

namespace {

// Stopping through the C++ header: a pending request, a progress callable
// that asks to stop (also after the context moved), and one that throws,
// which stops the call instead of crossing the library.
TEST(CppApi, StopAndProgress) {
  const int n = 20;
  const std::vector<double> lower(n, -1.0), upper(n, 1.0), rho(n * (n - 1) / 2, 0.5);
  const mvtbox::Problem longer{100000, lower, upper, rho};  // minutes of work
  mvtbox::Options o;
  o.max_points = std::int64_t{1} << 40;
  o.abs_tol = 0.0;

  mvtbox::Context ctx;
  ctx.request_stop();
  EXPECT_EQ(ctx.probability(Method::lattice, longer, o).status, Status::stopped);

  int calls = 0;
  ctx.set_progress([&](double done, double total) {
    EXPECT_LE(done, total);
    return ++calls == 2;
  });
  mvtbox::Context moved = std::move(ctx);
  const mvtbox::Result r = moved.probability(Method::montecarlo, longer, o);
  EXPECT_EQ(r.status, Status::stopped);
  EXPECT_EQ(calls, 2);

  moved.set_progress([](double, double) -> bool { throw std::runtime_error("host fault"); });
  EXPECT_EQ(moved.probability(Method::adaptive, longer, o).status, Status::stopped);

  moved.set_progress({});
  const std::vector<double> one_lower = {-1.0}, one_upper = {1.0};
  EXPECT_EQ(moved.probability(Method::lattice, {5, one_lower, one_upper, {}}).status,
            Status::tolerance_met);
}

}  // namespace
