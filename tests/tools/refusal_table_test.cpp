// The command against the library's refusal table (tests/data/refusals.json):
// each case the command can express is bad input naming the option of the
// argument the library names, a refused result for an n the method cannot
// take, or computed when the library accepts it. And matrices near the
// semi-definite boundary: the command takes exactly what the C API takes.
#include <cmath>
#include <cstdio>
#include <fstream>
#include <map>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "mvtbox/mvtbox.h"
#include "results.h"
#include "support/refusal_table.h"

namespace mvtbox::testing {
namespace {

std::string number_text(double x) {
  if (std::isnan(x)) return "nan";
  if (std::isinf(x)) return x > 0 ? "inf" : "-inf";
  char text[64];
  std::snprintf(text, sizeof text, "%.17g", x);
  return text;
}

std::string list_text(const std::vector<double>& values) {
  std::string text;
  for (const double x : values) {
    if (!text.empty()) text += ',';
    text += number_text(x);
  }
  return text;
}

const std::map<std::string, std::string> kOption = {
    {"nu", "--nu"},          {"lower", "--lower"},         {"upper", "--upper"},
    {"matrix", "--corr"},    {"max_points", "--max-points"}, {"abs_tol", "--abs-tol"},
    {"rel_tol", "--rel-tol"}, {"p", "--p"},                {"tail", "--tail"}};

const char* const kTails[] = {"both", "lower", "upper"};

// The command line of a case, or nothing when the command cannot say it.
std::optional<std::vector<std::string>> command_line(const RefusalCase& c) {
  if (c.method < 0 || c.method >= MVTBOX_LEGACY_METHOD_COUNT || c.delta ||
      c.matrix_kind != MVTBOX_MATRIX_CORRELATION || c.n < 1 || (c.n > 1 && !c.matrix))
    return std::nullopt;
  std::vector<std::string> args;
  if (c.critical) {
    if (c.tail < 0 || c.tail > 2) return std::nullopt;
    args = {"quantile", "--p", number_text(c.p), "--tail", kTails[c.tail], "-n",
            std::to_string(c.n)};
  } else {
    if (!c.lower || !c.upper || static_cast<int>(c.lower->size()) != c.n) return std::nullopt;
    args = {"--lower=" + list_text(*c.lower), "--upper=" + list_text(*c.upper)};
  }
  args.insert(args.end(), {"--nu", number_text(c.nu), "--method", mvtbox_method_get_info(c.method)->short_name});
  if (c.n > 1) args.push_back("--corr=" + list_text(*c.matrix));
  if (c.options) {
    args.insert(args.end(), {"--max-points", std::to_string(c.options->max_points), "--abs-tol",
                             number_text(c.options->abs_tol), "--rel-tol",
                             number_text(c.options->rel_tol)});
  }
  args.insert(args.end(), {"--format", "json", "--threads", "1"});
  return args;
}

TEST(CommandRefusalTable, NamesTheOptionOfTheLibrarysArgument) {
  int checked = 0;
  for (const RefusalCase& c : refusal_table()) {
    const auto args = command_line(c);
    if (!args) continue;
    SCOPED_TRACE(c.name);
    ++checked;
    const CommandResult r = run_command(*args);
    if (c.reason == MVTBOX_REASON_NONE) {
      EXPECT_EQ(r.exit_code, 0) << r.err;
    } else if (c.argument == "n") {
      // A method that cannot take n refuses its result, with the reason.
      EXPECT_EQ(r.exit_code, 1) << r.err;
      const auto results = nlohmann::json::parse(r.out).at("results");
      ASSERT_EQ(results.size(), 1u);
      EXPECT_EQ(results[0].at("reason"), mvtbox_reason_string(c.reason));
    } else {
      EXPECT_EQ(r.exit_code, 2) << r.err;
      EXPECT_EQ(r.out, "");
      EXPECT_EQ(r.err.rfind("mvtbox: " + kOption.at(c.argument) + ":", 0), 0u) << r.err;
    }
  }
  EXPECT_GE(checked, 25);
}

// The table's full matrices as --cov or --corr: accepted exactly when the
// library accepts them, otherwise bad input naming the option and the element
// (i,j) the library names. (The command's number lists take finite values
// only, so the cases with a NaN or infinite entry are the parser's.)
TEST(CommandRefusalTable, FullMatricesAsTheLibraryJudgesThem) {
  int checked = 0;
  for (const FullMatrixCase& c : full_matrix_table()) {
    if (!c.finite()) continue;
    SCOPED_TRACE(c.name);
    ++checked;
    const std::string option = c.covariance ? "--cov" : "--corr";
    const CommandResult r =
        run_command({"--lower=" + list_text(c.lower), "--upper=" + list_text(c.upper), "--nu",
                     "5", "--method", "gen", option + "=" + list_text(c.full), "--max-points",
                     "1000", "--format", "json"});
    if (c.reason == MVTBOX_REASON_NONE) {
      EXPECT_EQ(r.exit_code, 0) << r.err;
      continue;
    }
    EXPECT_EQ(r.exit_code, 2) << r.err;
    EXPECT_EQ(r.err.rfind("mvtbox: " + option + ":", 0), 0u) << r.err;
    if (c.index >= 0) {
      const std::string element = "(" + std::to_string(c.index / c.n + 1) + "," +
                                  std::to_string(c.index % c.n + 1) + ")";
      EXPECT_NE(r.err.find(element), std::string::npos) << r.err;
    } else {
      EXPECT_NE(r.err.find("not positive semi-definite"), std::string::npos) << r.err;
    }
  }
  EXPECT_GE(checked, 10);
}

// Equicorrelated matrices of three variables have smallest eigenvalue
// 1 + 2 rho; the library accepts down to -1e-3 * 3.
TEST(CommandRefusalTable, SemidefiniteBoundaryAsTheLibraryDecides) {
  struct Matrix {
    const char* name;
    std::vector<std::string> args;
    std::vector<double> packed;
  };
  const std::vector<Matrix> matrices = {
      {"rho_just_above", {"--rho", "-0.5014"}, {-0.5014, -0.5014, -0.5014}},
      {"rho_just_below", {"--rho", "-0.5016"}, {-0.5016, -0.5016, -0.5016}},
      {"full_just_below", {"--corr", "1,-0.5016,-0.5016,-0.5016,1,-0.5016,-0.5016,-0.5016,1"},
       {-0.5016, -0.5016, -0.5016}},
      {"singular", {"--corr", "0.5,0.5,-0.5"}, {0.5, 0.5, -0.5}},
      {"printed_to_three_decimals", {"--corr", "0.540,-0.589,0.362"}, {0.540, -0.589, 0.362}},
      {"indefinite", {"--corr", "0.9,0.9,-0.9"}, {0.9, 0.9, -0.9}},
  };
  for (const Matrix& m : matrices) {
    SCOPED_TRACE(m.name);
    const double lower[3] = {-1, -1, -1}, upper[3] = {1, 1, 1};
    mvtbox_general_problem g{sizeof g, 3, 5.0, lower, upper, MVTBOX_MATRIX_CORRELATION,
                             m.packed.data(), 0, nullptr};
    const bool library_accepts =
        mvtbox_validate(MVTBOX_LATTICE, &g, nullptr, nullptr) == MVTBOX_REASON_NONE;
    std::vector<std::string> args = {"--nu", "5", "--lower=-1,-1,-1", "--upper", "1,1,1"};
    args.insert(args.end(), m.args.begin(), m.args.end());
    const CommandResult r = run_command(args);
    EXPECT_EQ(r.exit_code, library_accepts ? 0 : 2) << r.err;
    if (!library_accepts) {
      EXPECT_NE(r.err.find("not a correlation matrix"), std::string::npos) << r.err;
    }
    // The quantile command judges the same matrix of all its variables.
    std::vector<std::string> q = {"quantile", "--p", "0.9", "--nu", "5", "-n", "3", "--abs-tol", "1e-2"};
    q.insert(q.end(), m.args.begin(), m.args.end());
    EXPECT_EQ(run_command(q).exit_code, library_accepts ? 0 : 2);
  }
}

// In a batch each row has its own variables with a finite limit: the library
// refuses the rows whose matrix fails and computes the others.
TEST(CommandRefusalTable, BatchRowsAreJudgedOneByOne) {
  const std::string rows = "-inf,0,0,inf,1,1\n0,0,0,1,1,1\n";
  const CommandResult r = run_command(
      {"--nu", "5", "--corr", "0.9,0.9,-0.9", "--batch", "-", "--format", "json"}, rows);
  EXPECT_EQ(r.exit_code, 1) << r.err;
  const std::vector<Row> results = parse_rows(r.out);
  ASSERT_EQ(results.size(), 2u);
  EXPECT_EQ(results[0].status, "tolerance met");
  EXPECT_EQ(results[1].status, "refused");
  const auto json = nlohmann::json::parse(r.out).at("results");
  EXPECT_EQ(json[1].at("reason"), mvtbox_reason_string(MVTBOX_REASON_NOT_POSITIVE_SEMIDEFINITE));
  EXPECT_TRUE(json[0].at("reason").is_null());
}

// Seeds and thread counts: the ranges of the table's host arguments. (The
// command's --threads counts from 1; left out, it takes the machine's.)
TEST(CommandRefusalTable, SeedsAndThreadsInTheLibrarysRanges) {
  std::ifstream in(std::string(MVTBOX_TEST_DATA) + "/refusals.json");
  const nlohmann::json table = nlohmann::json::parse(in);
  for (const auto& row : table.at("seeds")) {
    const std::string seed = row.at("value").get<std::string>();
    SCOPED_TRACE(seed);
    const CommandResult r = run_command({"--nu", "5", "--upper", "1", "--seed", seed});
    const bool accepted = row.at("accepted").get<bool>();
    EXPECT_EQ(r.exit_code, accepted ? 0 : 2) << r.err;
    if (!accepted) {
      EXPECT_EQ(r.err.rfind("mvtbox: --seed:", 0), 0u) << r.err;
    }
  }
  for (const auto& row : table.at("threads")) {
    const int threads = row.at("value").get<int>();
    if (threads < 1) continue;
    SCOPED_TRACE(threads);
    const CommandResult r =
        run_command({"--nu", "5", "--upper", "1", "--threads", std::to_string(threads)});
    EXPECT_EQ(r.exit_code, row.at("accepted").get<bool>() ? 0 : 2) << r.err;
  }
}

}  // namespace
}  // namespace mvtbox::testing
