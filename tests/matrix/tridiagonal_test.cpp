// The Householder-and-bisection eigenvalue solver: Sturm counts and the
// smallest eigenvalue of tridiagonal matrices with known spectra, the
// reduction on matrices built with a known spectrum and on correlation
// structures with closed-form smallest eigenvalues, and agreement with the
// Jacobi method where both apply.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <limits>
#include <vector>

#include "matrix/correlation.h"
#include "matrix/eigenvalue.h"
#include "matrix/packed.h"
#include "matrix/tridiagonal.h"

namespace mvtbox {
namespace {

constexpr double kPi = 3.14159265358979323846;
constexpr double kEps = std::numeric_limits<double>::epsilon();

// Deterministic uniforms in [0, 1).
struct Lcg {
  std::uint64_t state;
  double operator()() {
    state = state * 6364136223846793005ULL + 1442695040888963407ULL;
    return static_cast<double>(state >> 11) * 0x1.0p-53;
  }
};

// The m x m tridiagonal Toeplitz matrix (a on the diagonal, b beside it) has
// the eigenvalues a + 2 b cos(k pi / (m + 1)), k = 1..m.
TEST(TridiagonalEigenvalues, SturmCountsAndSmallestOfToeplitzMatrices) {
  struct Row {
    int m;
    double a, b;
  };
  const Row rows[] = {{1, 0.5, 0.0}, {2, 2.0, -1.0}, {7, 2.0, -1.0}, {64, 0.0, 1.0},
                      {300, 1.0, 0.5}, {1000, -3.0, 2.0}};
  for (const Row& row : rows) {
    SCOPED_TRACE(row.m);
    std::vector<double> d(row.m, row.a), e(row.m > 1 ? row.m - 1 : 0, row.b);
    std::vector<double> lambda;
    for (int k = 1; k <= row.m; ++k) lambda.push_back(row.a + 2.0 * row.b * std::cos(k * kPi / (row.m + 1)));
    double smallest = lambda[0];
    for (const double l : lambda) smallest = std::min(smallest, l);
    const double norm = std::fabs(row.a) + 2.0 * std::fabs(row.b);
    EXPECT_NEAR(smallest_tridiagonal_eigenvalue(row.m, d.data(), e.data()), smallest,
                8.0 * kEps * norm);
    // Counts between the eigenvalues (midpoints, away from them).
    std::vector<double> sorted = lambda;
    std::sort(sorted.begin(), sorted.end());
    for (int k = 0; k + 1 < row.m; k += std::max(1, row.m / 17)) {
      const double x = 0.5 * (sorted[k] + sorted[k + 1]);
      if (sorted[k + 1] - sorted[k] < 1e-9 * norm) continue;
      EXPECT_EQ(eigenvalues_below(row.m, d.data(), e.data(), x), k + 1) << x;
    }
    EXPECT_EQ(eigenvalues_below(row.m, d.data(), e.data(), sorted[0] - norm), 0);
    EXPECT_EQ(eigenvalues_below(row.m, d.data(), e.data(), sorted.back() + norm), row.m);
  }
}

// Q diag(lambda) Q^T, Q a product of three Householder reflections with
// random vectors: the reduction sees a full matrix whose spectrum is known.
std::vector<double> with_spectrum(const std::vector<double>& lambda, std::uint64_t seed) {
  const std::size_t m = lambda.size();
  std::vector<double> a(m * m, 0.0);
  for (std::size_t i = 0; i < m; ++i) a[i * m + i] = lambda[i];
  Lcg uniform{seed};
  std::vector<double> u(m), au(m);
  for (int r = 0; r < 3; ++r) {
    double norm2 = 0.0;
    for (double& x : u) {
      x = 2.0 * uniform() - 1.0;
      norm2 += x * x;
    }
    // A <- H A H, H = I - 2 u u^T / (u^T u): A - u g^T - g u^T with
    // g = (2/|u|^2) (A u - (u^T A u / |u|^2) u).
    double uau = 0.0;
    for (std::size_t i = 0; i < m; ++i) {
      double s = 0.0;
      for (std::size_t j = 0; j < m; ++j) s += a[i * m + j] * u[j];
      au[i] = s;
      uau += u[i] * s;
    }
    std::vector<double> g(m);
    for (std::size_t i = 0; i < m; ++i) g[i] = 2.0 / norm2 * (au[i] - uau / norm2 * u[i]);
    for (std::size_t i = 0; i < m; ++i)
      for (std::size_t j = 0; j < m; ++j) a[i * m + j] -= u[i] * g[j] + g[i] * u[j];
  }
  return a;
}

TEST(TridiagonalEigenvalues, SmallestOfAFullMatrixWithAKnownSpectrum) {
  struct Row {
    int m;
    double smallest;  // the others spread over [0.1, 5]
    double repeated;  // a second copy of the smallest when nonzero
  };
  const Row rows[] = {{3, -0.3, 0.0}, {51, -0.3, 0.0}, {64, 1e-6, 0.0}, {120, 0.0, 0.0},
                      {200, -2.5, 1.0}, {257, 0.05, 1.0}};
  for (const Row& row : rows) {
    SCOPED_TRACE(row.m);
    std::vector<double> lambda;
    Lcg uniform{static_cast<std::uint64_t>(row.m)};
    for (int k = 0; k < row.m; ++k) lambda.push_back(0.1 + 4.9 * uniform());
    lambda[static_cast<std::size_t>(row.m) / 2] = row.smallest;
    if (row.repeated != 0.0) lambda[1] = row.smallest;
    std::vector<double> a = with_spectrum(lambda, 99 + row.m);
    const double found = tridiagonal_smallest_eigenvalue(row.m, a.data());
    EXPECT_NEAR(found, row.smallest, 64.0 * row.m * kEps * 5.0);
  }
}

TEST(TridiagonalEigenvalues, ReducedFormsAndDegenerateColumns) {
  // Already diagonal (every reflection the identity), 2 x 2, and a block
  // diagonal matrix whose later columns are zero below the subdiagonal.
  {
    std::vector<double> a(60 * 60, 0.0);
    for (int i = 0; i < 60; ++i) a[i * 60 + i] = 3.0 - 0.01 * i;
    EXPECT_DOUBLE_EQ(tridiagonal_smallest_eigenvalue(60, a.data()), 3.0 - 0.59);
  }
  {
    std::vector<double> a = {2.0, 1.0, 1.0, 2.0};
    EXPECT_NEAR(tridiagonal_smallest_eigenvalue(2, a.data()), 1.0, 4 * kEps);
  }
  {
    // Blocks [[1, r], [r, 1]] along the diagonal: smallest 1 - max |r|.
    const int m = 80;
    std::vector<double> a(m * m, 0.0);
    for (int i = 0; i < m; ++i) a[i * m + i] = 1.0;
    for (int b = 0; b < m / 2; ++b) {
      const double r = 0.9 * (b % 5) / 4.0;
      a[(2 * b) * m + 2 * b + 1] = a[(2 * b + 1) * m + 2 * b] = r;
    }
    EXPECT_NEAR(tridiagonal_smallest_eigenvalue(m, a.data()), 0.1, 64 * m * kEps);
  }
  {
    std::vector<double> a = {1.0, NAN, NAN, 1.0, 0.0, 0.0, NAN, 0.0, 1.0};
    EXPECT_TRUE(std::isnan(tridiagonal_smallest_eigenvalue(3, a.data())));
  }
}

// Through the correlation module: above the Jacobi limit the solver is this
// one, with the closed forms of equicorrelation (1 - rho for rho > 0,
// 1 + (m - 1) rho below) and of a one-factor matrix whose loadings repeat
// (1 - l^2 of the smallest loading l when it is shared), and alike with the
// Jacobi method on random correlation matrices.
TEST(TridiagonalEigenvalues, CorrelationMatricesAboveTheJacobiLimit) {
  struct Row {
    int m;
    double rho;
    double smallest;
  };
  const Row rows[] = {{51, 0.5, 0.5}, {200, -0.9 / 199.0, 0.1}, {1000, 0.5, 0.5},
                      {1000, -0.999 / 999.0, 0.001}, {300, 1.0, 0.0}};
  for (const Row& row : rows) {
    SCOPED_TRACE(row.m);
    std::vector<double> packed(static_cast<std::size_t>(packed_size(row.m)), row.rho);
    std::vector<int> all;
    for (int i = 0; i < row.m; ++i) all.push_back(i);
    EXPECT_NEAR(smallest_correlation_eigenvalue(packed.data(), all), row.smallest,
                64.0 * row.m * row.m * kEps);
  }
  // Loadings 0.2 .. 0.9 repeating: the smallest is 1 - 0.9^2 = 0.19.
  {
    const int m = 500;
    std::vector<double> packed;
    for (int i = 1; i < m; ++i)
      for (int j = 0; j < i; ++j) packed.push_back((0.2 + 0.1 * (i % 8)) * (0.2 + 0.1 * (j % 8)));
    std::vector<int> all;
    for (int i = 0; i < m; ++i) all.push_back(i);
    EXPECT_NEAR(smallest_correlation_eigenvalue(packed.data(), all), 0.19, 64.0 * m * m * kEps);
  }
  Lcg uniform{2027};
  for (int trial = 0; trial < 6; ++trial) {
    const int m = 51 + 3 * trial;
    // A random Gram matrix scaled to a unit diagonal (some close to singular).
    const int rank = trial % 2 == 0 ? m : m / 2;
    std::vector<double> x(static_cast<std::size_t>(m) * rank);
    for (double& v : x) v = 2.0 * uniform() - 1.0;
    std::vector<double> full(static_cast<std::size_t>(m) * m);
    for (int i = 0; i < m; ++i)
      for (int j = 0; j < m; ++j) {
        double s = 0.0;
        for (int k = 0; k < rank; ++k) s += x[i * rank + k] * x[j * rank + k];
        full[i * m + j] = s;
      }
    std::vector<double> a(full.size());
    for (int i = 0; i < m; ++i)
      for (int j = 0; j < m; ++j)
        a[i * m + j] = i == j ? 1.0 : full[i * m + j] / std::sqrt(full[i * m + i] * full[j * m + j]);
    std::vector<double> b = a;
    const double jacobi = smallest_eigenvalue(m, a.data());
    EXPECT_NEAR(tridiagonal_smallest_eigenvalue(m, b.data()), jacobi, 64.0 * m * m * kEps)
        << trial;
  }
}

}  // namespace
}  // namespace mvtbox
