// Problem set-up: standardised limits, infinite variables moved last, the
// remaining variables ordered by smallest expected conditional interval
// probability, and the pivoted Cholesky factor scaled to unit diagonal.
//
// References:
//   A. Genz, Numerical computation of multivariate normal probabilities,
//   Journal of Computational and Graphical Statistics 1(2), 141-149, 1992.
//   G. J. Gibson, C. A. Glasbey and D. A. Elston, Monte Carlo evaluation of
//   multivariate normal integrals and sensitivity to variate ordering, in
//   Advances in Numerical Methods and Applications, World Scientific, 120-126,
//   1994 (the ordering).
//   A. Genz and F. Bretz, Numerical computation of multivariate t-probabilities
//   with application to power calculation of multiple contrasts, Journal of
//   Statistical Computation and Simulation 63(4), 361-378, 1999.
//   A. Genz and F. Bretz, Comparison of methods for the computation of
//   multivariate t probabilities, Journal of Computational and Graphical
//   Statistics 11(4), 950-971, 2002.
#include "setup/setup.h"

#include <cmath>

#include "common/numeric.h"
#include "matrix/packed.h"

namespace mvtbox {
namespace {

// Packed lower triangle with diagonal, rows and columns numbered from 1 here.
inline int packed(int i, int j) { return lower_packed_index(i - 1, j - 1); }

inline void swap_values(double& a, double& b) {
  const double t = a;
  a = b;
  b = t;
}

}  // namespace

void mvtlms(Dof nu, double a, double b, std::int32_t kind, double& d, double& e) {
  d = 0.0;
  e = 1.0;
  if (kind < 0) return;
  // Both limits finite: the two series side by side, each with its own bits.
  if (kind >= 2) {
    studnt_pair(nu, a, b, d, e);
    return;
  }
  if (kind != 0) d = studnt(nu, a);
  if (kind != 1) e = studnt(nu, b);
}

void mvtlms_pair(Dof nu, const double a[2], const double b[2], std::int32_t kind, double d[2],
                 double e[2]) {
  d[0] = d[1] = 0.0;
  e[0] = e[1] = 1.0;
  if (kind < 0) return;
  // Both limits of both evaluations: four series side by side.
  if (kind >= 2) {
    const double t[4] = {a[0], b[0], a[1], b[1]};
    double f[4];
    studnt_quad(nu, t, f);
    d[0] = f[0];
    e[0] = f[1];
    d[1] = f[2];
    e[1] = f[3];
    return;
  }
  if (kind != 0) studnt_pair(nu, a[0], a[1], d[0], d[1]);
  if (kind != 1) studnt_pair(nu, b[0], b[1], e[0], e[1]);
}

void rcswap(int p, int q, double* scaled_lower, double* scaled_upper, std::int32_t* ordered_kind,
            int n, double* c) {
  swap_values(scaled_lower[p - 1], scaled_lower[q - 1]);
  swap_values(scaled_upper[p - 1], scaled_upper[q - 1]);
  const std::int32_t kind = ordered_kind[p - 1];
  ordered_kind[p - 1] = ordered_kind[q - 1];
  ordered_kind[q - 1] = kind;

  // Symmetric exchange of rows and columns p and q, on the lower triangle only.
  swap_values(c[packed(p, p)], c[packed(q, q)]);
  for (int k = 1; k < p; ++k) swap_values(c[packed(p, k)], c[packed(q, k)]);
  for (int i = p + 1; i < q; ++i) swap_values(c[packed(i, p)], c[packed(q, i)]);
  for (int i = q + 1; i <= n; ++i) swap_values(c[packed(i, p)], c[packed(i, q)]);
}

int copy_problem(int n, const double* lower, const double* upper, const double* correlation,
                 const std::int32_t* limit_kind, double* sl, double* su, std::int32_t* kind,
                 double* c) {
  int infinite_count = 0;
  for (int i = 1; i <= n; ++i) {
    const std::int32_t code = limit_kind[i - 1];
    kind[i - 1] = code;
    if (code < 0) {
      ++infinite_count;
    } else {
      sl[i - 1] = 0.0;
      su[i - 1] = 0.0;
      if (code != 0) sl[i - 1] = lower[i - 1];
      if (code != 1) su[i - 1] = upper[i - 1];
    }
    for (int j = 1; j < i; ++j) c[packed(i, j)] = correlation[packed_index(i - 1, j - 1)];
    c[packed(i, i)] = 1.0;
  }
  return infinite_count;
}

void move_unbounded_last(int n, int r, double* sl, double* su, std::int32_t* kind, double* c) {
  for (int i = n; i >= r + 1; --i) {
    if (kind[i - 1] < 0) continue;
    int j = 1;
    while (kind[j - 1] >= 0) ++j;
    rcswap(j, i, sl, su, kind, n, c);
  }
}

void mvtsrt(int n, Dof nu, const double* lower, const double* upper, const double* correlation,
            const std::int32_t* limit_kind, TransformState& st, SetupResult& out,
            const StopCheck* stop) {
  double* sl = st.scaled_lower;
  double* su = st.scaled_upper;
  std::int32_t* kind = st.ordered_kind;
  double* f = st.factor;
  double* y = st.y;

  // 1. Copy limits and codes; build the correlation matrix with unit diagonal.
  const int infinite_count = copy_problem(n, lower, upper, correlation, limit_kind, sl, su, kind, f);
  out.infinite_count = infinite_count;

  // 2. c_m = Gamma((m+1)/2) / (Gamma(m/2) sqrt(pi)) by its two-step
  // recurrence, one running constant per parity, advanced up to m = nu - 1.
  double c_odd = 1.0 / kPi;
  double c_even = 0.5;
  for (Dof k = 1; k <= nu - 1; ++k) {
    if (k > 2) {
      if (k % 2 == 0) {
        c_even = static_cast<double>(k - 1) * c_even / static_cast<double>(k - 2);
      } else {
        c_odd = static_cast<double>(k - 1) * c_odd / static_cast<double>(k - 2);
      }
    }
  }

  // 3. Nothing to order when every variable is unbounded.
  if (infinite_count >= n) return;
  const int r = n - infinite_count;

  // 4. Unbounded variables go behind all others.
  move_unbounded_last(n, r, sl, su, kind, f);

  // 5. Ordering and factorisation, one position at a time.
  double scale = 1.0;
  double a_best = 0.0;
  double b_best = 0.0;
  for (int i = 1; i <= r; ++i) {
    double d_best = 0.0;
    double e_best = 1.0;
    int j_best = i;
    double s_best = 0.0;
    bool have_best = false;
    for (int j = i; j <= r; ++j) {
      if (stop != nullptr && stop->requested()) return;
      double sum = 0.0;
      double ss = 0.0;
      const int row = packed(j, 1);
      for (int k = 1; k < i; ++k) sum = sum + y[k - 1] * f[row + k - 1];
      for (int k = 1; k < i; ++k) ss = ss + f[row + k - 1] * f[row + k - 1];
      const double remaining = f[packed(j, j)] - ss;
      const double s = std::sqrt(remaining > 0.0 ? remaining : 0.0);
      if (s > 0.0) {
        const double a = (sl[j - 1] - sum) * scale / s;
        const double b = (su[j - 1] - sum) * scale / s;
        double d;
        double e;
        // The degrees of freedom follow the candidate's current position j.
        mvtlms(nu + j - 1, a, b, kind[j - 1], d, e);
        // DEPARTURE(mend): the first candidate with a positive remaining deviation is
        // always taken. Compared with the starting (0, 1) it could lose when
        // studnt rounds a few ulps above 1 (large nu, limits far out), and a
        // position left without a candidate was then dropped as degenerate.
        // Later candidates compare by literal negation, so a NaN difference
        // and a tie also make the later one the best.
        if (!have_best || !(e - d > e_best - d_best)) {
          have_best = true;
          j_best = j;
          a_best = a;
          b_best = b;
          d_best = d;
          e_best = e;
          s_best = s;
        }
      }
    }
    if (j_best != i) rcswap(i, j_best, sl, su, kind, n, f);

    f[packed(i, i)] = s_best;
    const int row_i = packed(i, 1);
    for (int j = i + 1; j <= r; ++j) {
      const int row_j = packed(j, 1);
      if (s_best > 0.0) {
        double v = f[row_j + i - 1];
        for (int k = 1; k < i; ++k) v = v - f[row_j + k - 1] * f[row_i + k - 1];
        f[row_j + i - 1] = v / s_best;
      } else {
        f[row_j + i - 1] = 0.0;
      }
    }

    const Dof m = nu + i - 1;
    double c_m;
    if (m % 2 == 0) {
      if (m > 2) c_even = static_cast<double>(m - 1) * c_even / static_cast<double>(m - 2);
      c_m = c_even;
    } else {
      if (m > 2) c_odd = static_cast<double>(m - 1) * c_odd / static_cast<double>(m - 2);
      c_m = c_odd;
    }

    if (s_best > 0.0) {
      const std::int32_t code = kind[i - 1];
      const double md = static_cast<double>(m);
      double t_a = 0.0;
      double t_b = 0.0;
      // t density times t: the predicted value is the conditional mean of the
      // variable over its chosen interval.
      if (code != 0 && m > 1) {
        t_a = ((-c_m * md) / static_cast<double>(m - 1)) /
              std::pow(a_best * a_best / md + 1.0, static_cast<double>(m - 1) / 2.0);
      }
      if (code != 1 && m > 1) {
        t_b = ((-c_m * md) / static_cast<double>(m - 1)) /
              std::pow(b_best * b_best / md + 1.0, static_cast<double>(m - 1) / 2.0);
      }
      y[i - 1] = (t_b - t_a) / (e_best - d_best) / scale;
      for (int k = 1; k <= i; ++k) f[row_i + k - 1] = f[row_i + k - 1] / s_best;
      if (code != 0) sl[i - 1] = sl[i - 1] / s_best;
      if (code != 1) su[i - 1] = su[i - 1] / s_best;
    } else {
      y[i - 1] = 0.0;
    }

    const double t = scale * y[i - 1];
    scale = scale / std::sqrt((t + 1.0) * (t - 1.0) / static_cast<double>(nu + i) + 1.0);
  }

  // 6. Probabilities below the limits of the variable placed first.
  mvtlms(nu, sl[0], su[0], kind[0], out.lower_probability, out.upper_probability);
}

double mvtnit(TransformState& state, int n, Dof nu, const double* correlation, const double* lower,
              const double* upper, const std::int32_t* limit_kind, SetupResult& out,
              const StopCheck* stop) {
  mvtsrt(n, nu, lower, upper, correlation, limit_kind, state, out, stop);
  state.nu = nu;
  state.lower_probability = out.lower_probability;
  state.upper_probability = out.upper_probability;
  return 0.0;
}

}  // namespace mvtbox
