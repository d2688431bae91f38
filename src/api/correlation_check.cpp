#include "api/correlation_check.h"

#include <cmath>
#include <vector>

#include "mvtbox/mvtbox.h"

namespace mvtbox {

double smallest_eigenvalue(int m, double* a) {
  // Cyclic Jacobi rotations (Golub and Van Loan, Matrix Computations, 8.5):
  // each zeroes one off-diagonal pair; sweeps end when the off-diagonal mass
  // is negligible against the diagonal. Quadratic convergence makes a dozen
  // sweeps ample for m <= 50.
  constexpr int kMaxSweeps = 60;
  const auto at = [&](int i, int j) -> double& { return a[i * m + j]; };
  for (int sweep = 0; sweep < kMaxSweeps; ++sweep) {
    double off = 0.0;
    double diag = 0.0;
    for (int i = 0; i < m; ++i) {
      diag += at(i, i) * at(i, i);
      for (int j = i + 1; j < m; ++j) off += at(i, j) * at(i, j);
    }
    if (off <= 1e-30 * diag || off == 0.0) break;
    for (int p = 0; p < m; ++p) {
      for (int q = p + 1; q < m; ++q) {
        const double apq = at(p, q);
        if (apq == 0.0) continue;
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
  double smallest = at(0, 0);
  for (int i = 1; i < m; ++i) smallest = at(i, i) < smallest ? at(i, i) : smallest;
  return smallest;
}

bool acceptable_correlation(int n, const double* correlation, const bool* finite) {
  std::vector<int> index;
  for (int i = 0; i < n; ++i)
    if (finite[i]) index.push_back(i);
  const int m = static_cast<int>(index.size());
  if (m < 2) return true;
  std::vector<double> a(static_cast<std::size_t>(m) * m);
  for (int r = 0; r < m; ++r) {
    for (int c = 0; c < m; ++c) {
      const int i = index[r] > index[c] ? index[r] : index[c];
      const int j = index[r] > index[c] ? index[c] : index[r];
      // Element (i, j), i > j, numbered from 0, of the packed strictly lower triangle.
      a[static_cast<std::size_t>(r) * m + c] =
          i == j ? 1.0 : correlation[static_cast<std::size_t>(i) * (i - 1) / 2 + j];
    }
  }
  return smallest_eigenvalue(m, a.data()) >= -MVTBOX_PSD_TOLERANCE * m;
}

}  // namespace mvtbox
