// The transformed integrand over the unit cube: conditional Student t
// transformations with growing degrees of freedom (the separation-of-variables
// form of the multivariate t probability).
#pragma once

#include "common/stop.h"
#include "distributions/student_t.h"
#include "setup/transform_state.h"

namespace mvtbox {

// Product of the conditional interval probabilities of all positions for the
// point w of [0, 1]^ndim, ndim = n - infinite_count - 1 of the last mvtnit.
// The prepared problem is only read, so threads with caches of their own may
// evaluate one problem at the same time. With a stop check, a request ends
// the evaluation between coordinates with the value 0 (see common/stop.h).
double fncmvt(const TransformState& state, StdjacCache& cache, int ndim, const double* w,
              const StopCheck* stop = nullptr);

// f1 = fncmvt(.., w1) and f2 = fncmvt(.., w2), bit for bit, with the two
// evaluations interleaved coordinate by coordinate: they are independent, so
// the processor overlaps their chains of dependent divisions. The engines
// evaluate a point and its antithetic reflection this way.
void fncmvt_pair(const TransformState& state, StdjacCache& cache, int ndim, const double* w1,
                 const double* w2, double& f1, double& f2, const StopCheck* stop = nullptr);

// fncmvt bound to its state, as the engines take it (stop: none, or the
// call's stop check).
struct Fncmvt {
  const TransformState& state;
  StdjacCache& cache;
  const StopCheck* stop = nullptr;
  double operator()(int ndim, const double* w) const {
    return fncmvt(state, cache, ndim, w, stop);
  }
  void pair(int ndim, const double* w1, const double* w2, double& f1, double& f2) const {
    fncmvt_pair(state, cache, ndim, w1, w2, f1, f2, stop);
  }
};

}  // namespace mvtbox
