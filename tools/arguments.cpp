// Option values shared by the commands.
#include "arguments.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <limits>
#include <string_view>
#include <system_error>
#include <thread>

#include "methods.h"
#include "mvtbox/mvtbox.h"
#include "number_list.h"
#include "usage_error.h"

namespace mvtbox::cli {

namespace {

constexpr double kLargestWhole = 2147483647.0;

}  // namespace

// Budgets are read as 32-bit counts, as the legacy entry points take them.
double whole_number(const std::string& argument, const std::string& text) {
  const double x = parse_finite(argument, text);
  if (x != std::floor(x) || x < 1.0 || x > kLargestWhole)
    throw UsageError(argument,
                     quoted(trim_blanks(text)) + " is not a whole number from 1 to 2147483647");
  return x;
}

// A seed is any 64-bit unsigned number, written in decimal.
std::uint64_t parse_seed(const std::string& text) {
  const std::string_view digits = trim_blanks(text);
  std::uint64_t seed = 0;
  const auto [end, ec] = std::from_chars(digits.data(), digits.data() + digits.size(), seed);
  if (digits.empty() || end != digits.data() + digits.size() || ec != std::errc() ||
      digits.front() == '-')
    throw UsageError("--seed", quoted(digits) +
                                   " is not a whole number from 0 to 18446744073709551615");
  return seed;
}

int thread_count(const std::optional<std::string>& text) {
  if (!text) {
    const unsigned cores = std::thread::hardware_concurrency();
    return cores == 0 ? 1 : static_cast<int>(std::min<unsigned>(cores, kMaxThreads));
  }
  const double x = parse_finite("--threads", *text);
  if (x != std::floor(x) || x < 1.0 || x > kMaxThreads)
    throw UsageError("--threads", quoted(trim_blanks(*text)) + " is not a whole number from 1 to " +
                                      shortest(kMaxThreads));
  return static_cast<int>(x);
}

// Every method's cost grows linearly with nu, so the command refuses a nu that
// would not finish in reasonable time, as the context API does.
int degrees_of_freedom(const std::string& text) {
  const double x = whole_number("--nu", text);
  if (x > MVTBOX_MAX_NU)
    throw UsageError("--nu", quoted(trim_blanks(text)) + " is above " +
                                 std::to_string(MVTBOX_MAX_NU) +
                                 ": every method's cost grows linearly with nu (10^6 takes "
                                 "about a minute per problem)");
  return static_cast<int>(x);
}

double general_degrees_of_freedom(const std::string& text) {
  const std::string word = lower_case(std::string(trim_blanks(text)));
  if (word == "inf" || word == "infinity") return std::numeric_limits<double>::infinity();
  const double x = parse_finite("--nu", text);
  if (!(x > 0.0)) throw UsageError("--nu", quoted(trim_blanks(text)) + " is not positive");
  return x;
}

double non_negative(const std::string& argument, const std::string& text) {
  const double x = parse_finite(argument, text);
  if (x < 0.0) throw UsageError(argument, quoted(trim_blanks(text)) + " is negative");
  return x;
}


Format parse_format(const std::string& text) {
  const std::string name = lower_case(text);
  if (name == "table") return Format::table;
  if (name == "csv") return Format::csv;
  if (name == "json") return Format::json;
  if (name == "jsonl") return Format::jsonl;
  throw UsageError("--format", "unknown format '" + text + "' (table, csv, json or jsonl)");
}

}  // namespace mvtbox::cli
