// Smallest eigenvalues by the cyclic Jacobi method (Golub and Van Loan,
// Matrix Computations, section 8.5): for the at most 50 variables of a
// problem it is fast, and accurate for the small eigenvalues that matter here.
#include "conditioning.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <map>

namespace mvtbox::cli {

namespace {

// Sweeps stop once the off-diagonal part is this small against the diagonal;
// a few sweeps get there for any correlation matrix of this size.
constexpr double kOffDiagonalTolerance = 1e-15;
constexpr int kMaxSweeps = 100;

std::string number(const char* pattern, double x) {
  char text[64];
  std::snprintf(text, sizeof text, pattern, x);
  return text;
}

bool answered_without_integration(const ProblemSet& set, std::size_t i,
                                  std::vector<int>& integrated) {
  integrated.clear();
  const auto n = static_cast<std::size_t>(set.n);
  for (std::size_t j = 0; j < n; ++j) {
    const double a = set.lower[i * n + j];
    const double b = set.upper[i * n + j];
    if (!(a < b)) return true;  // an empty box: probability 0
    if (set.limit_kind[i * n + j] >= 0.0) integrated.push_back(static_cast<int>(j));
  }
  return integrated.empty();
}

}  // namespace

double smallest_eigenvalue(const std::vector<double>& packed, const std::vector<int>& variables) {
  const std::size_t m = variables.size();
  if (m < 2) return 1.0;
  std::vector<double> a(m * m);
  for (std::size_t r = 0; r < m; ++r)
    for (std::size_t c = 0; c < m; ++c) {
      const auto i = static_cast<std::size_t>(std::max(variables[r], variables[c]));
      const auto j = static_cast<std::size_t>(std::min(variables[r], variables[c]));
      a[r * m + c] = i == j ? 1.0 : packed[i * (i - 1) / 2 + j];
    }
  for (int sweep = 0; sweep < kMaxSweeps; ++sweep) {
    double off = 0.0;
    double diagonal = 0.0;
    for (std::size_t r = 0; r < m; ++r) {
      diagonal += a[r * m + r] * a[r * m + r];
      for (std::size_t c = r + 1; c < m; ++c) off += a[r * m + c] * a[r * m + c];
    }
    if (off <= kOffDiagonalTolerance * kOffDiagonalTolerance * diagonal) break;
    for (std::size_t p = 0; p < m; ++p)
      for (std::size_t q = p + 1; q < m; ++q) {
        const double apq = a[p * m + q];
        if (apq == 0.0) continue;
        // The rotation that zeroes (p, q), with the smaller angle.
        const double theta = (a[q * m + q] - a[p * m + p]) / (2.0 * apq);
        const double t = (theta >= 0.0 ? 1.0 : -1.0) /
                         (std::fabs(theta) + std::sqrt(theta * theta + 1.0));
        const double c = 1.0 / std::sqrt(t * t + 1.0);
        const double s = t * c;
        for (std::size_t k = 0; k < m; ++k) {
          const double akp = a[k * m + p];
          const double akq = a[k * m + q];
          a[k * m + p] = c * akp - s * akq;
          a[k * m + q] = s * akp + c * akq;
        }
        for (std::size_t k = 0; k < m; ++k) {
          const double apk = a[p * m + k];
          const double aqk = a[q * m + k];
          a[p * m + k] = c * apk - s * aqk;
          a[q * m + k] = s * apk + c * aqk;
        }
      }
  }
  double smallest = a[0];
  for (std::size_t r = 1; r < m; ++r) smallest = std::min(smallest, a[r * m + r]);
  return smallest;
}

Conditioning near_singular_warnings(const ProblemSet& set) {
  Conditioning result;
  const std::size_t count = set.count();
  result.warnings.assign(count, std::string());
  // Rows of a batch share their matrix; only the set of integrated variables
  // differs, so each set is judged once.
  std::map<std::vector<int>, double> judged;
  std::vector<int> integrated;
  std::vector<std::size_t> flagged;
  double worst = 1.0;
  for (std::size_t i = 0; i < count; ++i) {
    if (answered_without_integration(set, i, integrated)) continue;
    auto it = judged.find(integrated);
    if (it == judged.end())
      it = judged.emplace(integrated, smallest_eigenvalue(set.correlation, integrated)).first;
    const double lambda = it->second;
    if (!(lambda < kNearSingularEigenvalue)) continue;
    result.warnings[i] = "singular or nearly singular correlation matrix (smallest eigenvalue " +
                         number("%.1e", std::max(lambda, 0.0)) +
                         "): the error estimate can be far too small";
    flagged.push_back(i);
    worst = std::min(worst, lambda);
  }
  if (flagged.empty()) return result;
  // Which problems, unless it is all of them.
  std::string which;
  if (flagged.size() < count) {
    const std::string first = std::to_string(flagged[0] + 1);
    if (flagged.size() == 1)
      which = "problem " + first + ": ";
    else if (flagged.size() == 2)
      which = "problems " + first + " and " + std::to_string(flagged[1] + 1) + ": ";
    else
      which = "problem " + first + " and " + std::to_string(flagged.size() - 1) + " others: ";
  }
  result.message = "warning: " + which +
                   "the correlation matrix is singular or nearly singular (smallest eigenvalue " +
                   number("%.1e", std::max(worst, 0.0)) + ", below " +
                   number("%g", kNearSingularEigenvalue) +
                   "): error estimates can be far too small; in measurements the spherical "
                   "method's error estimates held up best (--method sph)";
  return result;
}

}  // namespace mvtbox::cli
