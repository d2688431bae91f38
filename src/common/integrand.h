// The integrand type of the engines: a callable f(ndim, w) with w pointing at
// ndim coordinates in the unit cube. Engines take it as a template parameter,
// so the transformed integrand is inlined into their loops.
#pragma once

#include <concepts>

namespace mvtbox {

template <class F>
concept Integrand = requires(F f, int ndim, const double* w) {
  { f(ndim, w) } -> std::convertible_to<double>;
};

}  // namespace mvtbox
