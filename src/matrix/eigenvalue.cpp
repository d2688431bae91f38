// Cyclic Jacobi rotations for the eigenvalues of a symmetric matrix (Golub and
// Van Loan, Matrix Computations, 4th ed., section 8.5): each rotation zeroes
// one off-diagonal pair; sweeps end when the off-diagonal mass is negligible
// against the diagonal, and the diagonal then holds the eigenvalues. Accurate
// for the small eigenvalues that the semi-definiteness test judges.
//
// The arithmetic is fixed: the context API's refusals near the
// semi-definiteness boundary depend on its last bits.
#include "matrix/eigenvalue.h"

#include <cmath>

namespace mvtbox {
namespace {

// Quadratic convergence makes a dozen sweeps ample for m <= 50; larger
// matrices need more, and the cap only bounds a pathological input.
constexpr int kMaxSweeps = 60;
// Sweeps stop once the squared off-diagonal mass is this small against the
// squared diagonal, i.e. (1e-15)^2.
constexpr double kOffDiagonalTolerance = 1e-30;

void diagonalize(int m, double* a) {
  const auto at = [&](int i, int j) -> double& { return a[i * m + j]; };
  for (int sweep = 0; sweep < kMaxSweeps; ++sweep) {
    double off = 0.0;
    double diag = 0.0;
    for (int i = 0; i < m; ++i) {
      diag += at(i, i) * at(i, i);
      for (int j = i + 1; j < m; ++j) off += at(i, j) * at(i, j);
    }
    if (off <= kOffDiagonalTolerance * diag || off == 0.0) break;
    for (int p = 0; p < m; ++p) {
      for (int q = p + 1; q < m; ++q) {
        const double apq = at(p, q);
        if (apq == 0.0) continue;
        // The rotation that zeroes (p, q), with the smaller angle.
        const double theta = (at(q, q) - at(p, p)) / (2.0 * apq);
        const double t = (theta >= 0.0 ? 1.0 : -1.0) /
                         (std::fabs(theta) + std::sqrt(theta * theta + 1.0));
        const double c = 1.0 / std::sqrt(t * t + 1.0);
        const double s = t * c;
        for (int k = 0; k < m; ++k) {
          const double akp = at(k, p);
          const double akq = at(k, q);
          at(k, p) = c * akp - s * akq;
          at(k, q) = s * akp + c * akq;
        }
        for (int k = 0; k < m; ++k) {
          const double apk = at(p, k);
          const double aqk = at(q, k);
          at(p, k) = c * apk - s * aqk;
          at(q, k) = s * apk + c * aqk;
        }
      }
    }
  }
}

}  // namespace

double smallest_eigenvalue(int m, double* a) {
  diagonalize(m, a);
  double smallest = a[0];
  for (int i = 1; i < m; ++i) smallest = a[i * m + i] < smallest ? a[i * m + i] : smallest;
  return smallest;
}

}  // namespace mvtbox
