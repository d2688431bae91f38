// Globally adaptive Gauss-Kronrod quadrature of a positive integrand given by
// its logarithm, with the result as a logarithm: R. Piessens, E. de
// Doncker-Kapenga, C. W. Ueberhuber and D. K. Kahaner, QUADPACK, Springer
// 1983 (QAG with the 15-point Kronrod rule, its error estimate and its
// bisection of the interval of largest error), carried out in logs so that
// integrands far below the smallest double keep their relative precision.
//
// Each interval keeps its sums scaled by its own largest integrand value
// e^m; the totals are combined under the largest m of all. Deterministic: the
// same input gives the same bits (the intervals are bisected in a fixed
// order, ties by position).
#pragma once

#include <algorithm>
#include <cmath>
#include <limits>

#include "methods/closed_form/gauss_tables.h"

namespace mvtbox::closed_form {

struct LogQuadrature {
  double log_value;       // log of the integral; -INFINITY when it is 0
  double relative_error;  // estimated relative error of the integral
  int intervals;          // the intervals of the final partition
};

// The most intervals a quadrature keeps (each costs 15 evaluations).
inline constexpr int kMaxLogIntervals = 200;

namespace detail {

struct LogInterval {
  double lo;
  double hi;
  double scale;  // m: the largest log integrand at the nodes
  double value;  // the Kronrod integral / e^m
  double error;  // the QUADPACK error estimate / e^m, at least `floor`
  double floor;  // the part of `error` that is rounding: bisection cannot reduce it
};

// log_f at the 15 Kronrod nodes of [lo, hi].
template <class LogF>
LogInterval kronrod_interval(const LogF& log_f, double lo, double hi) {
  const double centre = 0.5 * (lo + hi);
  const double half = 0.5 * (hi - lo);
  double logs[15];
  for (int i = 0; i < 7; ++i) {
    logs[i] = log_f(centre + half * kKronrod15Nodes[i]);
    logs[14 - i] = log_f(centre - half * kKronrod15Nodes[i]);
  }
  logs[7] = log_f(centre);
  double m = -std::numeric_limits<double>::infinity();
  for (double l : logs) m = std::max(m, l);
  if (!(m > -std::numeric_limits<double>::infinity())) return {lo, hi, m, 0.0, 0.0, 0.0};
  double f[15];
  for (int i = 0; i < 15; ++i) f[i] = std::exp(logs[i] - m);
  double kronrod = kKronrod15Weights[7] * f[7];
  double gauss = kGauss7Weights[3] * f[7];
  for (int i = 0; i < 7; ++i) {
    const double pair = f[i] + f[14 - i];
    kronrod += kKronrod15Weights[i] * pair;
    if (i % 2 == 1) gauss += kGauss7Weights[i / 2] * pair;
  }
  const double mean = 0.5 * kronrod;
  double asc = kKronrod15Weights[7] * std::fabs(f[7] - mean);
  for (int i = 0; i < 7; ++i) {
    asc += kKronrod15Weights[i] * (std::fabs(f[i] - mean) + std::fabs(f[14 - i] - mean));
  }
  // QUADPACK's estimate: the Kronrod-Gauss difference, scaled down where the
  // integrand is resolved (it errs high on smooth integrands).
  double error = std::fabs((kronrod - gauss) * half);
  asc *= half;
  if (asc != 0.0 && error != 0.0) error = asc * std::min(1.0, std::pow(200.0 * error / asc, 1.5));
  // The rounding floor of one interval's sum: a few ulps of the sum
  // (QUADPACK takes 50, which would stop any goal below about 1e-14), and the
  // rounding of the log integrand itself, a few ulps of |m| in each value
  // and correlated from node to node (measured: 12 ulps of |log P| against
  // mpmath at log P = -1075).
  const double eps_floor =
      (4.0 + 16.0 * std::fabs(m)) * std::numeric_limits<double>::epsilon() * kronrod * half;
  error = std::max(error, eps_floor);
  return {lo, hi, m, kronrod * half, error, eps_floor};
}

}  // namespace detail

// The integral of exp(log_f) over [lo, hi], split at the given interior
// points first (sorted, inside (lo, hi)), refined until the estimated
// relative error is at most rel_tol or the absolute error, taken on the
// scale e^abs_scale, at most abs_tol e^abs_scale (pass abs_tol = 0 for a
// purely relative goal).
template <class LogF>
LogQuadrature log_integrate(const LogF& log_f, double lo, double hi, const double* breaks,
                            int break_count, double rel_tol, double abs_tol = 0.0,
                            double abs_scale = 0.0) {
  detail::LogInterval parts[kMaxLogIntervals];
  int count = 0;
  double left = lo;
  for (int i = 0; i <= break_count && count < kMaxLogIntervals; ++i) {
    const double right = i < break_count ? breaks[i] : hi;
    if (right > left) parts[count++] = detail::kronrod_interval(log_f, left, right);
    left = std::max(left, right);
  }
  const double minus_inf = -std::numeric_limits<double>::infinity();
  for (;;) {
    double top = minus_inf;
    for (int i = 0; i < count; ++i) top = std::max(top, parts[i].scale);
    if (!(top > minus_inf)) return {minus_inf, 0.0, count};
    double value = 0.0;
    double error = 0.0;
    double reducible = 0.0;  // the error less the rounding floors
    int worst = 0;
    double worst_error = -1.0;
    for (int i = 0; i < count; ++i) {
      if (!(parts[i].scale > minus_inf)) continue;
      const double factor = std::exp(parts[i].scale - top);
      value += parts[i].value * factor;
      error += parts[i].error * factor;
      const double e = (parts[i].error - parts[i].floor) * factor;
      reducible += e;
      if (e > worst_error) {
        worst_error = e;
        worst = i;
      }
    }
    const double log_value = top + std::log(value);
    // The goals are judged on the error that bisection can reduce; the
    // rounding floor is reported, not chased.
    const bool relative_met = reducible <= rel_tol * value;
    const bool absolute_met = abs_tol > 0.0 && reducible * std::exp(top - abs_scale) <= abs_tol;
    const detail::LogInterval w = parts[worst];
    const double mid = 0.5 * (w.lo + w.hi);
    if (relative_met || absolute_met || count == kMaxLogIntervals || !(mid > w.lo && mid < w.hi)) {
      return {log_value, error / value, count};
    }
    parts[worst] = detail::kronrod_interval(log_f, w.lo, mid);
    parts[count++] = detail::kronrod_interval(log_f, mid, w.hi);
  }
}

}  // namespace mvtbox::closed_form
