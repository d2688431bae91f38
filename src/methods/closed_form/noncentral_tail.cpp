// Noncentral t intervals through Boost.Math's non_central_t (the noncentral
// beta series of Benton and Krishnamoorthy, Computational Statistics & Data
// Analysis 43, 2003), the distribution function for the lower side and its
// complement for the upper side, so that a small probability is never the
// difference of two values near 1.
//
// Accuracy (tests/methods/closed_form/univariate_test.cpp, against mpmath
// quadrature over S at 40 digits): see the error bound of univariate.cpp.
#include "methods/closed_form/noncentral_tail.h"

#include <boost/math/distributions/non_central_t.hpp>
#include <cmath>

#include "methods/closed_form/boost_policy.h"
#include "methods/closed_form/chi_mixture.h"
#include "methods/closed_form/closed_form.h"
#include "methods/closed_form/normal_tail.h"

namespace mvtbox::closed_form {
namespace {

// At and above this value log P is taken from the value.
constexpr double kLogFromValue = 1e-280;
constexpr double kMixtureRelTol = 1e-14;

using Noncentral = boost::math::non_central_t_distribution<double, BoostPolicy>;

double lower(const Noncentral& law, double x) {
  if (x == -kInfinity) return 0.0;
  if (x == kInfinity) return 1.0;
  return boost::math::cdf(law, x);
}

double upper(const Noncentral& law, double x) {
  if (x == -kInfinity) return 1.0;
  if (x == kInfinity) return 0.0;
  return boost::math::cdf(boost::math::complement(law, x));
}

}  // namespace

double noncentral_interval(double nu, double delta, double a, double b) {
  if (!(a < b)) return 0.0;
  const Noncentral law(nu, delta);
  // The median lies near delta: limits above it use the upper tails, limits
  // below it the lower ones, a straddling interval 1 minus both tails.
  if (a >= delta) return upper(law, a) - upper(law, b);
  if (b <= delta) return lower(law, b) - lower(law, a);
  return (1.0 - upper(law, b)) - lower(law, a);
}

double log_noncentral_interval(double nu, double delta, double a, double b) {
  if (!(a < b)) return -kInfinity;
  const double value = noncentral_interval(nu, delta, a, b);
  if (value >= kLogFromValue) return std::log(value);
  auto log_g = [&](double s) { return log_normal_interval(a * s - delta, b * s - delta); };
  return log_chi_mixture(nu, log_g, kMixtureRelTol, 0.0, kChiLogTailMass).log_value;
}

}  // namespace mvtbox::closed_form
