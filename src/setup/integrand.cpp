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

namespace {

// The distribution steps of L evaluations at once: one alone, or two paired
// so that their independent chains overlap. Each lane keeps its own bits.
template <int L>
void quantiles(StdjacCache& cache, Dof nu, const double* t, double* q) {
  if constexpr (L == 1) {
    q[0] = stdinv(cache, nu, t[0]);
  } else {
    static_assert(L == 2);
    stdinv_pair(cache, nu, t[0], t[1], q[0], q[1]);
  }
}

template <int L>
void limits(Dof nu, const double* a, const double* b, std::int32_t kind, double* d, double* e) {
  if constexpr (L == 1) {
    mvtlms(nu, a[0], b[0], kind, d[0], e[0]);
  } else {
    static_assert(L == 2);
    mvtlms_pair(nu, a, b, kind, d, e);
  }
}

// fncmvt at the L points w[0..L-1] side by side: every lane performs the
// operations of a single evaluation in the same order, so out[l] has the bits
// of fncmvt at w[l].
// With a stop check, a request ends the evaluation between coordinates with
// the value 0 (a coordinate at large nu costs milliseconds).
template <int L>
void fncmvt_lanes(const TransformState& st, StdjacCache& cache, int ndim,
                  const double* const* w, double* out, const StopCheck* stop) {
  double y[L][kMaxSetupVariables];  // the values chosen so far, one per coordinate
  const Dof nu = st.nu;
  const double* f = st.factor;
  double d[L];
  double e[L];
  double product[L];
  double scale[L];
  for (int l = 0; l < L; ++l) {
    d[l] = st.lower_probability;
    e[l] = st.upper_probability;
    product[l] = e[l] - d[l];
    scale[l] = 1.0;
  }
  int row = 1;  // offset of row i + 1 of the packed factor: (i + 1) i / 2
  for (int i = 1; i <= ndim; ++i) {
    if (stop != nullptr && stop->requested()) {
      for (int l = 0; l < L; ++l) out[l] = 0.0;
      return;
    }
    double t[L];
    double q[L];
    for (int l = 0; l < L; ++l) t[l] = d[l] + (e[l] - d[l]) * w[l][i - 1];
    quantiles<L>(cache, nu + i - 1, t, q);
    double a[L];
    double b[L];
    for (int l = 0; l < L; ++l) {
      y[l][i - 1] = q[l] / scale[l];
      scale[l] =
          scale[l] / std::sqrt((q[l] - 1.0) * (q[l] + 1.0) / static_cast<double>(nu + i) + 1.0);
      double sum = 0.0;
      for (int j = 1; j <= i; ++j) sum = sum + y[l][j - 1] * f[row + j - 1];
      a[l] = (st.scaled_lower[i] - sum) * scale[l];
      b[l] = (st.scaled_upper[i] - sum) * scale[l];
    }
    const std::int32_t kind = st.ordered_kind[i];
    if (f[row + i] == 0.0) {
      // DEPARTURE(mend): a zero remaining standard deviation makes this
      // variable an exact linear combination of the ones before it, so its
      // conditional probability is the indicator that its value lies within
      // its limits, not F(b) - F(a) as if it still had unit spread (the row
      // and the limits are raw, so a and b compare that value with the limits).
      for (int l = 0; l < L; ++l) {
        const bool inside = (kind == 0 || a[l] <= 0.0) && (kind == 1 || b[l] >= 0.0);
        d[l] = 0.0;
        e[l] = inside ? 1.0 : 0.0;
      }
    } else {
      limits<L>(nu + i, a, b, kind, d, e);
    }
    for (int l = 0; l < L; ++l) product[l] = (e[l] - d[l]) * product[l];
    row += i + 1;
  }
  for (int l = 0; l < L; ++l) out[l] = product[l];
}

}  // namespace

double fncmvt(const TransformState& st, StdjacCache& cache, int ndim, const double* w,
              const StopCheck* stop) {
  double value;
  fncmvt_lanes<1>(st, cache, ndim, &w, &value, stop);
  return value;
}

void fncmvt_pair(const TransformState& st, StdjacCache& cache, int ndim, const double* w1,
                 const double* w2, double& f1, double& f2, const StopCheck* stop) {
  const double* const w[2] = {w1, w2};
  double value[2];
  fncmvt_lanes<2>(st, cache, ndim, w, value, stop);
  f1 = value[0];
  f2 = value[1];
}

}  // namespace mvtbox
