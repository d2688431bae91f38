// Writing results: an aligned table for people, CSV, JSON and JSON Lines for
// programs. CSV, JSON and JSON Lines write each result as it comes; the table
// aligns its columns over every row and is written at the end.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <ostream>
#include <string>
#include <string_view>
#include <vector>

#include "compute.h"
#include "problem_set.h"

namespace mvtbox::cli {

enum class Format { table, csv, json, jsonl };

struct Run {
  const ProblemSet& set;
  Budget budget;
  bool example = false;  // the embedded example: the table explains it
  bool batch = false;
  bool echo = false;     // CSV and JSON carry each problem's input line and limits
  // Per problem, what makes its estimate doubtful ("" for nothing).
  std::vector<std::string> warnings;
  std::optional<std::uint64_t> seed;  // none: the legacy stream
};

class Report {
 public:
  virtual ~Report() = default;
  virtual void begin() = 0;
  virtual void add(const Outcome& outcome) = 0;
  virtual void end() = 0;
};

std::unique_ptr<Report> make_report(std::ostream& out, Format format, const Run& run);

}  // namespace mvtbox::cli
