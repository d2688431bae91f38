// The problems one run of the command computes, laid out as the library's
// entry points take them: they share n, nu and the correlation matrix and
// differ in their limits.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace mvtbox::cli {

struct ProblemSet {
  int n = 0;
  // The degrees of freedom as the legacy methods take them: a whole nu up to
  // MVTBOX_MAX_NU, else 0 (then only the general methods compute the problem).
  int nu = 0;
  // nu as given: any real > 0, or INFINITY for the normal law.
  double nu_value = 0.0;
  // The noncentralities (empty: central) and their kind (mvtbox_delta_kind).
  std::vector<double> delta;
  int delta_kind = 0;
  // A covariance matrix, lower triangle with its diagonal row by row (empty:
  // the correlation matrix below is the matrix).
  std::vector<double> covariance;
  std::vector<double> correlation;  // strictly lower triangle, row by row: n(n-1)/2
  std::vector<double> lower;        // count() x n, problem after problem
  std::vector<double> upper;
  std::vector<double> limit_kind;   // the entry points' codes, derived from the limits
  std::vector<int> source_line;     // line of each problem in a batch file (0: command line)

  std::size_t count() const { return limit_kind.size() / static_cast<std::size_t>(n > 0 ? n : 1); }
};

// The entry points' limit code from the limits themselves: -1 both infinite,
// 0 only the upper finite, 1 only the lower finite, 2 both read. A lower limit
// of +inf or an upper limit of -inf bounds an empty set; code 2 hands both to
// the library, which answers a box whose lower limit is not below its upper
// with probability 0.
double limit_code(double lower, double upper);

// Appends one problem; lower and upper hold n limits each.
void add_problem(ProblemSet& set, const std::vector<double>& lower,
                 const std::vector<double>& upper, int source_line);

// The packed strictly lower triangle from what the user gave for n variables:
// either that triangle (n(n-1)/2 values) or the full n x n matrix, which must
// be symmetric with a unit diagonal. Either way the matrix must be a
// correlation matrix: entries in [-1, 1], positive semi-definite. Bad input
// raises UsageError naming `argument`.
std::vector<double> correlation_from_values(const std::string& argument,
                                            const std::vector<double>& values, int n);

// The lower triangle with the diagonal of a covariance matrix from that
// triangle (n(n+1)/2 values) or the full symmetric n x n matrix; entries
// must be finite (the library judges the diagonal and semi-definiteness).
std::vector<double> covariance_from_values(const std::string& argument,
                                           const std::vector<double>& values, int n);
// The packed strictly lower correlation triangle of such a matrix (0 where a
// variance is not positive), for the warnings and the report.
std::vector<double> correlation_of_covariance(const std::vector<double>& covariance, int n);

// Every correlation equal to the number `text`, checked like the above.
std::vector<double> common_correlation(const std::string& argument, std::string_view text,
                                       int n);

}  // namespace mvtbox::cli
