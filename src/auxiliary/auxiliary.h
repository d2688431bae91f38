// Auxiliary routines: random correlation matrices, packed Cholesky product and
// factorisation, and the standard normal distribution function. Internal: no
// entry point reaches them; tests and tools use them to make problems.
#pragma once

#include <cstdint>

#include "matrix/packed.h"
#include "random/uniform.h"

namespace mvtbox {

// Offset of element (i, j), 1 <= j <= i, numbered from 1, in a lower triangle
// packed row by row with its diagonal (matrix/packed.h, numbered from 0
// there). 64-bit so that no int32 n overflows it.
inline std::int64_t lower_index_from_one(std::int64_t i, std::int64_t j) {
  return lower_packed_index<std::int64_t>(i - 1, j - 1);
}

// Fills all n(n+1)/2 entries of cov with a random correlation matrix. Mode 0:
// the equicorrelation matrix of one uniform rho (one draw, even for n = 0).
// Other modes: L L^T for a lower-triangular L with unit rows and non-negative
// diagonal (n(n+1)/2 draws, row by row, unless a row has to be drawn again).
void rancov(UniformState& uniform, std::int32_t n, double* cov, std::int32_t mode);

// Replaces a packed lower-triangular factor L by L L^T, in place.
void cholpd(std::int32_t n, double* cov);

// Replaces a packed symmetric matrix by its lower Cholesky factor, in place;
// a negative pivot is taken as 0 and nothing else is checked.
void cholsk(std::int32_t n, double* cov);

// P(Z <= z) for a standard normal Z; exactly 0 below -37 and 1 above 37.
double phi(double z);

}  // namespace mvtbox
