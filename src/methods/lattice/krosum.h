// One randomly shifted, antithetic rank-1 lattice sum (Korobov lattice with a
// Cranley-Patterson random shift, periodized by the tent transformation).
// The tent (baker's) transformation x -> |2x - 1|: F. J. Hickernell, Obtaining
// O(N^(-2+e)) convergence for lattice quadrature rules, in Monte Carlo and
// Quasi-Monte Carlo Methods 2000, Springer, 274-289, 2002.
#pragma once

#include <cmath>
#include <cstdint>

#include "common/integrand.h"
#include "common/numeric.h"
#include "methods/lattice/lattice_tables.h"
#include "random/uniform.h"

namespace mvtbox {

// The mean over the `size` points k * lattice_vector + shift (mod 1),
// k = 1..size, each mapped by x -> |2x - 1| and averaged with its reflection
// 1 - x (the two evaluated as a pair). Draws the ndim shift coordinates
// first, in order, then evaluates. `shift` and `point` are work arrays of
// ndim doubles, ndim <= kMaxLatticeDimension.
// Point k of the shifted, periodized lattice: the tent transformation
// x -> |2x - 1| of frac(k * lattice_vector + shift). Its reflection is 1 - x.
inline void lattice_point(int ndim, double kd, const double* lattice_vector, const double* shift,
                          double* point) {
  for (int j = 0; j < ndim; ++j) {
    const double t = remainder_trunc(lattice_vector[j] * kd + shift[j], 1.0);
    point[j] = std::fabs(2.0 * t - 1.0);
  }
}

template <Integrand F>
double krosum(UniformState& uniform, int ndim, std::int32_t size, const double* lattice_vector,
              const F& integrand, double* shift, double* point) {
  for (int j = 0; j < ndim; ++j) shift[j] = uni(uniform);
  double reflected[kMaxLatticeDimension];
  double sum = 0.0;
  for (std::int32_t k = 1; k <= size; ++k) {
    lattice_point(ndim, static_cast<double>(k), lattice_vector, shift, point);
    for (int j = 0; j < ndim; ++j) reflected[j] = 1.0 - point[j];
    double f1;
    double f2;
    evaluate_pair(integrand, ndim, point, reflected, f1, f2);
    sum = sum + f1 / 2.0;
    sum = sum + f2 / 2.0;
  }
  return sum / static_cast<double>(size);
}

}  // namespace mvtbox
