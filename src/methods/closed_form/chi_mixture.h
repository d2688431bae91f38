// Expectations over the t law's scale: E[g(S)], S = sqrt(W / nu),
// W ~ chi-square(nu), by adaptive quadrature in y = log S (log_quadrature.h).
// In y the density of S is log-concave, nu y - nu e^(2y)/2 up to a constant,
// with its mode at y = 0 and width 1/sqrt(2 nu), so the integrand has no
// singular point for any real nu > 0.
//
// The range is cut where the chi law leaves less than kChiTailMass on each
// side (Boost.Math's inverse incomplete gamma function); with 0 <= g <= 1 the
// cut costs at most twice that, absolutely. A relative goal (the log forms)
// widens the cut to kChiLogTailMass.
#pragma once

#include <boost/math/special_functions/gamma.hpp>
#include <cmath>

#include "methods/closed_form/boost_policy.h"
#include "methods/closed_form/log_quadrature.h"

namespace mvtbox::closed_form {

inline constexpr double kChiTailMass = 1e-17;
inline constexpr double kChiLogTailMass = 1e-300;
// Below this the lower cut is taken from its small-w form.
inline constexpr double kSmallestCut = 1e-250;

// The log density of y = log S: log 2 + (nu/2) log(nu/2) - lgamma(nu/2) +
// nu y - nu e^(2y) / 2.
struct LogChiDensity {
  double nu;
  double constant;
  explicit LogChiDensity(double nu_)
      : nu(nu_),
        constant(0.6931471805599453 + 0.5 * nu_ * std::log(0.5 * nu_) -
                 boost::math::lgamma(0.5 * nu_, BoostPolicy())) {}
  double operator()(double y) const { return constant + nu * y - 0.5 * nu * std::exp(2.0 * y); }
};

// log E[g(S)] with log_g(s) the log of g at s; the quadrature's relative
// goal rel_tol, and its absolute goal abs_tol on E[g] (0 for none).
template <class LogG>
LogQuadrature log_chi_mixture(double nu, const LogG& log_g, double rel_tol, double abs_tol,
                              double tail_mass) {
  const LogChiDensity density(nu);
  const double a = 0.5 * nu;
  const double w_lo = boost::math::gamma_p_inv(a, tail_mass, BoostPolicy());
  const double w_hi = boost::math::gamma_q_inv(a, tail_mass, BoostPolicy());
  // P(W < w) ~ w^a / (a Gamma(a)) for small w: the lower cut in logs where
  // it underflows (small nu).
  const double log_w_lo = w_lo > kSmallestCut
                              ? std::log(w_lo)
                              : (std::log(tail_mass) + boost::math::lgamma(a + 1.0, BoostPolicy())) / a;
  const double y_lo = 0.5 * (log_w_lo - std::log(a));
  const double y_hi = 0.5 * std::log(w_hi / a);
  auto integrand = [&](double y) { return log_g(std::exp(y)) + density(y); };
  // The mode, and one width to each side of it, as first breaks.
  const double width = 1.0 / std::sqrt(2.0 * nu);
  double breaks[3];
  int count = 0;
  for (double b : {-width, 0.0, width}) {
    if (b > y_lo && b < y_hi) breaks[count++] = b;
  }
  return log_integrate(integrand, y_lo, y_hi, breaks, count, rel_tol, abs_tol, 0.0);
}

}  // namespace mvtbox::closed_form
