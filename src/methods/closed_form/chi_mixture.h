// Expectations over the t law's scale: E[g(S)], S = sqrt(W / nu),
// W ~ chi-square(nu), by adaptive quadrature in y = log S (log_quadrature.h).
// In y the density of S is log-concave, nu y - nu e^(2y)/2 up to a constant,
// with its mode at y = 0 and width 1/sqrt(2 nu), so the integrand has no
// singular point for any real nu > 0.
//
// Above, the range ends where the chi law leaves less than tail_mass (Boost's
// inverse incomplete gamma function); with 0 <= g <= 1 that costs at most
// tail_mass absolutely. Below, it ends at s_flat, under which the caller
// knows g to be flat (limits times s far below 1), and the piece below is
// g(s_flat) P(S < s_flat) in closed form: so probabilities carried by tiny S
// (far tails of the noncentral t) keep their relative precision.
#pragma once

#include <boost/math/special_functions/gamma.hpp>
#include <cmath>
#include <initializer_list>
#include <limits>

#include "methods/closed_form/boost_policy.h"
#include "methods/closed_form/log_quadrature.h"

namespace mvtbox::closed_form {

inline constexpr double kChiTailMass = 1e-17;
inline constexpr double kChiLogTailMass = 1e-300;
// Below this P(W < w) is taken from its leading term, in logs.
inline constexpr double kSmallestCut = 1e-250;
inline constexpr double kLogTwo = 0.6931471805599453;

// The log density of y = log S: log 2 + (nu/2) log(nu/2) - lgamma(nu/2) +
// nu y - nu e^(2y) / 2.
struct LogChiDensity {
  double nu;
  double constant;
  explicit LogChiDensity(double nu_)
      : nu(nu_),
        constant(kLogTwo + 0.5 * nu_ * std::log(0.5 * nu_) -
                 boost::math::lgamma(0.5 * nu_, BoostPolicy())) {}
  double operator()(double y) const { return constant + nu * y - 0.5 * nu * std::exp(2.0 * y); }
};

// log P(S < e^y) = log P(W / 2 < a e^(2y)), a = nu/2: Boost's incomplete
// gamma function, or for tiny arguments its leading terms
// a log x - x - lgamma(a + 1) + log(1 + x/(a + 1)).
inline double log_chi_below(double nu, double y) {
  const double a = 0.5 * nu;
  const double log_x = std::log(a) + 2.0 * y;
  const double x = std::exp(log_x);
  const double p = boost::math::gamma_p(a, x, BoostPolicy());
  if (p >= kSmallestCut) return std::log(p);
  return a * log_x - x - boost::math::lgamma(a + 1.0, BoostPolicy()) + std::log1p(x / (a + 1.0));
}

// log E[g(S)] with log_g(s) the log of g at s; the quadrature's relative goal
// rel_tol and its absolute goal abs_tol on E[g] (0 for none).
// features: scales of s where g changes fast (1/|limit| for each finite
// limit), added to the first partition; up to kMaxFeatures are read.
inline constexpr int kMaxFeatures = 4;

template <class LogG>
LogQuadrature log_chi_mixture(double nu, const LogG& log_g, double rel_tol, double abs_tol,
                              double tail_mass, double s_flat,
                              std::initializer_list<double> features = {}) {
  const LogChiDensity density(nu);
  const double a = 0.5 * nu;
  const double w_lo = boost::math::gamma_p_inv(a, tail_mass, BoostPolicy());
  const double w_hi = boost::math::gamma_q_inv(a, tail_mass, BoostPolicy());
  // P(W/2 < w) ~ w^a / Gamma(a + 1) for small w: the cut in logs where it
  // underflows (small nu).
  const double log_w_lo = w_lo > kSmallestCut
                              ? std::log(w_lo)
                              : (std::log(tail_mass) + boost::math::lgamma(a + 1.0, BoostPolicy())) / a;
  // The lower end: the chi law's cut, or lower where g is not yet flat there.
  const double y_cut = 0.5 * (log_w_lo - std::log(a));
  const double y_flat = std::log(s_flat);
  const bool relative = abs_tol == 0.0;
  const double y_lo = (y_flat >= y_cut || relative) ? y_flat : y_cut;
  const double y_hi = 0.5 * std::log(w_hi / a);
  auto integrand = [&](double y) { return log_g(std::exp(y)) + density(y); };
  // The mode, and one width to each side of it, as first breaks; and the
  // decades below, so that mass far down is found.
  const double width = 1.0 / std::sqrt(2.0 * nu);
  double breaks[3 + 3 * kMaxFeatures];
  int count = 0;
  auto add = [&](double b) {
    if (!(b > y_lo && b < y_hi)) return;
    int at = count++;
    while (at > 0 && breaks[at - 1] > b) {
      breaks[at] = breaks[at - 1];
      --at;
    }
    breaks[at] = b;
  };
  for (double b : {-width, 0.0, width}) add(b);
  int read = 0;
  for (double f : features) {
    if (read++ == kMaxFeatures) break;
    if (!(f > 0.0) || !std::isfinite(f)) continue;
    const double y = std::log(f);
    for (double b : {y - 1.0, y, y + 1.0}) add(b);
  }
  LogQuadrature body = log_integrate(integrand, y_lo, y_hi, breaks, count, rel_tol, abs_tol, 0.0);
  if (y_lo == y_flat) {
    // The flat piece below s_flat, in closed form.
    const double piece = log_g(s_flat) + log_chi_below(nu, y_flat);
    if (piece > -std::numeric_limits<double>::infinity()) {
      const double top = std::fmax(body.log_value, piece);
      const double sum = std::exp(body.log_value - top) + std::exp(piece - top);
      body.relative_error = body.relative_error * std::exp(body.log_value - top) / sum;
      body.log_value = top + std::log(sum);
    }
  }
  return body;
}

}  // namespace mvtbox::closed_form
