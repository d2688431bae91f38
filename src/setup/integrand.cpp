// The transformed integrand: each coordinate of the unit cube picks, through
// the Student t quantile, the value of one variable inside its conditional
// interval; the degrees of freedom grow by one per conditioning variable.
//
// References:
//   A. Genz and F. Bretz, Numerical computation of multivariate t-probabilities
//   with application to power calculation of multiple contrasts, Journal of
//   Statistical Computation and Simulation 63(4), 361-378, 1999.
//   A. Genz and F. Bretz, Comparison of methods for the computation of
//   multivariate t probabilities, Journal of Computational and Graphical
//   Statistics 11(4), 950-971, 2002.
//   A. Genz, Numerical computation of multivariate normal probabilities,
//   Journal of Computational and Graphical Statistics 1(2), 141-149, 1992.
#include "setup/integrand.h"

#include <cmath>

#include "distributions/quantiles.h"
#include "setup/setup.h"

namespace mvtbox {

double fncmvt(const TransformState& st, StdjacCache& cache, int ndim, const double* w) {
  double y[kMaxSetupVariables];  // the values chosen so far, one per coordinate
  const Dof nu = st.nu;
  const double* f = st.factor;
  double d = st.lower_probability;
  double e = st.upper_probability;
  double product = e - d;
  double scale = 1.0;
  int row = 1;  // offset of row i + 1 of the packed factor: (i + 1) i / 2
  for (int i = 1; i <= ndim; ++i) {
    const double t = d + (e - d) * w[i - 1];
    const double q = stdinv(cache, nu + i - 1, t);
    y[i - 1] = q / scale;
    scale = scale / std::sqrt((q - 1.0) * (q + 1.0) / static_cast<double>(nu + i) + 1.0);
    double sum = 0.0;
    for (int j = 1; j <= i; ++j) sum = sum + y[j - 1] * f[row + j - 1];
    const double a = (st.scaled_lower[i] - sum) * scale;
    const double b = (st.scaled_upper[i] - sum) * scale;
    const std::int32_t kind = st.ordered_kind[i];
    if (f[row + i] == 0.0) {
      // DEPARTURE(mend): a zero remaining standard deviation makes this
      // variable an exact linear combination of the ones before it, so its
      // conditional probability is the indicator that its value lies within
      // its limits, not F(b) - F(a) as if it still had unit spread (the row
      // and the limits are raw, so a and b compare that value with the limits).
      const bool inside = (kind == 0 || a <= 0.0) && (kind == 1 || b >= 0.0);
      d = 0.0;
      e = inside ? 1.0 : 0.0;
    } else {
      mvtlms(nu + i, a, b, kind, d, e);
    }
    product = (e - d) * product;
    row += i + 1;
  }
  return product;
}

}  // namespace mvtbox
