// Null rules for error estimation: the companion rules of lower degree minus
// the basic rule, made orthogonal by Gram-Schmidt under the inner product
// <u, v> = sum_j u(j) * points(j) * v(j) and brought to a common norm, so
// that their values on a box measure the size of the higher-degree part of
// the integrand. J. Berntsen and T. O. Espelid, Error estimation in automatic
// quadrature routines, ACM Transactions on Mathematical Software 17(2),
// 233-252, 1991.
#include <cmath>
#include <cstdint>

#include "methods/adaptive/basic_rule.h"

namespace mvtbox {

void rulnrm(int generator_count, int rule_count, const std::int32_t* generator_points,
            double* weights, double rule_scale) {
  const int L = generator_count;
  auto column = [&](int k) { return weights + (k - 1) * L; };
  // Terms formed as (u(j) * points(j)) * v(j) and summed in generator order.
  auto inner = [&](const double* u, const double* v) {
    double s = 0.0;
    for (int j = 0; j < L; ++j) s = s + u[j] * static_cast<double>(generator_points[j]) * v[j];
    return s;
  };
  const double* basic = column(1);
  const double alpha = inner(basic, basic);
  for (int k = 2; k <= rule_count; ++k) {
    double* wk = column(k);
    for (int j = 0; j < L; ++j) wk[j] = wk[j] - basic[j];
    for (int m = 2; m <= k - 1; ++m) {
      const double* wm = column(m);
      const double c = -inner(wm, wk) / alpha;
      for (int j = 0; j < L; ++j) wk[j] = wk[j] + c * wm[j];
    }
    const double beta = inner(wk, wk);
    const double normalise = std::sqrt(alpha / beta);
    for (int j = 0; j < L; ++j) wk[j] = wk[j] * normalise;
  }
  for (int k = 2; k <= rule_count; ++k) {
    double* wk = column(k);
    for (int j = 0; j < L; ++j) wk[j] = wk[j] / rule_scale;
  }
}

}  // namespace mvtbox
