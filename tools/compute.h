// Running the chosen methods over every problem of a set through the
// library's entry points.
#pragma once

#include <cstddef>
#include <vector>

#include "problem_set.h"

namespace mvtbox::cli {

struct Budget {
  double max_points = 0.0;
  double abs_tol = 0.0;
  double rel_tol = 0.0;
};

struct Outcome {
  std::size_t problem = 0;  // from 0, in the order of the set
  int method = 0;           // index into kMethods
  double value = 0.0;
  double error = 0.0;
  int status = 0;
  double seconds = 0.0;     // wall time of this problem
};

// One outcome per problem and method, ordered by problem and then by method
// in the order chosen. Each method runs over the whole set before the next,
// one problem per call, so that every problem is timed on its own and the
// results equal those of one batch call per method.
std::vector<Outcome> compute(const ProblemSet& set, const Budget& budget,
                             const std::vector<int>& methods);

}  // namespace mvtbox::cli
