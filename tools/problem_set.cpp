// Building the problems: limit codes from the limits, and the correlation
// matrix from the packed triangle, the full matrix or a common value.
#include "problem_set.h"

#include <cmath>
#include <cstdint>
#include <limits>

#include "mvtbox/mvtbox.h"
#include "number_list.h"
#include "usage_error.h"

namespace mvtbox::cli {

namespace {

std::string entry_name(std::int64_t i, std::int64_t j) {
  // Appended piece by piece: GCC 12 warns (-Wrestrict, wrongly) on "(" + string.
  std::string name = "(";
  name += std::to_string(i + 1);
  name += ',';
  name += std::to_string(j + 1);
  name += ')';
  return name;
}

void check_entries(const std::string& argument, const std::vector<double>& packed, int n) {
  // The packed triangle runs (2,1), (3,1), (3,2), ...: row i holds i entries.
  std::size_t k = 0;
  for (int i = 1; i < n; ++i)
    for (int j = 0; j < i; ++j, ++k) {
      const double r = packed[k];
      if (!(std::fabs(r) <= 1.0))
        throw UsageError(argument, "correlation " + entry_name(i, j) + " = " + shortest(r) +
                                       " lies outside [-1, 1]");
    }
}

}  // namespace

double limit_code(double lower, double upper) {
  const double inf = std::numeric_limits<double>::infinity();
  const bool lower_open = lower == -inf;
  const bool upper_open = upper == inf;
  if (lower_open && upper_open) return -1.0;
  if (lower == inf || upper == -inf) return 2.0;
  if (lower_open) return 0.0;
  if (upper_open) return 1.0;
  return 2.0;
}

void add_problem(ProblemSet& set, const std::vector<double>& lower,
                 const std::vector<double>& upper, int source_line) {
  for (std::size_t j = 0; j < lower.size(); ++j) {
    set.lower.push_back(lower[j]);
    set.upper.push_back(upper[j]);
    set.limit_kind.push_back(limit_code(lower[j], upper[j]));
  }
  set.source_line.push_back(source_line);
}

std::vector<double> correlation_from_values(const std::string& argument,
                                            const std::vector<double>& values, int n) {
  const std::size_t triangle = triangle_size(n);
  const std::size_t full = static_cast<std::size_t>(n) * n;
  std::vector<double> packed;
  if (values.size() == triangle) {
    packed = values;
  } else if (values.size() == full) {
    // The library's own check of a full matrix, so that every host packs the
    // same matrices; its refusal names the element, quoted here as given.
    packed.resize(triangle);
    mvtbox_refusal refusal{};
    const int reason = mvtbox_matrix_pack(n, values.data(), MVTBOX_MATRIX_TOLERANCE,
                                          packed.data(), &refusal);
    if (reason != MVTBOX_REASON_NONE) {
      const std::int64_t i = refusal.index / n;
      const std::int64_t j = refusal.index % n;
      const auto at = [&](std::int64_t r, std::int64_t c) {
        return values[static_cast<std::size_t>(r * n + c)];
      };
      if (i == j)
        throw UsageError(argument, "diagonal entry " + entry_name(i, i) + " = " +
                                       shortest(at(i, i)) + ", not 1");
      if (reason == MVTBOX_REASON_CORRELATION_ENTRY)
        throw UsageError(argument, "correlation " + entry_name(i, j) + " = " +
                                       shortest(at(i, j)) + " lies outside [-1, 1]");
      throw UsageError(argument, "matrix is not symmetric: " + entry_name(i, j) + " = " +
                                     shortest(at(i, j)) + " but " + entry_name(j, i) + " = " +
                                     shortest(at(j, i)));
    }
  } else {
    throw UsageError(argument, std::to_string(values.size()) + " values, but " +
                                   std::to_string(n) + " variables need the lower triangle (" +
                                   std::to_string(triangle) + " values) or the full matrix (" +
                                   std::to_string(full) + " values)");
  }
  check_entries(argument, packed, n);
  return packed;
}

std::vector<double> covariance_from_values(const std::string& argument,
                                           const std::vector<double>& values, int n) {
  const std::size_t un = static_cast<std::size_t>(n);
  const std::size_t triangle = un * (un + 1) / 2;
  // The triangle itself is the validator's to judge (require_valid); the
  // number lists hold finite values only.
  if (values.size() == triangle) return values;
  if (values.size() != un * un || n < 2)
    throw UsageError(argument, std::to_string(values.size()) + " values, but " +
                                   std::to_string(n) + " variables need " +
                                   std::to_string(triangle) + " (the lower triangle with the "
                                   "diagonal) or " + std::to_string(un * un));
  // The library's own check and packing of a full covariance, so that every
  // host takes the same matrices; its refusal names the element, quoted here
  // as given.
  std::vector<double> packed(triangle);
  mvtbox_refusal refusal{};
  if (mvtbox_matrix_pack_covariance(n, values.data(), MVTBOX_MATRIX_TOLERANCE, packed.data(),
                                    &refusal) == MVTBOX_REASON_NONE)
    return packed;
  const std::int64_t i = refusal.index / n;
  const std::int64_t j = refusal.index % n;
  const auto at = [&](std::int64_t r, std::int64_t c) {
    return values[static_cast<std::size_t>(r * n + c)];
  };
  const double v = at(i, j);
  if (i == j)
    throw UsageError(argument, "variance " + entry_name(i, i) + " = " + shortest(v) +
                                   (v < 0.0 ? " is negative" : " is not finite"));
  throw UsageError(argument, "matrix is not symmetric: " + entry_name(i, j) + " = " +
                                 shortest(v) + " but " + entry_name(j, i) + " = " +
                                 shortest(at(j, i)));
}

std::vector<double> correlation_of_covariance(const std::vector<double>& covariance, int n) {
  std::vector<double> r;
  const auto at = [&](int i, int j) {
    return covariance[static_cast<std::size_t>(i) * (i + 1) / 2 + j];
  };
  for (int i = 1; i < n; ++i)
    for (int j = 0; j < i; ++j) {
      const double d = at(i, i) * at(j, j);
      r.push_back(d > 0.0 ? std::fmax(-1.0, std::fmin(1.0, at(i, j) / std::sqrt(d))) : 0.0);
    }
  return r;
}

std::vector<double> common_correlation(const std::string& argument, std::string_view text,
                                       int n) {
  const double rho = parse_finite(argument, text);
  // Messages quote the number as typed, not as converted.
  const std::string typed = quoted(trim_blanks(text));
  if (!(std::fabs(rho) <= 1.0)) throw UsageError(argument, typed + " lies outside [-1, 1]");
  return std::vector<double>(triangle_size(n), rho);
}

mvtbox_general_problem general_problem(const ProblemSet& set, std::size_t i) {
  const auto n = static_cast<std::size_t>(set.n);
  mvtbox_general_problem problem;
  mvtbox_general_problem_init(&problem);
  problem.n = set.n;
  problem.nu = set.nu;
  problem.lower = set.lower.data() + i * n;
  problem.upper = set.upper.data() + i * n;
  if (!set.covariance.empty()) {
    problem.matrix_kind = MVTBOX_MATRIX_COVARIANCE;
    problem.matrix = set.covariance.data();
  } else {
    problem.matrix_kind = MVTBOX_MATRIX_CORRELATION;
    problem.matrix = set.correlation.empty() ? nullptr : set.correlation.data();
  }
  if (!set.delta.empty()) {
    problem.delta_kind = set.delta_kind;
    problem.delta = set.delta.data();
  }
  return problem;
}

void require_valid(const ProblemSet& set, std::size_t i, const std::vector<int>& methods,
                   const mvtbox_options& options, const std::string& rho) {
  const mvtbox_general_problem problem = general_problem(set, i);
  // A problem that only some of the chosen methods cannot express (real nu,
  // a delta or a covariance for a legacy method) is computed by the others
  // and refused, with its reason, as a row of the ones that cannot; when no
  // chosen method takes it, it is bad input.
  bool some_method_accepts = false;
  for (const int method : methods) {
    mvtbox_refusal refusal{};
    if (mvtbox_validate(method, &problem, &options, &refusal) == MVTBOX_REASON_NONE)
      some_method_accepts = true;
  }
  if (some_method_accepts) return;
  for (const int method : methods) {
    mvtbox_refusal refusal{};
    if (mvtbox_validate(method, &problem, &options, &refusal) == MVTBOX_REASON_NONE ||
        refusal.argument == MVTBOX_ARGUMENT_N)
      continue;
    const bool covariance = !set.covariance.empty();
    const std::string matrix = covariance ? "--cov" : rho.empty() ? "--corr" : "--rho";
    if (refusal.reason == MVTBOX_REASON_NOT_POSITIVE_SEMIDEFINITE) {
      if (covariance)
        throw UsageError(matrix, "not a covariance matrix: it is not positive semi-definite");
      if (rho.empty())
        throw UsageError(matrix, "not a correlation matrix: it is not positive semi-definite");
      throw UsageError(matrix, rho + " is below -1/(n-1) = " + shortest(-1.0 / (set.n - 1)) +
                                   " for " + std::to_string(set.n) +
                                   " variables: not a correlation matrix");
    }
    std::string option;
    switch (refusal.argument) {
      case MVTBOX_ARGUMENT_NU: option = "--nu"; break;
      case MVTBOX_ARGUMENT_LOWER: option = "--lower"; break;
      case MVTBOX_ARGUMENT_UPPER: option = "--upper"; break;
      case MVTBOX_ARGUMENT_MATRIX: option = matrix; break;
      case MVTBOX_ARGUMENT_MAX_POINTS: option = "--max-points"; break;
      case MVTBOX_ARGUMENT_ABS_TOL: option = "--abs-tol"; break;
      case MVTBOX_ARGUMENT_REL_TOL: option = "--rel-tol"; break;
      default: option = "--method"; break;
    }
    std::string element;
    if (refusal.argument == MVTBOX_ARGUMENT_MATRIX && refusal.index >= 0) {
      // The packed index back to (i, j): row i holds i + 1 entries of a
      // covariance triangle, i of a correlation triangle (from row 2).
      std::int64_t r = covariance ? 0 : 1;
      std::int64_t k = refusal.index;
      const auto width = [&] { return covariance ? r + 1 : r; };
      while (k >= width()) {
        k -= width();
        ++r;
      }
      // The one cause, in the words the full matrix's messages use: the
      // library's reason lists every cause the code covers.
      const double v = problem.matrix[refusal.index];
      if (!std::isfinite(v))
        throw UsageError(option, "entry " + entry_name(r, k) + " = " + shortest(v) +
                                     " is not finite");
      if (covariance && r == k)
        throw UsageError(option, "variance " + entry_name(r, r) + " = " + shortest(v) +
                                     (v < 0.0 ? " is negative"
                                              : ", but a variable with a finite limit needs a "
                                                "positive variance"));
      if (!covariance)
        throw UsageError(option, "correlation " + entry_name(r, k) + " = " + shortest(v) +
                                     " lies outside [-1, 1]");
      element = "entry " + entry_name(r, k) + ": ";
    }
    throw UsageError(option, element + mvtbox_reason_string(refusal.reason));
  }
}

}  // namespace mvtbox::cli
