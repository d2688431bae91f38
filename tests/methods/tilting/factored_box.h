// Tilting's tests: the factored form of a box for a correlation given entry
// by entry, shared by the saddle-point and estimator tests.
#pragma once

#include <cmath>
#include <cstddef>
#include <vector>

#include "methods/tilting/tilting_problem.h"

namespace mvtbox::tilting {

// P(X_i in [lower, upper]) for X ~ t_nu(0, R), R_ij = correlation(i, j) for
// i != j: the Cholesky factor of R with each row divided by its diagonal.
template <typename Correlation>
TiltingProblem factored_box(int n, double nu, double lower, double upper, Correlation correlation) {
  std::vector<double> l(static_cast<std::size_t>(n) * n, 0.0);
  for (int i = 0; i < n; ++i)
    for (int j = 0; j <= i; ++j) {
      double s = i == j ? 1.0 : correlation(i, j);
      for (int k = 0; k < j; ++k) s -= l[i * n + k] * l[j * n + k];
      l[i * n + j] = i == j ? std::sqrt(s) : s / l[j * n + j];
    }
  TiltingProblem p;
  p.n = n;
  p.nu = nu;
  p.factor.assign(static_cast<std::size_t>(n) * n, 0.0);
  for (int i = 0; i < n; ++i) {
    const double d = l[i * n + i];
    for (int j = 0; j < i; ++j) p.factor[i * n + j] = l[i * n + j] / d;
    p.lower.push_back(lower / d);
    p.upper.push_back(upper / d);
  }
  p.offset.assign(n, 0.0);
  return p;
}

}  // namespace mvtbox::tilting
