// Reader of tests/data/refusals.json, the table of invalid problems that every
// host's tests run: the C API, the C++ header and the command here, Python and
// R in their packages.
#pragma once

#include <cmath>
#include <cstdint>
#include <fstream>
#include <limits>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "mvtbox/mvtbox.h"

#ifndef MVTBOX_TEST_DATA
#error "MVTBOX_TEST_DATA names tests/data"
#endif

namespace mvtbox::testing {

// One row of the table's "cases": the arguments to pass and the refusal expected for them. An
// array that is nullopt reaches the library as a null pointer, so a null argument can be told from
// an array holding bad values.
struct RefusalCase {
  std::string name;
  int method = 0;
  int n = 0;
  double nu = 0.0;
  std::optional<std::vector<double>> lower, upper, matrix, delta;
  int matrix_kind = MVTBOX_MATRIX_CORRELATION;
  int delta_kind = MVTBOX_DELTA_NONCENTRAL;
  std::optional<mvtbox_options> options;
  bool critical = false;  // a critical value: tail and p, no limits
  int tail = 0;
  double p = 0.0;
  int reason = 0;
  std::string reason_name;
  std::string argument;
  std::int64_t index = -1;

  // The result borrows the vectors of this case, so the case must outlive it and its arrays must
  // not be resized meanwhile.
  mvtbox_general_problem general() const {
    mvtbox_general_problem g{};
    g.size = sizeof g;
    g.n = n;
    g.nu = nu;
    g.lower = lower ? lower->data() : nullptr;
    g.upper = upper ? upper->data() : nullptr;
    g.matrix_kind = matrix_kind;
    g.matrix = matrix ? matrix->data() : nullptr;
    g.delta_kind = delta_kind;
    g.delta = delta ? delta->data() : nullptr;
    return g;
  }

  // What the legacy functions' mvtbox_problem can hold: a whole nu within int,
  // correlations, no delta.
  bool legacy_form() const {
    // NaN fails the first comparison; an infinity equals its own floor and is stopped by the
    // bound. The bound is strict, so 2147483646 passes and 2147483647 does not.
    return nu == std::floor(nu) && std::fabs(nu) < 2147483647.0 &&
           matrix_kind == MVTBOX_MATRIX_CORRELATION && !delta;
  }

  // Call it only when legacy_form() holds: converting a NaN or an out-of-range nu to int is
  // undefined. The pointers are borrowed as in general().
  mvtbox_problem legacy() const {
    return {n, static_cast<int>(nu), lower ? lower->data() : nullptr,
            upper ? upper->data() : nullptr, matrix ? matrix->data() : nullptr};
  }

