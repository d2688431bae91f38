// Noncentral t intervals, X = (Z + delta) / S (noncentral_tail.cpp).
#pragma once

namespace mvtbox::closed_form {

// P(a <= X <= b) for a < b, real nu > 0, finite delta.
double noncentral_interval(double nu, double delta, double a, double b);
// log P(a <= X <= b); where the value itself is too small for its relative
// accuracy, E[P(a S - delta <= Z <= b S - delta)] over S in logs.
double log_noncentral_interval(double nu, double delta, double a, double b);

}  // namespace mvtbox::closed_form
