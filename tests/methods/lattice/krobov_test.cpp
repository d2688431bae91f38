#include "methods/lattice/krobov.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <limits>
#include <vector>

#include "common/numeric.h"
#include "methods/lattice/krosum.h"
#include "methods/lattice/lattice_tables.h"
#include "random/uniform.h"

namespace mvtbox {
namespace {

constexpr std::int32_t kInt32Max = std::numeric_limits<std::int32_t>::max();
constexpr std::int32_t kInt32Min = std::numeric_limits<std::int32_t>::min();

// Counts its evaluations; a smooth, non-constant function of the point.
struct Counting {
  std::int64_t* calls;
  double operator()(int ndim, const double* w) const {
    ++*calls;
    double s = 0.0;
    for (int j = 0; j < ndim; ++j) s += w[j] * w[j];
    return s;
  }
};

// Keeps every point it is given.
struct Recording {
  std::vector<double>* points;
  double operator()(int ndim, const double* w) const {
    points->insert(points->end(), w, w + ndim);
    return w[0];
  }
};

bool same_state(const UniformState& a, const UniformState& b) {
  return a.x1 == b.x1 && a.x2 == b.x2 && a.x3 == b.x3 && a.y1 == b.y1 && a.y2 == b.y2 &&
         a.y3 == b.y3;
}

// Uniforms drawn from `u` since it was a fresh state, looked for up to `limit`.
std::int64_t draws_since_fresh(const UniformState& u, std::int64_t limit) {
  UniformState replay;
  for (std::int64_t k = 0; k <= limit; ++k) {
    if (same_state(u, replay)) return k;
    uni(replay);
  }
  return -1;
}

// Evaluations and shifts per call: the first lattice is the smallest with
// min_points < 16 P, passes grow the lattice with 8 shifts each (16 P
// evaluations: 2768, 6976, 13328, 22816, 37008, ...), and a pass runs only
// while the next one fits max_points. The first pass always runs.
TEST(Krobov, PassesFollowTheLatticeSizesWithinTheBudget) {
  struct Case {
    std::int32_t min_points, max_points;
    std::int64_t evaluations, shifts;
  };
  const Case cases[] = {
      {0, kInt32Min, 2768, 8},
      {0, -1, 2768, 8},
      {0, 0, 2768, 8},
      {0, 6975, 2768, 8},
      {0, 6976, 6976, 16},
      {0, 13327, 6976, 16},
      {0, 13328, 13328, 24},
      {0, 25000, 22816, 32},  // the next pass would need 16 * 887 more
      {0, 37007, 22816, 32},
      {0, 37008, 37008, 40},
      {2767, 0, 2768, 8},               // 2767 < 16 * 173
      {2768, 0, 16 * 263, 8},           // starts on the second lattice
      {2768, 16 * 263 + 16 * 397, 16 * 263 + 16 * 397, 16},
      {16 * 76801, 0, 16 * 115183, 8},  // the largest lattice, 16 halves
  };
  for (const Case& c : cases) {
    UniformState u;
    std::int64_t calls = 0;
    Result r;
    krobov(u, 2, c.min_points, c.max_points, Counting{&calls}, 0.0, 0.0, r);
    EXPECT_EQ(calls, c.evaluations) << c.min_points << " " << c.max_points;
    EXPECT_EQ(draws_since_fresh(u, 2 * c.shifts), 2 * c.shifts) << c.max_points;
    EXPECT_EQ(r.status, kBudgetSpent);
  }
}

// The seventeen lattices with 8 shifts each make 5,523,088 evaluations; an
// eighteenth pass stays on the largest lattice with sample size 16.
TEST(Krobov, SeventeenPassesThenTheLargestLatticeAgain) {
  constexpr std::int64_t kAfterAllLattices = 5523088;
  constexpr std::int32_t kLargest = 115183;
  const std::int32_t budgets[] = {kAfterAllLattices, kAfterAllLattices + 16 * kLargest - 1,
                                  kAfterAllLattices + 16 * kLargest};
  const std::int64_t expected[] = {kAfterAllLattices, kAfterAllLattices,
                                   kAfterAllLattices + 16 * kLargest};
  for (int i = 0; i < 3; ++i) {
    UniformState u;
    std::int64_t calls = 0;
    Result r;
    krobov(u, 1, 0, budgets[i], Counting{&calls}, 0.0, 0.0, r);
    EXPECT_EQ(calls, expected[i]) << budgets[i];
  }
}

// On the largest lattice the sample size grows by 3/2 with truncation:
// 16, 24, 36, 54, 81, 121, 181, 271, 406, capped by the remaining budget.
TEST(Krobov, SampleSizeGrowsByHalfOnTheLargestLattice) {
  const std::int64_t growth[] = {16, 24, 36, 54, 81, 121, 181, 271, 406};
  for (int i = 0; i + 1 < 9; ++i)
    EXPECT_EQ(next_sample_size(growth[i], kInt32Max, 0), growth[i + 1]);
  struct Case {
    std::int64_t sample_size, max_points, points_used, expected;
  };
  const Case cases[] = {
      {54, 1000000000, 1000000000 - 60 * 115183 + 1, 59},  // capped by the budget
      {54, 1000000000, 999999999, 16},                     // never below 16
      {54, 0, 5000000, 16},                                // spent past the budget
      {18644, kInt32Max, 0, 18644},                        // 3/2 would not fit
      {1000000, kInt32Max, kInt32Min, 37288},              // 64-bit remaining budget
  };
  for (const Case& c : cases)
    EXPECT_EQ(next_sample_size(c.sample_size, c.max_points, c.points_used), c.expected)
        << c.sample_size << " " << c.points_used;
}

// The budget test counts the whole sample size, and in 64 bits: near 2^31 - 1
// the 32-bit sum would wrap negative and let a pass through.
TEST(Krobov, BudgetTestDoesNotWrapNearTheLargestBudget) {
  EXPECT_TRUE(next_pass_fits(kInt32Max - 16 * 115183, 16, 115183, kInt32Max));
  EXPECT_FALSE(next_pass_fits(kInt32Max - 16 * 115183 + 1, 16, 115183, kInt32Max));
  EXPECT_FALSE(next_pass_fits(2147000000, 16, 115183, kInt32Max));
  EXPECT_FALSE(next_pass_fits(0, 81, 115183, 80 * 115183));  // odd: all 81 count
}

// Starting on the largest lattice with an odd sample size: 17 gives 8 shifts,
// 25 gives 12, and then the budget caps 37 at 36, which gives 18.
TEST(Krobov, OddSampleSizesDrawHalfAsManyShifts) {
  constexpr std::int64_t kP = 115183;
  UniformState u;
  std::int64_t calls = 0;
  Result r;
  const std::int64_t used = 2 * (8 + 12) * kP;
  krobov(u, 1, 17 * kP, static_cast<std::int32_t>(used + 37 * kP - 1), Counting{&calls}, 0.0,
         0.0, r);
  EXPECT_EQ(calls, 2 * (8 + 12 + 18) * kP);
  EXPECT_EQ(draws_since_fresh(u, 38), 38);
  EXPECT_EQ(r.status, kBudgetSpent);
}

// A constant makes every shifted rule equal: zero variance, error 0, one pass.
TEST(Krobov, ConstantIntegrandEndsAfterOnePassWithZeroError) {
  for (double abs_tol : {0.0, 1e-3, -1.0}) {
    UniformState u;
    std::int64_t calls = 0;
    auto constant = [&calls](int, const double*) {
      ++calls;
      return 0.375;
    };
    Result r;
    krobov(u, 3, 0, kInt32Max, constant, abs_tol, 0.0, r);
    EXPECT_EQ(r.value, 0.375);
    EXPECT_EQ(r.error, 0.0);
    EXPECT_EQ(r.status, kToleranceMet);
    EXPECT_EQ(calls, 2768);
  }
}

// The points of the first pass are |2t - 1| and 1 - |2t - 1| with
// t = frac(z_j k + shift_j), k = 1..173, where z_1 = 1/173 and z_j =
// frac(z_{j-1} C) is carried in rounded doubles; in dimension 1 no generator
// enters. Each shift is drawn in full before its points are made.
TEST(Krobov, PointsAreShiftedLatticePointsUnderTheTentMap) {
  for (int ndim : {1, 3, 19, 40}) {
    UniformState u;
    std::vector<double> points;
    Result r;
    krobov(u, ndim, 0, 0, Recording{&points}, 0.0, 0.0, r);
    constexpr int kP = 173;
    ASSERT_EQ(points.size(), static_cast<std::size_t>(8 * 2 * kP * ndim));
    double z[kMaxLatticeDimension];
    z[0] = 1.0 / kP;
    for (int j = 1; j < ndim; ++j)
      z[j] = remainder_trunc(z[j - 1] * lattice_generator(ndim, 0), 1.0);
    UniformState replay;
    std::size_t at = 0;
    for (int shift_no = 0; shift_no < 8; ++shift_no) {
      double shift[kMaxLatticeDimension];
      for (int j = 0; j < ndim; ++j) shift[j] = uni(replay);
      for (int k = 1; k <= kP; ++k) {
        for (int j = 0; j < ndim; ++j) {
          const double t = remainder_trunc(z[j] * k + shift[j], 1.0);
          ASSERT_EQ(points[at + j], std::fabs(2.0 * t - 1.0)) << ndim << " " << k << " " << j;
          ASSERT_EQ(points[at + ndim + j], 1.0 - points[at + j]);
        }
        at += 2 * ndim;
      }
    }
  }
}

// The rounded lattice vector stays within rounding of the exact residues
// C^(j-1) mod P / P in a low dimension.
TEST(Krobov, LatticeVectorFollowsTheGeneratorPowers) {
  constexpr int kNdim = 4;
  constexpr std::int64_t kP = 173;
  const std::int64_t c = lattice_generator(kNdim, 0);
  UniformState u;
  std::vector<double> points;
  Result r;
  krobov(u, kNdim, 0, 0, Recording{&points}, 0.0, 0.0, r);
  UniformState replay;
  double shift[kNdim];
  for (double& s : shift) s = uni(replay);
  for (std::int64_t k = 1; k <= kP; ++k) {
    std::int64_t residue = k % kP;
    for (int j = 0; j < kNdim; ++j) {
      double t = static_cast<double>(residue) / kP + shift[j];
      t -= std::floor(t);
      const double tent = std::fabs(2.0 * t - 1.0);
      EXPECT_NEAR(points[(k - 1) * 2 * kNdim + j], tent, 1e-10) << k << " " << j;
      residue = residue * c % kP;
    }
  }
}

// The tent map hands exact 0 and 1 to the integrand: t = 1/2 gives 0 and
// t = 0 gives 1, and the reflection gives the other. Lattice components of
// 2^51 and 2^52 leave only the halves and the integers of the shift.
TEST(Krosum, CoordinatesOfExactlyZeroAndOneReachTheIntegrand) {
  UniformState u;
  uni(u);  // the next shifts are 0.4606..., rounding 2^51 + s to 2^51 + 1/2, and 0.1962...
  const double z[2] = {std::ldexp(1.0, 51), std::ldexp(1.0, 52)};
  double shift[2];
  std::vector<double> points;
  const double v = krosum(u, 2, 1, z, Recording{&points}, shift);
  ASSERT_GT(shift[0], 0.25);
  ASSERT_LT(shift[0], 0.75);
  ASSERT_EQ(points.size(), 4u);
  EXPECT_EQ(points[0], 0.0);
  EXPECT_EQ(points[1], 1.0);
  EXPECT_EQ(points[2], 1.0);
  EXPECT_EQ(points[3], 0.0);
  EXPECT_EQ(v, 0.5);  // (0 + 1)/2, the first coordinates of the two points
}

// Two passes merge by inverse variance: (m1 v2 + m2 v1)/(v1 + v2) and
// 3 sqrt(v1 v2/(v1 + v2)), each pass's mean and variance found by running it
// alone on the same stream (the second through min_points).
TEST(Krobov, PassesMergeByInverseVariance) {
  std::int64_t calls = 0;
  const Counting f{&calls};
  UniformState u1;
  Result first, second, both;
  krobov(u1, 3, 0, 0, f, 0.0, 0.0, first);
  UniformState u2 = u1;
  krobov(u2, 3, 16 * 173, 0, f, 0.0, 0.0, second);
  UniformState u;
  krobov(u, 3, 0, 16 * 173 + 16 * 263, f, 0.0, 0.0, both);
  const double v1 = (first.error / 3.0) * (first.error / 3.0);
  const double v2 = (second.error / 3.0) * (second.error / 3.0);
  ASSERT_GT(v1, 0.0);
  ASSERT_GT(v2, 0.0);
  EXPECT_NEAR(both.value, (first.value * v2 + second.value * v1) / (v1 + v2), 1e-15);
  EXPECT_NEAR(both.error, 3.0 * std::sqrt(v1 * v2 / (v1 + v2)), 1e-14 * both.error);
}

// Golden bits after one to seven passes from a fresh stream, computed by this
// implementation. The integrand and the engine use + - * /, sqrt and the
// uniform stream only, so the bits are the same everywhere; they pin the
// running mean and variance of each pass and the merge. The exact integral is
// 1/4 + 1/9 - 1/2 = -0.13888..., within each reported error.
TEST(Krobov, GoldenBitsOnAPolynomial) {
  struct Case {
    int passes;
    double value, error;
  };
  constexpr Case kCases[] = {
      {1, -0.13896441796661455, 0.00016480143474170654},
      {2, -0.13889319912335277, 1.3371611083638231e-05},
      {3, -0.13889204451054277, 4.8961620144369067e-06},
      {6, -0.13888979736178575, 1.5597811423929685e-06},
      {7, -0.13888989043827915, 9.8445608918348863e-07},
  };
  auto f = [](int, const double* w) { return w[0] * w[1] + w[2] * w[2] / 3.0 - w[0]; };
  for (const Case& c : kCases) {
    std::int32_t budget = 0;
    for (int i = 0; i < c.passes; ++i) budget += 16 * kLatticeSizes[i];
    UniformState u;
    Result r;
    krobov(u, 3, 0, budget, f, 0.0, 0.0, r);
    EXPECT_EQ(r.value, c.value) << c.passes;
    EXPECT_EQ(r.error, c.error) << c.passes;
    EXPECT_EQ(r.status, kBudgetSpent);
  }
}

// With a tolerance that can never be met, a constant runs pass after pass of
// zero variance: the value stays the constant and the error 0.
TEST(Krobov, ConstantIntegrandKeepsItsValueOverManyPasses) {
  UniformState u;
  std::int64_t calls = 0;
  auto constant = [&calls](int, const double*) {
    ++calls;
    return 0.375;
  };
  Result r;
  krobov(u, 2, 0, 37008, constant, -1.0, -1.0, r);
  EXPECT_EQ(calls, 37008);  // five passes
  EXPECT_EQ(r.value, 0.375);
  EXPECT_EQ(r.error, 0.0);
  EXPECT_EQ(r.status, kBudgetSpent);
}

// exp(w_1 + ... + w_d)/(e - 1)^d integrates to 1 over the cube; the estimate
// meets the tolerance and lies within its reported error.
TEST(Krobov, ExponentialIsIntegratedWithinTheReportedError) {
  struct Case {
    int ndim;
    double abs_tol;
  };
  const Case cases[] = {{1, 1e-6}, {3, 1e-5}, {5, 1e-5}, {10, 1e-4}, {19, 1e-3}, {40, 1e-2}};
  for (const Case& c : cases) {
    UniformState u;
    const double scale = std::pow(std::exp(1.0) - 1.0, c.ndim);
    auto f = [scale](int d, const double* w) {
      double s = 0.0;
      for (int j = 0; j < d; ++j) s += w[j];
      return std::exp(s) / scale;
    };
    Result r;
    krobov(u, c.ndim, 0, 2000000, f, c.abs_tol, 0.0, r);
    EXPECT_EQ(r.status, kToleranceMet) << c.ndim;
    EXPECT_NEAR(r.value, 1.0, r.error) << c.ndim;
  }
}

TEST(Krobov, NaNIntegrandRunsToTheBudget) {
  UniformState u;
  std::int64_t calls = 0;
  auto nan = [&calls](int, const double*) {
    ++calls;
    return std::numeric_limits<double>::quiet_NaN();
  };
  Result r;
  krobov(u, 2, 0, 25000, nan, 1.0, 1.0, r);
  EXPECT_EQ(calls, 22816);
  EXPECT_EQ(r.status, kBudgetSpent);
  EXPECT_TRUE(std::isnan(r.value));
  EXPECT_TRUE(std::isnan(r.error));
}

// Outside 1..40 there is no table row and no room: refused, nothing drawn.
TEST(Krobov, DimensionsOutsideTheTableAreRefused) {
  for (int ndim : {0, -3, 41}) {
    UniformState u;
    std::int64_t calls = 0;
    Result r;
    krobov(u, ndim, 0, 100000, Counting{&calls}, 1e-3, 0.0, r);
    EXPECT_EQ(r.status, kRefused);
    EXPECT_EQ(r.value, 0.0);
    EXPECT_EQ(r.error, 1.0);
    EXPECT_EQ(calls, 0);
    EXPECT_EQ(draws_since_fresh(u, 0), 0);
  }
}

}  // namespace
}  // namespace mvtbox
