// Central Student t upper tails and intervals for real nu > 0, with full
// relative precision in both tails and logarithms far below the smallest
// double (student_tail.cpp).
#pragma once

namespace mvtbox::closed_form {

// Q(x) = P(T > x), T ~ t(nu).
double student_upper(double nu, double x);
// log Q(x), also where Q underflows.
double log_student_upper(double nu, double x);
// P(a <= T <= b) for a < b, from the side that keeps relative precision.
double student_interval(double nu, double a, double b);
double log_student_interval(double nu, double a, double b);
// The density of t(nu) at x, and its logarithm.
double student_density(double nu, double x);
double log_student_density(double nu, double x);

}  // namespace mvtbox::closed_form
