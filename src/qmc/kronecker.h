// The quasi-Monte Carlo room (src/qmc): point sets for integration over the
// unit cube, shared by the general and the tilting methods. May use common
// and random only.
//
// The Kronecker (Richtmyer) sequence: the k-th point is the fractional part of
// k alpha, alpha_j = frac(sqrt(p_j)) for the j-th prime p_j. An extensible
// rank-1 lattice in any dimension and for any number of points, with no table
// (R. D. Richtmyer, The evaluation of definite integrals, and a quasi-Monte-
// Carlo method based on the properties of algebraic numbers, Los Alamos report
// LA-1342, 1951; used for multivariate normal integrals by Genz 1992).
// sqrt is correctly rounded in IEEE arithmetic, so alpha is the same on every
// platform.
#pragma once

#include <vector>

namespace mvtbox {
namespace qmc {

// alpha_1 .. alpha_dimension.
std::vector<double> kronecker_vector(int dimension);

// frac(k alpha_j + shift_j) for j < dimension, then the tent (baker's)
// transform 1 - |2x - 1|, which periodizes the integrand without changing
// its integral.
inline void kronecker_point(int dimension, double k, const double* alpha, const double* shift,
                            double* x) {
  for (int j = 0; j < dimension; ++j) {
    const double t = k * alpha[j] + shift[j];
    const double f = t - static_cast<double>(static_cast<long long>(t));
    const double u = 2.0 * f - 1.0;
    x[j] = 1.0 - (u < 0.0 ? -u : u);
  }
}

}  // namespace qmc
}  // namespace mvtbox
