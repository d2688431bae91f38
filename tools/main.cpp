// mvtbox: probabilities of the multivariate Student t distribution over boxes
// from the command line, through the library's C entry points.
//
// Exit status: 0 every problem answered, 1 the library refused at least one
// problem (it is reported as refused), 2 bad input (nothing is computed) or
// output that could not be written.
#include <CLI/CLI.hpp>

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <cstdint>
#include <cmath>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <limits>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "arguments.h"
#include "batch_csv.h"
#include "compute.h"
#include "conditioning.h"
#include "example_problem.h"
#include "methods.h"
#include "mvtbox/mvtbox.h"
#include "number_list.h"
#include "output.h"
#include "problem_set.h"
#include "quantile.h"
#include "report.h"
#include "usage_error.h"

namespace {

using namespace mvtbox::cli;

constexpr int kExitRefused = 1;
constexpr int kExitBadInput = 2;

constexpr const char* kDefaultRho = "0";
// The embedded example shows every method side by side (with --log, every
// method that has a log form).
constexpr const char* kExampleMethods = "all";
constexpr const char* kExampleLogMethods = "general,tilting,auto";

// Wide enough that an option's name column never runs into its description
// (CLI11 pads to this width and wraps only names at least this long).
constexpr std::size_t kHelpNameWidth = 31;
// The width the help text is written to.
constexpr std::size_t kHelpLineWidth = 80;

constexpr const char* kExamples = R"(Examples:
  mvtbox
      the embedded 5-variable example with all four methods
  mvtbox --nu 5 --lower=-1,-inf,0 --upper 1,2,inf --corr 0.5,0.25,0.3
      P(-1 <= T1 <= 1, T2 <= 2, T3 >= 0), correlations (2,1) (3,1) (3,2) packed,
      by the default method, auto
  mvtbox --nu 3 --upper 1,2 --corr 1,0.4,0.4,1 --method all
      the full matrix instead of the packed triangle; all four methods
  mvtbox --nu 10 --upper 0,0,0,0 --rho 0.5 --method mc --format json
      an orthant with a common correlation (exactly 1/5), as JSON
  mvtbox --nu 5 --rho 0.3 --batch limits.csv --format csv --max-points 1e6 --abs-tol 1e-6
      one problem per row of limits.csv: n lower limits, then n upper limits
  printf '%s\n' '-1,-inf,1,2' '0,0,inf,inf' | mvtbox --nu 4 --rho 0.2 --batch - --format jsonl
      the same from standard input, one JSON object per line
  mvtbox --nu inf --upper=-6,-6,-6,-6,-6,-6,-6,-6,-6,-6 --rho 0.5 --log
      log P of a far-tail orthant of the normal law (P about 8.4e-20), by tilting
  mvtbox quantile --p 0.95 --tail both --nu 10 --rho 0.5 -n 5
      the critical value c with P(-c <= T_i <= c, i = 1..5) = 0.95 (mvtbox quantile --help)

Limits: inf and -inf mark infinite limits; --lower or --upper left out means
all -inf or all inf. Exit status: 0 answered, 1 a problem was refused by the
library, 2 bad input or unwritable output.

Log-probabilities: --log reports log P and the estimated relative error of
P (close to the absolute error of log P) in place of the value and its
error, for tails far below what an absolute tolerance resolves (1e-10 down
to e^-1500 and beyond), with the methods that have a log form: auto (the
closed forms for one, two or three variables, otherwise tilting), tilting and
general (the embedded example shows all three); a legacy method is refused.
The tolerance is relative alone: --rel-tol, 0 for the library's default of
the log functions; --abs-tol is refused with --log, since an absolute
tolerance on P cannot be met where P underflows. log P is -inf for an empty
box (P exactly 0); the outputs carry the evaluations each result spent.
Streams, batches and --threads work as for probabilities, and a row gives
the same bits as the log forms of Python and R with the same seed.

The budget is a soft one: each method always makes its first pass (2768
evaluations for the lattice method, 10 n^2 + 25 for Monte Carlo, 25 rule
evaluations for the spherical method), and the adaptive method refuses a
budget below its basic rule.

Output: CSV, JSON and JSON Lines are written row by row as results are
known, in input order, and flushed at least twice a second, so a run that is
stopped keeps every finished row; the table is written at the end. A nearly
singular correlation matrix (smallest eigenvalue below 0.01) draws a warning
on standard error and in the warning field. --echo adds each problem's input
line and limits to CSV and JSON.

Random streams: with --seed S (default 1) each result draws from its own
substream of a stream seeded with S, numbered by a hash of the method and
the problem (README: "Random streams"), so a row's numbers are the same
alone or in any batch, whatever the other rows, the other methods, their
order or --threads. --legacy-stream instead runs one stream from the
library's load-time state through every method and row, as the four C entry
points do: each method over the whole batch before the next. The adaptive
method draws no random numbers; its results are the same either way. The
output is the same for every --threads, apart from the seconds.)";

