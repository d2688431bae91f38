// Student t quantile (ACM Algorithm 396 with one Halley step) and standard
// normal quantile (AS 241, PPND16).
#pragma once

#include "distributions/student_t.h"

namespace mvtbox {

// The p-quantile of t(nu). For p outside (0, 1) a finite value of the
// matching sign is returned instead of an infinity.
double stdinv(StdjacCache& cache, Dof nu, double p);

// The standard normal p-quantile; -8.5 for p <= 0 and 8.5 for p >= 1.
double phinv(double p);

}  // namespace mvtbox
