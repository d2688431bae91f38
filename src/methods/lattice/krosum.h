// One randomly shifted, antithetic rank-1 lattice sum (Korobov lattice with a
// Cranley-Patterson random shift, periodized by the tent transformation).
// The tent (baker's) transformation x -> |2x - 1|: F. J. Hickernell, Obtaining
// O(N^(-2+e)) convergence for lattice quadrature rules, in Monte Carlo and
// Quasi-Monte Carlo Methods 2000, Springer, 274-289, 2002.
#pragma once

#include <cmath>
#include <cstddef>
#include <cstdint>
#include <vector>

#include "common/block_evaluator.h"
#include "common/integrand.h"
#include "common/numeric.h"
#include "methods/lattice/lattice_tables.h"
#include "random/uniform.h"

namespace mvtbox {

// Point k of the shifted, periodized lattice: the tent transformation
// x -> |2x - 1| of frac(k * lattice_vector + shift). Its reflection is 1 - x.
inline void lattice_point(int ndim, double kd, const double* lattice_vector, const double* shift,
                          double* point) {
  for (int j = 0; j < ndim; ++j) {
    const double t = remainder_trunc(lattice_vector[j] * kd + shift[j], 1.0);
    point[j] = std::fabs(2.0 * t - 1.0);
  }
}

// The point values of `shifts` shifted rules of `size` points each, through
// the block evaluator: index idx is point idx % size + 1 of shift idx / size
// (shift i at shift_values[i ndim]); values[2 idx] is the point's value,
// values[2 idx + 1] its reflection's (the two evaluated as a pair).
template <Integrand F>
void lattice_values(const BlockEvaluator& evaluator, const Parallel<F>& par, const F& integrand,
                    int ndim, std::int32_t size, std::int64_t shifts,
                    const double* lattice_vector, const double* shift_values, double* values) {
  evaluator.run(shifts * size, 2 * cube_integrand_work(ndim),
                [&](std::size_t begin, std::size_t end, int slot) {
                  const F& f = par.at(slot, integrand);
                  double point[kMaxLatticeDimension];
                  double reflected[kMaxLatticeDimension];
                  for (std::size_t idx = begin; idx < end; ++idx) {
                    const std::size_t i = idx / static_cast<std::size_t>(size);
                    const double kd = static_cast<double>(idx % static_cast<std::size_t>(size) + 1);
                    lattice_point(ndim, kd, lattice_vector, &shift_values[i * ndim], point);
                    for (int j = 0; j < ndim; ++j) reflected[j] = 1.0 - point[j];
                    evaluate_pair(f, ndim, point, reflected, values[2 * idx], values[2 * idx + 1]);
                  }
                });
}

// One shifted rule's mean from its `size` pairs of values (lattice_values),
// added in point order, each half-weighted.
inline double lattice_mean(const double* values, std::int32_t size) {
  double sum = 0.0;
  for (std::int32_t k = 0; k < size; ++k) {
    sum = sum + values[2 * k] / 2.0;
    sum = sum + values[2 * k + 1] / 2.0;
  }
  return sum / static_cast<double>(size);
}

// The mean over the `size` points k * lattice_vector + shift (mod 1),
// k = 1..size, each mapped by x -> |2x - 1| and averaged with its reflection
// 1 - x: one shifted rule on the calling thread. Draws the ndim shift
// coordinates into `shift` first, in order, then evaluates.
template <Integrand F>
double krosum(UniformState& uniform, int ndim, std::int32_t size, const double* lattice_vector,
              const F& integrand, double* shift) {
  for (int j = 0; j < ndim; ++j) shift[j] = uni(uniform);
  std::vector<double> values(2 * static_cast<std::size_t>(size));
  lattice_values(BlockEvaluator{}, Parallel<F>{}, integrand, ndim, size, 1, lattice_vector, shift,
                 values.data());
  return lattice_mean(values.data(), size);
}

}  // namespace mvtbox
