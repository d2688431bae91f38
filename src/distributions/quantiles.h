// Student t quantile (ACM Algorithm 396 with one Halley step) and standard
// normal quantile (AS 241, PPND16).
#pragma once

#include "distributions/student_t.h"

namespace mvtbox {

// The p-quantile of t(nu). For p outside (0, 1) a finite value of the
// matching sign is returned instead of an infinity.
double stdinv(StdjacCache& cache, Dof nu, double p);

// q1 = stdinv(cache, nu, p1) and q2 = stdinv(cache, nu, p2), bit for bit, with
// the two computations interleaved so that their chains overlap.
void stdinv_pair(StdjacCache& cache, Dof nu, double p1, double p2, double& q1, double& q2);

// The standard normal p-quantile; -8.5 for p <= 0 and 8.5 for p >= 1.
double phinv(double p);

}  // namespace mvtbox
