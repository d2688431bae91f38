// The matrix layer (src/matrix): the smallest eigenvalue of a large
// symmetric matrix, by Householder reduction to tridiagonal form and
// bisection on Sturm counts. Used above kJacobiTestLimit variables
// (matrix/correlation.h), where the cyclic Jacobi method's sweeps of 4 m^3
// operations took seconds (0.7 s at m = 1000 for equal correlations, 12.6 s
// for mixed ones). Includes only the standard library.
#pragma once

namespace mvtbox {

// The smallest eigenvalue of the m x m symmetric matrix `a` (row major, both
// triangles given; overwritten), m >= 1. Accurate to a few units of the last
// place of the matrix's norm times m, as the Jacobi method.
double tridiagonal_smallest_eigenvalue(int m, double* a);

// The tridiagonal matrix with diagonal d[0..m) and off-diagonal e[0..m-1):
// how many of its eigenvalues are below x (the Sturm count), and its
// smallest eigenvalue by bisection on that count.
int eigenvalues_below(int m, const double* d, const double* e, double x);
double smallest_tridiagonal_eigenvalue(int m, const double* d, const double* e);

}  // namespace mvtbox
