// The command without arguments: the embedded example with all four methods.
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <string>

#include <gtest/gtest.h>

#include "results.h"

namespace mvtbox::testing {
namespace {

const char* const kMethodNames[] = {"montecarlo", "lattice", "adaptive", "spherical"};

TEST(CommandExample, FourMethodsAgreeWithinTheirErrorEstimates) {
  const std::vector<Row> rows = json_rows({});
  ASSERT_EQ(rows.size(), 4u);
  for (std::size_t i = 0; i < rows.size(); ++i) {
    EXPECT_EQ(rows[i].method, kMethodNames[i]);
    EXPECT_EQ(rows[i].status_code, 0) << rows[i].method;
    ASSERT_TRUE(rows[i].value && rows[i].error);
    EXPECT_GT(*rows[i].value, 0.0);
    EXPECT_LT(*rows[i].value, 1.0);
  }
  for (std::size_t i = 0; i < rows.size(); ++i)
    for (std::size_t j = i + 1; j < rows.size(); ++j)
      EXPECT_LE(std::fabs(*rows[i].value - *rows[j].value), *rows[i].error + *rows[j].error)
          << rows[i].method << " and " << rows[j].method;
}

// The table shows, for each method, the same numbers the JSON form carries:
// every run starts from the library's load-time random state.
TEST(CommandExample, TableShowsEachMethodWithValueErrorStatusAndBudget) {
  const CommandResult table = run_command({});
  ASSERT_EQ(table.exit_code, 0) << table.err;
  EXPECT_EQ(table.err, "");
  const std::vector<Row> rows = json_rows({});
  ASSERT_EQ(rows.size(), 4u);
  for (const Row& row : rows) {
    std::string line;
    for (const std::string& l : lines_of(table.out))
      if (l.rfind(row.method + " ", 0) == 0) line = l;
    ASSERT_NE(line, "") << row.method << " missing from\n" << table.out;
    char value[32];
    char error[32];
    std::snprintf(value, sizeof value, "%.10f", *row.value);
    std::snprintf(error, sizeof error, "%.2e", *row.error);
    EXPECT_NE(line.find(value), std::string::npos) << line;
    EXPECT_NE(line.find(error), std::string::npos) << line;
    EXPECT_NE(line.find(row.status), std::string::npos) << line;
    EXPECT_NE(line.find(" 100000 "), std::string::npos) << line;
    EXPECT_NE(line.find(" ms"), std::string::npos) << line;
  }
  // The budget column does not claim a hard cap: the methods' first passes
  // may exceed it.
  const std::vector<std::string> lines = lines_of(table.out);
  const auto header = std::find_if(lines.begin(), lines.end(),
                                   [](const std::string& l) { return l.rfind("method ", 0) == 0; });
  ASSERT_NE(header, lines.end()) << table.out;
  EXPECT_NE(header->find(" budget "), std::string::npos) << *header;
  // The problem is described so that a first-time user sees what was computed.
  EXPECT_NE(table.out.find("P(-1.5 <= T1 <= 2, T2 <= 1, T3 >= -0.5, -2 <= T4 <= 1.5)"),
            std::string::npos);
  EXPECT_NE(table.out.find("nu = 5"), std::string::npos);
}

}  // namespace
}  // namespace mvtbox::testing
