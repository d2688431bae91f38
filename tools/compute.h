// Running the chosen methods over every problem of a set and handing each
// result over in output order as soon as it and every earlier one are known.
#pragma once

#include <cstddef>
#include <functional>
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

struct Plan {
  Budget budget;
  std::vector<int> methods;  // indices into kMethods, in the order chosen
};

// Receives each outcome, on the calling thread, in output order: problem by
// problem, and within a problem the methods in the order chosen. Returns
// false to stop the run (e.g. the output cannot be written).
using Deliver = std::function<bool(const Outcome&)>;
// Called at least twice a second while results are being computed, and once
// at the end: where buffered output is flushed.
using Flush = std::function<void()>;

// Runs every (problem, method) pair through the library's entry points. The
// entry points share one random stream, and each method runs over the whole
// set before the next, one problem per call, so that every problem is timed
// on its own and the results equal those of one batch call per method.
// Returns false when `deliver` stopped the run.
bool compute(const ProblemSet& set, const Plan& plan, const Deliver& deliver,
             const Flush& flush);

}  // namespace mvtbox::cli
