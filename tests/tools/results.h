// The command's JSON results as the tests read them.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "run_command.h"

namespace mvtbox::testing {

// Turns the command's JSON output into Row values for tests to compare: json_rows runs the command
// and hands its standard output to parse_rows, which keeps the order of the results array.
// lines_of splits plain text instead.
struct Row {
  int problem = 0;
  std::string method;
  std::optional<double> value;  // absent when refused
  std::optional<double> error;
  std::string status;
  int status_code = -1;
};

// A missing key or a wrong type throws, since at() and get() do not fall back to defaults.
inline std::vector<Row> parse_rows(const std::string& json_text) {
  std::vector<Row> rows;
  const auto doc = nlohmann::json::parse(json_text);
  for (const auto& r : doc.at("results")) {
    Row row;
    row.problem = r.at("problem").get<int>();
    row.method = r.at("method").get<std::string>();
    // A null stays an empty optional; get<double>() would throw on it.
    if (!r.at("value").is_null()) row.value = r.at("value").get<double>();
    if (!r.at("error").is_null()) row.error = r.at("error").get<double>();
    row.status = r.at("status").get<std::string>();
    row.status_code = r.at("status_code").get<int>();
    rows.push_back(row);
  }
  return rows;
}

// Runs the command with --format json appended; it must succeed.
inline std::vector<Row> json_rows(std::vector<std::string> args,
                                  const std::optional<std::string>& input = std::nullopt) {
  args.push_back("--format");
  args.push_back("json");
  const CommandResult r = run_command(args, input);
  EXPECT_EQ(r.exit_code, 0) << r.err;
  EXPECT_EQ(r.err, "");
  // EXPECT does not stop the function, so return before parsing; callers must check the size
  // before indexing.
  if (r.exit_code != 0) return {};
  return parse_rows(r.out);
}

// "a\n\nb\n" gives "a", "", "b": a final newline adds no empty line.
inline std::vector<std::string> lines_of(const std::string& text) {
  std::vector<std::string> lines;
  std::size_t start = 0;
  while (start < text.size()) {
    const std::size_t end = text.find('\n', start);
    lines.push_back(text.substr(start, end == std::string::npos ? std::string::npos : end - start));
    // Without this, npos + 1 wraps to 0 and the loop starts over forever.
    if (end == std::string::npos) break;
    start = end + 1;
  }
  return lines;
}

}  // namespace mvtbox::testing
