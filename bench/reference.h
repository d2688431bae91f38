// Reference probabilities for the measurements (bench/honesty_bench.cpp,
// bench/speed_table_bench.cpp), computed by low-dimensional quadrature from
// the problem's structure, independently of every method of the library.
// Header-only; it uses the standard library and Boost.Math's adaptive
// Gauss-Kronrod rule, and knows the library only through its public header.
// tests/references/bench_reference_test.cpp checks it against the one-factor
// data (tests/data/one_factor, mpmath-checked), the orthant's 1/(n + 1), and
// itself by two routes.
//
// The law, standardized (unit variances): Z ~ N(0, R), W ~ chi-square(nu),
// S = sqrt(W / nu) (S = 1 for the normal law), and X_i = Z_i / S (central),
// (Z_i + d_i) / S (noncentral) or d_i + Z_i / S (shifted). Given S = s,
// P(a <= X <= b) is a normal probability of the box with limits a s, b s
// (central), a s - d, b s - d (noncentral) or (a - d) s, (b - d) s (shifted);
// so P = int P_normal(box(s)) f_S(s) ds, integrated here in t = log s, where
// the density of log S, g(t) = 2 (nu/2)^(nu/2) / Gamma(nu/2) e^(nu (t - e^(2t)/2)),
// is smooth and falls like e^(nu t) on the left and doubly exponentially on
// the right.
//
// The normal probability, by the structure of R:
//   factors k = 1 or 2: R_ij = sum_f L_if L_jf (i != j), Z_i = L_i . w + c_i E_i,
//     c_i = sqrt(1 - |L_i|^2): P = int phi_k(w) prod_i [Phi((b_i - L_i.w)/c_i) - ...] dw,
//     a k-dimensional integral for every n (Dunnett and Sobel 1955; Genz and
//     Bretz 2009, sec. 2.3);
//   arbitrary R, n <= 3: sequential conditioning on the Cholesky factor,
//     Z = C e: the first n - 1 coordinates of e integrated over their
//     intervals, the last in closed form.
// Each level integrates piece by piece over unit intervals (the factor
// variables over [-9, 9], where phi leaves out less than 1e-18), so that a
// narrow peak is never missed by the first rule; accuracy about 1e-11
// absolute, checked by the test above.
#pragma once

#include <boost/math/quadrature/gauss_kronrod.hpp>

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <stdexcept>
#include <vector>

#include "mvtbox/mvtbox.h"

namespace mvtbox::bench_reference {

enum class Delta { kCentral, kNoncentral, kShifted };

// A problem in standardized units, with the structure the reference uses.
struct Model {
  int n = 0;
  double nu = INFINITY;
  std::vector<double> lower, upper;  // n each, +-INFINITY for none
  Delta delta_kind = Delta::kCentral;
  std::vector<double> delta;  // n values unless central
  // factors > 0: loading holds n x factors loadings, row by row; factors == 0:
  // correlation holds the strictly lower triangle of R (n <= 3).
  int factors = 0;
  std::vector<double> loading;
  std::vector<double> correlation;
  // Empty: correlation input. Otherwise the standard deviations of a
  // covariance input Sigma = D R D: the public problem (to_public) gives its
  // limits and delta in those units, the model keeps them standardized.
  std::vector<double> scale;

