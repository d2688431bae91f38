// The command's warning about singular and nearly singular correlation
// matrices, from the library's measure (mvtbox_matrix_near_singular, the one
// eigenvalue solver of the library).
#include "conditioning.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <map>

#include "mvtbox/mvtbox.h"

namespace mvtbox::cli {

namespace {

std::string number(const char* pattern, double x) {
  char text[64];
  std::snprintf(text, sizeof text, pattern, x);
  return text;
}

// The variables integrated over (flags, 1 for a finite limit); true when the
// problem is answered without integration.
bool answered_without_integration(const ProblemSet& set, std::size_t i,
                                  std::vector<int>& integrated) {
  const auto n = static_cast<std::size_t>(set.n);
  integrated.assign(n, 0);
  bool any = false;
  for (std::size_t j = 0; j < n; ++j) {
    const double a = set.lower[i * n + j];
    const double b = set.upper[i * n + j];
    if (!(a < b)) return true;  // an empty box: probability 0
    if (set.limit_kind[i * n + j] >= 0.0) integrated[j] = 1;
    any = any || integrated[j] != 0;
  }
  return !any;
}

}  // namespace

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
    if (it == judged.end()) {
      // One eigenvalue for both questions (at n = 1000 each costs a
      // tridiagonalisation). A matrix the library refuses (its documented
      // semi-definiteness bound, mvtbox.h MVTBOX_PSD_TOLERANCE) gets no
      // warning (NaN): its problem is reported as refused, with the reason.
      // Otherwise the measure is mvtbox_matrix_near_singular's: the smallest
      // eigenvalue, 0 when rounding leaves it below.
      const double smallest = mvtbox_matrix_smallest_eigenvalue(set.n, set.correlation.data(),
                                                                integrated.data());
      int m = 0;
      for (const int f : integrated) m += f;
      const double measure = !(smallest >= -MVTBOX_PSD_TOLERANCE * m) ? NAN
                             : smallest > 0.0                          ? smallest
                                                                       : 0.0;
      it = judged.emplace(integrated, measure).first;
    }
    const double lambda = it->second;
    if (!(lambda < MVTBOX_NEAR_SINGULAR)) continue;
    result.warnings[i] = "singular or nearly singular correlation matrix (smallest eigenvalue " +
                         number("%.1e", lambda) +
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
                   number("%.1e", worst) + ", below " +
                   number("%g", MVTBOX_NEAR_SINGULAR) +
                   "): error estimates can be far too small; in measurements the spherical "
                   "method's error estimates held up best (--method sph)";
  return result;
}

}  // namespace mvtbox::cli
