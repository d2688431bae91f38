// Brent's zeroin on functions whose roots are known: smooth ones to the
// floors of the tolerance, a discontinuous one to its jump, a flat one
// stopping on its exact zero, the error-driven tolerance, and the iteration
// cap reported as not converged.
#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <limits>

#include "api/root_finder.h"

namespace mvtbox {
namespace {

constexpr double kEpsilon = std::numeric_limits<double>::epsilon();

struct Counted {
  std::function<double(double)> g;
  double error = 0.0;
  int calls = 0;
  RootPoint operator()(double c) {
    ++calls;
    RootPoint p;
    p.c = c;
    p.g = g(c);
    p.error = error;
    return p;
  }
};

RootOutcome solve(Counted& f, double a, double b, const RootSettings& s = {}) {
  return zeroin([&f](double c) { return f(c); }, f(a), f(b), s);
}

// The final bracket [best, other] holds the root within the tolerance.
void expect_root(const RootOutcome& r, double root, double tolerance) {
  EXPECT_TRUE(r.converged);
  EXPECT_NEAR(r.best.c, root, tolerance);
  EXPECT_LE(std::fmin(r.best.c, r.other.c), root + tolerance);
  EXPECT_GE(std::fmax(r.best.c, r.other.c), root - tolerance);
}

TEST(RootFinder, SmoothRootsToTheFloorsOfTheTolerance) {
  struct Case {
    const char* what;
    double (*g)(double);
    double a, b, root;
  };
  const Case cases[] = {
      {"x^2 - 2", [](double x) { return x * x - 2.0; }, 0.0, 2.0, std::sqrt(2.0)},
      // Dottie's number, the fixed point of cos (to 16 digits).
      {"x - cos x", [](double x) { return x - std::cos(x); }, -1.0, 3.0, 0.7390851332151607},
      {"decreasing e^-x - 1/2", [](double x) { return std::exp(-x) - 0.5; }, 0.0, 5.0,
       std::log(2.0)},
      {"root at 0", [](double x) { return x * (1.0 + x * x); }, -1.0, 2.0, 0.0},
  };
  for (const Case& c : cases) {
    Counted f{c.g};
    const RootOutcome r = solve(f, c.a, c.b);
    SCOPED_TRACE(c.what);
    // 4 ulps plus the 1e-15 floor, with room for the last rounding.
    expect_root(r, c.root, 8.0 * kEpsilon * std::fabs(c.root) + 2e-15);
    EXPECT_LT(f.calls, 100);
  }
}

TEST(RootFinder, DiscontinuousFunctionConvergesToItsJump) {
  Counted f{[](double x) { return x < 1.0 / 3.0 ? -1.0 : 1.0; }};
  const RootOutcome r = solve(f, -5.0, 5.0);
  expect_root(r, 1.0 / 3.0, 4e-15);
  // Bisection's worst case: about log2(10 / 1e-15) steps.
  EXPECT_LT(f.calls, 80);
}

TEST(RootFinder, FlatFunctionStopsOnAnExactZero) {
  // g = 0 on the whole of [-1, 1]: any point there is a root.
  Counted f{[](double x) { return std::fabs(x) <= 1.0 ? 0.0 : x - std::copysign(1.0, x); }};
  const RootOutcome r = solve(f, -4.0, 6.0);
  EXPECT_TRUE(r.converged);
  EXPECT_EQ(r.best.g, 0.0);
  EXPECT_LE(std::fabs(r.best.c), 1.0);
}

TEST(RootFinder, ErrorEstimatesSetTheResolution) {
  // With an error of 1e-4 on g (slope 1), a bracket of a tenth of that will do.
  Counted f{[](double x) { return x - 0.25; }, 1e-4};
  const RootOutcome r = solve(f, 0.0, 100.0);
  expect_root(r, 0.25, 1e-5);
  Counted exact{[](double x) { return x - 0.25; }};
  solve(exact, 0.0, 100.0);
  EXPECT_LE(f.calls, exact.calls);
}

TEST(RootFinder, IterationCapIsReportedAsNotConverged) {
  Counted f{[](double x) { return x < 1.0 / 3.0 ? -1.0 : 1.0; }};
  RootSettings s;
  s.max_iterations = 5;
  const RootOutcome r = solve(f, -5.0, 5.0, s);
  EXPECT_FALSE(r.converged);
  EXPECT_EQ(f.calls, 2 + 5);
  // The bracket still holds the jump.
  EXPECT_LE(std::fmin(r.best.c, r.other.c), 1.0 / 3.0);
  EXPECT_GE(std::fmax(r.best.c, r.other.c), 1.0 / 3.0);
}

}  // namespace
}  // namespace mvtbox
