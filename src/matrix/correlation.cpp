// The matrix layer (src/matrix): packing correlation and covariance matrices,
// unpacking and judging correlation matrices, with the eigenvalue solvers of
// matrix/eigenvalue.cpp (up to kJacobiTestLimit variables) and
// matrix/tridiagonal.cpp (above).
#include "matrix/correlation.h"

#include <cmath>
#include <cstddef>
#include <cstdint>

#include "matrix/eigenvalue.h"
#include "matrix/packed.h"
#include "matrix/shifted_cholesky.h"
#include "matrix/tridiagonal.h"

namespace mvtbox {
namespace {

// A full n x n matrix, row major, and the row-major index that names an
// element of it in a refusal.
struct FullMatrix {
  int n;
  const double* full;
  double operator()(int i, int j) const {
    return full[static_cast<std::size_t>(i) * static_cast<std::size_t>(n) +
                static_cast<std::size_t>(j)];
  }
  std::int64_t where(int i, int j) const { return static_cast<std::int64_t>(i) * n + j; }
};

}  // namespace

PackOutcome pack_correlation(int n, const double* full, double tolerance, double* packed) {
  const FullMatrix at{n, full};
  for (int i = 0; i < n; ++i) {
    for (int j = 0; j < i; ++j) {
      const double r = at(i, j);
      if (!(r >= -1.0 && r <= 1.0)) return {PackFault::entry, at.where(i, j)};
      if (!(std::fabs(r - at(j, i)) <= tolerance)) return {PackFault::asymmetric, at.where(i, j)};
    }
    if (!(std::fabs(at(i, i) - 1.0) <= tolerance)) return {PackFault::diagonal, at.where(i, i)};
  }
  for (int i = 1; i < n; ++i)
    for (int j = 0; j < i; ++j) packed[packed_index<std::size_t>(i, j)] = at(i, j);
  return {};
}

PackOutcome pack_covariance(int n, const double* full, double tolerance, double* packed) {
  const FullMatrix at{n, full};
  for (int i = 0; i < n; ++i) {
    for (int j = 0; j < i; ++j)
      if (!std::isfinite(at(i, j))) return {PackFault::entry, at.where(i, j)};
    const double variance = at(i, i);
    if (!(std::isfinite(variance) && variance >= 0.0)) return {PackFault::diagonal, at.where(i, i)};
    for (int j = 0; j < i; ++j) {
      const double mirror = at(j, i);
      // The roots apart, so that large variances cannot overflow their
      // product; a zero variance asks for exact symmetry (and an infinite
      // tolerance then none).
      const double scale = std::sqrt(variance) * std::sqrt(at(j, j));
      const double bound = scale == 0.0 ? (tolerance == INFINITY ? tolerance : 0.0)
                                        : tolerance * scale;
      if (!std::isfinite(mirror) || !(std::fabs(at(i, j) - mirror) <= bound))
        return {PackFault::asymmetric, at.where(i, j)};
    }
  }
  for (int i = 0; i < n; ++i)
    for (int j = 0; j <= i; ++j) packed[lower_packed_index<std::size_t>(i, j)] = at(i, j);
  return {};
}

void unpack_correlation(int n, const double* packed, double* full) {
  const auto size = static_cast<std::size_t>(n);
  for (std::size_t i = 0; i < size; ++i)
    for (std::size_t j = 0; j < size; ++j)
      full[i * size + j] =
          i == j ? 1.0 : packed[i > j ? packed_index(i, j) : packed_index(j, i)];
}

std::vector<double> correlation_submatrix(const double* packed,
                                          const std::vector<int>& variables) {
  const std::size_t m = variables.size();
  std::vector<double> a(m * m);
  for (std::size_t r = 0; r < m; ++r) {
    for (std::size_t c = 0; c < m; ++c) {
      const auto i = static_cast<std::size_t>(variables[r] > variables[c] ? variables[r] : variables[c]);
      const auto j = static_cast<std::size_t>(variables[r] > variables[c] ? variables[c] : variables[r]);
      a[r * m + c] = i == j ? 1.0 : packed[packed_index(i, j)];
    }
  }
  return a;
}

double smallest_correlation_eigenvalue(const double* packed, const std::vector<int>& variables) {
  const int m = static_cast<int>(variables.size());
  if (m < 2) return 1.0;
  std::vector<double> a = correlation_submatrix(packed, variables);
  // The Jacobi method's bits up to its limit, which every legacy problem's
  // refusal has read; above, the same eigenvalue in 4 m^3 / 3 operations.
  return m <= kJacobiTestLimit ? smallest_eigenvalue(m, a.data())
                               : tridiagonal_smallest_eigenvalue(m, a.data());
}

bool acceptable_correlation(int n, const double* correlation, const bool* finite) {
  const std::vector<int> variables = flagged_variables(n, finite);
  const int m = static_cast<int>(variables.size());
  if (m < 2) return true;
  if (m <= kJacobiTestLimit)
    return smallest_correlation_eigenvalue(correlation, variables) >= -kPsdTolerance * m;
  std::vector<double> a = correlation_submatrix(correlation, variables);
  return shifted_positive_definite(m, a.data(), kPsdTolerance * m);
}

double near_singular_measure(const double* packed, const std::vector<int>& variables) {
  const double smallest = smallest_correlation_eigenvalue(packed, variables);
  return smallest > 0.0 ? smallest : 0.0;
}

}  // namespace mvtbox
