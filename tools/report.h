// Writing results: an aligned table for people, CSV and JSON for programs.
#pragma once

#include <ostream>
#include <string>
#include <vector>

#include "compute.h"
#include "problem_set.h"

namespace mvtbox::cli {

enum class Format { table, csv, json };

struct Run {
  const ProblemSet& set;
  Budget budget;
  bool example = false;  // the embedded example: the table explains it
  bool batch = false;
};

void write_report(std::ostream& out, Format format, const Run& run,
                  const std::vector<Outcome>& outcomes);

}  // namespace mvtbox::cli