// The methods as the library's table gives them, with what the measurements
// said of their error estimates.
std::string methods_help() {
  std::string text = "Methods (name|short name, variables):\n";
  for (int m = 0; m < MVTBOX_METHOD_COUNT; ++m) {
    const mvtbox_method_info& info = method_info(m);
    std::string line = "  " + method_label(info);
    line.resize(std::max<std::size_t>(line.size() + 1, 18), ' ');
    const std::string range = "n " + std::to_string(info.min_n) + " to " +
                              std::to_string(info.max_n) + (has_log_form(m) ? "; also --log" : "");
    line += info.description;
    // A long description keeps the range on a line of its own, aligned.
    line += line.size() + range.size() + 2 > kHelpLineWidth ? ",\n" + std::string(18, ' ') : ", ";
    text += line + range + "\n";
  }
  return text + R"(
auto, the default for a problem of your own, decides once the problem is
reduced: the closed forms when one, two or three variables are left, tilting
in the far tail, the lattice rules for 3 variables with whole nu up to 50
where the three-variable form declines, otherwise the general method. Of the
four legacy methods lattice gave the
most honest error estimates in measurements. The
adaptive method's error estimate, formed from null rules, is optimistic:
even on smooth problems its actual error often exceeds the estimate (on 46
problems at --abs-tol 1e-6, 21 did), and far more so for a nearly singular
correlation matrix. Monte Carlo and spherical
report three standard errors.

)";
}

// Every value is kept as typed and read after parsing by the command's own
// number reader, so that all numbers take one syntax and one set of
// messages, and --help wins over a bad value.
struct Options {
  std::optional<std::string> nu;
  std::optional<std::string> lower;
  std::optional<std::string> upper;
  std::optional<std::string> corr;
  std::optional<std::string> rho;
  std::optional<std::string> cov;
  std::optional<std::string> delta;
  std::optional<std::string> noncentral_type;
  std::optional<std::string> batch;
  std::optional<std::string> method;
  bool echo = false;
  // The library's defaults: enough for four or five correct digits of the
  // embedded example with every method.
  std::string max_points = default_max_points();
  std::string abs_tol = default_abs_tol();
  std::string rel_tol = default_rel_tol();
  std::string format = "table";
  std::optional<std::string> seed;
  bool legacy_stream = false;
  std::optional<std::string> threads;
  bool log = false;
};

// CLI11 takes a following option as the value of one given without a value
// (`--lower --upper 1,2`, likewise after `--lower=`) and then blames a later
// word; name the option whose value is missing instead. No value of ours
// starts with "--" ("-1,0" and "-" do start with '-'). An option with a value
// given twice is named with both values (CLI11 would say "At Most 1 required
// but received 2"). Help and version requests win over any error.
void require_values(const CLI::App& main_app, int argc, char** argv) {
  for (int i = 1; i < argc; ++i) {
    const std::string_view word = argv[i];
    if (word == "-h" || word == "--help" || word == "--version") return;
  }
  const CLI::App* app = &main_app;
  std::vector<std::pair<const CLI::Option*, std::string>> given;
  for (int i = 1; i < argc; ++i) {
    const std::string word = argv[i];
    if (word == "--") return;
    // From the subcommand's name on, its options.
    if (app == &main_app && word == "quantile") app = main_app.get_subcommand("quantile");
    if (word.size() < 2 || word[0] != '-' || (word[1] != '-' && word.size() != 2)) continue;
    const std::size_t equals = word.find('=');
    const std::string name = word.substr(0, equals);
    const CLI::Option* option = app->get_option_no_throw(name);
    if (option == nullptr || option->get_items_expected_min() == 0) continue;  // a flag
    std::string value;
    if (equals != std::string::npos) {
      if (equals + 1 == word.size()) throw UsageError(name, "missing value");
      value = word.substr(equals + 1);
    } else {
      if (i + 1 == argc || std::string_view(argv[i + 1]).rfind("--", 0) == 0 ||
          std::string_view(argv[i + 1]) == "-h")
        throw UsageError(word, "missing value");
      value = argv[++i];
    }
    for (const auto& [earlier, earlier_value] : given)
      if (earlier == option)
        throw UsageError(name, "given twice ('" + earlier_value + "', then '" +
                                   value + "'); give it once");
    given.emplace_back(option, value);
  }
}

