// Which problems have a correlation matrix so close to singular that the
// methods' error estimates cannot be trusted.
#pragma once

#include <string>
#include <vector>

#include "problem_set.h"

namespace mvtbox::cli {

// A correlation matrix whose smallest eigenvalue (the library's
// mvtbox_matrix_near_singular) is below MVTBOX_NEAR_SINGULAR counts as nearly
// singular. Measured (tools/measurements/near_singular.cpp): at 0.1 (every
// correlation 0.9, n = 4) the methods' estimates hold as they do on
// well-conditioned problems; from 0.01 down (0.99, 0.999, 0.9999, a rank-two
// matrix, correlations of exactly 1 or -1) the lattice, Monte Carlo and
// adaptive estimates fall short of the actual error often and by factors of
// 5 to 100 or more, the lattice estimate coming out exactly 0 for
// correlations of exactly +-1; the spherical method's held up best.

struct Conditioning {
  std::vector<std::string> warnings;  // per problem, "" when well conditioned
  std::string message;                // one line for standard error, "" when none
};

// Judges each problem on the variables the methods integrate over: those
// with a finite limit. A problem answered without integration (every limit
// infinite, or an empty box) gets no warning.
Conditioning near_singular_warnings(const ProblemSet& set);

}  // namespace mvtbox::cli
