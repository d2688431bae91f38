// The integral of a density over a narrow interval [c - h, c + h] relative to
// its value at the centre, by the 20-point Gauss-Legendre rule:
// h sum w_i shape(c, h x_i), shape(c, t) = f(c + t) / f(c). Used where the
// difference of two distribution values would cancel; the callers keep the
// interval narrow enough (the log density changes by at most about 1/2 over
// h, and no singularity lies within 4h) that the rule is exact to rounding.
#pragma once

#include "methods/closed_form/gauss_tables.h"

namespace mvtbox::closed_form {

template <class Shape>
double interval_rule(const Shape& shape, double c, double h) {
  double sum = 0.0;
  for (int i = 0; i < 10; ++i) {
    const double t = h * kLegendre20Nodes[i];
    sum += kLegendre20Weights[i] * (shape(c, t) + shape(c, -t));
  }
  return h * sum;
}

}  // namespace mvtbox::closed_form