  double r(int i, int j) const {  // R_ij, i != j
    if (factors == 0) {
      if (i < j) std::swap(i, j);
      return correlation[static_cast<std::size_t>(i) * (i - 1) / 2 + j];
    }
    double s = 0.0;
    for (int f = 0; f < factors; ++f) s += loading[i * factors + f] * loading[j * factors + f];
    return s;
  }
};

namespace detail {

constexpr double kFactorRange = 9.0;
constexpr double kInnerTol = 1e-14;  // absolute, per unit piece
constexpr double kOuterTol = 1e-13;
constexpr unsigned kDepth = 8;

// Phi(hi) - Phi(lo), lo <= hi, without cancellation in either tail.
inline double interval(double lo, double hi) {
  if (!(lo < hi)) return 0.0;
  const double k = 0.7071067811865476;  // 1/sqrt(2)
  if (lo >= 0.0) return 0.5 * (std::erfc(lo * k) - std::erfc(hi * k));
  if (hi <= 0.0) return 0.5 * (std::erfc(-hi * k) - std::erfc(-lo * k));
  return 1.0 - 0.5 * std::erfc(hi * k) - 0.5 * std::erfc(-lo * k);
}

inline double phi(double x) { return 0.3989422804014327 * std::exp(-0.5 * x * x); }

// int_a^b f to an absolute tolerance: the 21-point Gauss-Kronrod rule,
// halving the interval (and the tolerance) while the rule's error estimate
// exceeds it. Absolute, since a relative tolerance on an integrand that is
// nearly zero (a box shrunk by a small radius) asks for digits rounding has
// already taken.
template <class F>
double adapt(const F& f, double a, double b, double tol, unsigned depth) {
  double error = 0.0;
  const double v =
      boost::math::quadrature::gauss_kronrod<double, 21>::integrate(f, a, b, 0, 0.0, &error);
  if (error <= tol || depth == 0) return v;
  const double mid = 0.5 * (a + b);
  return adapt(f, a, mid, 0.5 * tol, depth - 1) + adapt(f, mid, b, 0.5 * tol, depth - 1);
}

// int_lo^hi f, lo and hi finite, over pieces at most one unit wide.
template <class F>
double integrate(const F& f, double lo, double hi, double tol) {
  if (!(lo < hi)) return 0.0;
  const int pieces = std::max(1, static_cast<int>(std::ceil(hi - lo)));
  const double h = (hi - lo) / pieces;
  double sum = 0.0;
  for (int p = 0; p < pieces; ++p) {
    const double a = lo + p * h;
    const double b = p + 1 == pieces ? hi : a + h;
    sum += adapt(f, a, b, tol, kDepth);
  }
  return sum;
}

inline double clip(double x) { return std::clamp(x, -kFactorRange, kFactorRange); }

// The normal probability of [lo, hi] under the model's R.
inline double normal_box(const Model& m, const std::vector<double>& lo,
                         const std::vector<double>& hi) {
  const int n = m.n;
  for (int i = 0; i < n; ++i)
    if (!(lo[i] < hi[i])) return 0.0;
  if (m.factors == 0) {
    if (n == 1) return interval(lo[0], hi[0]);
    // Z1 = e1, Z2 = r21 e1 + c22 e2, Z3 = r31 e1 + c32 e2 + c33 e3.
    const double r21 = m.r(1, 0);
    const double c22 = std::sqrt(1.0 - r21 * r21);
    if (n == 2) {
      return integrate(
          [&](double e1) {
            return phi(e1) * interval((lo[1] - r21 * e1) / c22, (hi[1] - r21 * e1) / c22);
          },
          clip(lo[0]), clip(hi[0]), kOuterTol);
    }
    if (n != 3) throw std::invalid_argument("arbitrary correlation: n <= 3");
    const double r31 = m.r(2, 0);
    const double c32 = (m.r(2, 1) - r31 * r21) / c22;
    const double c33 = std::sqrt(1.0 - r31 * r31 - c32 * c32);
    return integrate(
        [&](double e1) {
          const double e2_lo = clip((lo[1] - r21 * e1) / c22);
          const double e2_hi = clip((hi[1] - r21 * e1) / c22);
          return phi(e1) * integrate(
                               [&](double e2) {
                                 const double m3 = r31 * e1 + c32 * e2;
                                 return phi(e2) * interval((lo[2] - m3) / c33, (hi[2] - m3) / c33);
                               },
                               e2_lo, e2_hi, kInnerTol);
        },
        clip(lo[0]), clip(hi[0]), kOuterTol);
  }
  // Runs of identical variables (loadings and limits) as one factor each,
  // raised to the run's length.
  struct Run {
    double l1, l2, c, lo, hi;
    int count;
  };
  std::vector<Run> runs;
  for (int i = 0; i < n; ++i) {
    const double l1 = m.loading[i * m.factors];
    const double l2 = m.factors == 2 ? m.loading[i * 2 + 1] : 0.0;
    if (!runs.empty() && runs.back().l1 == l1 && runs.back().l2 == l2 && runs.back().lo == lo[i] &&
        runs.back().hi == hi[i]) {
      ++runs.back().count;
      continue;
    }
    runs.push_back({l1, l2, std::sqrt(1.0 - l1 * l1 - l2 * l2), lo[i], hi[i], 1});
  }
  const auto product = [&](double w1, double w2) {
    double p = 1.0;
    for (const Run& r : runs) {
      const double mean = r.l1 * w1 + r.l2 * w2;
      const double q = interval((r.lo - mean) / r.c, (r.hi - mean) / r.c);
      p *= r.count == 1 ? q : std::pow(q, r.count);
      if (!(p > 0.0)) return 0.0;
    }
    return p;
  };
  if (m.factors == 1)
    return integrate([&](double w) { return phi(w) * product(w, 0.0); }, -kFactorRange,
                     kFactorRange, kOuterTol);
  if (m.factors != 2) throw std::invalid_argument("one or two factors");
  return integrate(
      [&](double w1) {
        return phi(w1) * integrate([&](double w2) { return phi(w2) * product(w1, w2); },
                                   -kFactorRange, kFactorRange, kInnerTol);
      },
      -kFactorRange, kFactorRange, kOuterTol);
}

// The box of the normal law given S = s, in standardized units.
inline void box_at(const Model& m, double s, std::vector<double>& lo, std::vector<double>& hi) {
  for (int i = 0; i < m.n; ++i) {
    double a = m.lower[i], b = m.upper[i];
    const double d = m.delta_kind == Delta::kCentral ? 0.0 : m.delta[i];
    if (m.delta_kind == Delta::kShifted) {
      a -= d;
      b -= d;
    }
    a *= s;
    b *= s;
    if (m.delta_kind == Delta::kNoncentral) {
      a -= d;
      b -= d;
    }
    lo[i] = a;
    hi[i] = b;
  }
}

// nu (t - e^(2t)/2 + 1/2) = -drop: the t on the side of the sign given.
inline double radial_edge(double nu, double drop, double side) {
  double inner = 0.0, outer = side * 1.0;
  const auto below = [&](double t) { return nu * (t - 0.5 * std::exp(2.0 * t) + 0.5) < -drop; };
  while (!below(outer)) outer *= 2.0;
  for (int k = 0; k < 200; ++k) {
    const double mid = 0.5 * (inner + outer);
    (below(mid) ? outer : inner) = mid;
  }
  return outer;
}

}  // namespace detail

// P(lower <= X <= upper) for the model.
inline double probability(const Model& m) {
  using namespace detail;
  std::vector<double> lo(m.n), hi(m.n);
  if (std::isinf(m.nu)) {
    box_at(m, 1.0, lo, hi);
    return normal_box(m, lo, hi);
  }
  const double nu = m.nu;
  const double log_c = std::log(2.0) + 0.5 * nu * std::log(0.5 * nu) - std::lgamma(0.5 * nu);
  const double drop = 32.0;  // e^-32 = 1.3e-14 of the peak left out
  const double t_lo = radial_edge(nu, drop, -1.0), t_hi = radial_edge(nu, drop, 1.0);
  // Pieces about the spread of log S (1/sqrt(2 nu)) wide, at least ten.
  const double width = std::min(1.0, 1.0 / std::sqrt(nu));
  const int pieces = std::max(10, static_cast<int>(std::ceil((t_hi - t_lo) / width)));
  const double h = (t_hi - t_lo) / pieces;
  const auto f = [&](double t) {
    const double log_g = log_c + nu * (t - 0.5 * std::exp(2.0 * t));
    box_at(m, std::exp(t), lo, hi);
    return std::exp(log_g) * normal_box(m, lo, hi);
  };
  double sum = 0.0;
  for (int p = 0; p < pieces; ++p) {
    const double a = t_lo + p * h;
    sum += adapt(f, a, a + h, kOuterTol, kDepth);
  }
  return sum;
}

// The model as the public general problem: correlation or covariance input,
// limits and delta in the units of the input (the standardized ones times the
// scale).
struct Public {
  std::vector<double> lower, upper, matrix, delta;
  mvtbox_general_problem problem{};
  Public() = default;
  Public(const Public&) = delete;
  Public& operator=(const Public&) = delete;
  Public(Public&&) = default;
  Public& operator=(Public&&) = default;
};

inline Public to_public(const Model& m) {
  Public out;
  out.lower = m.lower;
  out.upper = m.upper;
  out.delta = m.delta;
  if (!m.scale.empty()) {
    for (int i = 0; i < m.n; ++i) {
      out.lower[i] *= m.scale[i];
      out.upper[i] *= m.scale[i];
      if (!out.delta.empty()) out.delta[i] *= m.scale[i];
    }
  }
  if (m.scale.empty()) {
    for (int i = 1; i < m.n; ++i)
      for (int j = 0; j < i; ++j) out.matrix.push_back(m.r(i, j));
  } else {
    for (int i = 0; i < m.n; ++i)
      for (int j = 0; j <= i; ++j)
        out.matrix.push_back(i == j ? m.scale[i] * m.scale[i] : m.scale[i] * m.scale[j] * m.r(i, j));
  }
  mvtbox_general_problem& p = out.problem;
  mvtbox_general_problem_init(&p);
  p.n = m.n;
  p.nu = m.nu;
  p.lower = out.lower.data();
  p.upper = out.upper.data();
  p.matrix_kind = m.scale.empty() ? MVTBOX_MATRIX_CORRELATION : MVTBOX_MATRIX_COVARIANCE;
  p.matrix = out.matrix.empty() ? nullptr : out.matrix.data();
  if (m.delta_kind != Delta::kCentral) {
    p.delta_kind = m.delta_kind == Delta::kShifted ? MVTBOX_DELTA_SHIFTED : MVTBOX_DELTA_NONCENTRAL;
    p.delta = out.delta.data();
  }
  return out;
}

// The speed table's problem: all correlations 1/2 (one factor, loading
// sqrt(1/2)), the box [-2.5, 1.5 + 0.25 floor(4 i / n)] for variable
// i = 0..n-1 (four runs of upper limits); with scales 0.5, 1.25, 2, 0.5, ...
// for the covariance input.
inline Model half_box(int n, double nu, bool covariance) {
  Model m;
  m.n = n;
  m.nu = nu;
  m.factors = 1;
  m.loading.assign(n, std::sqrt(0.5));
  for (int i = 0; i < n; ++i) {
    m.lower.push_back(-2.5);
    m.upper.push_back(1.5 + 0.25 * ((4 * i) / n));
    if (covariance) m.scale.push_back(0.5 + 0.75 * (i % 3));
  }
  return m;
}

// All correlations 1/2 (loading sqrt(1/2)) and the orthant X_i <= 0:
// probability 1/(n + 1) for every nu. Z_i = (W_i - W_0) / sqrt 2, with
// W_0 .. W_n independent standard normal, has these correlations, and
// Z <= 0 is the event that W_0 is the largest of n + 1 exchangeable
// variables; S > 0 maps the orthant onto itself. Covariance input with the
// half box's scales.
inline Model exchangeable_orthant(int n, double nu, bool covariance) {
  Model m = half_box(n, nu, covariance);
  m.lower.assign(n, -INFINITY);
  m.upper.assign(n, 0.0);
  return m;
}

// A one-factor orthant X_i <= 3 with loadings 0.3, 0.4, ..., 0.9 repeating
// (correlations 0.09 to 0.81): no closed form, the reference is the
// one-factor integral. (At 0 instead of 3 its probability at n = 1000 is
// 7e-11, a far tail.)
inline Model ladder_orthant(int n, double nu, bool covariance) {
  Model m = exchangeable_orthant(n, nu, covariance);
  for (int i = 0; i < n; ++i) {
    m.loading[i] = 0.3 + 0.1 * (i % 7);
    m.upper[i] = 3.0;
  }
  return m;
}

// One variable per group member of a one-factor description: count
// identical variables with loading l, limits [lower, upper] and delta, given
// in the units of a scale (the standard deviation; 1 for correlation input),
// as tests/data/one_factor/cases.csv keeps them.
struct FactorGroup {
  int count;
  double l, lower, upper, delta, scale;
};

inline Model one_factor(int n, double nu, Delta kind, bool covariance,
                        const std::vector<FactorGroup>& groups) {
  Model m;
  m.n = n;
  m.nu = nu;
  m.delta_kind = kind;
  m.factors = 1;
  for (const FactorGroup& g : groups)
    for (int k = 0; k < g.count; ++k) {
      m.loading.push_back(g.l);
      m.lower.push_back(g.lower / g.scale);
      m.upper.push_back(g.upper / g.scale);
      if (kind != Delta::kCentral) m.delta.push_back(g.delta / g.scale);
      if (covariance) m.scale.push_back(g.scale);
    }
  if (static_cast<int>(m.lower.size()) != n) throw std::invalid_argument("group counts");
  return m;
}

// The same model with arbitrary correlation input (n <= 3): its R written out.
inline Model as_arbitrary(const Model& factor_model) {
  Model m = factor_model;
  m.correlation.clear();
  for (int i = 1; i < m.n; ++i)
    for (int j = 0; j < i; ++j) m.correlation.push_back(factor_model.r(i, j));
  m.factors = 0;
  m.loading.clear();
  return m;
}

}  // namespace mvtbox::bench_reference
