// The matrix layer (src/matrix): the one correlation module. Packing a full
// correlation or covariance matrix, unpacking, the semi-definiteness test the context API makes and the
// near-singular measure behind the command's warning, all on the variables
// that have a finite limit. Includes only matrix/ and the standard library;
// the API layer (src/api) wraps these for the public header.
#pragma once

#include <cstdint>
#include <vector>

namespace mvtbox {

// The matrix of the variables with a finite limit passes when its smallest
// eigenvalue is at least -kPsdTolerance times their count
// (MVTBOX_PSD_TOLERANCE): correlations printed to three decimals from a
// positive semi-definite matrix pass, and so does a singular matrix.
inline constexpr double kPsdTolerance = 1e-3;
// Symmetry and the unit diagonal of a full matrix are judged to this absolute
// tolerance by default (MVTBOX_MATRIX_TOLERANCE): a matrix typed or printed
// with ten or more significant digits passes, a wrong entry does not.
inline constexpr double kMatrixTolerance = 1e-10;

// What is wrong with a full matrix, and where: element (row, column) of it,
// as index row * n + column.
enum class PackFault { none, entry, asymmetric, diagonal };
struct PackOutcome {
  PackFault fault = PackFault::none;
  std::int64_t index = -1;
};

// A full n x n correlation matrix (row major) to its packed strictly lower
// triangle (the lower elements). Checked row by row, for each row its
// elements left of the diagonal, then the diagonal: an off-diagonal lower
// element NaN, infinite or outside [-1, 1] (entry), one differing from its
// mirror by more than tolerance or a NaN mirror (asymmetric), a diagonal
// element further than tolerance from 1 (diagonal). Nothing is written to
// packed unless the outcome is none.
PackOutcome pack_correlation(int n, const double* full, double tolerance, double* packed);

// A full n x n covariance (scale) matrix (row major) to its packed lower
// triangle with the diagonal. Checked row by row, as the validator reads the
// packed triangle: first the row's entries in packed order, its elements left
// of the diagonal (entry: NaN or infinite) and then its diagonal (diagonal:
// NaN, infinite or negative; a zero variance passes here, for the validator
// to judge against the limits, since it is harmless for a variable without
// a finite limit), then the row's symmetry, each element left of the
// diagonal against its mirror on the scale of the correlations,
// |s_ij - s_ji| <= tolerance sqrt(s_ii) sqrt(s_jj) (asymmetric: beyond that,
// or a mirror that is not finite), so that one tolerance serves every scale
// of the variables. Nothing is written to packed unless the outcome is none.
PackOutcome pack_covariance(int n, const double* full, double tolerance, double* packed);

// The packed strictly lower triangle to the full matrix, unit diagonal.
void unpack_correlation(int n, const double* packed, double* full);

// The variables flagged (all when flags is null), numbered from 0.
template <class Flag>
std::vector<int> flagged_variables(int n, const Flag* flags) {
  std::vector<int> index;
  for (int i = 0; i < n; ++i)
    if (flags == nullptr || flags[i]) index.push_back(i);
  return index;
}

// The correlation submatrix over `variables`, full and row major.
std::vector<double> correlation_submatrix(const double* packed, const std::vector<int>& variables);

// Its smallest eigenvalue; 1 for fewer than two variables. By the cyclic
// Jacobi method up to kJacobiTestLimit variables (its bits unchanged), by
// Householder tridiagonalisation and bisection above (matrix/tridiagonal.h).
double smallest_correlation_eigenvalue(const double* packed, const std::vector<int>& variables);

// Up to this many variables the semi-definiteness test compares the Jacobi
// method's smallest eigenvalue with the tolerance, as the context API always
// has (every legacy problem has at most 50 variables, and their refusals keep
// their bits); above, where a Jacobi sweep costs 4 m^3 (seconds at m = 1000),
// the same bound is decided by one Cholesky factorisation of the matrix
// shifted by the tolerance (matrix/shifted_cholesky.h).
inline constexpr int kJacobiTestLimit = 50;

// The semi-definiteness test of the packed correlation triangle of n
// variables restricted to those with finite[i] true: smallest eigenvalue at
// least -kPsdTolerance times their count.
bool acceptable_correlation(int n, const double* correlation, const bool* finite);

// How near to singular the submatrix over `variables` is: its smallest
// eigenvalue, taken as 0 when rounding leaves it below (the matrix has a unit
// diagonal, so this is on the same scale whatever its order); 1 for fewer
// than two variables. Below kNearSingular the methods' error estimates were
// measured to mislead (tools/measurements/near_singular.cpp): at 0.1 (every
// correlation 0.9, n = 4) they held as on well-conditioned problems; from
// 0.01 down the lattice, Monte Carlo and adaptive estimates fell short of the
// actual error often and by factors of 5 to 100 or more.
inline constexpr double kNearSingular = 1e-2;
double near_singular_measure(const double* packed, const std::vector<int>& variables);

}  // namespace mvtbox