std::vector<double> all(int n, double x) { return std::vector<double>(static_cast<std::size_t>(n), x); }

// The problems named by the options, or the embedded example when none is.
ProblemSet build_problems(const Options& o) {
  constexpr double kInf = std::numeric_limits<double>::infinity();
  if (!o.lower && !o.upper && !o.batch) {
    for (const auto& [given, name] : {std::pair{o.nu.has_value(), "--nu"},
                                      std::pair{o.corr.has_value(), "--corr"},
                                      std::pair{o.rho.has_value(), "--rho"},
                                      std::pair{o.cov.has_value(), "--cov"},
                                      std::pair{o.delta.has_value(), "--delta"}})
      if (given) throw UsageError(name, "needs the limits too (--lower/--upper or --batch)");
    return example_problem();
  }
  if (!o.nu) throw UsageError("--nu", "required with --lower/--upper or --batch");

  ProblemSet set;
  set.nu = general_degrees_of_freedom(*o.nu);
  std::string limits_argument = "--batch";
  if (o.batch) {
    if (*o.batch == "-") {
      read_batch("--batch", std::cin, set);
    } else {
      std::error_code ec;
      if (std::filesystem::is_directory(*o.batch, ec))
        throw UsageError("--batch", "'" + *o.batch + "' is a directory, not a CSV file");
      std::ifstream file(*o.batch);
      if (!file)
        throw UsageError("--batch", "cannot open '" + *o.batch + "': " + std::strerror(errno));
      read_batch("--batch", file, set);
    }
  } else {
    std::vector<double> lower;
    std::vector<double> upper;
    if (o.lower) lower = parse_number_list("--lower", *o.lower, true);
    if (o.upper) upper = parse_number_list("--upper", *o.upper, true);
    if (!o.lower) lower = all(static_cast<int>(upper.size()), -kInf);
    if (!o.upper) upper = all(static_cast<int>(lower.size()), kInf);
    if (lower.size() != upper.size())
      throw UsageError("--upper", std::to_string(upper.size()) + " limits, but --lower has " +
                                      std::to_string(lower.size()));
    limits_argument = o.lower ? "--lower" : "--upper";
    if (lower.size() > static_cast<std::size_t>(max_variables()))
      throw UsageError(limits_argument, std::to_string(lower.size()) +
                                            " limits, more than the " +
                                            std::to_string(max_variables()) +
                                            " variables any method takes");
    set.n = static_cast<int>(lower.size());
    add_problem(set, lower, upper, 0);
  }

  if (o.cov) {
    set.covariance = covariance_from_values("--cov", parse_number_list("--cov", *o.cov, false), set.n);
    set.correlation = correlation_of_covariance(set.covariance, set.n);
  } else if (o.corr) {
    set.correlation = correlation_from_values("--corr", parse_number_list("--corr", *o.corr, false), set.n);
  } else {
    set.correlation = common_correlation("--rho", o.rho.value_or(kDefaultRho), set.n);
  }
  if (o.delta) {
    set.delta = parse_number_list("--delta", *o.delta, false);
    if (set.delta.size() != static_cast<std::size_t>(set.n))
      throw UsageError("--delta", std::to_string(set.delta.size()) + " values for " +
                                      std::to_string(set.n) + " variables");
  }
  if (o.noncentral_type) {
    if (!o.delta) throw UsageError("--noncentral-type", "needs --delta");
    const std::string kind = lower_case(*o.noncentral_type);
    if (kind == "noncentral") {
      set.delta_kind = MVTBOX_DELTA_NONCENTRAL;
    } else if (kind == "shifted") {
      set.delta_kind = MVTBOX_DELTA_SHIFTED;
    } else {
      throw UsageError("--noncentral-type", "unknown type '" + *o.noncentral_type +
                                                "' (noncentral or shifted)");
    }
  }
  return set;
}

// CLI11 (2.1) names the words it did not expect last to first; name them in
// the order they were given, in its wording.
class NotExpected : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

void refuse_extras(const CLI::App& app) {
  std::vector<std::string> extras = app.remaining();
  for (const CLI::App* sub : app.get_subcommands()) {
    const std::vector<std::string> more = sub->remaining();
    extras.insert(extras.end(), more.begin(), more.end());
  }
  if (extras.empty()) return;
  std::string text = extras.size() > 1 ? "The following arguments were not expected:"
                                       : "The following argument was not expected:";
  for (const std::string& word : extras) text += " " + word;
  throw NotExpected(text);
}

