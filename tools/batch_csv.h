// Batch files: one problem per CSV row, its n lower limits and then its n
// upper limits, `inf` and `-inf` allowed. Blank lines and lines that start
// with '#' are skipped.
#pragma once

#include <istream>
#include <string>

#include "problem_set.h"

namespace mvtbox::cli {

// Appends every row of `in` to `set` and sets set.n from the first row. A row
// with an odd or changing count of values, a value that is not a number, a
// quoting error or an empty input raises UsageError naming `argument` and the
// line.
void read_batch(const std::string& argument, std::istream& in, ProblemSet& set);

}  // namespace mvtbox::cli
