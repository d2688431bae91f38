// Householder reduction of a symmetric matrix to tridiagonal form (Golub and
// Van Loan, Matrix Computations, 4th ed., algorithm 8.3.1), then the
// smallest eigenvalue of the tridiagonal matrix by bisection on Sturm counts
// (ibid., 8.4.1; W. Barth, R. S. Martin and J. H. Wilkinson, Calculation of
// the eigenvalues of a symmetric tridiagonal matrix by the method of
// bisection, Numer. Math. 9, 386-393, 1967). The reduction costs 4 m^3 / 3
// operations once (the Jacobi method needs several sweeps of 4 m^3), and
// both steps are backward stable: the eigenvalue found is one of a matrix
// within a few units of the last place of ||A|| of the one given.
//
// The reduction works on the full matrix, row major: step k reflects rows
// and columns k + 1 .. m - 1 by H = I - tau v v^T (v_{k+1} = 1), which makes
// A <- A - v w^T - w v^T with p = tau A v and w = p - (tau p^T v / 2) v. The
// update of step k and the product A v of step k + 1 are one pass over the
// rows, each row updated and then added into the next product while it is in
// the cache; every loop over a row is an axpy the compiler vectorises without
// reordering a sum.
#include "matrix/tridiagonal.h"

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <limits>
#include <vector>

namespace mvtbox {
namespace {

// The reflection of step k from column k of the trailing rows (row k's
// entries k + 1 .. m - 1, the matrix being symmetric): writes v (v[k + 1] =
// 1) and returns tau (0: the column is already reduced), with the new
// off-diagonal entry in `beta`. LAPACK's dlarfg convention: beta = -sign(x0)
// ||x||, tau = (beta - x0) / beta, v = x / (x0 - beta).
double reflection(int m, int k, const double* row, double* v, double& beta) {
  const int first = k + 1;
  const double x0 = row[first];
  double tail = 0.0;
  for (int i = first + 1; i < m; ++i) tail += row[i] * row[i];
  v[first] = 1.0;
  if (tail == 0.0) {
    beta = x0;
    for (int i = first + 1; i < m; ++i) v[i] = 0.0;
    return 0.0;
  }
  const double norm = std::sqrt(x0 * x0 + tail);
  beta = x0 >= 0.0 ? -norm : norm;
  const double scale = 1.0 / (x0 - beta);
  for (int i = first + 1; i < m; ++i) v[i] = row[i] * scale;
  return (beta - x0) / beta;
}

}  // namespace

double tridiagonal_smallest_eigenvalue(int m, double* a) {
  if (m == 1) return a[0];
  const auto size = static_cast<std::size_t>(m);
  const auto row_of = [&](int i) { return a + static_cast<std::size_t>(i) * size; };
  std::vector<double> d(size), e(size), v(size), w(size), p(size), next_v(size);
  // p = tau A v over rows and columns first..m-1 (A symmetric: a sum of its
  // rows scaled by v).
  const auto product = [&](int first, double tau) {
    for (int j = first; j < m; ++j) p[j] = 0.0;
    for (int i = first; i < m; ++i) {
      const double* r = row_of(i);
      const double vi = tau * v[i];
      for (int j = first; j < m; ++j) p[j] += vi * r[j];
    }
  };
  double tau = 0.0;
  if (m > 2) {
    tau = reflection(m, 0, row_of(0), v.data(), e[0]);
    if (tau != 0.0) product(1, tau);
  } else {
    e[0] = a[1];
  }
  d[0] = a[0];
  for (int k = 0; k + 2 < m; ++k) {
    const int first = k + 1;
    if (tau != 0.0) {
      double pv = 0.0;
      for (int j = first; j < m; ++j) pv += p[j] * v[j];
      const double half = 0.5 * tau * pv;
      for (int j = first; j < m; ++j) w[j] = p[j] - half * v[j];
      // Row `first` first: the next reflection is read from it.
      double* r = row_of(first);
      {
        const double vi = v[first], wi = w[first];
        for (int j = first; j < m; ++j) r[j] -= vi * w[j] + wi * v[j];
      }
    }
    d[first] = row_of(first)[first];
    if (k + 3 == m) {
      // The last 2 x 2 block: its off-diagonal entry is the last of e.
      if (tau != 0.0) {
        double* r = row_of(m - 1);
        const double vi = v[m - 1], wi = w[m - 1];
        for (int j = first; j < m; ++j) r[j] -= vi * w[j] + wi * v[j];
      }
      e[first] = row_of(m - 1)[first];
      d[m - 1] = row_of(m - 1)[m - 1];
      break;
    }
    double next_tau = reflection(m, first, row_of(first), next_v.data(), e[first]);
    // The rest of step k's update, row by row, each row then added into the
    // product of step k + 1 (over columns first + 1 .. m - 1).
    const int next_first = first + 1;
    for (int j = next_first; j < m; ++j) p[j] = 0.0;
    for (int i = next_first; i < m; ++i) {
      double* r = row_of(i);
      if (tau != 0.0) {
        const double vi = v[i], wi = w[i];
        for (int j = first; j < m; ++j) r[j] -= vi * w[j] + wi * v[j];
      }
      if (next_tau != 0.0) {
        const double vi = next_tau * next_v[i];
        for (int j = next_first; j < m; ++j) p[j] += vi * r[j];
      }
    }
    std::swap(v, next_v);
    tau = next_tau;
  }
  if (m == 2) d[1] = a[3];
  return smallest_tridiagonal_eigenvalue(m, d.data(), e.data());
}

int eigenvalues_below(int m, const double* d, const double* e, double x) {
  // The pivots of T - x I = L D L^T; a zero pivot is moved to the smallest
  // safe magnitude, as LAPACK's dstebz does, which is a perturbation of T
  // within its rounding.
  constexpr double kTiny = std::numeric_limits<double>::min();
  int count = 0;
  double q = d[0] - x;
  for (int i = 0;; ++i) {
    if (std::fabs(q) < kTiny) q = -kTiny;
    if (q < 0.0) ++count;
    if (i + 1 == m) break;
    q = d[i + 1] - x - e[i] * e[i] / q;
  }
  return count;
}

double smallest_tridiagonal_eigenvalue(int m, const double* d, const double* e) {
  // Gershgorin's interval holds every eigenvalue.
  double lo = INFINITY, hi = -INFINITY;
  for (int i = 0; i < m; ++i) {
    const double radius = (i > 0 ? std::fabs(e[i - 1]) : 0.0) + (i + 1 < m ? std::fabs(e[i]) : 0.0);
    lo = std::min(lo, d[i] - radius);
    hi = std::max(hi, d[i] + radius);
  }
  if (!(lo <= hi)) return NAN;  // a NaN entry
  // Widened a little, so that the ends are strict bounds after rounding.
  const double slack = 4.0 * std::numeric_limits<double>::epsilon() * std::max(std::fabs(lo), std::fabs(hi)) +
                       std::numeric_limits<double>::min();
  lo -= slack;
  hi += slack;
  // Invariant: no eigenvalue below lo, at least one below hi. Halved until
  // the midpoint is one of the ends (a few ulps apart at most).
  for (int step = 0; step < 2200; ++step) {
    const double mid = lo + 0.5 * (hi - lo);
    if (!(mid > lo && mid < hi)) break;
    (eigenvalues_below(m, d, e, mid) >= 1 ? hi : lo) = mid;
  }
  return lo + 0.5 * (hi - lo);
}

}  // namespace mvtbox