int run(int argc, char** argv) {
  CLI::App app{
      "mvtbox " MVTBOX_VERSION ": probabilities P(a <= T <= b) of the multivariate Student t\n"
      "and normal distributions over boxes, and their logarithms for far tails\n"
      "(--log). Without arguments: an embedded example.",
      "mvtbox"};
  app.footer(methods_help() + kExamples);
  app.set_version_flag("--version", "mvtbox " MVTBOX_VERSION);
  app.get_formatter()->column_width(kHelpNameWidth);

  Options o;
  app.add_option("--nu", o.nu,
                 "degrees of freedom: a number > 0 (real nu\n"
                 "and nu above 10^6 for the general methods),\n"
                 "inf for the normal law")
      ->type_name("NU");
  auto* lower = app.add_option("--lower", o.lower, "lower limits a1,a2,... (-inf allowed)")
                    ->type_name("LIST");
  auto* upper = app.add_option("--upper", o.upper, "upper limits b1,b2,... (inf allowed)")
                    ->type_name("LIST");
  auto* corr = app.add_option("--corr", o.corr,
                              "correlations, packed: (2,1),(3,1),(3,2),(4,1),...\n"
                              "or the full n x n matrix row by row;\n"
                              "leave out for n = 1")
                   ->type_name("LIST");
  auto* rho = app.add_option("--rho", o.rho, "one correlation shared by every pair (default 0)")
                  ->type_name("R");
  auto* cov = app.add_option("--cov", o.cov,
                             "a covariance (scale) matrix instead: its lower\n"
                             "triangle with the diagonal, (1,1),(2,1),(2,2),\n"
                             "(3,1),..., or the full n x n matrix")
                  ->type_name("LIST");
  app.add_option("--delta", o.delta,
                 "noncentralities delta1,delta2,... (general\n"
                 "methods): T_i = (Z_i + delta_i) / S")
      ->type_name("LIST");
  app.add_option("--noncentral-type", o.noncentral_type,
                 "noncentral (default) or shifted:\n"
                 "T_i = delta_i + Z_i / S")
      ->type_name("TYPE");
  auto* batch = app.add_option("--batch", o.batch,
                               "CSV file, - for standard input: one problem\n"
                               "per row, n lower then n upper limits")
                    ->type_name("FILE");
  app.add_option("--method", o.method,
                 "a method's name or short name (below), all\n"
                 "(the four legacy methods), or a comma list;\n"
                 "default auto (all for the embedded example).\n"
                 "The adaptive method's error estimate is\n"
                 "optimistic")
      ->type_name("NAMES");
  app.add_option("--max-points", o.max_points,
                 "integrand evaluations per problem, a soft\n"
                 "budget: each method makes its first pass in\n"
                 "full (see below)")
      ->type_name("N")
      ->capture_default_str();
  auto* abs_tol = app.add_option("--abs-tol", o.abs_tol,
                                 "absolute error tolerance (not with --log)")
                      ->type_name("X")
                      ->capture_default_str();
  app.add_option("--rel-tol", o.rel_tol,
                 "relative error tolerance; with --log the\n"
                 "tolerance of P's relative error (0: the\n"
                 "library's default, " +
                     shortest(mvtbox_get_limits()->default_log_rel_tol) + ")")
      ->type_name("X")
      ->capture_default_str();
  app.add_flag("--log", o.log,
               "log P and its relative error, for far tails:\n"
               "methods auto, general, tilting (below)");
  app.add_option("--format", o.format, "table, csv, json or jsonl (JSON Lines)")
      ->type_name("FORMAT")
      ->capture_default_str();
  app.add_flag("--echo", o.echo, "CSV/JSON: add each problem's input line and\nlimits");
  auto* seed = app.add_option("--seed", o.seed,
                              "seed of the random streams, 0 to 2^64-1\n"
                              "(default 1): each (problem, method) has its\n"
                              "own substream (below)")
                   ->type_name("S");
  auto* legacy = app.add_flag("--legacy-stream", o.legacy_stream,
                              "one stream through every method and row,\n"
                              "as the C entry points (below)");
  app.add_option("--threads", o.threads,
                 "threads to use (default: the machine's\n"
                 "cores); the output is the same for every N")
      ->type_name("N");
  app.allow_extras();
  QuantileOptions quantile_options;
  CLI::App* quantile = add_quantile_command(app, quantile_options);
  corr->excludes(rho);
  cov->excludes(corr)->excludes(rho);
  seed->excludes(legacy);
  batch->excludes(lower)->excludes(upper);

  try {
    require_values(app, argc, argv);
    app.parse(argc, argv);
    refuse_extras(app);
  } catch (const CLI::ParseError& e) {
    if (e.get_exit_code() == 0) {  // --help, --version
      app.exit(e);
      std::cout.flush();
      if (!std::cout) {
        std::cerr << "mvtbox: cannot write to standard output\n";
        return kExitBadInput;
      }
      return 0;
    }
    std::cerr << "mvtbox: " << printable(e.what()) << " (see mvtbox --help)\n";
    return kExitBadInput;
  } catch (const NotExpected& e) {
    std::cerr << "mvtbox: " << printable(e.what()) << " (see mvtbox --help)\n";
    return kExitBadInput;
  } catch (const UsageError& e) {
    std::cerr << "mvtbox: " << e.what() << " (see mvtbox --help)\n";
    return kExitBadInput;
  }

  try {
    if (quantile->parsed()) {
      // The probability command's options stand before the subcommand's name.
      for (const CLI::Option* option : app.get_options())
        if (option->count() > 0)
          throw UsageError(option->get_name(), "not an option of mvtbox quantile "
                                               "(its options follow the word quantile)");
      return run_quantile(quantile_options);
    }
    const Format format = parse_format(o.format);
    const bool example = !o.lower && !o.upper && !o.batch;
    const std::string method_list =
        // For a problem of the user's own: the library's default method.
        o.method.value_or(!example ? default_method_name()
                          : o.log  ? kExampleLogMethods
                                   : kExampleMethods);
    const std::vector<int> methods = parse_methods("--method", method_list);
    if (o.log) {
      require_log_forms("--method", method_list, methods);
      if (abs_tol->count() > 0)
        throw UsageError("--abs-tol", "not read with --log, whose tolerance is relative "
                                      "(--rel-tol)");
    }
    const std::uint64_t seed_value = o.seed ? parse_seed(*o.seed) : default_seed();
    const int threads = thread_count(o.threads);
    // The problem's arguments, then the budget's, in the library's order
    // (mvtbox_validate): the problem on the command line is bad input when the
    // library would refuse an argument of it. In a batch the library judges
    // each row (its variables with a finite limit) and refuses the rows it
    // cannot take.
    const ProblemSet set = build_problems(o);
    const bool single = !example && !o.batch;
    const std::string rho = o.corr ? std::string() : quoted(trim_blanks(o.rho.value_or(kDefaultRho)));
    mvtbox_options options;
    mvtbox_options_default(&options);
    if (single) require_valid(set, 0, methods, options, rho);
    // With --log the absolute tolerance is not read: 0.
    const Budget budget{budget_points("--max-points", o.max_points),
                        o.log ? 0.0 : non_negative("--abs-tol", o.abs_tol),
                        non_negative("--rel-tol", o.rel_tol)};
    options = {static_cast<std::int64_t>(budget.max_points), budget.abs_tol, budget.rel_tol};
    if (single) require_valid(set, 0, methods, options, rho);

    Run run{set, budget, example, o.batch.has_value(), o.echo, {}, {}, o.log};
    if (!o.legacy_stream) run.seed = seed_value;
    Conditioning conditioning = near_singular_warnings(set);
    run.warnings = std::move(conditioning.warnings);
    if (!o.log && budget.abs_tol == 0.0 && budget.rel_tol == 0.0)
      std::cerr << "mvtbox: warning: --abs-tol 0 and --rel-tol 0: no error estimate can meet a "
                   "zero tolerance, so every problem that needs integration spends the whole "
                   "--max-points budget\n";
    if (!conditioning.message.empty()) std::cerr << "mvtbox: " << conditioning.message << '\n';

    RowOutput output;
    const std::unique_ptr<Report> report = make_report(output.stream(), format, run);
    bool refused = false;
    report->begin();
    const bool complete = compute(
        set,
        Plan{budget, methods, o.legacy_stream ? Stream::legacy : Stream::seeded, seed_value,
             threads, o.log},
        [&](const Outcome& outcome) {
          refused = refused || outcome.status == MVTBOX_REFUSED;
          report->add(outcome);
          return output.row_done();
        },
        [&] { output.flush(); });
    if (complete) report->end();
    if (!complete || !output.flush()) {
      std::cerr << "mvtbox: cannot write the results\n";
      return kExitBadInput;
    }
    return refused ? kExitRefused : 0;
  } catch (const UsageError& e) {
    std::cerr << "mvtbox: " << e.what() << '\n';
    return kExitBadInput;
  }
}

}  // namespace

int main(int argc, char** argv) {
  try {
    return run(argc, argv);
  } catch (const std::exception& e) {
    std::cerr << "mvtbox: " << e.what() << '\n';
    return kExitBadInput;
  }
}
