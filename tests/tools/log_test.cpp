// --log: log P with the relative error of P, through the library's log
// functions, in every format, for the methods that have a log form; the same
// bits for every thread count and as the context API's by-problem batch.
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "mvtbox/mvtbox.h"
#include "results.h"

namespace mvtbox::testing {
namespace {

using Args = std::vector<std::string>;
using nlohmann::json;

Args with(Args base, const Args& more) {
  base.insert(base.end(), more.begin(), more.end());
  return base;
}

// The 10-variate normal orthant with every correlation 1/2 and upper limits
// -6: P about 8.4e-20, far below what an absolute tolerance resolves.
const Args kFarTail = {"--nu", "inf", "--upper=-6,-6,-6,-6,-6,-6,-6,-6,-6,-6", "--rho", "0.5",
                       "--log"};
// Its log P as the one-factor integral gives it (tests/data/orthant_tail/generate.py).
constexpr double kFarTailLogP = -43.917598614781985967;

// Three-variable rows: a body probability, a far tail, an empty box (log P
// = -inf), the first row again.
const std::string kRows =
    "-1,-inf,0,1,2,inf\n"
    "-inf,-inf,-inf,-5,-5,-5\n"
    "inf,0,0,inf,inf,inf\n"
    "-1,-inf,0,1,2,inf\n";
const Args kBatch = {"--nu", "5", "--corr", "0.5,0.25,0.3", "--seed", "2024", "--batch", "-",
                     "--log", "--method", "auto,tilting,general"};

json results_of(const CommandResult& r) {
  EXPECT_EQ(r.exit_code, 0) << r.err;
  EXPECT_EQ(r.err, "");
  if (r.exit_code != 0) return json::array();
  return json::parse(r.out).at("results");
}

json json_run(const Args& args, const std::optional<std::string>& input = std::nullopt) {
  return results_of(run_command(with(args, {"--format", "json"}), input));
}

// log_value as a double; "-inf" is JSON's way of writing log 0.
double log_value(const json& row) {
  const json& v = row.at("log_value");
  if (v.is_string()) {
    EXPECT_EQ(v.get<std::string>(), "-inf");
    return -INFINITY;
  }
  return v.get<double>();
}

TEST(CommandLog, FarTailOrthantWithinItsRelativeError) {
  // Several seeds: the estimate is random, its error three standard errors.
  for (const char* seed : {"1", "7", "2024"}) {
    const json rows = json_run(with(kFarTail, {"--method", "auto,tilting", "--seed", seed}));
    ASSERT_EQ(rows.size(), 2u);
    for (const json& row : rows) {
      const double relative_error = row.at("relative_error").get<double>();
      EXPECT_EQ(row.at("status_code").get<int>(), MVTBOX_TOLERANCE_MET) << row;
      // The library's default relative tolerance, 1e-3, was met.
      EXPECT_LE(relative_error, mvtbox_get_limits()->default_log_rel_tol) << row;
      EXPECT_LE(std::fabs(std::expm1(log_value(row) - kFarTailLogP)), relative_error)
          << row << " seed " << seed;
      EXPECT_GT(row.at("evaluations").get<std::int64_t>(), 0);
    }
  }
  // --rel-tol is the log form's tolerance.
  const json tight = json_run(with(kFarTail, {"--rel-tol", "1e-4", "--max-points", "1e7"}));
  ASSERT_EQ(tight.size(), 1u);
  EXPECT_EQ(tight[0].at("status_code").get<int>(), MVTBOX_TOLERANCE_MET);
  EXPECT_LE(tight[0].at("relative_error").get<double>(), 1e-4);
  EXPECT_LE(std::fabs(std::expm1(log_value(tight[0]) - kFarTailLogP)),
            tight[0].at("relative_error").get<double>());
}

TEST(CommandLog, EveryFormatCarriesTheLogValueAndRelativeError) {
  // JSON: the settings name the log form and its one tolerance; each result
  // has the probability's keys with log_value and relative_error in place of
  // value and error, and the evaluations.
  const CommandResult j = run_command(with(kBatch, {"--format", "json"}), kRows);
  ASSERT_EQ(j.exit_code, 0) << j.err;
  const json doc = json::parse(j.out);
  EXPECT_EQ(doc.at("log"), true);
  EXPECT_EQ(doc.at("rel_tol").get<double>(), mvtbox_get_limits()->default_log_rel_tol);
  EXPECT_FALSE(doc.contains("abs_tol"));
  const json& rows = doc.at("results");
  ASSERT_EQ(rows.size(), 12u);
  // In the order written (json would sort them).
  const nlohmann::ordered_json first = nlohmann::ordered_json::parse(j.out).at("results")[0];
  std::vector<std::string> keys;
  for (auto it = first.begin(); it != first.end(); ++it) keys.push_back(it.key());
  EXPECT_EQ(keys, (std::vector<std::string>{"problem", "method", "log_value", "relative_error",
                                            "status", "status_code", "reason", "evaluations",
                                            "seconds", "warning"}));
  // The empty box: log P = -inf, exactly, for every method.
  for (std::size_t k = 6; k < 9; ++k) {
    EXPECT_EQ(rows[k].at("log_value"), "-inf") << rows[k];
    EXPECT_EQ(rows[k].at("relative_error").get<double>(), 0.0) << rows[k];
  }

  // JSON Lines: the array's objects, one per line.
  const CommandResult l = run_command(with(kBatch, {"--format", "jsonl"}), kRows);
  ASSERT_EQ(l.exit_code, 0) << l.err;
  const std::vector<std::string> jsonl = lines_of(l.out);
  ASSERT_EQ(jsonl.size(), rows.size());
  for (std::size_t k = 0; k < rows.size(); ++k) {
    json line = json::parse(jsonl[k]);
    json element = rows[k];
    line.erase("seconds");
    element.erase("seconds");
    EXPECT_EQ(line, element) << k;
  }

  // CSV: the same columns, the same doubles in shortest form, -inf as such.
  const CommandResult c = run_command(with(kBatch, {"--format", "csv"}), kRows);
  ASSERT_EQ(c.exit_code, 0) << c.err;
  const std::vector<std::string> csv = lines_of(c.out);
  ASSERT_EQ(csv.size(), rows.size() + 1);
  EXPECT_EQ(csv[0],
            "problem,method,log_value,relative_error,status,status_code,max_points,evaluations,"
            "seconds,warning");
  for (std::size_t k = 0; k < rows.size(); ++k) {
    std::vector<std::string> fields;
    std::size_t start = 0;
    for (std::size_t comma; (comma = csv[k + 1].find(',', start)) != std::string::npos;
         start = comma + 1)
      fields.push_back(csv[k + 1].substr(start, comma - start));
    fields.push_back(csv[k + 1].substr(start));
    ASSERT_EQ(fields.size(), 10u) << csv[k + 1];
    EXPECT_EQ(fields[1], rows[k].at("method").get<std::string>());
    const double v = fields[2] == "-inf" ? -INFINITY : std::stod(fields[2]);
    EXPECT_EQ(v, log_value(rows[k])) << csv[k + 1];
    EXPECT_EQ(std::stod(fields[3]), rows[k].at("relative_error").get<double>());
    EXPECT_EQ(std::stoll(fields[7]), rows[k].at("evaluations").get<std::int64_t>());
  }

  // The table: headed for the log form, the tolerance it used.
  const CommandResult t = run_command(kBatch, kRows);
  ASSERT_EQ(t.exit_code, 0) << t.err;
  EXPECT_NE(t.out.find("log P; tolerance: relative error <= 0.001 (the library's default)\n"),
            std::string::npos)
      << t.out;
  const std::size_t header = t.out.find("\nproblem  method   log value");
  ASSERT_NE(header, std::string::npos) << t.out;
  const std::string heading = t.out.substr(header + 1, t.out.find('\n', header + 1) - header - 1);
  EXPECT_LT(heading.find("rel. error"), heading.find("status")) << heading;
  EXPECT_LT(heading.find("budget"), heading.find("evaluations")) << heading;
  EXPECT_LT(heading.find("evaluations"), heading.find("time")) << heading;
  EXPECT_NE(t.out.find("  auto     -inf "), std::string::npos) << t.out;
}

TEST(CommandLog, RefusedRowShowsNoValue) {
  // Not a correlation matrix over three variables, though it is over the
  // first two: the library refuses only the row that integrates all three.
  const Args args = {"--nu", "4", "--corr", "0.9,0.9,-0.9", "--batch", "-", "--log"};
  const std::string rows = "-inf,-inf,-inf,-3,-3,inf\n-inf,-inf,-inf,-3,-3,-3\n";
  const CommandResult j = run_command(with(args, {"--format", "json"}), rows);
  EXPECT_EQ(j.exit_code, 1) << j.err;
  const json results = json::parse(j.out).at("results");
  ASSERT_EQ(results.size(), 2u);
  EXPECT_TRUE(results[0].at("log_value").is_number());
  EXPECT_EQ(results[1].at("status"), "refused");
  EXPECT_TRUE(results[1].at("log_value").is_null());
  EXPECT_TRUE(results[1].at("relative_error").is_null());
  EXPECT_EQ(results[1].at("reason"),
            mvtbox_reason_string(MVTBOX_REASON_NOT_POSITIVE_SEMIDEFINITE));
  const CommandResult c = run_command(with(args, {"--format", "csv"}), rows);
  EXPECT_EQ(c.exit_code, 1);
  EXPECT_NE(c.out.find("\n2,auto,,,refused,2,100000,"), std::string::npos) << c.out;
}

struct BadLog {
  Args args;
  std::string message;  // the whole line on standard error
};

class CommandLogUsage : public ::testing::TestWithParam<BadLog> {};

TEST_P(CommandLogUsage, IsBadInputNamingWhatToUse) {
  const CommandResult r = run_command(with(kFarTail, GetParam().args));
  EXPECT_EQ(r.exit_code, 2);
  EXPECT_EQ(r.out, "");
  EXPECT_EQ(r.err, "mvtbox: " + GetParam().message + "\n");
}

const std::string kUse = "(with --log use general, tilting or auto)";
INSTANTIATE_TEST_SUITE_P(
    Cases, CommandLogUsage,
    ::testing::Values(
        BadLog{{"--method", "lat"}, "--method: the lattice method has no log form " + kUse},
        BadLog{{"--method", "tilt,MC"}, "--method: the montecarlo method has no log form " + kUse},
        BadLog{{"--method", "auto,All"},
               "--method: all names the four legacy methods, which have no log form " + kUse},
        BadLog{{"--abs-tol", "1e-30"},
               "--abs-tol: not read with --log, whose tolerance is relative (--rel-tol)"}));

TEST(CommandLog, SameBitsForEveryThreadCountAndAsTheContextBatch) {
  const json one = json_run(with(kBatch, {"--threads", "1"}), kRows);
  const json four = json_run(with(kBatch, {"--threads", "4"}), kRows);
  ASSERT_EQ(one.size(), 12u);
  ASSERT_EQ(four.size(), one.size());
  for (std::size_t k = 0; k < one.size(); ++k) {
    json a = one[k];
    json b = four[k];
    a.erase("seconds");
    b.erase("seconds");
    EXPECT_EQ(a, b) << k;  // log_value, relative_error, evaluations, status
  }
  // The same problem on rows 1 and 4 draws the same substream.
  for (std::size_t m = 0; m < 3; ++m) {
    EXPECT_EQ(one[m].at("log_value"), one[9 + m].at("log_value"));
    EXPECT_EQ(one[m].at("relative_error"), one[9 + m].at("relative_error"));
  }

  // Python and R seed a context and take each problem's substream by its
  // stream identity (MVTBOX_STREAMS_BY_PROBLEM): the command's rows are that
  // batch's bits.
  const double lower[] = {-1, -INFINITY, 0, -INFINITY, -INFINITY, -INFINITY};
  const double upper[] = {1, 2, INFINITY, -5, -5, -5};
  const double corr[] = {0.5, 0.25, 0.3};
  mvtbox_general_problem problems[2];
  for (int i = 0; i < 2; ++i) {
    mvtbox_general_problem_init(&problems[i]);
    problems[i].n = 3;
    problems[i].nu = 5;
    problems[i].lower = lower + 3 * i;
    problems[i].upper = upper + 3 * i;
    problems[i].matrix = corr;
  }
  const char* names[] = {"auto", "tilting", "general"};
  const int methods[] = {MVTBOX_AUTO, MVTBOX_TILTING, MVTBOX_GENERAL};
  for (int m = 0; m < 3; ++m) {
    mvtbox_context* context = mvtbox_context_new();
    ASSERT_NE(context, nullptr);
    mvtbox_context_seed(context, 2024);
    mvtbox_context_set_batch_streams(context, MVTBOX_STREAMS_BY_PROBLEM);
    mvtbox_log_result results[2];
    mvtbox_log_probability_batch(context, methods[m], problems, 2, nullptr, results);
    mvtbox_context_free(context);
    for (std::size_t i = 0; i < 2; ++i) {
      const json& row = one[3 * i + static_cast<std::size_t>(m)];
      EXPECT_EQ(row.at("method"), names[m]);
      EXPECT_EQ(log_value(row), results[i].log_value) << row;
      EXPECT_EQ(row.at("relative_error").get<double>(), results[i].relative_error) << row;
      EXPECT_EQ(row.at("evaluations").get<std::int64_t>(), results[i].evaluations) << row;
    }
  }
}

}  // namespace
}  // namespace mvtbox::testing
