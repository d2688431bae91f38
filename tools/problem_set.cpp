// Building the problems: limit codes from the limits, and the correlation
// matrix from the packed triangle, the full matrix or a common value.
#include "problem_set.h"

#include <cmath>
#include <limits>

#include "number_list.h"
#include "usage_error.h"

namespace mvtbox::cli {

namespace {

// Symmetry, the unit diagonal and the pivots of the semi-definiteness test
// are judged to this absolute tolerance: a matrix typed or printed with 15 or
// more digits passes, a wrong entry does not.
constexpr double kMatrixTolerance = 1e-10;

std::string entry_name(int i, int j) {
  return "(" + std::to_string(i + 1) + "," + std::to_string(j + 1) + ")";
}

std::size_t packed_index(int i, int j) {  // j < i, both from 0
  return static_cast<std::size_t>(i) * (i - 1) / 2 + static_cast<std::size_t>(j);
}

// Cholesky factorisation that lets a pivot fall to zero (a singular but valid
// correlation matrix) and fails on a negative pivot, or on a zero pivot whose
// column below is not zero.
bool positive_semidefinite(const std::vector<double>& packed, int n) {
  std::vector<double> l(static_cast<std::size_t>(n) * n, 0.0);
  const auto entry = [&](int i, int j) { return i == j ? 1.0 : packed[packed_index(i, j)]; };
  for (int j = 0; j < n; ++j) {
    double pivot = entry(j, j);
    for (int k = 0; k < j; ++k) pivot -= l[j * n + k] * l[j * n + k];
    if (pivot < -kMatrixTolerance) return false;
    const double root = pivot > kMatrixTolerance ? std::sqrt(pivot) : 0.0;
    l[j * n + j] = root;
    for (int i = j + 1; i < n; ++i) {
      double s = entry(i, j);
      for (int k = 0; k < j; ++k) s -= l[i * n + k] * l[j * n + k];
      if (root == 0.0) {
        if (std::fabs(s) > kMatrixTolerance) return false;
      } else {
        l[i * n + j] = s / root;
      }
    }
  }
  return true;
}

void check_correlation(const std::string& argument, const std::vector<double>& packed, int n) {
  for (int i = 1; i < n; ++i)
    for (int j = 0; j < i; ++j) {
      const double r = packed[packed_index(i, j)];
      if (!(std::fabs(r) <= 1.0))
        throw UsageError(argument, "correlation " + entry_name(i, j) + " = " + shortest(r) +
                                       " lies outside [-1, 1]");
    }
  if (!positive_semidefinite(packed, n))
    throw UsageError(argument, "not a correlation matrix: it is not positive semi-definite");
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
  const std::size_t triangle = static_cast<std::size_t>(n) * (n - 1) / 2;
  const std::size_t full = static_cast<std::size_t>(n) * n;
  std::vector<double> packed;
  if (values.size() == triangle) {
    packed = values;
  } else if (values.size() == full) {
    const auto at = [&](int i, int j) { return values[static_cast<std::size_t>(i) * n + j]; };
    for (int i = 0; i < n; ++i) {
      if (std::fabs(at(i, i) - 1.0) > kMatrixTolerance)
        throw UsageError(argument, "diagonal entry " + entry_name(i, i) + " = " +
                                       shortest(at(i, i)) + ", not 1");
      for (int j = 0; j < i; ++j) {
        if (std::fabs(at(i, j) - at(j, i)) > kMatrixTolerance)
          throw UsageError(argument, "matrix is not symmetric: " + entry_name(i, j) + " = " +
                                         shortest(at(i, j)) + " but " + entry_name(j, i) +
                                         " = " + shortest(at(j, i)));
        packed.push_back(at(i, j));
      }
    }
  } else {
    throw UsageError(argument, std::to_string(values.size()) + " values, but " +
                                   std::to_string(n) + " variables need the lower triangle (" +
                                   std::to_string(triangle) + " values) or the full matrix (" +
                                   std::to_string(full) + " values)");
  }
  check_correlation(argument, packed, n);
  return packed;
}

std::vector<double> covariance_from_values(const std::string& argument,
                                           const std::vector<double>& values, int n) {
  const std::size_t un = static_cast<std::size_t>(n);
  const std::size_t triangle = un * (un + 1) / 2;
  std::vector<double> packed;
  if (values.size() == triangle) {
    packed = values;
  } else if (values.size() == un * un && n > 1) {
    for (std::size_t i = 0; i < un; ++i)
      for (std::size_t j = 0; j <= i; ++j) {
        const double a = values[i * un + j];
        const double b = values[j * un + i];
        if (!(std::fabs(a - b) <= 1e-12 * std::fmax(1.0, std::fmax(std::fabs(a), std::fabs(b)))))
          throw UsageError(argument, "matrix is not symmetric: (" + std::to_string(i + 1) + "," +
                                         std::to_string(j + 1) + ") = " + shortest(a) +
                                         " but (" + std::to_string(j + 1) + "," +
                                         std::to_string(i + 1) + ") = " + shortest(b));
        packed.push_back(a);
      }
  } else {
    throw UsageError(argument, std::to_string(values.size()) + " values, but " +
                                   std::to_string(n) + " variables need " +
                                   std::to_string(triangle) + " (the lower triangle with the "
                                   "diagonal) or " + std::to_string(un * un));
  }
  for (const double v : packed)
    if (!std::isfinite(v)) throw UsageError(argument, "entries must be finite");
  return packed;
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
  std::vector<double> packed(static_cast<std::size_t>(n) * (n - 1) / 2, rho);
  if (!positive_semidefinite(packed, n))
    throw UsageError(argument, typed + " is below -1/(n-1) = " + shortest(-1.0 / (n - 1)) +
                                   " for " + std::to_string(n) +
                                   " variables: not a correlation matrix");
  return packed;
}

}  // namespace mvtbox::cli
