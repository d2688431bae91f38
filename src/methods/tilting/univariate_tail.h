// Room: src/methods/tilting. The upper tail of one standardized variable,
// X = (Z + noncentral) / S + shift (S = 1 for the normal law), with full
// relative accuracy far into the tail: the normal from log Q (truncated
// normal room), the central and noncentral t from Boost.Math's complements.
// The general critical values take their Bonferroni terms from it.
#pragma once

namespace mvtbox::tilting {

// P(X > x).
double upper_tail_probability(double nu, double noncentral, double shift, double x);

}  // namespace mvtbox::tilting
