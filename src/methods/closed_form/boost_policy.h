// The Boost.Math policy of the closed_form layer: special functions in double
// arithmetic only (no promotion to long double, so results are the same on
// every platform whose double is IEEE binary64) and no exceptions (a domain
// or evaluation error returns a value; the callers screen their inputs first
// and treat a non-finite result as a failure of the form).
#pragma once

#include <boost/math/policies/policy.hpp>

namespace mvtbox::closed_form {

using BoostPolicy = boost::math::policies::policy<
    boost::math::policies::domain_error<boost::math::policies::ignore_error>,
    boost::math::policies::pole_error<boost::math::policies::ignore_error>,
    boost::math::policies::overflow_error<boost::math::policies::ignore_error>,
    boost::math::policies::underflow_error<boost::math::policies::ignore_error>,
    boost::math::policies::denorm_error<boost::math::policies::ignore_error>,
    boost::math::policies::evaluation_error<boost::math::policies::ignore_error>,
    boost::math::policies::rounding_error<boost::math::policies::ignore_error>,
    boost::math::policies::indeterminate_result_error<boost::math::policies::ignore_error>,
    boost::math::policies::promote_float<false>, boost::math::policies::promote_double<false>>;

}  // namespace mvtbox::closed_form
