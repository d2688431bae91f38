// Reading a batch file with libcsv (quoted fields, CRLF line ends and the
// blanks around fields are its business), a line at a time so that every
// error can name its line.
#include "batch_csv.h"

#include <csv.h>

#include <exception>
#include <new>
#include <string_view>
#include <vector>

#include "methods.h"
#include "number_list.h"
#include "usage_error.h"

namespace mvtbox::cli {

namespace {

struct Reader {
  const std::string& argument;
  ProblemSet& set;
  int line = 0;
  int row_line = 0;  // the line the row being read began on (0: between rows)
  std::vector<double> row{};
  std::size_t row_values = 0;  // every row must match the first
  std::vector<double> lower{};
  std::vector<double> upper{};

  [[noreturn]] void fail(const std::string& what) const {
    throw UsageError(argument, "line " + std::to_string(line) + ": " + what);
  }

  void field(std::string_view text) {
    double value = 0.0;
    std::string why;
    if (!parse_number(text, true, value, why))
      fail("value " + std::to_string(row.size() + 1) + ": " + why);
    row.push_back(value);
  }

  void end_row() {
    const std::size_t count = row.size();
    if (row_values == 0) {
      if (count % 2 != 0)
        fail(std::to_string(count) +
             " values; a row holds n lower limits and then n upper limits");
      // Refused before anything is allocated for the rows.
      if (count / 2 > static_cast<std::size_t>(max_variables()))
        fail(std::to_string(count / 2) + " variables, more than the " +
             std::to_string(max_variables()) + " that any method takes");
      row_values = count;
      set.n = static_cast<int>(count / 2);
    } else if (count != row_values) {
      fail(std::to_string(count) + " values, but the first row has " +
           std::to_string(row_values));
    }
    const auto half = static_cast<std::ptrdiff_t>(count / 2);
    lower.assign(row.begin(), row.begin() + half);
    upper.assign(row.begin() + half, row.end());
    add_problem(set, lower, upper, line);
    row.clear();
    row_line = 0;
  }
};

// libcsv reports fields and row ends through C callbacks; an exception may
// not cross its C frames, so the first error is kept and rethrown after.
struct Context {
  Reader* reader;
  std::exception_ptr error;
};

void on_field(void* text, std::size_t length, void* data) {
  auto* context = static_cast<Context*>(data);
  if (context->error) return;
  try {
    context->reader->field(std::string_view(static_cast<const char*>(text), length));
  } catch (...) {
    context->error = std::current_exception();
  }
}

void on_row(int, void* data) {
  auto* context = static_cast<Context*>(data);
  if (context->error) return;
  try {
    context->reader->end_row();
  } catch (...) {
    context->error = std::current_exception();
  }
}

// libcsv's own wording for a strict-mode error says nothing a user can act on.
std::string parse_error(int code, bool at_end) {
  switch (code) {
    case CSV_EPARSE:
      return at_end ? "a quoted field is not closed (a '\"' is missing)"
                    : "malformed quoting: a '\"' inside an unquoted field, or text after a "
                      "closing '\"'";
    case CSV_ENOMEM: return "out of memory";
    case CSV_ETOOBIG: return "field too large";
    default: return csv_strerror(code);
  }
}

// The byte order mark spreadsheets put at the start of a UTF-8 file.
constexpr std::string_view kUtf8ByteOrderMark = "\xEF\xBB\xBF";

bool skipped(std::string_view line) {
  const std::size_t first = line.find_first_not_of(" \t\r");
  return first == std::string_view::npos || line[first] == '#';
}

class Parser {
 public:
  Parser() {
    if (csv_init(&parser_, CSV_STRICT | CSV_STRICT_FINI) != 0)
      throw std::bad_alloc();
  }
  ~Parser() { csv_free(&parser_); }
  Parser(const Parser&) = delete;
  Parser& operator=(const Parser&) = delete;
  csv_parser* get() { return &parser_; }

 private:
  csv_parser parser_{};
};

}  // namespace

void read_batch(const std::string& argument, std::istream& in, ProblemSet& set) {
  Reader reader{argument, set};
  Context context{&reader, nullptr};
  Parser parser;
  std::string text;
  while (std::getline(in, text)) {
    ++reader.line;
    if (reader.line == 1 && text.rfind(kUtf8ByteOrderMark, 0) == 0)
      text.erase(0, kUtf8ByteOrderMark.size());
    // Inside a quoted field a line is data, never a comment.
    if (reader.row_line == 0 && skipped(text)) continue;
    if (reader.row_line == 0) reader.row_line = reader.line;
    text.push_back('\n');
    const std::size_t used =
        csv_parse(parser.get(), text.data(), text.size(), on_field, on_row, &context);
    if (context.error) std::rethrow_exception(context.error);
    if (used != text.size()) reader.fail(parse_error(csv_error(parser.get()), false));
  }
  if (in.bad()) throw UsageError(argument, "read error after line " + std::to_string(reader.line));
  if (csv_fini(parser.get(), on_field, on_row, &context) != 0) {
    reader.line = reader.row_line;
    reader.fail(parse_error(csv_error(parser.get()), true));
  }
  if (context.error) std::rethrow_exception(context.error);
  if (set.count() == 0 || set.n == 0) throw UsageError(argument, "no problem rows");
}

}  // namespace mvtbox::cli
