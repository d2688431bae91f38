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

#include <nlohmann/json.hpp>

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
  // Log-probabilities: each outcome is log P and its relative error, under
  // the names log_value and relative_error, with the evaluations counted; the
  // tolerance is the budget's rel_tol (0: the library's default).
  bool log = false;
};

class Report {
 public:
  virtual ~Report() = default;
  virtual void begin() = 0;
  virtual void add(const Outcome& outcome) = 0;
  virtual void end() = 0;
};

std::unique_ptr<Report> make_report(std::ostream& out, Format format, const Run& run);

// The pieces of every report of the command, probabilities and critical
// values alike, so that the formats look and quote the same.

// x by a printf pattern ("%.2e").
std::string printed(const char* pattern, double x);
// "12.3 ms" below a second, "4.56 s" from there.
std::string wall_time(double seconds);
// A CSV field: in quotes when it holds a comma, a quote or a line end.
std::string csv_field(std::string_view text);
// Rows as an aligned table, two blanks between columns, trailing blanks
// dropped: columns flagged in `right` are right-aligned, columns before
// `first` left out.
void write_table(std::ostream& out, const std::vector<std::vector<std::string>>& rows,
                 const std::vector<bool>& right, std::size_t first = 0);

// One JSON document: the settings object, then its "results" array, each
// element written as it comes.
class JsonDocument {
 public:
  explicit JsonDocument(std::ostream& out) : out_(out) {}
  void begin(const nlohmann::ordered_json& settings);
  void add(const nlohmann::ordered_json& result);
  void end();

 private:
  std::ostream& out_;
  bool first_ = true;
};

}  // namespace mvtbox::cli
