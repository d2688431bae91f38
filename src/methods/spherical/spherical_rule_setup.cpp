// Set-up of the spherical-radial rule: copy, moving the variables without a
// finite limit to the end, Cholesky factorization of the remaining block
// (column by column, zero pivot where the matrix is not positive definite)
// and scaling of each row and its limits to a unit diagonal.
#include <algorithm>
#include <cmath>

#include "matrix/packed.h"
#include "methods/spherical/spherical_rule.h"

namespace mvtbox {
namespace {

// Position of element (i, j), j <= i, numbered from 1 here, in a lower
// triangle with diagonal packed row by row.
inline int packed(int i, int j) { return lower_packed_index(i - 1, j - 1); }

}  // namespace

double spmvti(SphericalRuleState& rule, int n, Dof nu, const double* correlation,
              const double* lower, const double* upper, const std::int32_t* limit_kind,
              SetupResult& out, std::int32_t& rule_points) {
  std::int32_t* kind = rule.ordered_kind;
  double* sl = rule.scaled_lower;
  double* su = rule.scaled_upper;
  double* c = rule.packed_matrix;

  rule.saved_nu = nu;
  const int infinite_count = copy_problem(n, lower, upper, correlation, limit_kind, sl, su, kind, c);
  out.infinite_count = infinite_count;
  const int m = n - infinite_count;

  // 2m(m - 1) as 2 * binomial(m, 2), each integer division exact.
  std::int32_t p = 1;
  for (int i = 1; i <= 2; ++i) p = (2 * p * (m - i + 1)) / i;
  rule_points = p;

  // Move each variable with a finite limit from the tail into the lowest
  // position held by an infinite one.
  if (infinite_count < n) move_unbounded_last(n, m, sl, su, kind, c);

  // The leading m x m block, lower triangle, upper triangle cleared.
  double(*a)[kMaxSphericalVariables] = rule.rotated_factor;
  for (int i = 1; i <= m; ++i) {
    for (int j = 1; j <= i; ++j) a[i - 1][j - 1] = c[packed(i, j)];
    for (int j = i + 1; j <= m; ++j) a[i - 1][j - 1] = 0.0;
  }

  // Cholesky factorization in place, column by column.
  for (int j = 1; j <= m; ++j) {
    for (int i = j; i <= m; ++i) {
      double s = a[i - 1][j - 1];
      for (int k = 1; k < j; ++k) s = s - a[j - 1][k - 1] * a[i - 1][k - 1];
      if (i == j) {
        // A negative remaining variance (not positive definite) is a zero pivot.
        a[j - 1][j - 1] = std::sqrt(std::max(s, 0.0));
      } else {
        a[i - 1][j - 1] = a[j - 1][j - 1] > 0.0 ? s / a[j - 1][j - 1] : 0.0;
      }
    }
  }

  // Unit diagonal: each row and its limits divided by the diagonal element,
  // which is divided last. Rows with a zero pivot stay as they are.
  for (int i = 1; i <= m; ++i) {
    const double d = a[i - 1][i - 1];
    if (!(d > 0.0)) continue;
    if (kind[i - 1] != 0) sl[i - 1] = sl[i - 1] / d;
    if (kind[i - 1] != 1) su[i - 1] = su[i - 1] / d;
    for (int j = 1; j <= i; ++j) a[i - 1][j - 1] = a[i - 1][j - 1] / d;
  }

  mvtlms(nu, sl[0], su[0], kind[0], out.lower_probability, out.upper_probability);
  return 0.0;
}

}  // namespace mvtbox
