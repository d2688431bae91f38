// Hill's approximation to the Student t quantile (ACM Algorithm 396) before the
// correction step; stdinv builds on it. Exposed so that the choice between its
// two formulas can be seen.
#pragma once

#include "distributions/student_t.h"

namespace mvtbox {

// Which formula produced the starting value.
enum class HillBranch { kFarTail, kNormalExpansion };

// The uncorrected p-quantile of t(nu), for nu other than 1 and 2 and p in (0, 1).
double hill_quantile(Dof nu, double p, HillBranch& branch);

}  // namespace mvtbox
