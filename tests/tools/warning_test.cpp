// Warnings where an estimate cannot be trusted: a singular or nearly
// singular correlation matrix, on standard error and in every result.
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "results.h"

namespace mvtbox::testing {
namespace {

using Args = std::vector<std::string>;

const std::string kMatrixWarning =
    "the correlation matrix is singular or nearly singular (smallest eigenvalue ";

struct Conditioning {
  const char* name;
  Args args;
  bool warned;
};

void PrintTo(const Conditioning& c, std::ostream* os) { *os << c.name; }

// "1,1,...,1": upper limits for n variables.
std::string ones(int n) {
  std::string list = "1";
  for (int i = 1; i < n; ++i) list += ",1";
  return list;
}

class CommandConditioning : public ::testing::TestWithParam<Conditioning> {};

TEST_P(CommandConditioning, WarnsOnceOnStandardErrorAndInEveryResult) {
  const Conditioning& c = GetParam();
  Args args = c.args;
  args.insert(args.end(), {"--method", "all", "--format", "json"});
  const CommandResult r = run_command(args);
  ASSERT_EQ(r.exit_code, 0) << r.err;
  const auto results = nlohmann::json::parse(r.out).at("results");
  ASSERT_EQ(results.size(), 4u);
  if (!c.warned) {
    EXPECT_EQ(r.err, "");
    for (const auto& row : results) EXPECT_TRUE(row.at("warning").is_null()) << row;
    return;
  }
  ASSERT_EQ(lines_of(r.err).size(), 1u) << r.err;
  EXPECT_EQ(r.err.rfind("mvtbox: warning: " + kMatrixWarning, 0), 0u) << r.err;
  EXPECT_NE(r.err.find("the spherical method's error estimates held up best (--method sph)"),
            std::string::npos) << r.err;
  for (const auto& row : results) {
    ASSERT_TRUE(row.at("warning").is_string()) << row;
    EXPECT_EQ(row.at("warning").get<std::string>().rfind(
                  "singular or nearly singular correlation matrix (smallest eigenvalue ", 0),
              0u);
  }
}

INSTANTIATE_TEST_SUITE_P(
    Matrices, CommandConditioning,
    ::testing::Values(
        // Measured to mislead the methods' error estimates.
        Conditioning{"correlation_minus_one", {"--nu", "5", "--lower=-1,-0.5", "--upper", "2,1.5",
                                               "--rho", "-1"}, true},
        Conditioning{"all_0_999", {"--nu", "5", "--upper", "1,1,1,1", "--rho", "0.999"}, true},
        Conditioning{"rank_two", {"--nu", "5", "--upper", "1,2,3", "--corr", "0.5,0.5,-0.5"}, true},
        Conditioning{"readme_near_singular", {"--nu", "5", "--upper", "1,2,3", "--corr",
                                              "0.9,0.9,0.63"}, true},
        // Smallest eigenvalue 0.1: the estimates held as on any problem.
        Conditioning{"all_0_9", {"--nu", "5", "--upper", "1,1,1,1", "--rho", "0.9"}, false},
        Conditioning{"independent", {"--nu", "5", "--upper", "1,1,1"}, false},
        Conditioning{"packed", {"--nu", "5", "--lower=-1,-inf,0", "--upper", "1,2,inf", "--corr",
                                "0.5,0.25,0.3"}, false},
        // A variable without limits is integrated out exactly: the matrix of
        // the others is what counts.
        Conditioning{"singular_pair_one_unbounded", {"--nu", "5", "--lower=-1,-inf,-1", "--upper",
                                                     "1,inf,1", "--corr", "1,0.3,0.3"}, false},
        // Answered without integration: nothing to doubt.
        Conditioning{"empty_box", {"--nu", "5", "--lower", "1,0", "--upper", "0,1", "--rho", "1"},
                     false}),
    [](const auto& info) { return std::string(info.param.name); });

// Above 50 variables the eigenvalue comes from the tridiagonal solver
// (matrix/tridiagonal.h): every correlation rho gives 1 - rho, on either side
// of 0.01, and the message prints it. The general method alone, which takes
// 60 variables.
TEST(CommandConditioning, LargeMatricesByTheirSmallestEigenvalue) {
  struct Row {
    const char* rho;
    bool warned;
  };
  for (const Row& row : {Row{"0.999", true}, Row{"0.9", false}}) {
    SCOPED_TRACE(row.rho);
    const CommandResult r = run_command(
        {"--nu", "5", "--upper", ones(60), "--rho", row.rho, "--method", "gen", "--format", "json"});
    ASSERT_EQ(r.exit_code, 0) << r.err;
    const auto results = nlohmann::json::parse(r.out).at("results");
    ASSERT_EQ(results.size(), 1u);
    if (!row.warned) {
      EXPECT_EQ(r.err, "");
      EXPECT_TRUE(results[0].at("warning").is_null());
      continue;
    }
    EXPECT_EQ(r.err.rfind("mvtbox: warning: " + kMatrixWarning + "1.0e-03, below 0.01)", 0), 0u)
        << r.err;
    EXPECT_TRUE(results[0].at("warning").is_string());
  }
}

// In a batch the warning names the problems it concerns, and only their rows
// carry it.
TEST(CommandConditioning, BatchWarningNamesItsProblems) {
  const std::string rows = "0,0,0,1,1,1\n-inf,0,0,inf,1,1\n-1,-1,-1,1,1,1\n-inf,-inf,0,inf,inf,1\n";
  const CommandResult r = run_command(
      {"--nu", "5", "--corr", "1,0.2,0.2", "--batch", "-", "--format", "csv"}, rows);
  ASSERT_EQ(r.exit_code, 0) << r.err;
  ASSERT_EQ(lines_of(r.err).size(), 1u) << r.err;
  EXPECT_EQ(r.err.rfind("mvtbox: warning: problems 1 and 3: " + kMatrixWarning, 0), 0u) << r.err;
  const std::vector<std::string> lines = lines_of(r.out);
  ASSERT_EQ(lines.size(), 5u);
  for (std::size_t i = 1; i < lines.size(); ++i) {
    const bool flagged = i == 1 || i == 3;
    const bool has_warning = lines[i].back() != ',';
    EXPECT_EQ(has_warning, flagged) << lines[i];
  }
}

}  // namespace
}  // namespace mvtbox::testing
