// The transformed integrand over the unit cube: conditional Student t
// transformations with growing degrees of freedom (the separation-of-variables
// form of the multivariate t probability).
#pragma once

#include "distributions/student_t.h"
#include "setup/transform_state.h"

namespace mvtbox {

// Product of the conditional interval probabilities of all positions for the
// point w of [0, 1]^ndim, ndim = n - infinite_count - 1 of the last mvtnit.
// The prepared problem is only read, so threads with caches of their own may
// evaluate one problem at the same time.
double fncmvt(const TransformState& state, StdjacCache& cache, int ndim, const double* w);

// fncmvt bound to its state, as the engines take it.
struct Fncmvt {
  const TransformState& state;
  StdjacCache& cache;
  double operator()(int ndim, const double* w) const { return fncmvt(state, cache, ndim, w); }
};

}  // namespace mvtbox
