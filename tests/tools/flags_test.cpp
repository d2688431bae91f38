// One problem from flags: every way of giving limits, correlations, methods,
// budget and format.
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <sstream>
#include <ostream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "mvtbox/mvtbox.h"
#include "results.h"

namespace mvtbox::testing {
namespace {

using Args = std::vector<std::string>;

// P(T1 > 0, T2 > 0) = 1/4 + asin(rho)/(2 pi) for every nu: T is a scale
// mixture of a normal vector, and the orthant is a cone.
double quadrant(double rho) { return 0.25 + std::asin(rho) / (2.0 * 3.141592653589793); }

struct KnownCase {
  const char* name;
  Args args;
  double expected;
  bool exact;  // answered without integration: value to the last bit, error 0
};

void PrintTo(const KnownCase& c, std::ostream* os) { *os << c.name; }

class CommandKnownProbability : public ::testing::TestWithParam<KnownCase> {};

TEST_P(CommandKnownProbability, EveryMethodFindsItWithinItsErrorEstimate) {
  const KnownCase& c = GetParam();
  Args args = c.args;
  args.insert(args.end(), {"--method", "all"});
  const std::vector<Row> rows = json_rows(args);
  ASSERT_EQ(rows.size(), 4u);
  for (const Row& row : rows) {
    ASSERT_TRUE(row.value && row.error) << row.method;
    EXPECT_NE(row.status_code, 2) << row.method;
    if (c.exact) {
      EXPECT_EQ(row.status_code, 0) << row.method;
      EXPECT_EQ(*row.value, c.expected) << row.method;
      EXPECT_EQ(*row.error, 0.0) << row.method;
    } else {
      EXPECT_LE(std::fabs(*row.value - c.expected), *row.error) << row.method;
    }
  }
}

INSTANTIATE_TEST_SUITE_P(
    Flags, CommandKnownProbability,
    ::testing::Values(
        // P(T_i < 0 for all i), every correlation 1/2: exactly 1/(n+1).
        KnownCase{"orthant_rho", {"--nu", "10", "--upper", "0,0,0,0", "--rho", "0.5"}, 0.2, false},
        KnownCase{"orthant_packed",
                  {"--nu", "1", "--upper", "0,0,0", "--corr", "0.5,0.5,0.5"}, 0.25, false},
        KnownCase{"quadrant_packed", {"--nu", "3", "--lower", "0,0", "--corr", "-0.3"},
                  quadrant(-0.3), false},
        KnownCase{"quadrant_full", {"--nu", "7", "--lower=0,0", "--upper", "inf,+inf", "--corr",
                                    "1,0.6,0.6,1"},
                  quadrant(0.6), false},
        KnownCase{"unbounded", {"--nu", "3", "--lower=-inf,-inf", "--upper", "inf,inf"}, 1.0, true},
        KnownCase{"empty_box", {"--nu", "3", "--lower", "1,0", "--upper", "0,1", "--rho", "0.2"},
                  0.0, true},
        KnownCase{"lower_plus_inf", {"--nu", "3", "--lower", "inf,0", "--upper", "inf,1"}, 0.0,
                  true}),
    [](const auto& info) { return std::string(info.param.name); });

// Two spellings of one problem give bit-identical results (each run starts
// from the library's load-time state).
struct SameProblem {
  const char* name;
  Args first;
  Args second;
};

void PrintTo(const SameProblem& c, std::ostream* os) { *os << c.name; }

class CommandSpelling : public ::testing::TestWithParam<SameProblem> {};

// All four methods unless the case names its own.
std::vector<Row> all_methods_rows(Args args) {
  if (std::find(args.begin(), args.end(), "--method") == args.end())
    args.insert(args.end(), {"--method", "all"});
  return json_rows(args);
}

TEST_P(CommandSpelling, GivesIdenticalResults) {
  const SameProblem& c = GetParam();
  const std::vector<Row> a = all_methods_rows(c.first);
  const std::vector<Row> b = all_methods_rows(c.second);
  ASSERT_EQ(a.size(), b.size());
  ASSERT_FALSE(a.empty());
  for (std::size_t i = 0; i < a.size(); ++i) {
    EXPECT_EQ(a[i].method, b[i].method);
    EXPECT_EQ(a[i].value, b[i].value) << a[i].method;
    EXPECT_EQ(a[i].error, b[i].error) << a[i].method;
    EXPECT_EQ(a[i].status_code, b[i].status_code) << a[i].method;
  }
}

const Args kBox = {"--nu", "5", "--lower=-1,-inf,0", "--upper", "1,2,inf"};

Args with(Args base, const Args& more) {
  base.insert(base.end(), more.begin(), more.end());
  return base;
}

INSTANTIATE_TEST_SUITE_P(
    Flags, CommandSpelling,
    ::testing::Values(
        SameProblem{"packed_and_full_matrix", with(kBox, {"--corr", "0.5,0.25,0.3"}),
                    with(kBox, {"--corr", "1,0.5,0.25, 0.5,1,0.3, 0.25,0.3,1"})},
        SameProblem{"rho_and_packed", with(kBox, {"--rho", "0.3"}),
                    with(kBox, {"--corr", "0.3,0.3,0.3"})},
        SameProblem{"no_corr_and_rho_zero", kBox, with(kBox, {"--rho", "0"})},
        SameProblem{"upper_only_and_lower_minus_inf", {"--nu", "4", "--upper", "1,2", "--rho", "0.1"},
                    {"--nu", "4", "--lower=-inf,-inf", "--upper", "1,2", "--rho", "0.1"}},
        SameProblem{"lower_only_and_upper_inf", {"--nu", "4", "--lower", "1,2", "--rho", "0.1"},
                    {"--nu", "4", "--lower", "1,2", "--upper", "inf,inf", "--rho", "0.1"}},
        SameProblem{"short_and_long_method_names",
                    with(kBox, {"--method", "mc,lat,ad,sph"}),
                    with(kBox, {"--method", "montecarlo,lattice,adaptive,spherical"})},
        SameProblem{"all_and_the_four_names", with(kBox, {"--method", "all"}),
                    with(kBox, {"--method", "montecarlo,lattice,adaptive,spherical"})},
        SameProblem{"method_names_in_any_case", with(kBox, {"--method", "LAT,Mc,AdaPtive,SPH"}),
                    with(kBox, {"--method", "lat,mc,adaptive,sph"})},
        SameProblem{"all_in_capitals", with(kBox, {"--method", "ALL"}),
                    with(kBox, {"--method", "all"})},
        // Blanks around a number are ignored wherever it stands.
        SameProblem{"blanks_around_numbers",
                    {"--nu", " 5 ", "--lower= -1 ,-inf , 0", "--upper", "1 ,2,inf ", "--rho",
                     "0.3 ", "--max-points", " 1e4", "--abs-tol", "1e-3 "},
                    {"--nu", "5", "--lower=-1,-inf,0", "--upper", "1,2,inf", "--rho", "0.3",
                     "--max-points", "1e4", "--abs-tol", "1e-3"}},
        // Too small for a double: rounds to 0, as any finer number rounds.
        SameProblem{"underflow_is_zero", {"--nu", "5", "--upper", "1e-400,-1e-999", "--rho", "1e-400"},
                    {"--nu", "5", "--upper", "0,0", "--rho", "0"}},
        SameProblem{"minus_zero_is_zero", with(kBox, {"--rho", "-0"}), with(kBox, {"--rho", "0"})},
        SameProblem{"budget_in_exponent_form",
                    with(kBox, {"--max-points", "1e4", "--abs-tol", "1e-5"}),
                    with(kBox, {"--max-points", "10000", "--abs-tol", "0.00001"})}),
    [](const auto& info) { return std::string(info.param.name); });

// The adaptive method draws no random numbers: alone or after the others, one
// answer; the methods run in the order asked for.
TEST(CommandFlags, MethodsRunInTheOrderGiven) {
  const std::vector<Row> alone = json_rows(with(kBox, {"--method", "ad"}));
  const std::vector<Row> after = json_rows(with(kBox, {"--method", "sph,mc,ad,sph"}));
  ASSERT_EQ(alone.size(), 1u);
  ASSERT_EQ(after.size(), 3u);
  EXPECT_EQ(after[0].method, "spherical");
  EXPECT_EQ(after[1].method, "montecarlo");
  EXPECT_EQ(after[2].method, "adaptive");
  EXPECT_EQ(after[2].value, alone[0].value);
  EXPECT_EQ(after[2].error, alone[0].error);
}

// A problem of the user's own gets the auto method unless --method says
// otherwise; the embedded example shows the four legacy methods (its own test).
TEST(CommandFlags, AutoIsTheDefaultMethod) {
  const std::vector<Row> flags = json_rows(kBox);
  ASSERT_EQ(flags.size(), 1u);
  EXPECT_EQ(flags[0].method, "auto");
  const std::vector<Row> chosen = json_rows(with(kBox, {"--method", "auto"}));
  ASSERT_EQ(chosen.size(), 1u);
  EXPECT_EQ(flags[0].value, chosen[0].value);
  const std::vector<Row> batch = json_rows({"--nu", "5", "--batch", "-"}, "0,0,1,1\n-1,-1,0,0\n");
  ASSERT_EQ(batch.size(), 2u);
  EXPECT_EQ(batch[0].method, "auto");
  EXPECT_EQ(batch[1].method, "auto");
}

// The general problem's flags: a covariance matrix is the correlation problem
// with limits in standard units, a shifted t the central one with shifted
// limits (both exactly, through the closed forms); real and infinite nu and
// noncentral t are computed by general and auto, refused by the legacy methods.
TEST(CommandFlags, GeneralProblemFlags) {
  const std::vector<Row> cov = json_rows({"--nu", "4.5", "--upper", "2,3", "--cov", "4,1.5,9"});
  const std::vector<Row> corr = json_rows({"--nu", "4.5", "--upper", "1,1", "--rho", "0.25"});
  ASSERT_EQ(cov.size(), 1u);
  ASSERT_EQ(corr.size(), 1u);
  EXPECT_EQ(cov[0].value, corr[0].value);
  const std::vector<Row> shifted = json_rows({"--nu", "7", "--upper", "1.5,2", "--rho", "0.4",
                                              "--delta", "0.5,1", "--noncentral-type", "shifted"});
  const std::vector<Row> central = json_rows({"--nu", "7", "--upper", "1,1", "--rho", "0.4"});
  ASSERT_EQ(shifted.size(), 1u);
  EXPECT_EQ(shifted[0].value, central[0].value);
  const std::vector<Row> mixed =
      json_rows({"--nu", "inf", "--upper", "1,0,2", "--rho", "0.3", "--delta", "0.2,0,0",
                 "--method", "general,auto", "--abs-tol", "1e-4"});
  ASSERT_EQ(mixed.size(), 2u);
  EXPECT_EQ(mixed[0].status, "tolerance met");
  EXPECT_NEAR(*mixed[0].value, *mixed[1].value, 2e-4);
  // A legacy method alone cannot take a real nu: bad input naming --nu; beside
  // a method that takes it, a refused row of its own.
  const CommandResult legacy =
      run_command({"--nu", "2.5", "--upper", "1,0", "--method", "lattice", "--format", "json"});
  EXPECT_EQ(legacy.exit_code, 2);
  EXPECT_NE(legacy.err.find("--nu"), std::string::npos) << legacy.err;
  const CommandResult beside = run_command(
      {"--nu", "2.5", "--upper", "1,0", "--method", "general,lattice", "--format", "json"});
  EXPECT_EQ(beside.exit_code, 1);
  EXPECT_NE(beside.out.find("refused"), std::string::npos);
}

TEST(CommandFlags, FormatNamesInAnyCase) {
  const std::vector<Row> json = json_rows(kBox);
  for (const char* name : {"JSON", "Json"}) {
    const CommandResult r = run_command(with(kBox, {"--format", name}));
    ASSERT_EQ(r.exit_code, 0) << r.err;
    const std::vector<Row> rows = parse_rows(r.out);
    ASSERT_EQ(rows.size(), json.size()) << name;
    EXPECT_EQ(rows[0].value, json[0].value) << name;
  }
  const CommandResult csv = run_command(with(kBox, {"--format", "CSV"}));
  EXPECT_EQ(csv.exit_code, 0) << csv.err;
  EXPECT_EQ(csv.out.rfind("problem,method,", 0), 0u) << csv.out;
}

// A zero tolerance cannot be met: the command computes, but says the whole
// budget will be spent.
TEST(CommandFlags, ZeroToleranceWarnsThatTheBudgetWillBeSpent) {
  const CommandResult r = run_command(
      with(kBox, {"--abs-tol", "0", "--rel-tol", "0", "--max-points", "5000", "--format", "json"}));
  EXPECT_EQ(r.exit_code, 0) << r.err;
  EXPECT_EQ(lines_of(r.err).size(), 1u) << r.err;
  EXPECT_EQ(r.err.rfind("mvtbox: warning: --abs-tol 0 and --rel-tol 0: ", 0), 0u) << r.err;
  EXPECT_NE(r.err.find("spends the whole --max-points budget"), std::string::npos) << r.err;
  const std::vector<Row> rows = parse_rows(r.out);
  ASSERT_EQ(rows.size(), 1u);
  EXPECT_EQ(rows[0].status, "budget spent");
  // --abs-tol 0 alone leaves the default --rel-tol 0: the same warning.
  const CommandResult abs_zero = run_command(with(kBox, {"--abs-tol", "0", "--max-points", "5000"}));
  EXPECT_EQ(abs_zero.err, r.err);
  // One tolerance above zero is enough to stop early.
  for (const Args& tolerances : {Args{"--abs-tol", "0", "--rel-tol", "1e-3"}, Args{"--rel-tol", "0"}}) {
    const CommandResult one = run_command(with(kBox, tolerances));
    EXPECT_EQ(one.exit_code, 0) << one.err;
    EXPECT_EQ(one.err, "") << tolerances[0];
  }
}

// The largest nu the command takes; a problem that needs no integration
// answers at once.
TEST(CommandFlags, NuUpToAMillionIsAccepted) {
  const std::vector<Row> rows = json_rows({"--nu", "1e6", "--lower=-inf", "--upper", "inf"});
  ASSERT_EQ(rows.size(), 1u);
  EXPECT_EQ(rows[0].value, 1.0);
}

TEST(CommandFlags, ToleranceAndBudgetReachTheLibrary) {
  // A budget too small for the tolerance: the estimate comes back as such.
  const std::vector<Row> spent = json_rows(with(kBox, {"--method", "mc", "--max-points", "200",
                                                       "--abs-tol", "1e-7"}));
  ASSERT_EQ(spent.size(), 1u);
  EXPECT_EQ(spent[0].status, "budget spent");
  EXPECT_EQ(spent[0].status_code, 1);
  EXPECT_GT(*spent[0].error, 1e-7);

  const std::vector<Row> absolute = json_rows(with(kBox, {"--method", "lat", "--max-points",
                                                          "1000000", "--abs-tol", "1e-6"}));
  ASSERT_EQ(absolute.size(), 1u);
  EXPECT_EQ(absolute[0].status_code, 0);
  EXPECT_LE(*absolute[0].error, 1e-6);

  const std::vector<Row> relative = json_rows(with(
      kBox, {"--method", "lat", "--max-points", "1000000", "--abs-tol", "0", "--rel-tol", "1e-5"}));
  ASSERT_EQ(relative.size(), 1u);
  EXPECT_EQ(relative[0].status_code, 0);
  EXPECT_LE(*relative[0].error, 1e-5 * *relative[0].value);
}

// The limits as read show in the table's description of the event: a
// subnormal number is kept, one below the subnormals is 0, -0 is 0.
TEST(CommandFlags, TinyNumbersAreReadAsTheNearestDouble) {
  const struct {
    Args args;
    const char* shown;
  } cases[] = {
      {{"--upper", "1e-310"}, "P(T1 <= 1e-310)"},
      {{"--upper", "-4.9e-324"}, "P(T1 <= -5e-324)"},
      {{"--upper", "1e-400"}, "P(T1 <= 0)"},
      {{"--upper", "-1e-400"}, "P(T1 <= 0)"},
      {{"--lower", "-0", "--upper", "1"}, "P(0 <= T1 <= 1)"},
  };
  for (const auto& c : cases) {
    const CommandResult r = run_command(with({"--nu", "5", "--method", "ad"}, c.args));
    EXPECT_EQ(r.exit_code, 0) << r.err;
    EXPECT_NE(r.out.find(c.shown), std::string::npos) << c.shown << " not in\n" << r.out;
  }
  const CommandResult minus_zero = run_command(with(kBox, {"--method", "ad", "--rho", "-0"}));
  EXPECT_EQ(minus_zero.out.find("-0.000"), std::string::npos) << minus_zero.out;
}

// Small probabilities keep ten significant digits in the table, and the
// columns stay aligned when fixed and scientific values mix.
TEST(CommandFlags, TableShowsSmallValuesInScientificNotation) {
  const Args args = {"--nu", "5", "--method", "lat", "--batch", "-"};
  const std::string rows = "30,30,inf,inf\n-1,-1,1,1\n0.1234567890123,0,0.1234567890124,inf\n";
  const std::vector<Row> json = json_rows(args, rows);
  const CommandResult table = run_command(args, rows);
  ASSERT_EQ(table.exit_code, 0) << table.err;
  ASSERT_EQ(json.size(), 3u);
  std::vector<std::string> lines;
  for (const std::string& line : lines_of(table.out))
    if (line.find("lattice") != std::string::npos || line.rfind("problem", 0) == 0)
      lines.push_back(line);
  ASSERT_EQ(lines.size(), 4u) << table.out;
  const std::size_t error_column = lines[0].find("error");
  for (std::size_t i = 0; i < json.size(); ++i) {
    char value[32];
    const bool small = *json[i].value < 1e-4;
    std::snprintf(value, sizeof value, small ? "%.9e" : "%.10f", *json[i].value);
    EXPECT_NE(lines[i + 1].find(std::string(" ") + value + " "), std::string::npos) << lines[i + 1];
    EXPECT_EQ(lines[i + 1].find_first_not_of(' ', error_column - 1), error_column) << lines[i + 1];
  }
  EXPECT_LT(*json[0].value, 1e-4);
  EXPECT_LT(*json[2].value, 1e-4);
  EXPECT_GT(*json[1].value, 1e-4);
}

TEST(CommandFlags, CsvCarriesTheSameDoublesAsJson) {
  const Args all_methods = with(kBox, {"--method", "all"});
  const std::vector<Row> rows = json_rows(all_methods);
  const CommandResult csv = run_command(with(all_methods, {"--format", "csv"}));
  ASSERT_EQ(csv.exit_code, 0) << csv.err;
  const std::vector<std::string> lines = lines_of(csv.out);
  ASSERT_EQ(lines.size(), rows.size() + 1);
  EXPECT_EQ(lines[0], "problem,method,value,error,status,status_code,max_points,seconds,warning");
  for (std::size_t i = 0; i < rows.size(); ++i) {
    std::vector<std::string> fields;
    std::size_t start = 0;
    for (std::size_t comma; (comma = lines[i + 1].find(',', start)) != std::string::npos;
         start = comma + 1)
      fields.push_back(lines[i + 1].substr(start, comma - start));
    fields.push_back(lines[i + 1].substr(start));
    ASSERT_EQ(fields.size(), 9u) << lines[i + 1];
    EXPECT_EQ(fields[0], "1");
    EXPECT_EQ(fields[1], rows[i].method);
    EXPECT_EQ(std::stod(fields[2]), *rows[i].value);
    EXPECT_EQ(std::stod(fields[3]), *rows[i].error);
    EXPECT_EQ(fields[4], rows[i].status);
    EXPECT_EQ(fields[6], "100000");
  }
}

// A problem the library refuses is reported as refused, never as a
// probability, and the exit status says so.
TEST(CommandFlags, RefusedProblemIsReportedAsRefused) {
  // The adaptive rule for two dimensions needs 21 points.
  const Args small_budget = with(kBox, {"--method", "ad", "--max-points", "10"});
  const CommandResult json = run_command(with(small_budget, {"--format", "json"}));
  EXPECT_EQ(json.exit_code, 1);
  const std::vector<Row> rows = parse_rows(json.out);
  ASSERT_EQ(rows.size(), 1u);
  EXPECT_EQ(rows[0].status, "refused");
  EXPECT_EQ(rows[0].status_code, 2);
  EXPECT_FALSE(rows[0].value.has_value());
  EXPECT_FALSE(rows[0].error.has_value());
  // The library says why.
  const std::string budget_reason = mvtbox_reason_string(MVTBOX_REASON_BUDGET);
  EXPECT_EQ(nlohmann::json::parse(json.out).at("results")[0].at("reason"), budget_reason);

  const CommandResult csv = run_command(with(small_budget, {"--format", "csv"}));
  EXPECT_EQ(csv.exit_code, 1);
  EXPECT_NE(csv.out.find("\n1,adaptive,,,refused,2,10,"), std::string::npos) << csv.out;

  const CommandResult table = run_command(small_budget);
  EXPECT_EQ(table.exit_code, 1);
  std::vector<std::string> lines = lines_of(table.out);
  while (!lines.empty() && lines.back().rfind("adaptive ", 0) != 0) lines.pop_back();
  ASSERT_FALSE(lines.empty()) << table.out;
  std::istringstream words(lines.back());
  std::string method, value, error, status;
  words >> method >> value >> error >> status;
  EXPECT_EQ(method, "adaptive") << table.out;
  EXPECT_EQ(value, "-") << "a value was shown: " << lines.back();
  EXPECT_EQ(error, "-") << lines.back();
  EXPECT_EQ(status, "refused") << lines.back();
  EXPECT_NE(table.out.find("\n  adaptive refused: " + budget_reason + "\n"), std::string::npos)
      << table.out;

  // 21 variables: beyond three methods, within the spherical-radial one.
  Args orthant21 = {"--nu", "6", "--upper", "0", "--rho", "0.5", "--method", "mc,sph",
                    "--format", "json"};
  for (int i = 1; i < 21; ++i) orthant21[3] += ",0";
  const CommandResult wide = run_command(orthant21);
  EXPECT_EQ(wide.exit_code, 1);
  const std::vector<Row> both = parse_rows(wide.out);
  ASSERT_EQ(both.size(), 2u);
  EXPECT_EQ(both[0].status, "refused");
  EXPECT_EQ(nlohmann::json::parse(wide.out).at("results")[0].at("reason"),
            mvtbox_reason_string(MVTBOX_REASON_DIMENSION));
  EXPECT_TRUE(nlohmann::json::parse(wide.out).at("results")[1].at("reason").is_null());
  ASSERT_TRUE(both[1].value && both[1].error);
  EXPECT_LE(std::fabs(*both[1].value - 1.0 / 22.0), *both[1].error);
}

TEST(CommandFlags, HelpShowsEachFormAndVersionIsPrinted) {
  const CommandResult help = run_command({"--help"});
  EXPECT_EQ(help.exit_code, 0);
  for (const char* form : {"--nu", "--lower", "--upper", "--corr", "--rho", "--batch",
                           "--method", "--max-points", "--abs-tol", "--rel-tol", "--format",
                           "--version", "Examples:", "--batch -", "--format json", "--seed",
                           "--legacy-stream", "--threads", "the output is the same for every N",
                           "substream", "optimistic", "jsonl", "--echo", "--log",
                           "Log-probabilities:"})
    EXPECT_NE(help.out.find(form), std::string::npos) << form;
  const CommandResult version = run_command({"--version"});
  EXPECT_EQ(version.exit_code, 0);
  EXPECT_EQ(version.out.rfind("mvtbox ", 0), 0u) << version.out;
  EXPECT_NE(version.out.find('.'), std::string::npos);
}

}  // namespace
}  // namespace mvtbox::testing
