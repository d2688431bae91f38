// The context API's check of a correlation matrix: the matrix of the
// variables with a finite limit must be positive semi-definite within
// MVTBOX_PSD_TOLERANCE times its order. The legacy entry points do not make
// it: their set-ups clamp negative remaining variances, and their bits stay.
#pragma once

#include <cstdint>

namespace mvtbox {

// The smallest eigenvalue of the m x m symmetric matrix `a` (row-major,
// overwritten) by the cyclic Jacobi method.
double smallest_eigenvalue(int m, double* a);

// Whether the submatrix of the packed strictly lower triangle `correlation`
// (n variables, unit diagonal) over the variables with finite[i] true passes.
bool acceptable_correlation(int n, const double* correlation, const bool* finite);

}  // namespace mvtbox
