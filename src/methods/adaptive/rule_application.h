// Rule application on a box: the basic rule and its three null rules on each
// mesh piece, the null-rule values turned into an error estimate by the
// two-level ratio test of embedded null-rule error estimation (J. Berntsen,
// T. O. Espelid and A. Genz, An adaptive algorithm for the approximate
// calculation of multiple integrals, ACM Transactions on Mathematical Software
// 17(4), 437-451, 1991).
#pragma once

#include <cmath>

#include "common/integrand.h"
#include "methods/adaptive/basic_rule.h"
#include "methods/adaptive/fully_symmetric_sum.h"

namespace mvtbox {

// A null-rule pair that dominates the lower pair by more than this factor
// points to an integrand not yet resolved: the lower estimate is halved ...
inline constexpr double kNullRuleDominance = 4.0;
// ... and when the pairs are within this factor the larger one is kept.
inline constexpr double kNullRuleAgreement = 2.0;

namespace detail {

// Odometer step over the mesh pieces of a box, direction 1 fastest: moves
// `centre` to the next piece's centre and returns false once every direction
// has wrapped around.
inline bool next_piece(int ndim, const double* box_lower, const double* box_upper,
                       const double* half_width, double* centre) {
  for (int i = 0; i < ndim; ++i) {
    centre[i] = centre[i] + 2.0 * half_width[i];
    if (box_upper[i] > centre[i]) return true;
    centre[i] = box_lower[i] + half_width[i];
  }
  return false;
}

// DEPARTURE(mend): the odometer stops after at most extent/(2 half-width) + 2
// pieces per direction, multiplied out. Every box of the engine holds fewer,
// so no result changes; but a box split down to the last bit (as regions of
// NaN estimates are) has half-widths below half an ulp of its corner, where
// the centre can stand still or fall back by the rounding of the direction
// finder's steps and the odometer above would never reach the upper corner.
inline double piece_bound(int ndim, const double* box_lower, const double* box_upper,
                          const double* half_width) {
  double bound = 1.0;
  for (int i = 0; i < ndim; ++i) {
    const double per = (box_upper[i] - box_lower[i]) / (2.0 * half_width[i]);
    bound = bound * (per >= 0.0 && per < 1e300 ? std::floor(per) + 2.0 : 2.0);
  }
  return bound;
}

// The rule on the one mesh piece centred at `centre`, on the reference
// volume: piece_value the basic rule, piece_error the null-rule estimate.
// The integrand is called at points that follow from the centre, the
// half-widths and the generators alone, in an order that does not depend on
// the values returned.
template <Integrand F>
void piece_rule(int ndim, const double* centre, const double* half_width, const F& f,
                const double* weights, int generator_count, double* generators, double* point,
                double& piece_error, double& piece_value) {
  const int L = generator_count;
  double s1 = 0.0, s2 = 0.0, s3 = 0.0, s4 = 0.0;
  for (int j = 0; j < L; ++j) {
    const double sum = fulsum(ndim, centre, half_width, point, generators + j * ndim, f);
    s1 = sum * weights[j] + s1;
    s2 = sum * weights[L + j] + s2;
    s3 = sum * weights[2 * L + j] + s3;
    s4 = sum * weights[3 * L + j] + s4;
  }
  double e1 = std::sqrt(s3 * s3 + s2 * s2);
  const double e2 = std::sqrt(s4 * s4 + s3 * s3);
  if (e2 > kNullRuleDominance * e1) e1 = e1 / 2.0;
  if (e2 < kNullRuleAgreement * e1) e1 = e2 > e1 ? e2 : e1;
  piece_error = e1;
  piece_value = s1;
}

}  // namespace detail

// Integrates f over the box [box_lower, box_upper] cut into pieces of
// half-width `half_width`: box_value is the sum over the pieces of the piece
// volume times the basic rule, box_error the same sum of the null-rule error
// estimates. `generators` is permuted in place and restored; `centre` and
// `point` are ndim-double scratch vectors.
template <Integrand F>
void basrul(int ndim, const double* box_lower, const double* box_upper, const double* half_width,
            const F& f, const double* weights, int generator_count, double* generators,
            double* centre, double* point, double& box_error, double& box_value) {
  const int L = generator_count;
  double piece_volume = 1.0;
  for (int i = 0; i < ndim; ++i) {
    piece_volume = (2.0 * piece_volume) * half_width[i];
    centre[i] = box_lower[i] + half_width[i];
  }
  box_value = 0.0;
  box_error = 0.0;
  const double max_pieces = detail::piece_bound(ndim, box_lower, box_upper, half_width);
  double pieces = 0.0;
  do {
    double e1, s1;
    detail::piece_rule(ndim, centre, half_width, f, weights, L, generators, point, e1, s1);
    box_error = e1 * piece_volume + box_error;
    box_value = s1 * piece_volume + box_value;
    pieces = pieces + 1.0;
  } while (pieces < max_pieces && detail::next_piece(ndim, box_lower, box_upper, half_width, centre));
}

}  // namespace mvtbox
