// The matrix layer (src/matrix): the semi-definiteness test for large
// matrices, by a Cholesky factorisation of the matrix shifted by the
// tolerance. Includes only the standard library.
#pragma once

namespace mvtbox {

// Whether the m x m symmetric matrix `a` (row major, overwritten by its
// factor) has every eigenvalue above -shift: the Cholesky factorisation of
// a + shift I runs with positive pivots throughout.
bool shifted_positive_definite(int m, double* a, double shift);

}  // namespace mvtbox
