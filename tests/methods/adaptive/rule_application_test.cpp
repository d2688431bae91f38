#include "methods/adaptive/rule_application.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <limits>
#include <set>
#include <vector>

#include "methods/adaptive/fully_symmetric_sum.h"
#include "methods/adaptive/subdivision_direction.h"
#include "rule_support.h"

namespace mvtbox {
namespace {

using testing::BuiltRule;
using Point = std::vector<double>;

// Records every point it is called at.
struct Recorder {
  std::vector<Point>* seen;
  double operator()(int ndim, const double* x) const {
    seen->emplace_back(x, x + ndim);
    return 1.0;
  }
};

TEST(Fulsum, VisitsEverySignedPermutationOnceAndRestoresTheGenerator) {
  const double a = 0.75, b = 0.5;
  struct Row {
    Point generator;
    std::size_t points;  // distinct arrangements x sign patterns
  };
  const Row rows[] = {
      {{a, 0, 0}, 6},        {{a, a, 0, 0}, 24}, {{a, a, a}, 8},  {{a, b, 0}, 24},
      {{a, b, b, 0}, 96},    {{0, 0, 0}, 1},     {{a}, 2},        {{a, a, 0, 0, 0}, 40},
  };
  for (const Row& row : rows) {
    const int d = static_cast<int>(row.generator.size());
    Point g = row.generator, centre(d, 0.0), hw(d, 1.0), point(d);
    std::vector<Point> seen;
    const double sum = fulsum(d, centre.data(), hw.data(), point.data(), g.data(), Recorder{&seen});
    EXPECT_EQ(sum, static_cast<double>(row.points));
    EXPECT_EQ(seen.size(), row.points);
    EXPECT_EQ(std::set<Point>(seen.begin(), seen.end()).size(), row.points) << "repeated point";
    Point sorted_generator = row.generator;
    std::sort(sorted_generator.begin(), sorted_generator.end());
    for (const Point& p : seen) {
      Point magnitudes(d);
      for (int i = 0; i < d; ++i) magnitudes[i] = std::fabs(p[i]);
      std::sort(magnitudes.begin(), magnitudes.end());
      EXPECT_EQ(magnitudes, sorted_generator);
    }
    EXPECT_EQ(g, row.generator);  // -0 compares equal to 0
  }
}

TEST(Fulsum, OrderOfVisitsMapsOntoTheBox) {
  // (a, 0, 0) in three dimensions: each arrangement with + then -; mapped
  // through centre + half_width * p.
  const double a = 0.5;
  Point g = {a, 0, 0}, centre = {1.0, 2.0, 3.0}, hw = {0.25, 0.5, 1.0}, point(3);
  std::vector<Point> seen;
  fulsum(3, centre.data(), hw.data(), point.data(), g.data(), Recorder{&seen});
  const std::vector<Point> expected = {{1.125, 2, 3}, {0.875, 2, 3}, {1, 2.25, 3},
                                       {1, 1.75, 3},  {1, 2, 3.5},   {1, 2, 2.5}};
  EXPECT_EQ(seen, expected);

  // (a, a, 0, 0): six arrangements, signs of the first-placed coordinate fastest.
  Point g4 = {1, 1, 0, 0}, c4(4, 0.0), h4(4, 1.0), p4(4);
  seen.clear();
  fulsum(4, c4.data(), h4.data(), p4.data(), g4.data(), Recorder{&seen});
  ASSERT_EQ(seen.size(), 24u);
  const std::vector<Point> arrangements = {{1, 1, 0, 0}, {1, 0, 1, 0}, {0, 1, 1, 0},
                                           {1, 0, 0, 1}, {0, 1, 0, 1}, {0, 0, 1, 1}};
  for (std::size_t k = 0; k < arrangements.size(); ++k) {
    for (std::size_t s = 0; s < 4; ++s) {
      const Point& p = seen[4 * k + s];
      int first = -1, second = -1;
      for (int i = 0; i < 4; ++i) {
        EXPECT_EQ(std::fabs(p[i]), arrangements[k][i]);
        if (p[i] != 0.0) (first < 0 ? first : second) = i;
      }
      EXPECT_EQ(p[first] < 0, (s & 1u) != 0);
      EXPECT_EQ(p[second] < 0, (s & 2u) != 0);
    }
  }
}

TEST(Basrul, ConstantGivesValueTimesVolumeAndNoError) {
  for (int d : {1, 2, 5, 12}) {
    BuiltRule rule(d);
    Point lower(d, 0.25), upper(d, 0.75), hw(d, 0.25), centre(d), point(d);
    upper[0] = 1.0;
    hw[0] = 0.375;
    double error = -1, value = -1;
    basrul(d, lower.data(), upper.data(), hw.data(), [](int, const double*) { return 3.0; },
           rule.weights.data(), rule.generator_count, rule.generators.data(), centre.data(),
           point.data(), error, value);
    const double volume = 0.75 * std::pow(0.5, d - 1);
    EXPECT_NEAR(value, 3.0 * volume, 1e-14) << d;
    EXPECT_LT(error, 1e-13) << d;
  }
}

// Two pieces along direction 1: lower piece first, one rule application
// each, and the sums of the two halves evaluated as boxes of their own.
TEST(Basrul, TwoPiecesAreTheirHalvesInOrder) {
  const int d = 3;
  BuiltRule rule(d);
  const std::int64_t points = rule_size(d).point_count;
  auto f = [](int, const double* x) { return std::exp(x[0] + 2.0 * x[1] * x[2]); };
  std::vector<Point> seen;
  auto recording = [&](int n, const double* x) {
    seen.emplace_back(x, x + n);
    return f(n, x);
  };
  Point lower = {0, 0, 0}, upper = {1, 1, 1}, hw = {0.25, 0.5, 0.5}, centre(d), point(d);
  double error, value;
  basrul(d, lower.data(), upper.data(), hw.data(), recording, rule.weights.data(),
         rule.generator_count, rule.generators.data(), centre.data(), point.data(), error, value);
  ASSERT_EQ(seen.size(), static_cast<std::size_t>(2 * points));
  for (std::size_t k = 0; k < seen.size(); ++k) EXPECT_EQ(seen[k][0] < 0.5, k < seen.size() / 2u);

  double e_low, v_low, e_high, v_high;
  Point half_upper = {0.5, 1, 1}, half_lower = {0.5, 0, 0};
  basrul(d, lower.data(), half_upper.data(), hw.data(), f, rule.weights.data(),
         rule.generator_count, rule.generators.data(), centre.data(), point.data(), e_low, v_low);
  basrul(d, half_lower.data(), upper.data(), hw.data(), f, rule.weights.data(),
         rule.generator_count, rule.generators.data(), centre.data(), point.data(), e_high,
         v_high);
  EXPECT_EQ(value, v_low + v_high);
  EXPECT_EQ(error, e_low + e_high);
  // And the value is the integral of exp(x1 + 2 x2 x3) to rule accuracy:
  // (e - 1) * sum_k 2^k / (k! (k + 1)^2).
  double series = 0.0, term = 1.0;
  for (int k = 0; k < 40; ++k) {
    series += term / ((k + 1.0) * (k + 1.0));
    term *= 2.0 / (k + 1.0);
  }
  EXPECT_NEAR(value, (std::exp(1.0) - 1.0) * series, 1e-3);
  EXPECT_GT(error, 0.0);
}

// The error estimate's branches on the reference square [-1, 1]^2 (one piece
// of volume 4). The integrand is `centre` at the centre, `corner` at the
// first point (g, g) of the all-coordinates generator and 0 elsewhere, so the
// ratio of the upper to the lower null-rule pair sweeps through every branch
// as `corner` varies. Errors computed by this implementation and confirmed
// equal to an independent literal transcription; only + - * / sqrt enter, so
// they are exact. The last two rows sit exactly on the boundaries (the upper
// pair is exactly 4 and exactly 2 times the lower one): neither halves nor
// takes the larger pair.
TEST(Basrul, ErrorEstimateInEachBranch) {
  BuiltRule rule(2);
  const double g = rule.g(1, 6);
  struct Row {
    double centre, corner, error;
    const char* branch;
  };
  const Row rows[] = {
      {1.0, -10.0, 0.14298850879556849, "dominant upper pair: lower pair halved"},
      {1.0, -3.0, 0.39278406553517325, "between: lower pair"},
      {1.0, 5.0, 1.174904898673661, "agreeing pairs: the larger, the upper"},
      {1.0, 1.0, 0.59812734838946524, "agreeing pairs: the larger, the lower"},
      {1.0000000000000004, -4.1472521655314019, 0.34302783220331357, "upper exactly 4 x lower"},
      {1.0000000000000002, -2.283695161504911, 0.42667834799511256, "upper exactly 2 x lower"},
  };
  for (const Row& row : rows) {
    auto f = [&](int, const double* x) {
      if (x[0] == 0.0 && x[1] == 0.0) return row.centre;
      return x[0] == g && x[1] == g ? row.corner : 0.0;
    };
    Point lower = {-1, -1}, upper = {1, 1}, hw = {1, 1}, centre(2), point(2);
    double error = -1, value = -1;
    basrul(2, lower.data(), upper.data(), hw.data(), f, rule.weights.data(), rule.generator_count,
           rule.generators.data(), centre.data(), point.data(), error, value);
    EXPECT_EQ(error, row.error) << row.branch;
  }
}

// f = 1 + x1 + ... : every fourth difference cancels exactly against the
// centre value, so only the cyclic default decides.
double linear(int ndim, const double* x) {
  double s = 1.0;
  for (int i = 0; i < ndim; ++i) s = s + 0.5 * x[i];
  return s;
}

TEST(Differ, CyclesThroughTheDirectionsWithNoInformation) {
  for (int d : {2, 3, 7}) {
    Point lower(d, 0.0), upper(d, 1.0), hw(d, 0.5), point(d), differences(d);
    std::int64_t calls = 0;
    auto f = [&calls](int n, const double* x) {
      ++calls;
      return linear(n, x);
    };
    std::int32_t axis = 0;
    for (int k = 0; k < 2 * d + 1; ++k) {
      std::int64_t cost = -1;
      differ(d, lower.data(), upper.data(), hw.data(), point.data(), differences.data(), f, axis,
             cost);
      EXPECT_EQ(axis, k % d + 1) << d;
      EXPECT_EQ(cost, 4 * d + 1);
    }
    EXPECT_EQ(calls, (2 * d + 1) * (4 * d + 1));
    // Two pieces along direction 2 cost twice as much.
    hw[1] = 0.25;
    std::int64_t cost = -1;
    differ(d, lower.data(), upper.data(), hw.data(), point.data(), differences.data(), f, axis,
           cost);
    EXPECT_EQ(cost, 2 * (4 * d + 1));
  }
}

TEST(Differ, OneDimensionCostsNothing) {
  Point lower = {0.0}, upper = {1.0}, hw = {0.5}, point(1), differences(1);
  std::int32_t axis = 1;
  std::int64_t cost = -1;
  differ(1, lower.data(), upper.data(), hw.data(), point.data(), differences.data(),
         [](int, const double*) -> double { ADD_FAILURE(); return 0.0; }, axis, cost);
  EXPECT_EQ(axis, 1);
  EXPECT_EQ(cost, 0);
}

// x2^4 + x3^4 on a box centred alike in directions 2 and 3: equal largest
// sums there, 0 elsewhere. A half-width of 5/8 makes every step exact, so
// no rounding of the moved coordinates leaks into the other directions.
TEST(Differ, TiesGoToTheDefaultOrTheLowestLargerDirection) {
  const int d = 5;
  Point lower(d, 0.0), upper(d, 1.25), hw(d, 0.625), point(d), differences(d);
  auto f = [](int, const double* x) { return std::pow(x[1], 4) + std::pow(x[2], 4); };
  struct Row {
    std::int32_t last, expected;
  };
  // last -> cyclic default last % 5 + 1.
  const Row rows[] = {{3, 2}, {2, 3}, {0, 2}, {1, 2}, {4, 2}};
  for (const Row& row : rows) {
    std::int32_t axis = row.last;
    std::int64_t cost;
    differ(d, lower.data(), upper.data(), hw.data(), point.data(), differences.data(), f, axis,
           cost);
    EXPECT_EQ(axis, row.expected) << row.last;
    EXPECT_EQ(differences[1], differences[2]);
    EXPECT_GT(differences[1], 0.0);
    EXPECT_EQ(differences[0], 0.0);
    EXPECT_EQ(differences[3], 0.0);
  }
}

// Bits of the summed differences on a box of unequal half-widths with two
// pieces along direction 1, for a polynomial (+ - * only: exact). They fix
// the step h = half-width / 5, the walk of the moved coordinate (which is
// not reset to the centre, so its rounding stays), and the weighting of each
// difference by its direction's half-width. Computed by this implementation
// and confirmed equal to an independent literal transcription. Along
// direction 2 the integrand is cubic: nothing is added there.
TEST(Differ, SummedDifferenceBits) {
  const int d = 3;
  Point lower = {0.15, 0.2, 0.05}, upper = {0.55, 0.3, 0.95}, hw = {0.1, 0.05, 0.45}, point(d),
        differences(d);
  auto f = [](int, const double* x) {
    return x[0] * x[0] * x[0] * x[0] + x[1] * x[1] * x[1] * x[2] + 2.0 * x[2] * x[2] * x[2] * x[2];
  };
  std::int32_t axis = 0;
  std::int64_t cost = -1;
  differ(d, lower.data(), upper.data(), hw.data(), point.data(), differences.data(), f, axis, cost);
  EXPECT_EQ(differences, (Point{1.2287999999993639e-05, 0.0, 0.045349631999999668}));
  EXPECT_EQ(axis, 3);
  EXPECT_EQ(cost, 2 * (4 * d + 1));
}

TEST(Differ, NaNDifferenceIsNotAdded) {
  const int d = 3;
  Point lower(d, 0.0), upper(d, 1.0), hw(d, 0.5), point(d), differences(d);
  // NaN at the far-left step of direction 1 only; a clear quartic in 3.
  auto f = [](int, const double* x) {
    if (x[0] < 0.2) return std::numeric_limits<double>::quiet_NaN();
    return 1.0 + std::pow(x[2], 4);
  };
  std::int32_t axis = 0;  // default 1
  std::int64_t cost;
  differ(d, lower.data(), upper.data(), hw.data(), point.data(), differences.data(), f, axis,
         cost);
  EXPECT_EQ(differences[0], 0.0);
  EXPECT_EQ(axis, 3);
  auto nan_only = [](int, const double* x) {
    return x[0] < 0.2 ? std::numeric_limits<double>::quiet_NaN() : 1.0;
  };
  axis = 1;  // default 2
  differ(d, lower.data(), upper.data(), hw.data(), point.data(), differences.data(), nan_only,
         axis, cost);
  EXPECT_EQ(axis, 2);
}

}  // namespace
}  // namespace mvtbox
