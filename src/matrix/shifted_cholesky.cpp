// Semi-definiteness to a tolerance by the Cholesky factorisation of the
// shifted matrix (Golub and Van Loan, Matrix Computations, 4th ed., 4.2.5):
// the smallest eigenvalue of A is above -t exactly when A + t I is positive
// definite, which the factorisation decides with positive pivots, in m^3/3
// operations once where the Jacobi method needs several sweeps of 4 m^3.
// Rounding can move the decision only for a smallest eigenvalue within a few
// units of the last place of -t times the matrix's norm.
#include "matrix/shifted_cholesky.h"

#include <cmath>
#include <cstddef>

namespace mvtbox {
namespace {

// Rows of a column computed together: each entry's sum still runs over k in
// order (the bits, and so every verdict, of one row at a time), while the
// tile's independent sums share the loads of row j and overlap their
// latencies.
constexpr std::size_t kRowTile = 8;

}  // namespace

bool shifted_positive_definite(int m, double* a, double shift) {
  const auto size = static_cast<std::size_t>(m);
  const auto at = [&](std::size_t i, std::size_t j) -> double& { return a[i * size + j]; };
  for (std::size_t j = 0; j < size; ++j) {
    double pivot = at(j, j) + shift;
    for (std::size_t k = 0; k < j; ++k) pivot -= at(j, k) * at(j, k);
    // Written so that a NaN pivot fails too.
    if (!(pivot > 0.0)) return false;
    const double root = std::sqrt(pivot);
    at(j, j) = root;
    const double* row_j = &at(j, 0);
    std::size_t i = j + 1;
    for (; i + kRowTile <= size; i += kRowTile) {
      double* r[kRowTile];
      double s[kRowTile];
      for (std::size_t t = 0; t < kRowTile; ++t) {
        r[t] = &at(i + t, 0);
        s[t] = r[t][j];
      }
      for (std::size_t k = 0; k < j; ++k) {
        const double ljk = row_j[k];
        for (std::size_t t = 0; t < kRowTile; ++t) s[t] -= r[t][k] * ljk;
      }
      for (std::size_t t = 0; t < kRowTile; ++t) r[t][j] = s[t] / root;
    }
    for (; i < size; ++i) {
      double s = at(i, j);
      for (std::size_t k = 0; k < j; ++k) s -= at(i, k) * row_j[k];
      at(i, j) = s / root;
    }
  }
  return true;
}

}  // namespace mvtbox
