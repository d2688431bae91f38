// Results in three formats. A refused problem never shows a value: the table
// says "refused", CSV leaves value and error empty, JSON gives them as null.
#include "report.h"

#include <nlohmann/json.hpp>

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <string_view>

#include "methods.h"
#include "number_list.h"

namespace mvtbox::cli {

namespace {

constexpr int kRefused = 2;

std::string format(const char* pattern, double x) {
  char buffer[64];
  std::snprintf(buffer, sizeof buffer, pattern, x);
  return buffer;
}

// Values below this show in scientific notation: in fixed notation a tail
// probability would keep only a few significant digits, or none.
constexpr double kSmallestFixedValue = 1e-4;

// Ten significant digits either way.
std::string table_value(double value) {
  if (value != 0.0 && std::fabs(value) < kSmallestFixedValue) return format("%.9e", value);
  return format("%.10f", value);
}

std::string wall_time(double seconds) {
  if (seconds < 1.0) return format("%.1f ms", seconds * 1e3);
  return format("%.2f s", seconds);
}

// The event of problem i, e.g. "P(-1.5 <= T1 <= 2, T2 <= 1), T3 unbounded".
std::string describe_event(const ProblemSet& set, std::size_t i) {
  std::string terms;
  std::string unbounded;
  for (int j = 0; j < set.n; ++j) {
    const std::size_t k = i * static_cast<std::size_t>(set.n) + static_cast<std::size_t>(j);
    const std::string t = std::string("T").append(std::to_string(j + 1));
    std::string term;
    switch (static_cast<int>(set.limit_kind[k])) {
      case -1:
        if (!unbounded.empty()) unbounded += ", ";
        unbounded += t;
        continue;
      case 0: term = t + " <= " + shortest(set.upper[k]); break;
      case 1: term = t + " >= " + shortest(set.lower[k]); break;
      default: term = shortest(set.lower[k]) + " <= " + t + " <= " + shortest(set.upper[k]);
    }
    if (!terms.empty()) terms += ", ";
    terms += term;
  }
  std::string text = "P(" + (terms.empty() ? std::string("no limit") : terms) + ")";
  if (!unbounded.empty()) text += ", unbounded: " + unbounded;
  return text;
}

void write_matrix(std::ostream& out, const ProblemSet& set) {
  for (int i = 0; i < set.n; ++i) {
    out << "   ";
    for (int j = 0; j < set.n; ++j) {
      double r = 1.0;
      if (i != j) {
        const int a = i > j ? i : j;
        const int b = i > j ? j : i;
        r = set.correlation[static_cast<std::size_t>(a) * (a - 1) / 2 + b];
      }
      out << format(" %6.3f", r);
    }
    out << '\n';
  }
}

std::string pad(std::string_view s, std::size_t width, bool right = false) {
  std::string text(s);
  if (text.size() >= width) return text;
  return right ? std::string(width - text.size(), ' ') + text
               : text + std::string(width - text.size(), ' ');
}

void write_table(std::ostream& out, const Run& run, const std::vector<Outcome>& outcomes) {
  const ProblemSet& set = run.set;
  if (run.example)
    out << "Embedded example (mvtbox --help shows how to give your own problem):\n";
  if (!run.batch) out << "  " << describe_event(set, 0) << '\n';
  out << "  " << set.n << "-variate Student t, nu = " << set.nu;
  if (run.batch) out << ", " << set.count() << (set.count() == 1 ? " problem" : " problems");
  out << ", correlation matrix" << (set.n > 8 ? " (" + std::to_string(set.n) + " x " + std::to_string(set.n) + ")\n" : ":\n");
  if (set.n <= 8) write_matrix(out, set);
  out << "  tolerance: error <= max(" << shortest(run.budget.abs_tol) << ", "
      << shortest(run.budget.rel_tol) << " x value)\n\n";

  std::vector<std::vector<std::string>> rows;
  rows.push_back({"problem", "method", "value", "error", "status", "budget", "time"});
  for (const Outcome& o : outcomes) {
    const bool refused = o.status == kRefused;
    rows.push_back({std::to_string(o.problem + 1), std::string(kMethods[o.method].name),
                    refused ? "-" : table_value(o.value), refused ? "-" : format("%.2e", o.error),
                    std::string(status_text(o.status)), format("%.0f", run.budget.max_points),
                    wall_time(o.seconds)});
  }
  const std::size_t first = run.batch ? 0 : 1;  // one problem needs no problem column
  std::vector<std::size_t> width(rows[0].size(), 0);
  for (const auto& row : rows)
    for (std::size_t c = 0; c < row.size(); ++c) width[c] = std::max(width[c], row[c].size());
  for (const auto& row : rows) {
    std::string line;
    for (std::size_t c = first; c < row.size(); ++c) {
      const bool numeric = c == 0 || c == 5 || c == 6;
      line += pad(row[c], width[c], numeric) + (c + 1 < row.size() ? "  " : "");
    }
    while (!line.empty() && line.back() == ' ') line.pop_back();
    out << line << '\n';
  }
}

void write_csv(std::ostream& out, const Run& run, const std::vector<Outcome>& outcomes) {
  out << "problem,method,value,error,status,status_code,max_points,seconds\n";
  for (const Outcome& o : outcomes) {
    const bool refused = o.status == kRefused;
    out << o.problem + 1 << ',' << kMethods[o.method].name << ','
        << (refused ? "" : shortest(o.value)) << ',' << (refused ? "" : shortest(o.error)) << ','
        << status_text(o.status) << ',' << o.status << ',' << format("%.0f", run.budget.max_points)
        << ',' << format("%.6f", o.seconds) << '\n';
  }
}

void write_json(std::ostream& out, const Run& run, const std::vector<Outcome>& outcomes) {
  using nlohmann::ordered_json;
  ordered_json doc;
  doc["n"] = run.set.n;
  doc["nu"] = run.set.nu;
  doc["correlation"] = run.set.correlation;
  doc["max_points"] = static_cast<std::int64_t>(run.budget.max_points);
  doc["abs_tol"] = run.budget.abs_tol;
  doc["rel_tol"] = run.budget.rel_tol;
  doc["problems"] = run.set.count();
  ordered_json results = ordered_json::array();
  for (const Outcome& o : outcomes) {
    const bool refused = o.status == kRefused;
    ordered_json r;
    r["problem"] = o.problem + 1;
    r["method"] = kMethods[o.method].name;
    r["value"] = refused ? ordered_json(nullptr) : ordered_json(o.value);
    r["error"] = refused ? ordered_json(nullptr) : ordered_json(o.error);
    r["status"] = status_text(o.status);
    r["status_code"] = o.status;
    r["seconds"] = o.seconds;
    results.push_back(std::move(r));
  }
  doc["results"] = std::move(results);
  out << doc.dump(2) << '\n';
}

}  // namespace

void write_report(std::ostream& out, Format format, const Run& run,
                  const std::vector<Outcome>& outcomes) {
  switch (format) {
    case Format::table: write_table(out, run, outcomes); break;
    case Format::csv: write_csv(out, run, outcomes); break;
    case Format::json: write_json(out, run, outcomes); break;
  }
}

}  // namespace mvtbox::cli
