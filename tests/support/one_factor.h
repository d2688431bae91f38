// Test support: the one-factor reference probabilities as problems in the
// public general form. Header-only, for tests; it touches nothing but the
// public header and the data file.
//
// The data (tests/data/one_factor/cases.csv) is written by generate.py beside
// it: correlations r_ij = l_i l_j reduce every n to a one-dimensional (normal)
// or two-dimensional (t) integral, computed in logs (to about 1e-13 relative
// in the body, 1e-11 at e^-1500: rel_accuracy) and checked with mpmath. Each row keeps its variables as groups of identical ones
// (count, l, a, b, delta, scale), so n = 1000 is a short line; expand() builds
// the full problem. A test target reads the file through the path that
// mvtbox_use_one_factor_cases() in tests/CMakeLists.txt gives it:
//
//   for (const auto& c : mvtbox::testing::one_factor_cases())
//     if (c.tail()) {
//       auto p = c.expand();
//       mvtbox_log_probability(ctx, MVTBOX_TILTING, &p.problem, ...);  // vs c.log_p
//     }
#pragma once

#include <cmath>
#include <cstddef>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <string>
#include <vector>

#include "mvtbox/mvtbox.h"

namespace mvtbox::testing {

// count identical variables: loading l (correlation l_i l_j with any other
// variable), limits [lower, upper] (infinite for none), delta, and scale
// (the standard deviation sqrt(Sigma_ii) in a covariance case, else 1).
struct OneFactorGroup {
  int count = 0;
  double l = 0.0;
  double lower = 0.0;
  double upper = 0.0;
  double delta = 0.0;
  double scale = 1.0;
};

// A case expanded: owned arrays, and the problem pointing into them. Moving
// keeps the pointers valid (a vector's buffer moves with it); copying would
// not, so it is not allowed.
struct OneFactorProblem {
  std::vector<double> lower;
  std::vector<double> upper;
  std::vector<double> matrix;  // packed as problem.matrix_kind says
  std::vector<double> delta;   // empty when central
  mvtbox_general_problem problem{};

  // The same problem in the legacy form, for a case whose legacy_envelope()
  // holds (whole nu, central, a correlation matrix).
  mvtbox_problem legacy() const {
    mvtbox_problem p;
    p.n = problem.n;
    p.nu = static_cast<int>(problem.nu);
    p.lower = lower.data();
    p.upper = upper.data();
    p.correlation = problem.matrix;
    return p;
  }

  OneFactorProblem() = default;
  OneFactorProblem(const OneFactorProblem&) = delete;
  OneFactorProblem& operator=(const OneFactorProblem&) = delete;
  OneFactorProblem(OneFactorProblem&&) = default;
  OneFactorProblem& operator=(OneFactorProblem&&) = default;
};

struct OneFactorCase {
  std::string id;
  std::string tag;          // body (P >= 1e-12), tail (P <= 1e-5) or both
  int n = 0;
  double nu = INFINITY;     // INFINITY: the normal law
  bool has_delta = false;   // false: central
  int delta_kind = MVTBOX_DELTA_NONCENTRAL;  // mvtbox_delta_kind when has_delta
  int matrix_kind = MVTBOX_MATRIX_CORRELATION;
  std::vector<OneFactorGroup> groups;
  double log_p = 0.0;
  double p = 0.0;           // exp(log_p), or 0 where that underflows
  double rel_accuracy = 0.0;  // the reference's estimated relative accuracy

  // For the absolute-error methods, and for the log-probability methods.
  bool body() const { return tag == "body" || tag == "both"; }
  bool tail() const { return tag == "tail" || tag == "both"; }
  bool normal() const { return std::isinf(nu); }
  // What the legacy methods can express: whole nu, central, a correlation
  // matrix, n <= 20 (their cost grows with nu, so small nu only).
  bool legacy_envelope() const {
    return !has_delta && matrix_kind == MVTBOX_MATRIX_CORRELATION && n <= 20 && !normal() &&
           nu == std::floor(nu) && nu <= 100.0;
  }

