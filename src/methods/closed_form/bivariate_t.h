// The bivariate t lower orthant for whole degrees of freedom (bivariate_t.cpp).
#pragma once

namespace mvtbox::closed_form {

// P(X < h, Y < k) for the standard bivariate t with nu >= 1 whole degrees of
// freedom and correlation r, |r| < 1, h and k finite. Cost linear in nu.
double bivariate_t_lower(int nu, double h, double k, double r);

}  // namespace mvtbox::closed_form
