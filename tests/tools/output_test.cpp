// How results leave the command: row by row as they are known (a run that is
// stopped keeps every finished row), as JSON Lines, and with --echo the input
// each row came from.
#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "results.h"

namespace mvtbox::testing {
namespace {

using Args = std::vector<std::string>;

std::vector<std::string> split(const std::string& line) {
  std::vector<std::string> fields;
  std::size_t start = 0;
  for (std::size_t comma; (comma = line.find(',', start)) != std::string::npos; start = comma + 1)
    fields.push_back(line.substr(start, comma - start));
  fields.push_back(line.substr(start));
  return fields;
}

// 10,000 five-variable rows at a tight tolerance: far more work than the
// seconds the command is given, on any machine.
std::string big_batch() {
  std::string rows;
  for (int i = 0; i < 10000; ++i)
    rows += "-1,-0.5,-2,-1,-0.3,1,2,0.5,1.5," + std::to_string(2 + i % 7) + "\n";
  return rows;
}
const Args kBigBatch = {"--nu", "5", "--rho", "0.5", "--batch", "-", "--method", "lat",
                        "--abs-tol", "1e-6", "--max-points", "1e6"};

TEST(CommandOutput, StoppedBatchHasWrittenItsHeaderAndEveryFinishedRow) {
  const std::string rows = big_batch();
  for (const char* format : {"csv", "jsonl"}) {
    Args args = kBigBatch;
    args.insert(args.end(), {"--format", format});
    RunOptions options;
    options.input = rows;
    options.stderr_terminal = true;
    // A loaded machine (or a sanitizer build) may not finish a row in the
    // first few seconds: stop later until one has been written.
    CommandResult r;
    for (const double seconds : {3.0, 12.0, 40.0}) {
      options.stop_after_seconds = seconds;
      r = run_command_with(args, options);
      if (std::count(r.out.begin(), r.out.end(), '\n') > (std::string(format) == "csv" ? 1 : 0))
        break;
    }
    EXPECT_EQ(r.exit_code, -1) << format << ": finished before it was stopped";
    ASSERT_FALSE(r.out.empty()) << format << ": nothing written";
    EXPECT_EQ(r.out.back(), '\n') << format << ": a row was cut short";
    const std::vector<std::string> lines = lines_of(r.out);
    const bool csv = std::string(format) == "csv";
    if (csv) {
      EXPECT_EQ(lines[0].rfind("problem,method,value,error,", 0), 0u) << lines[0];
    }
    const std::size_t first_row = csv ? 1 : 0;
    ASSERT_GT(lines.size(), first_row) << format << ": no finished row";
    EXPECT_LT(lines.size() - first_row, 10000u);
    for (std::size_t i = first_row; i < lines.size(); ++i) {
      const int problem = static_cast<int>(i - first_row + 1);
      if (csv) {
        const std::vector<std::string> fields = split(lines[i]);
        ASSERT_EQ(fields.size(), 9u) << lines[i];
        EXPECT_EQ(fields[0], std::to_string(problem));
        EXPECT_GT(std::stod(fields[2]), 0.0) << lines[i];
      } else {
        const auto row = nlohmann::json::parse(lines[i]);
        EXPECT_EQ(row.at("problem").get<int>(), problem);
        EXPECT_GT(row.at("value").get<double>(), 0.0) << lines[i];
      }
    }
    // On a terminal, progress with the time left.
    EXPECT_NE(r.err.find(" of 10000 results ("), std::string::npos) << r.err;
    EXPECT_NE(r.err.find(" left"), std::string::npos) << r.err;
  }
}

TEST(CommandOutput, JsonLinesHoldsTheResultsOfTheJsonArray) {
  const Args args = {"--nu", "4", "--rho", "0.2", "--batch", "-", "--method", "all"};
  const std::string rows = "-1,-inf,1,2\n0,0,inf,inf\n5,5,1,1\n";
  const std::vector<Row> array = json_rows(args, rows);
  Args jsonl = args;
  jsonl.insert(jsonl.end(), {"--format", "jsonl"});
  const CommandResult r = run_command(jsonl, rows);
  ASSERT_EQ(r.exit_code, 0) << r.err;
  const std::vector<std::string> lines = lines_of(r.out);
  ASSERT_EQ(array.size(), 12u);
  ASSERT_EQ(lines.size(), array.size());
  for (std::size_t i = 0; i < lines.size(); ++i) {
    const auto row = nlohmann::json::parse(lines[i]);
    EXPECT_EQ(row.at("problem").get<int>(), array[i].problem);
    EXPECT_EQ(row.at("method").get<std::string>(), array[i].method);
    EXPECT_EQ(row.at("value").get<double>(), *array[i].value);
    EXPECT_EQ(row.at("error").get<double>(), *array[i].error);
    EXPECT_EQ(row.at("status_code").get<int>(), array[i].status_code);
    EXPECT_TRUE(row.at("warning").is_null());
  }
}

// --echo joins each output row to its input: the batch file's line (comments
// and blank lines counted) and the limits as read, infinities included.
TEST(CommandOutput, EchoCarriesTheInputLineAndLimits) {
  const std::string rows = "# lower1,lower2,upper1,upper2\n-1,-inf,1,2\n\n0, 0.5e0 ,inf,inf\n";
  const Args args = {"--nu", "4", "--rho", "0.2", "--batch", "-", "--echo", "--method", "ad,lat"};
  Args csv = args;
  csv.insert(csv.end(), {"--format", "csv"});
  const CommandResult c = run_command(csv, rows);
  ASSERT_EQ(c.exit_code, 0) << c.err;
  const std::vector<std::string> lines = lines_of(c.out);
  ASSERT_EQ(lines.size(), 5u) << c.out;
  EXPECT_EQ(lines[0],
            "problem,method,value,error,status,status_code,max_points,seconds,warning,"
            "line,lower1,lower2,upper1,upper2");
  const std::string expected_tail[] = {",2,-1,-inf,1,2", ",2,-1,-inf,1,2", ",4,0,0.5,inf,inf",
                                       ",4,0,0.5,inf,inf"};
  for (std::size_t i = 0; i < 4; ++i) {
    const std::string& tail = expected_tail[i];
    ASSERT_GE(lines[i + 1].size(), tail.size());
    EXPECT_EQ(lines[i + 1].substr(lines[i + 1].size() - tail.size()), tail) << lines[i + 1];
  }

  Args json = args;
  json.insert(json.end(), {"--format", "json"});
  const CommandResult j = run_command(json, rows);
  ASSERT_EQ(j.exit_code, 0) << j.err;
  const auto results = nlohmann::json::parse(j.out).at("results");
  ASSERT_EQ(results.size(), 4u);
  EXPECT_EQ(results[1].at("line"), 2);
  EXPECT_EQ(results[1].at("lower"), nlohmann::json::parse(R"([-1.0, "-inf"])"));
  EXPECT_EQ(results[1].at("upper"), nlohmann::json::parse(R"([1.0, 2.0])"));
  EXPECT_EQ(results[3].at("line"), 4);
  EXPECT_EQ(results[3].at("lower"), nlohmann::json::parse(R"([0.0, 0.5])"));
  EXPECT_EQ(results[3].at("upper"), nlohmann::json::parse(R"(["inf", "inf"])"));

  // A problem from flags has no input line.
  const CommandResult flags = run_command(
      {"--nu", "4", "--upper", "1", "--echo", "--format", "jsonl"});
  ASSERT_EQ(flags.exit_code, 0) << flags.err;
  const auto row = nlohmann::json::parse(flags.out);
  EXPECT_TRUE(row.at("line").is_null());
  EXPECT_EQ(row.at("lower"), nlohmann::json::parse(R"(["-inf"])"));
}

}  // namespace
}  // namespace mvtbox::testing
