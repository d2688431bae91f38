// The matrix layer: the packed index against the triangles it numbers, the
// covariance pack's verdicts (tests/support/covariance_cases.h), and the
// semi-definiteness test on both sides of its bound, by the Jacobi method up
// to 50 variables and by the shifted Cholesky factorisation above.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <memory>
#include <vector>

#include "matrix/correlation.h"
#include "matrix/eigenvalue.h"
#include "matrix/packed.h"
#include "matrix/shifted_cholesky.h"
#include "support/covariance_cases.h"

namespace mvtbox {
namespace {

TEST(PackedIndex, NumbersEachTriangleRowByRowWithoutGaps) {
  std::int64_t strict = 0, with_diagonal = 0;
  for (std::int64_t i = 0; i < 40; ++i) {
    for (std::int64_t j = 0; j <= i; ++j) {
      EXPECT_EQ(lower_packed_index(i, j), with_diagonal++);
      if (j < i) {
        EXPECT_EQ(packed_index(i, j), strict++);
      }
    }
  }
  EXPECT_EQ(packed_size<std::int64_t>(40), strict);
  EXPECT_EQ(lower_packed_size<std::int64_t>(40), with_diagonal);
  // The largest n of the general methods in 32-bit arithmetic.
  EXPECT_EQ(packed_size(1000), 499500);
}

std::vector<double> equicorrelation(int m, double rho) {
  return std::vector<double>(static_cast<std::size_t>(packed_size(m)), rho);
}

// Equicorrelation: smallest eigenvalue 1 + (m - 1) rho for rho < 0; the
// bound is -1e-3 m.
TEST(AcceptableCorrelation, BothSidesOfTheBoundOnEitherAlgorithm) {
  struct Row {
    int m;
    double rho;
    bool accepted;
  };
  const Row rows[] = {
      {3, -0.5014, true},   {3, -0.5016, false},  // Jacobi
      {50, -0.02142, true}, {50, -0.02144, false},  // Jacobi at its limit: bound -1.05/49
      {60, -0.01796, true}, {60, -0.01798, false},  // Cholesky: bound -1.06/59
      {200, -0.006020, true}, {200, -0.006036, false},  // bound -1.2/199
      {60, 1.0, true},  // singular: every variable the same
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.m);
    SCOPED_TRACE(row.rho);
    const std::vector<double> packed = equicorrelation(row.m, row.rho);
    std::unique_ptr<bool[]> flags(new bool[static_cast<std::size_t>(row.m)]);
    for (int i = 0; i < row.m; ++i) flags[i] = true;
    EXPECT_EQ(acceptable_correlation(row.m, packed.data(), flags.get()), row.accepted);
  }
}

// Away from the bound the two algorithms decide alike.
TEST(AcceptableCorrelation, CholeskyAgreesWithJacobiOffTheBound) {
  std::uint64_t state = 12345;
  const auto uniform = [&state] {
    state = state * 6364136223846793005ULL + 1442695040888963407ULL;
    return static_cast<double>(state >> 11) * 0x1.0p-53;
  };
  int accepted = 0, refused = 0;
  for (int trial = 0; trial < 200; ++trial) {
    const int m = 2 + trial % 12;
    std::vector<int> all(static_cast<std::size_t>(m));
    for (int i = 0; i < m; ++i) all[static_cast<std::size_t>(i)] = i;
    std::vector<double> packed(static_cast<std::size_t>(packed_size(m)));
    for (double& r : packed) r = 2.0 * uniform() - 1.0;
    const double lambda = smallest_correlation_eigenvalue(packed.data(), all);
    const double bound = -kPsdTolerance * m;
    if (std::fabs(lambda - bound) < 1e-9) continue;
    std::vector<double> a = correlation_submatrix(packed.data(), all);
    EXPECT_EQ(shifted_positive_definite(m, a.data(), kPsdTolerance * m), lambda >= bound)
        << trial << " " << lambda;
    (lambda >= bound ? accepted : refused) += 1;
  }
  EXPECT_GT(accepted, 20);
  EXPECT_GT(refused, 20);
}

// The shifted factorisation computes its columns several rows at a time:
// its factor is bit for bit the one of the textbook loop, row after row
// (the verdicts near the bound read its last bits), and reproduces the
// shifted matrix. Sizes around and beyond the tile.
TEST(ShiftedCholesky, FactorOfTheRowByRowLoopBitForBit) {
  std::uint64_t state = 4242;
  const auto uniform = [&state] {
    state = state * 6364136223846793005ULL + 1442695040888963407ULL;
    return static_cast<double>(state >> 11) * 0x1.0p-53;
  };
  for (const int m : {1, 7, 8, 9, 17, 63}) {
    SCOPED_TRACE(m);
    const auto size = static_cast<std::size_t>(m);
    std::vector<double> x(size * size);
    for (double& v : x) v = 2.0 * uniform() - 1.0;
    std::vector<double> a(size * size);
    for (std::size_t i = 0; i < size; ++i)
      for (std::size_t j = 0; j < size; ++j) {
        double s = 0.0;
        for (std::size_t k = 0; k < size; ++k) s += x[i * size + k] * x[j * size + k];
        a[i * size + j] = s / static_cast<double>(m);
      }
    const double shift = 0.25;
    std::vector<double> expected = a;
    for (std::size_t j = 0; j < size; ++j) {
      double pivot = expected[j * size + j] + shift;
      for (std::size_t k = 0; k < j; ++k) pivot -= expected[j * size + k] * expected[j * size + k];
      ASSERT_GT(pivot, 0.0);
      expected[j * size + j] = std::sqrt(pivot);
      for (std::size_t i = j + 1; i < size; ++i) {
        double s = expected[i * size + j];
        for (std::size_t k = 0; k < j; ++k) s -= expected[i * size + k] * expected[j * size + k];
        expected[i * size + j] = s / expected[j * size + j];
      }
    }
    std::vector<double> factor = a;
    ASSERT_TRUE(shifted_positive_definite(m, factor.data(), shift));
    for (std::size_t i = 0; i < size; ++i)
      for (std::size_t j = 0; j <= i; ++j) {
        EXPECT_EQ(factor[i * size + j], expected[i * size + j]) << i << "," << j;
        double s = 0.0;
        for (std::size_t k = 0; k <= j; ++k) s += factor[i * size + k] * factor[j * size + k];
        EXPECT_NEAR(s, a[i * size + j] + (i == j ? shift : 0.0), 1e-13 * m) << i << "," << j;
      }
  }
}

// Each case's fault and element; an accepted matrix packed row by row with
// its diagonal, a refused one leaving packed untouched.
TEST(PackCovariance, TableOfCases) {
  using testing::CovarianceFault;
  for (const testing::CovarianceCase& c : testing::covariance_cases()) {
    SCOPED_TRACE(c.name);
    const std::size_t size = static_cast<std::size_t>(lower_packed_size(c.n));
    std::vector<double> packed(size + 1, -7.0);  // one more: nothing written past the end
    const PackOutcome outcome =
        pack_covariance(c.n, c.full.data(), kMatrixTolerance, packed.data());
    const PackFault expected[] = {PackFault::none, PackFault::entry, PackFault::asymmetric,
                                  PackFault::diagonal};
    EXPECT_EQ(outcome.fault, expected[static_cast<int>(c.fault)]);
    EXPECT_EQ(outcome.index, c.index);
    EXPECT_EQ(packed[size], -7.0);
    for (int i = 0; i < c.n; ++i) {
      for (int j = 0; j <= i; ++j) {
        const double want = c.fault == CovarianceFault::none
                                ? c.full[static_cast<std::size_t>(i) * c.n + j]
                                : -7.0;
        EXPECT_EQ(packed[lower_packed_index<std::size_t>(i, j)], want) << i << "," << j;
      }
    }
  }
}

// The tolerance scales with the variances: the same relative asymmetry is
// judged alike at every scale, and a zero tolerance asks for exact symmetry.
TEST(PackCovariance, ToleranceOnTheScaleOfTheCorrelations) {
  double packed[3];
  for (const double scale : {1e-200, 1e-8, 1.0, 1e8, 1e200}) {
    SCOPED_TRACE(scale);
    const double near[4] = {scale, 0.5 * scale, 0.5 * scale * (1 + 4e-11), scale};
    const double far[4] = {scale, 0.5 * scale, 0.5 * scale * (1 + 4e-10), scale};
    EXPECT_EQ(pack_covariance(2, near, kMatrixTolerance, packed).fault, PackFault::none);
    EXPECT_EQ(pack_covariance(2, far, kMatrixTolerance, packed).fault, PackFault::asymmetric);
    EXPECT_EQ(pack_covariance(2, near, 0.0, packed).fault, PackFault::asymmetric);
  }
}

}  // namespace
}  // namespace mvtbox
