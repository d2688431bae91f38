// Where the random numbers come from: under --seed each result has its own
// substream, so a row is reproduced on its own and no thread count, method
// list or order changes it; --legacy-stream is the C entry points' one
// continuing stream.
#include <cstddef>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "mvtbox/mvtbox.h"
#include "results.h"

namespace mvtbox::testing {
namespace {

using Args = std::vector<std::string>;

Args with(Args base, const Args& more) {
  base.insert(base.end(), more.begin(), more.end());
  return base;
}

// Three-variable rows, one of them repeated, one answered without
// integration; correlations that are not all alike.
const std::string kRows =
    "-1,-inf,0,1,2,inf\n"
    "0,0,0,inf,inf,inf\n"
    "-2,-1,-0.5,0.5,1,2\n"
    "-1,-inf,0,1,2,inf\n"
    "-inf,-inf,-inf,inf,inf,inf\n";
const Args kShared = {"--nu", "5", "--corr", "0.5,0.25,0.3", "--seed", "20240917"};

void expect_same(const Row& a, const Row& b, const std::string& what) {
  EXPECT_EQ(a.method, b.method) << what;
  EXPECT_EQ(a.value, b.value) << what << ' ' << a.method;
  EXPECT_EQ(a.error, b.error) << what << ' ' << a.method;
  EXPECT_EQ(a.status_code, b.status_code) << what << ' ' << a.method;
}

TEST(CommandSeed, RowAloneEqualsTheSameRowInABatch) {
  const std::vector<Row> batch = json_rows(with(kShared, {"--batch", "-", "--method", "all"}), kRows);
  ASSERT_EQ(batch.size(), 20u);
  // Row 3 alone, from flags and as a batch of one.
  const std::vector<Row> flags = json_rows(
      with(kShared, {"--lower=-2,-1,-0.5", "--upper", "0.5,1,2", "--method", "all"}));
  const std::vector<Row> one_row =
      json_rows(with(kShared, {"--batch", "-", "--method", "all"}), "-2,-1,-0.5,0.5,1,2\n");
  ASSERT_EQ(flags.size(), 4u);
  ASSERT_EQ(one_row.size(), 4u);
  for (std::size_t m = 0; m < 4; ++m) {
    expect_same(flags[m], batch[8 + m], "flags");
    expect_same(one_row[m], batch[8 + m], "one-row batch");
  }
  // The same problem on rows 1 and 4 gives the same numbers.
  for (std::size_t m = 0; m < 4; ++m) expect_same(batch[m], batch[12 + m], "repeated row");
  // Other methods, in another order, leave each method's numbers alone.
  const std::vector<Row> two =
      json_rows(with(kShared, {"--batch", "-", "--method", "sph,mc"}), kRows);
  ASSERT_EQ(two.size(), 10u);
  for (std::size_t p = 0; p < 5; ++p) {
    expect_same(two[2 * p], batch[4 * p + 3], "sph,mc");
    expect_same(two[2 * p + 1], batch[4 * p], "sph,mc");
  }
}

TEST(CommandSeed, TheSeedChoosesTheStreams) {
  const Args problem = {"--nu", "5", "--corr", "0.5,0.25,0.3", "--lower=-2,-1,-0.5", "--upper",
                        "0.5,1,2", "--method", "mc,ad"};
  const std::vector<Row> first = json_rows(with(problem, {"--seed", "1"}));
  const std::vector<Row> unseeded = json_rows(problem);
  const std::vector<Row> other = json_rows(with(problem, {"--seed", "18446744073709551615"}));
  ASSERT_EQ(first.size(), 2u);
  ASSERT_EQ(unseeded.size(), 2u);
  ASSERT_EQ(other.size(), 2u);
  expect_same(first[0], unseeded[0], "default seed 1");
  EXPECT_NE(first[0].value, other[0].value);
  // The adaptive method draws no random numbers.
  expect_same(first[1], other[1], "adaptive");
  // JSON records the seed; the legacy stream has none.
  const CommandResult json = run_command(with(problem, {"--seed", "42", "--format", "json"}));
  EXPECT_EQ(nlohmann::json::parse(json.out).at("seed"), 42);
  const CommandResult legacy = run_command(with(problem, {"--legacy-stream", "--format", "json"}));
  EXPECT_TRUE(nlohmann::json::parse(legacy.out).at("seed").is_null());
}

// The output apart from the seconds column, whatever --threads.
std::string without_seconds(const std::string& csv) {
  std::string kept;
  for (const std::string& line : lines_of(csv)) {
    const std::size_t end = line.rfind(',');            // before the warning
    const std::size_t start = line.rfind(',', end - 1);  // before the seconds
    kept += line.substr(0, start) + line.substr(end) + "\n";
  }
  return kept;
}

TEST(CommandSeed, OutputIsTheSameForEveryThreadCount) {
  std::string rows;
  for (int i = 0; i < 12; ++i) rows += kRows;
  const struct {
    const char* name;
    Args args;
    std::optional<std::string> input;
  } cases[] = {
      {"seeded batch", with(kShared, {"--batch", "-", "--method", "all"}), rows},
      {"legacy batch", {"--nu", "5", "--rho", "0.3", "--batch", "-", "--method", "all",
                        "--legacy-stream"}, rows},
      // One problem spread over the threads, a budget that runs out.
      {"one problem", {"--nu", "7", "--upper", "1,1,1,1,1,1", "--rho", "0.4", "--method", "all",
                       "--abs-tol", "1e-7", "--max-points", "200000"}, std::nullopt},
      {"one problem, legacy", {"--nu", "7", "--upper", "1,1,1,1,1,1", "--rho", "0.4", "--method",
                               "all", "--abs-tol", "1e-7", "--max-points", "200000",
                               "--legacy-stream"}, std::nullopt},
  };
  for (const auto& c : cases) {
    std::string reference;
    for (const char* threads : {"1", "3", "8"}) {
      const CommandResult r = run_command(
          with(c.args, {"--threads", threads, "--format", "csv"}), c.input);
      ASSERT_EQ(r.exit_code, 0) << c.name << ": " << r.err;
      if (reference.empty()) reference = without_seconds(r.out);
      else EXPECT_EQ(without_seconds(r.out), reference) << c.name << ", " << threads << " threads";
    }
    EXPECT_GT(lines_of(reference).size(), 4u) << c.name;
  }
}

// The legacy stream gives what the C entry points give: one batch call per
// method, in the order of --method. (This process has made no other call, so
// the library's stream is at its load-time state.)
TEST(CommandSeed, LegacyStreamEqualsTheEntryPoints) {
  const std::vector<Row> rows = json_rows(
      {"--nu", "5", "--corr", "0.5,0.25,0.3", "--batch", "-", "--method", "lat,mc,sph",
       "--legacy-stream"}, kRows);
  ASSERT_EQ(rows.size(), 15u);
  const double count = 5, n = 3, nu = 5, max_points = 100000, abs_tol = 1e-3, rel_tol = 0;
  const double correlation[3] = {0.5, 0.25, 0.3};
  const double inf = 1.0 / 0.0;
  const std::vector<double> lower = {-1, -inf, 0, 0, 0, 0, -2, -1, -0.5, -1, -inf, 0, -inf, -inf, -inf};
  const std::vector<double> upper = {1, 2, inf, inf, inf, inf, 0.5, 1, 2, 1, 2, inf, inf, inf, inf};
  std::vector<double> kind, lo, hi;
  for (std::size_t k = 0; k < lower.size(); ++k) {
    const bool a = lower[k] != -inf, b = upper[k] != inf;
    kind.push_back(a ? (b ? 2 : 1) : (b ? 0 : -1));
    lo.push_back(a ? lower[k] : 0.0);
    hi.push_back(b ? upper[k] : 0.0);
  }
  using EntryPoint = int (*)(const double*, const double*, const double*, const double*,
                             const double*, const double*, const double*, const double*,
                             const double*, const double*, double*, double*, double*);
  const EntryPoint calls[3] = {_dllkromvt, _dllranmvt, _dllsphmvt};
  for (std::size_t m = 0; m < 3; ++m) {
    double error[5], value[5], status[5];
    calls[m](&count, &n, &nu, lo.data(), hi.data(), kind.data(), correlation, &max_points,
             &abs_tol, &rel_tol, error, value, status);
    for (std::size_t p = 0; p < 5; ++p) {
      const Row& row = rows[3 * p + m];
      EXPECT_EQ(*row.value, value[p]) << row.method << " problem " << p + 1;
      EXPECT_EQ(*row.error, error[p]) << row.method << " problem " << p + 1;
      EXPECT_EQ(row.status_code, static_cast<int>(status[p])) << row.method;
    }
  }
}

}  // namespace
}  // namespace mvtbox::testing
