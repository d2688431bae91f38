// The general method's room: the radial coordinate of the t law. With
// W ~ chi-square(nu), S = sqrt(W / nu) is the quantile transform of one
// uniform u: W / 2 = P^{-1}(nu / 2, u), P the regularized lower incomplete
// gamma function (Boost.Math, gamma_p_inv; its complement gamma_q_inv above
// u = 1/2, so the upper tail keeps its resolution). One coordinate whatever
// nu is: real nu costs what whole nu does, and nothing grows with nu.
#pragma once

#include <algorithm>
#include <cmath>

#include <boost/math/policies/policy.hpp>
#include <boost/math/special_functions/gamma.hpp>

namespace mvtbox {
namespace general {

// No exceptions, and no promotion to a wider type than double.
using ChiPolicy = boost::math::policies::policy<
    boost::math::policies::domain_error<boost::math::policies::ignore_error>,
    boost::math::policies::overflow_error<boost::math::policies::ignore_error>,
    boost::math::policies::underflow_error<boost::math::policies::ignore_error>,
    boost::math::policies::evaluation_error<boost::math::policies::ignore_error>,
    boost::math::policies::promote_float<false>, boost::math::policies::promote_double<false>>;

// The smallest tail probability the radius is taken at: u = 0 and u = 1 (which
// a periodized lattice point can hit) give a finite, positive S, so that no
// limit times S is 0 * infinity.
inline constexpr double kSmallestTail = 1e-300;

// S for the uniform u in [0, 1].
inline double chi_radius(double nu, double u) {
  const double half = 0.5 * nu;
  const double g = u <= 0.5 ? boost::math::gamma_p_inv(half, std::max(u, kSmallestTail), ChiPolicy())
                            : boost::math::gamma_q_inv(half, std::max(1.0 - u, kSmallestTail),
                                                       ChiPolicy());
  return std::sqrt(g / half);
}

}  // namespace general
}  // namespace mvtbox
