// What the spherical-radial method works on: the prepared problem with its
// accumulated rotation (per problem) and the nu-keyed constant of the radial
// distribution function (a cache).
#pragma once

#include <cstdint>

#include "distributions/student_t.h"

namespace mvtbox {

inline constexpr int kMaxSphericalVariables = 50;

// The spherical-radial set-up and its accumulated random rotation, valid from
// one spmvti to the next. Arrays are indexed from 0 (variable i at i - 1).
struct SphericalRuleState {
  Dof saved_nu = 0;
  std::int32_t ordered_kind[kMaxSphericalVariables] = {};
  double scaled_lower[kMaxSphericalVariables] = {};
  double scaled_upper[kMaxSphericalVariables] = {};
  // Correlation matrix with unit diagonal, lower triangle packed row by row.
  double packed_matrix[kMaxSphericalVariables * (kMaxSphericalVariables + 1) / 2] = {};
  // Unit-diagonal Cholesky factor of the leading m x m block, times the
  // product of every random reflection drawn since the last spmvti.
  double rotated_factor[kMaxSphericalVariables][kMaxSphericalVariables] = {};
};

// Constant of the radial distribution function for odd dimensions,
// Gamma((nu + 1)/2) / (sqrt(pi) Gamma(nu/2)), kept for the last nu.
struct SphnctCache {
  Dof cached_nu = 0;
  double density_constant = 0.0;
};

struct SphericalState {
  SphericalRuleState rule;
  SphnctCache sphnct;
};

}  // namespace mvtbox
