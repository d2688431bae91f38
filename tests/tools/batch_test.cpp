// Many problems from a CSV file or standard input.
#include <cmath>
#include <ostream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "results.h"

namespace mvtbox::testing {
namespace {

using Args = std::vector<std::string>;

// Two variables, correlation 0.4: comments, a blank line, a quoted field,
// blanks around fields, infinite limits of every kind.
const std::string kBatch =
    "# lower1,lower2,upper1,upper2\n"
    "0,0,inf,inf\n"
    "-inf,-inf,0,0\n"
    "\"-1\", -inf , 1,inf\n"
    "\n"
    "-inf,-inf,inf,inf\r\n"
    "1,0,0,1\n";
// Data rows in kBatch; its comment line and blank line do not count. Change the two together,
// since the expected result counts are multiples of this.
constexpr std::size_t kRows = 5;
const Args kShared = {"--nu", "6", "--rho", "0.4"};

// Takes the base by value, so kShared stays unchanged, and appends the extra arguments after it in
// their order.
Args with(Args base, const Args& more) {
  base.insert(base.end(), more.begin(), more.end());
  return base;
}

// On the legacy stream, the stream these checks were first made on.
TEST(CommandBatch, OneResultPerProblemAndMethodInFileOrder) {
  const std::string path = temp_path("batch.csv");
  write_file(path, kBatch);
  const std::vector<Row> rows =
      json_rows(with(kShared, {"--batch", path, "--method", "all", "--legacy-stream"}));
  // Removed before the first ASSERT, which would leave the test at once and the file behind.
  std::remove(path.c_str());
  ASSERT_EQ(rows.size(), 4 * kRows);
  // Probability that both variables are positive, about 0.3155 for correlation 0.4. By symmetry it
  // is also the probability that both are negative, so it serves the first two rows.
  const double quadrant = 0.25 + std::asin(0.4) / (2.0 * 3.141592653589793);
  // The third row leaves its second variable unbounded, which reduces it to this one-variable
  // problem from -1 to 1.
  const std::vector<Row> single =
      json_rows({"--nu", "6", "--lower=-1", "--upper", "1", "--method", "all", "--legacy-stream"});
  ASSERT_EQ(single.size(), 4u);
  for (std::size_t p = 0; p < kRows; ++p)
    for (std::size_t m = 0; m < 4; ++m) {
      // Results are grouped by problem, then by method: the second method of the third problem (p
      // = 2, m = 1) is rows[9].
      const Row& row = rows[4 * p + m];
      // Problems are numbered from 1 by data row, not by line of the file.
      EXPECT_EQ(row.problem, static_cast<int>(p + 1));
      EXPECT_EQ(row.method, single[m].method);
      // ASSERT rather than EXPECT, because both optionals are dereferenced below.
      ASSERT_TRUE(row.value && row.error);
      // Status code 2 marks a refused problem; a spent budget, code 1, is still accepted.
      EXPECT_NE(row.status_code, 2) << "problem " << p + 1 << ' ' << row.method;
      switch (p) {
        case 0:
        case 1:  // the positive and the negative quadrant
          EXPECT_LE(std::fabs(*row.value - quadrant), *row.error) << row.method;
          break;
        case 2:  // one finite variable: as the one-variable problem
          EXPECT_EQ(*row.value, *single[m].value) << row.method;
          EXPECT_EQ(*row.error, *single[m].error) << row.method;
          break;
        case 3:
          // Both variables are unbounded, so the answer is exactly 1 and needs no integration.
          EXPECT_EQ(*row.value, 1.0);
          EXPECT_EQ(*row.error, 0.0);
          break;
        case 4:
          // The first variable runs from 1 down to 0, an empty box, so the probability is exactly
          // 0.
          EXPECT_EQ(*row.value, 0.0);
          EXPECT_EQ(*row.error, 0.0);
          break;
      }
    }
}

TEST(CommandBatch, StandardInputGivesWhatTheFileGives) {
  const std::string path = temp_path("batch_stdin.csv");
  write_file(path, kBatch);
  const std::vector<Row> from_file = json_rows(with(kShared, {"--batch", path, "--method", "all"}));
  std::remove(path.c_str());
  const std::vector<Row> from_stdin =
      json_rows(with(kShared, {"--batch", "-", "--method", "all"}), kBatch);
  ASSERT_EQ(from_file.size(), 4 * kRows);
  ASSERT_EQ(from_stdin.size(), from_file.size());
  for (std::size_t i = 0; i < from_file.size(); ++i) {
    // The optionals are compared whole, to the last bit and with no tolerance; an absent value
    // matches only another absent one.
    EXPECT_EQ(from_stdin[i].value, from_file[i].value);
    EXPECT_EQ(from_stdin[i].error, from_file[i].error);
  }
}

// A batch row is answered as the same problem given by flags, by every
// method: each result draws from the substream of its own problem.
TEST(CommandBatch, RowEqualsTheSameProblemFromFlags) {
  const std::vector<Row> batch =
      json_rows(with(kShared, {"--method", "all", "--batch", "-"}), "1,1,0.5,2\n-1,0,1,1\n");
  const std::vector<Row> flags =
      json_rows(with(kShared, {"--method", "all", "--lower=-1,0", "--upper", "1,1"}));
  ASSERT_EQ(batch.size(), 8u);
  ASSERT_EQ(flags.size(), 4u);
  for (std::size_t m = 0; m < 4; ++m) {
    // The first four results belong to the first row, so the second row's begin at index 4.
    EXPECT_EQ(batch[4 + m].value, flags[m].value) << flags[m].method;
    EXPECT_EQ(batch[4 + m].error, flags[m].error) << flags[m].method;
    EXPECT_EQ(*batch[m].value, 0.0);  // lower limit 1 above upper limit 0.5
  }
}

// A spreadsheet's file: a byte order mark, CRLF line ends, a number too
// small for a double (read as 0).
TEST(CommandBatch, SpreadsheetFileReadsLikeThePlainOne) {
  const Args args = with(kShared, {"--batch", "-", "--method", "all"});
  // The mark sits directly before the first number, which could not be read if it were kept.
  // 1e-400 lies below the smallest subnormal double, about 4.9e-324, and so must act as the 0 in
  // the plain text.
  const std::vector<Row> spreadsheet =
      json_rows(args, "\xEF\xBB\xBF-1,-inf,1,2\r\n1e-400,0,1,2\r\n");
  const std::vector<Row> plain = json_rows(args, "-1,-inf,1,2\n0,0,1,2\n");
  ASSERT_EQ(spreadsheet.size(), 8u);
  ASSERT_EQ(plain.size(), spreadsheet.size());
  for (std::size_t i = 0; i < plain.size(); ++i) {
    EXPECT_EQ(spreadsheet[i].value, plain[i].value);
    EXPECT_EQ(spreadsheet[i].error, plain[i].error);
  }
}

TEST(CommandBatch, ProgressNeverGoesToAPipeOrFile) {
  std::string many;
  for (int i = 0; i < 200; ++i) many += "-1,-1,1,1\n";
  const CommandResult r =
      run_command(with(kShared, {"--method", "ad", "--batch", "-", "--format", "csv"}), many);
  EXPECT_EQ(r.exit_code, 0);
  EXPECT_EQ(r.err, "");
  // One header line plus 200 rows with one method each.
  EXPECT_EQ(lines_of(r.out).size(), 201u);
}

struct MalformedBatch {
  const char* name;
  // A std::string rather than a C string, so that the nul_byte case can carry a zero byte.
  std::string text;
  std::string message;  // what stderr must say after "mvtbox: --batch: "
};

void PrintTo(const MalformedBatch& c, std::ostream* os) { *os << c.name; }

// Builds one row of count zeros: zeros(3) gives "0,0,0" and a line end. A row holds two limits per
// variable, so zeros(2002) describes 1001 variables.
std::string zeros(int count) {
  std::string row = "0";
  for (int i = 1; i < count; ++i) row += ",0";
  return row + "\n";
}

class CommandMalformedBatch : public ::testing::TestWithParam<MalformedBatch> {};

TEST_P(CommandMalformedBatch, IsRefusedWithItsLineAndNothingComputed) {
  const MalformedBatch& c = GetParam();
  const CommandResult r = run_command(with(kShared, {"--batch", "-"}), c.text);
  EXPECT_EQ(r.exit_code, 2);
  // Several cases have a good first row, and even its result must not appear.
  EXPECT_EQ(r.out, "");
  EXPECT_EQ(lines_of(r.err).size(), 1u) << r.err;
  EXPECT_EQ(r.err.rfind("mvtbox: --batch: " + c.message, 0), 0u) << r.err;
}

// The nul_byte text needs its explicit length of 21, 12 bytes for the first line and 9 for the
// second; built from the literal alone, the string would end at the zero byte.
INSTANTIATE_TEST_SUITE_P(
    Rows, CommandMalformedBatch,
    ::testing::Values(
        MalformedBatch{"odd_count", "0,0,1\n", "line 1: 3 values"},
        MalformedBatch{"changing_count", "0,0,1,1\n# note\n0,1\n",
                       "line 3: 2 values, but the first row has 4"},
        MalformedBatch{"not_a_number", "0,0,1,1\n0,x,1,1\n", "line 2: value 2: 'x' is not a number"},
        MalformedBatch{"nan", "0,0,1,nan\n", "line 1: value 4: 'nan' is not a number"},
        MalformedBatch{"empty_field", "0,0,,1\n", "line 1: value 3: empty value"},
        MalformedBatch{"unterminated_quote", "0,0,1,1\n0,\"1,1,1\n# inside the field\n",
                       "line 2: a quoted field is not closed"},
        MalformedBatch{"quote_inside_field", "0,0,1,1\n0,1\"2,1,1\n", "line 2: malformed quoting"},
        MalformedBatch{"text_after_quote", "\"0\"x,0,1,1\n", "line 1: malformed quoting"},
        // Control bytes are shown escaped, so the message stays whole.
        MalformedBatch{"nul_byte", std::string("-1,-inf,1,2\n1\0,2,3,4\n", 21),
                       "line 2: value 1: '1\\x00' is not a number"},
        MalformedBatch{"too_many_variables", zeros(2002), "line 1: 1001 variables"},
        MalformedBatch{"no_rows", "# only a comment\n\n", "no problem rows"}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace mvtbox::testing
