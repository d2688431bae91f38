// Running the chosen methods over every problem of a set through the
// library's context API, and handing each result over in output order as
// soon as it and every earlier one are known.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <vector>

#include "problem_set.h"

namespace mvtbox::cli {

struct Budget {
  double max_points = 0.0;
  double abs_tol = 0.0;
  double rel_tol = 0.0;
};

// A probability and its error, or under Plan::log the log-probability and
// its relative error (mvtbox_log_result): the reports name the two as the
// run asks.
struct Outcome {
  std::size_t problem = 0;  // from 0, in the order of the set
  int method = 0;           // mvtbox_method
  double value = 0.0;       // P, or log P (-inf: P is exactly 0)
  double error = 0.0;       // its error, or the relative error of P
  int status = 0;           // mvtbox_status
  int reason = 0;           // mvtbox_reason
  std::int64_t evaluations = 0;  // what the method counted against the budget
  double seconds = 0.0;     // wall time of this problem
};

// Where the randomized methods draw their numbers from.
//
// seeded: each result draws from its own substream of a context seeded with
// `seed` (mvtbox_context_seed, then mvtbox_context_substream with the number
// substream_of gives), a number made from the method and the problem alone.
// So a result depends only on the seed, the method and the problem: the same
// problem gives the same numbers alone or at any row of any batch, whatever
// the other rows, the other methods, their order or the thread count.
//
// legacy: one stream from the library's load-time state runs through every
// call, each method over the whole set before the next, as the four legacy
// entry points do; results equal one batch call of them per method.
enum class Stream { seeded, legacy };

struct Plan {
  Budget budget;
  std::vector<int> methods;  // mvtbox_method numbers, in the order chosen
  Stream stream = Stream::seeded;
  std::uint64_t seed = 0;
  int threads = 1;           // in total; the results do not depend on it
  // log P with its relative error (mvtbox_log_probability), for the methods
  // that have a log form; the budget's abs_tol is then not read.
  bool log = false;
};

// The substream of problem i by method m: the library's stream identity of
// the problem (mvtbox_problem_stream_id: a hash of m, n, nu, the limits and
// the packed correlations), so that every host that seeds a context and takes
// that substream draws the same numbers. Two problems share a substream only
// when they are the same problem (or by a 2^-64 chance).
std::uint64_t substream_of(const ProblemSet& set, std::size_t i, int method);

// Receives each outcome, on the calling thread, in output order: problem by
// problem, and within a problem the methods in the order chosen. Returns
// false to stop the run (e.g. the output cannot be written).
using Deliver = std::function<bool(const Outcome&)>;
// Called at least twice a second while results are being computed, and once
// at the end: where buffered output is flushed.
using Flush = std::function<void()>;

// Returns false when `deliver` stopped the run.
bool compute(const ProblemSet& set, const Plan& plan, const Deliver& deliver,
             const Flush& flush);

}  // namespace mvtbox::cli