  mvtbox_options options_or_default() const {
    mvtbox_options o;
    mvtbox_options_default(&o);
    return options.value_or(o);
  }
};

// JSON has no literal for NaN or the infinities, so the table spells them as strings. Any other
// string throws instead of passing as a number.
inline double table_number(const nlohmann::json& v) {
  if (v.is_string()) {
    const std::string s = v.get<std::string>();
    if (s == "nan") return std::numeric_limits<double>::quiet_NaN();
    if (s == "inf") return std::numeric_limits<double>::infinity();
    if (s == "-inf") return -std::numeric_limits<double>::infinity();
    throw std::runtime_error("refusals.json: unknown number " + s);
  }
  return v.get<double>();
}

inline std::optional<std::vector<double>> table_array(const nlohmann::json& v, int n) {
  if (v.is_null()) return std::nullopt;
  // The shorthand stands for a packed strict lower triangle: n = 4 gives 4 * 3 / 2 = 6 zeros. The
  // test on n keeps a negative n, which a refusal case may carry, from turning into a huge size,
  // and the cast comes first so that the product is not formed in int.
  if (v.is_string() && v.get<std::string>() == "zeros")
    return std::vector<double>(n > 1 ? static_cast<std::size_t>(n) * (n - 1) / 2 : 0, 0.0);
  std::vector<double> out;
  for (const auto& x : v) out.push_back(table_number(x));
  return out;
}

inline std::vector<RefusalCase> refusal_table() {
  std::ifstream in(std::string(MVTBOX_TEST_DATA) + "/refusals.json");
  // A file that could not be opened reads as empty input, on which parse throws, so a wrong path
  // cannot pass as an empty table.
  const nlohmann::json table = nlohmann::json::parse(in);
  std::vector<RefusalCase> cases;
  for (const auto& c : table.at("cases")) {
    RefusalCase r;
    r.name = c.at("name").get<std::string>();
    r.method = c.at("method").get<int>();
    r.n = c.at("n").get<int>();
    r.nu = table_number(c.at("nu"));
    if (c.contains("lower")) r.lower = table_array(c.at("lower"), r.n);
    if (c.contains("upper")) r.upper = table_array(c.at("upper"), r.n);
    // Unlike the limits and delta, the matrix key is required; a case without a matrix says null.
    r.matrix = table_array(c.at("matrix"), r.n);
    if (c.contains("matrix_kind")) r.matrix_kind = c.at("matrix_kind").get<int>();
    if (c.contains("delta")) r.delta = table_array(c.at("delta"), r.n);
    if (c.contains("delta_kind")) r.delta_kind = c.at("delta_kind").get<int>();
    if (c.contains("options")) {
      const auto& o = c.at("options");
      r.options = mvtbox_options{o.at("max_points").get<std::int64_t>(),
                                 table_number(o.at("abs_tol")), table_number(o.at("rel_tol"))};
    }
    // The presence of p alone marks a critical-value case, and tail is then required.
    if (c.contains("p")) {
      r.critical = true;
      r.tail = c.at("tail").get<int>();
      r.p = table_number(c.at("p"));
    }
    const auto& e = c.at("expect");
    r.reason = e.at("reason").get<int>();
    r.reason_name = e.at("reason_name").get<std::string>();
    r.argument = e.at("argument").get<std::string>();
    r.index = e.at("index").get<std::int64_t>();
    cases.push_back(std::move(r));
  }
  return cases;
}

// A full matrix of the table's "full_matrices": kind, n, the matrix row major,
// the limits of the problem around it, and the verdict (the reason, and the
// row-major index of the element at fault, -1 for none).
struct FullMatrixCase {
  std::string name;
  bool covariance = false;
  int n = 0;
  std::vector<double> full, lower, upper;
  int reason = 0;
  std::int64_t index = -1;

  bool finite() const {
    // Only the matrix is examined, not the limits; an empty matrix counts as finite.
    for (const double x : full)
      if (!std::isfinite(x)) return false;
    return true;
  }
};

inline std::vector<FullMatrixCase> full_matrix_table() {
  std::ifstream in(std::string(MVTBOX_TEST_DATA) + "/refusals.json");
  const nlohmann::json table = nlohmann::json::parse(in);
  std::vector<FullMatrixCase> cases;
  for (const auto& c : table.at("full_matrices")) {
    FullMatrixCase m;
    m.name = c.at("name").get<std::string>();
    m.covariance = c.at("kind").get<std::string>() == "covariance";
    m.n = c.at("n").get<int>();
    // The three arrays are dereferenced unchecked, so none may be null in the table. The full
    // matrix must be written out, since "zeros" yields n(n - 1)/2 elements, 3 instead of 9 for n =
    // 3.
    m.full = *table_array(c.at("full"), m.n);
    m.lower = *table_array(c.at("lower"), m.n);
    m.upper = *table_array(c.at("upper"), m.n);
    m.reason = c.at("expect").at("reason").get<int>();
    m.index = c.at("expect").at("index").get<std::int64_t>();
    cases.push_back(std::move(m));
  }
  return cases;
}

}  // namespace mvtbox::testing
