// The problems one run of the command computes, laid out as the library's
// entry points take them: they share n, nu and the correlation matrix and
// differ in their limits.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

#include "mvtbox/mvtbox.h"

namespace mvtbox::cli {

struct ProblemSet {
  int n = 0;
  // nu as given: any real > 0, or INFINITY for the normal law (which methods
  // take it is the library's to say).
  double nu = 0.0;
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

// The number of packed correlations of n variables, n(n-1)/2 (0 for n <= 1).
inline std::size_t triangle_size(int n) {
  return n <= 1 ? 0 : static_cast<std::size_t>(n) * static_cast<std::size_t>(n - 1) / 2;
}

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
// be symmetric with a unit diagonal (the library's mvtbox_matrix_pack).
// Either way the entries must lie in [-1, 1]. Bad input raises UsageError
// naming `argument`. Semi-definiteness is the library's to judge, on the
// variables a problem integrates over (require_valid).
std::vector<double> correlation_from_values(const std::string& argument,
                                            const std::vector<double>& values, int n);

// The lower triangle with the diagonal of a covariance matrix from that
// triangle (n(n+1)/2 values) or the full
// n x n matrix, checked and packed by the library (mvtbox_matrix_pack_covariance:
// finite, no negative variance, symmetric on the scale of the correlations).
// The validator judges the rest: a zero variance against the limits, and
// semi-definiteness.
std::vector<double> covariance_from_values(const std::string& argument,
                                           const std::vector<double>& values, int n);
// The packed strictly lower correlation triangle of such a matrix (0 where a
// variance is not positive), for the warnings and the report.
std::vector<double> correlation_of_covariance(const std::vector<double>& covariance, int n);

// Every correlation equal to the number `text`, checked like the above.
std::vector<double> common_correlation(const std::string& argument, std::string_view text,
                                       int n);

// Row i of the set in the library's general problem form (pointers into the set).
mvtbox_general_problem general_problem(const ProblemSet& set, std::size_t i);

// Raises UsageError when the library's validator (mvtbox_validate) refuses an
// argument of problem i for one of `methods` with `options`: the problem on the
// command line (or the distribution of a critical value, whose limits are all
// finite) is then bad input, named by its option. A method that cannot take n
// is left to refuse its own result. `rho` is --rho as typed, empty when the
// matrix came from --corr.
void require_valid(const ProblemSet& set, std::size_t i, const std::vector<int>& methods,
                   const mvtbox_options& options, const std::string& rho);

}  // namespace mvtbox::cli
