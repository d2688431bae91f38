// The bivariate normal upper orthant (bivariate_normal.cpp).
#pragma once

namespace mvtbox::closed_form {

// P(X > h, Y > k) for standard normal X, Y with correlation r, |r| < 1 and
// h, k finite. Absolute error below 1e-15.
double bivariate_normal_upper(double h, double k, double r);

}  // namespace mvtbox::closed_form
