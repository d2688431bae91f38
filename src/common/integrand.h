// The integrand type of the engines: a callable f(ndim, w) with w pointing at
// ndim coordinates in the unit cube. Engines take it as a template parameter,
// so the transformed integrand is inlined into their loops.
#pragma once

#include <concepts>
#include <cstdint>

namespace mvtbox {

template <class F>
concept Integrand = requires(F f, int ndim, const double* w) {
  { f(ndim, w) } -> std::convertible_to<double>;
};

// An integrand that can also evaluate two points at once, with the bits of
// two single calls: f.pair(ndim, w1, w2, f1, f2).
template <class F>
concept PairedIntegrand =
    Integrand<F> && requires(const F& f, int ndim, const double* w, double& value) {
      f.pair(ndim, w, w, value, value);
    };

// f1 = f(ndim, w1), then f2 = f(ndim, w2); by the integrand's own paired
// evaluation when it has one. Engines use it for a point and its antithetic
// reflection, two independent evaluations.
template <Integrand F>
void evaluate_pair(const F& f, int ndim, const double* w1, const double* w2, double& f1,
                   double& f2) {
  if constexpr (PairedIntegrand<F>) {
    f.pair(ndim, w1, w2, f1, f2);
  } else {
    f1 = f(ndim, w1);
    f2 = f(ndim, w2);
  }
}

// The cost model of the cube methods' transformed integrand, in the block
// evaluator's units (common/block_evaluator.h): it computes a distribution
// function and a quantile per coordinate, with degrees of freedom growing
// along the coordinates, so one evaluation costs about ndim (ndim + 1) units.
constexpr std::int64_t cube_integrand_work(int ndim) {
  return static_cast<std::int64_t>(ndim) * (ndim + 1);
}

}  // namespace mvtbox
