// The bivariate normal and t lower orthant as a one-dimensional integral in
// the angle, in logs (angle_form.cpp).
#pragma once

namespace mvtbox::closed_form {

struct LogOrthant {
  double log_value;       // log P(X < h, Y < k); -INFINITY when 0
  double relative_error;  // estimated relative error of P
};

// P(X < h, Y < k) for correlation |r| < 1, finite h and k, real nu > 0 or
// nu = INFINITY (the normal law), as a logarithm with relative error at most
// about rel_tol (and absolute error at most abs_tol when abs_tol > 0).
LogOrthant log_angle_lower(double nu, double h, double k, double r, double rel_tol,
                           double abs_tol = 0.0);

}  // namespace mvtbox::closed_form