  // The full problem in the public form (limits, packed matrix, delta).
  OneFactorProblem expand() const {
    OneFactorProblem out;
    std::vector<double> l;
    std::vector<double> scale;
    for (const OneFactorGroup& g : groups) {
      for (int k = 0; k < g.count; ++k) {
        out.lower.push_back(g.lower);
        out.upper.push_back(g.upper);
        if (has_delta) out.delta.push_back(g.delta);
        l.push_back(g.l);
        scale.push_back(g.scale);
      }
    }
    const std::size_t m = l.size();
    if (matrix_kind == MVTBOX_MATRIX_CORRELATION) {
      // Strictly lower triangle, row by row: (2,1), (3,1), (3,2), ...
      out.matrix.reserve(m * (m - 1) / 2);
      for (std::size_t i = 1; i < m; ++i)
        for (std::size_t j = 0; j < i; ++j) out.matrix.push_back(l[i] * l[j]);
    } else {
      // Lower triangle with its diagonal, row by row: (1,1), (2,1), (2,2), ...
      out.matrix.reserve(m * (m + 1) / 2);
      for (std::size_t i = 0; i < m; ++i)
        for (std::size_t j = 0; j <= i; ++j)
          out.matrix.push_back(i == j ? scale[i] * scale[i] : scale[i] * scale[j] * (l[i] * l[j]));
    }
    mvtbox_general_problem& p = out.problem;
    p.size = sizeof(mvtbox_general_problem);
    p.n = static_cast<int>(m);
    p.nu = nu;
    p.lower = out.lower.data();
    p.upper = out.upper.data();
    p.matrix_kind = matrix_kind;
    p.matrix = out.matrix.empty() ? nullptr : out.matrix.data();
    p.delta_kind = delta_kind;
    p.delta = has_delta ? out.delta.data() : nullptr;
    return out;
  }
};

namespace one_factor_detail {

inline std::vector<std::string> split(const std::string& s, char sep) {
  std::vector<std::string> out;
  std::string field;
  std::istringstream in(s);
  while (std::getline(in, field, sep)) out.push_back(field);
  if (!s.empty() && s.back() == sep) out.emplace_back();
  return out;
}

// strtod reads "inf" and "-inf" too; the whole field must be a number.
inline double number(const std::string& s, const std::string& where) {
  char* end = nullptr;
  const double x = std::strtod(s.c_str(), &end);
  if (s.empty() || *end != '\0') throw std::runtime_error(where + ": not a number: '" + s + "'");
  return x;
}

}  // namespace one_factor_detail

// Every case of a file in the format generate.py writes; throws
// std::runtime_error, naming the line, on anything it cannot read.
inline std::vector<OneFactorCase> one_factor_cases(const std::string& path) {
  using one_factor_detail::number;
  using one_factor_detail::split;
  std::ifstream in(path);
  if (!in) throw std::runtime_error("cannot open " + path);
  const std::string header = "id,tag,n,nu,delta_kind,matrix_kind,groups,log_p,p,rel_accuracy";
  std::vector<OneFactorCase> cases;
  std::string line;
  bool seen_header = false;
  for (int number_of_line = 1; std::getline(in, line); ++number_of_line) {
    if (line.empty() || line[0] == '#') continue;
    const std::string where = path + ":" + std::to_string(number_of_line);
    if (!seen_header) {
      if (line != header) throw std::runtime_error(where + ": unexpected header");
      seen_header = true;
      continue;
    }
    const std::vector<std::string> f = split(line, ',');
    if (f.size() != 10) throw std::runtime_error(where + ": expected 10 fields");
    OneFactorCase c;
    c.id = f[0];
    c.tag = f[1];
    if (c.tag != "body" && c.tag != "tail" && c.tag != "both")
      throw std::runtime_error(where + ": unknown tag " + c.tag);
    c.n = static_cast<int>(number(f[2], where));
    c.nu = number(f[3], where);
    if (f[4] == "none") {
      c.has_delta = false;
    } else if (f[4] == "noncentral" || f[4] == "shifted") {
      c.has_delta = true;
      c.delta_kind = f[4] == "shifted" ? MVTBOX_DELTA_SHIFTED : MVTBOX_DELTA_NONCENTRAL;
    } else {
      throw std::runtime_error(where + ": unknown delta kind " + f[4]);
    }
    if (f[5] == "correlation") {
      c.matrix_kind = MVTBOX_MATRIX_CORRELATION;
    } else if (f[5] == "covariance") {
      c.matrix_kind = MVTBOX_MATRIX_COVARIANCE;
    } else {
      throw std::runtime_error(where + ": unknown matrix kind " + f[5]);
    }
    int total = 0;
    for (const std::string& g : split(f[6], '|')) {
      std::istringstream fields(g);
      std::vector<std::string> v;
      for (std::string x; fields >> x;) v.push_back(x);
      if (v.size() != 6) throw std::runtime_error(where + ": a group needs 6 numbers: " + g);
      OneFactorGroup group;
      group.count = static_cast<int>(number(v[0], where));
      group.l = number(v[1], where);
      group.lower = number(v[2], where);
      group.upper = number(v[3], where);
      group.delta = number(v[4], where);
      group.scale = number(v[5], where);
      if (group.count < 1 || !(std::fabs(group.l) < 1.0) || !(group.lower < group.upper) ||
          !(group.scale > 0.0) || !std::isfinite(group.delta))
        throw std::runtime_error(where + ": group out of range: " + g);
      total += group.count;
      c.groups.push_back(group);
    }
    if (total != c.n) throw std::runtime_error(where + ": group counts do not add up to n");
    c.log_p = number(f[7], where);
    c.p = number(f[8], where);
    c.rel_accuracy = number(f[9], where);
    cases.push_back(std::move(c));
  }
  if (!seen_header) throw std::runtime_error(path + ": no header");
  return cases;
}

#ifdef MVTBOX_ONE_FACTOR_CASES
// The committed data, at the path CMake gives.
inline std::vector<OneFactorCase> one_factor_cases() {
  return one_factor_cases(MVTBOX_ONE_FACTOR_CASES);
}
#endif

}  // namespace mvtbox::testing
