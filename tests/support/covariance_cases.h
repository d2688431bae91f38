// Full covariance matrices and what the matrix module makes of them, shared
// by the matrix layer's tests (tests/matrix: the fault and its element) and
// the C API's (tests/interface: the reason, and the validator's verdict on
// the same matrix packed). Standard library only.
#pragma once

#include <cmath>
#include <cstdint>
#include <vector>

namespace mvtbox::testing {

// What is wrong, as the matrix layer's PackFault names it.
enum class CovarianceFault { none, entry, asymmetric, diagonal };

struct CovarianceCase {
  const char* name;
  int n;
  std::vector<double> full;  // row major
  CovarianceFault fault;
  std::int64_t index;  // row-major in full; -1 when accepted
};

inline std::vector<CovarianceCase> covariance_cases() {
  const double inf = INFINITY;
  const double nan = NAN;
  using F = CovarianceFault;
  return {
      {"accepted", 3, {4, 1, 0.5, 1, 9, -2, 0.5, -2, 1}, F::none, -1},
      {"n_zero", 0, {}, F::none, -1},
      {"n_one", 1, {2.5}, F::none, -1},
      {"n_one_negative", 1, {-2.5}, F::diagonal, 0},
      // The tolerance is on the correlations' scale: sqrt(4 * 9) = 6 times
      // 1e-10 is allowed, twice that is not.
      {"asymmetric_within_tolerance", 2, {4, 1 + 5e-10, 1, 9}, F::none, -1},
      {"asymmetric_beyond_tolerance", 2, {4, 1 + 7e-10, 1, 9}, F::asymmetric, 2},
      {"large_scale_within_tolerance", 2, {1e300, 5e299, 5e299 * (1 + 1e-11), 1e300}, F::none, -1},
      {"small_scale_beyond_tolerance", 2, {1e-20, 5e-21, 5.001e-21, 1e-20}, F::asymmetric, 2},
      // The first fault in row order: row 1's asymmetry before row 2's NaN.
      {"first_fault_in_row_order", 3, {1, 0.5, 0, 0.6, 1, 0, nan, 0, 1}, F::asymmetric, 3},
      // Within a row the entries come first, in packed order, then symmetry.
      {"entry_before_symmetry", 3, {1, 0.5, 0, 0.5, 1, 0, 0.1, inf, 1}, F::entry, 7},
      {"nan_diagonal", 2, {1, 0, 0, nan}, F::diagonal, 3},
      {"negative_diagonal", 2, {-1, 0, 0, 1}, F::diagonal, 0},
      // A negative variance is named before the asymmetry in its row.
      {"negative_diagonal_before_symmetry", 2, {1, 0.5, 0.7, -1}, F::diagonal, 3},
      // A zero variance is the validator's to judge against the limits; its
      // covariances must then match exactly.
      {"zero_diagonal", 2, {1, 0, 0, 0}, F::none, -1},
      {"zero_diagonal_asymmetric", 2, {1, 1e-300, 0, 0}, F::asymmetric, 2},
      {"infinite_entry", 2, {1, 0, -inf, 1}, F::entry, 2},
      {"infinite_diagonal", 2, {inf, 0, 0, 1}, F::diagonal, 0},
      {"infinite_mirror", 2, {1, inf, 0, 1}, F::asymmetric, 2},
      {"nan_mirror", 2, {1, nan, 0, 1}, F::asymmetric, 2},
  };
}

}  // namespace mvtbox::testing
