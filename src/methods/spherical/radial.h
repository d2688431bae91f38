// The radial integral of the spherical-radial method: the distribution of the
// length of a spherical t vector, and the probability that a line through the
// origin along one direction carries inside the limits.
#pragma once

#include <cstdint>

#include "distributions/student_t.h"
#include "methods/spherical/spherical_state.h"

namespace mvtbox {

// P(|X| <= r) for X an m-dimensional standard spherical t vector with nu
// degrees of freedom: the incomplete beta ratio I_u(m/2, nu/2) with
// u = r^2/(nu + r^2). A radius r <= 0 gives 0, an r with infinite square 1.
double sphnct(SphnctCache& cache, int m, Dof nu, double r);

// The probability mass on the signed radii r for which r * direction meets
// every finite limit of the first m variables, both half-lines counted, so
// the result lies in [0, 2]. ordered_kind: 0 upper only, 1 lower only, 2 both.
double sphlmt(SphnctCache& cache, int m, Dof nu, const double* scaled_lower,
              const double* scaled_upper, const std::int32_t* ordered_kind,
              const double* direction);

}  // namespace mvtbox
