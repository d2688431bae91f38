// Fully symmetric sum: the integrand summed over every distinct signed
// permutation of one generator, the building block of fully symmetric rules.
// Arrangements are visited in lexicographic-successor order and sign patterns
// as a binary counter, both in place in the generator, so no table of points
// is needed.
#pragma once

#include "common/integrand.h"

namespace mvtbox {
namespace detail {

// Reverses g(1..count) in place.
inline void reverse_prefix(double* g, int count) {
  for (int a = 0, b = count - 1; a < b; ++a, --b) {
    const double t = g[a];
    g[a] = g[b];
    g[b] = t;
  }
}

}  // namespace detail

// Sum of f over centre + half_width * p, p running over the fully symmetric
// set of `generator` (ndim coordinates, nonzero ones first in non-increasing
// order). `generator` is permuted and sign-changed while the sum runs and
// restored before return (a zero may come back as -0). `point` is scratch.
template <Integrand F>
double fulsum(int ndim, const double* centre, const double* half_width, double* point,
              double* generator, const F& f) {
  double result = 0.0;
  for (;;) {
    double sum = 0.0;
    for (int i = 0; i < ndim; ++i) point[i] = half_width[i] * generator[i] + centre[i];
    for (;;) {
      sum = static_cast<double>(f(ndim, point)) + sum;
      // Next sign pattern: a base-2 counter with coordinate 1 lowest, a
      // negative coordinate counting as digit 1. A zero never turns negative,
      // so it adds no point.
      int i = 0;
      for (; i < ndim; ++i) {
        generator[i] = -generator[i];
        point[i] = half_width[i] * generator[i] + centre[i];
        if (generator[i] < 0.0) break;
      }
      if (i == ndim) break;
    }
    result = sum + result;
    // Next distinct arrangement: the smallest i with g(i) < g(i - 1).
    int i = 1;
    while (i < ndim && !(generator[i] < generator[i - 1])) ++i;
    if (i == ndim) {
      // Non-decreasing: every arrangement has been seen; reversing restores
      // the starting non-increasing order.
      detail::reverse_prefix(generator, ndim);
      return result;
    }
    const double t = generator[i];
    detail::reverse_prefix(generator, i);
    int j = i - 1;
    while (!(generator[j] > t)) --j;
    generator[i] = generator[j];
    generator[j] = t;
  }
}

}  // namespace mvtbox
