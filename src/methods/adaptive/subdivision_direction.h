// Subdivision direction from fourth divided differences: along each
// direction the five-point difference f(c - 0.8h) - 4f(c - 0.4h) + 6f(c)
// - 4f(c + 0.4h) + f(c + 0.8h), h the piece half-width, measures the part of
// the integrand that the rule resolves worst; the box is cut where the
// summed differences are largest (A. C. Genz and A. A. Malik, Journal of
// Computational and Applied Mathematics 6(4), 295-302, 1980).
#pragma once

#include <cmath>
#include <cstdint>

#include "common/integrand.h"
#include "methods/adaptive/rule_application.h"

namespace mvtbox {

// The difference steps are multiples of a fifth of the half-width.
inline constexpr double kDifferenceStepDivisor = 5.0;

// Evaluations of one direction-finder pass per mesh piece: the centre and
// four points per direction.
inline constexpr std::int64_t difference_cost(int ndim) { return 4 * static_cast<std::int64_t>(ndim) + 1; }

namespace detail {

// The differences of the one mesh piece centred at `point`, added to
// `differences`. `point` steps along each direction and comes back (up to
// the rounding of the steps) where it started; neither its path nor the
// order of the calls of f depends on the values returned.
template <Integrand F>
void difference_piece(int ndim, const double* half_width, double* point, double* differences,
                      const F& f) {
  const double c = static_cast<double>(f(ndim, point));
  for (int i = 0; i < ndim; ++i) {
    const double h = half_width[i] / kDifferenceStepDivisor;
    double t = 6.0 * c;
    point[i] = point[i] - 4.0 * h;
    t = static_cast<double>(f(ndim, point)) + t;
    point[i] = point[i] + 2.0 * h;
    t = t - 4.0 * static_cast<double>(f(ndim, point));
    point[i] = point[i] + 4.0 * h;
    t = t - 4.0 * static_cast<double>(f(ndim, point));
    point[i] = point[i] + 2.0 * h;
    t = static_cast<double>(f(ndim, point)) + t;
    // A difference too small to move the centre value is rounding noise.
    // The ordered comparisons are false for a NaN difference, which is
    // therefore not added.
    const double moved = c + t / 8.0;
    if (moved < c || moved > c) differences[i] = differences[i] + std::fabs(t) * half_width[i];
    point[i] = point[i] - 4.0 * h;
  }
}

// The direction with the strictly largest summed difference, else `fallback`.
inline std::int32_t largest_difference(int ndim, const double* differences,
                                       std::int32_t fallback) {
  std::int32_t chosen = fallback;
  for (int i = 1; i <= ndim; ++i)
    if (differences[i - 1] > differences[chosen - 1]) chosen = i;
  return chosen;
}

// The start of differ and of its parallel form: the cyclic successor as the
// default direction, no evaluations yet and, for ndim >= 2, the differences
// cleared and `point` at the first piece's centre. Returns the bound on the
// pieces to visit (0 for ndim < 2, where one direction leaves no choice and
// costs nothing).
inline double start_differences(int ndim, const double* box_lower, const double* box_upper,
                                const double* half_width, double* point, double* differences,
                                std::int32_t& split_axis, std::int64_t& difference_points) {
  difference_points = 0;
  split_axis = split_axis % ndim + 1;
  if (ndim < 2) return 0.0;
  for (int i = 0; i < ndim; ++i) {
    differences[i] = 0.0;
    point[i] = box_lower[i] + half_width[i];
  }
  return piece_bound(ndim, box_lower, box_upper, half_width);
}

}  // namespace detail

// On entry split_axis is the direction chosen last time (0 for none); on
// return the direction, 1..ndim, for the coming subdivision: the cyclic
// successor of the last one unless some direction has a strictly larger sum
// of differences over the box's pieces. `point` and `differences` are
// ndim-double scratch vectors; difference_points receives the evaluations.
template <Integrand F>
void differ(int ndim, const double* box_lower, const double* box_upper, const double* half_width,
            double* point, double* differences, const F& f, std::int32_t& split_axis,
            std::int64_t& difference_points) {
  const double max_pieces = detail::start_differences(
      ndim, box_lower, box_upper, half_width, point, differences, split_axis, difference_points);
  if (ndim < 2) return;
  double pieces = 0.0;
  do {
    detail::difference_piece(ndim, half_width, point, differences, f);
    difference_points = difference_points + difference_cost(ndim);
    pieces = pieces + 1.0;
  } while (pieces < max_pieces && detail::next_piece(ndim, box_lower, box_upper, half_width, point));
  split_axis = detail::largest_difference(ndim, differences, split_axis);
}

}  // namespace mvtbox
