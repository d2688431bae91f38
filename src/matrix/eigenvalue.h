// The matrix layer (src/matrix): the cyclic Jacobi eigenvalue solver, for up
// to kJacobiTestLimit variables (matrix/correlation.h; matrix/tridiagonal.h
// above). Used by the semi-definiteness test of the context API and by the
// near-singular measure behind the command's warning. Includes only the standard library.
#pragma once

namespace mvtbox {

// The smallest eigenvalue of the m x m symmetric matrix `a` (row major,
// overwritten), m >= 1, by the cyclic Jacobi method.
double smallest_eigenvalue(int m, double* a);

}  // namespace mvtbox
