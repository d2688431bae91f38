// Student t distribution function and reciprocal density for integer degrees
// of freedom, by the closed-form finite series (no iteration to a tolerance).
#pragma once

#include <cstdint>

namespace mvtbox {

// DEPARTURE(mend): degrees of freedom are 64-bit so that nu + i - 1 never
// overflows for any 32-bit nu a host passes.
using Dof = std::int64_t;

// The density factor of stdjac, remembered for the last general-case nu.
struct StdjacCache {
  double nu = 0.0;
  double k = 0.0;
};

// P(T <= t) for T ~ t(nu). Infinite t, or a t whose square overflows, gives
// the limits 0 and 1.
double studnt(Dof nu, double t);

// 1/f(t), f the t(nu) density; the derivative of the quantile function.
double stdjac(StdjacCache& cache, Dof nu, double t);

}  // namespace mvtbox
