// Standard normal upper tails and intervals with full relative precision, and
// their logarithms far below the smallest double (normal_tail.cpp).
#pragma once

namespace mvtbox::closed_form {

// Q(x) = P(Z > x); relative error a few ulps for every x (0 once it underflows).
double normal_upper(double x);
// log Q(x), relative error of Q a few ulps plus the rounding of log Q itself,
// for every x with x^2 finite (-INFINITY beyond, and for x = INFINITY).
double log_normal_upper(double x);
// P(a <= Z <= b) for a < b, from the side that keeps relative precision.
double normal_interval(double a, double b);
// log P(a <= Z <= b) for a < b.
double log_normal_interval(double a, double b);

}  // namespace mvtbox::closed_form
