// The fully symmetric cubature rule of the adaptive method: a basic rule of
// degree 7 on [-1, 1]^ndim with three null rules for its error estimate.
#pragma once

#include <cstdint>

namespace mvtbox {

// The basic rule's number of generators L: five in one dimension (no pair
// generator), six otherwise.
inline constexpr int kGeneratorsOneDimension = 5;
inline constexpr int kGeneratorsManyDimensions = 6;

// The basic rule and its three companion rules of degrees 5, 3 and 1.
inline constexpr int kRuleCount = 4;

// From this dimension on, generator 6 is a pair generator instead of the
// all-coordinates vector, whose 2^ndim points would grow too fast.
inline constexpr int kFirstPairRuleDimension = 12;

// Fills the generators (ndim x L doubles, generator after generator, nonzero
// coordinates first in non-increasing order) and the weights (L x 4 doubles,
// rule after rule: the basic rule, then the three null rules). L must be 5
// for ndim = 1 and 6 otherwise.
void bsinit(int ndim, double* weights, int generator_count, double* generators);

// Turns columns 2..rule_count of `weights` into null rules: each minus the
// basic rule, orthogonalised against the earlier ones (Gram-Schmidt under the
// point-count weighted inner product), given the basic rule's squared norm and
// divided by rule_scale. Column 1 is left unchanged.
void rulnrm(int generator_count, int rule_count, const std::int32_t* generator_points,
            double* weights, double rule_scale);

}  // namespace mvtbox
