// The problem the command computes when it is given none: five variables with
// finite, one-sided and unbounded limits, a correlation matrix without
// structure and nu = 5.
#pragma once

#include "problem_set.h"

namespace mvtbox::cli {

ProblemSet example_problem();

}  // namespace mvtbox::cli
