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
  double packed_matrix[kMaxSphericalVariables * (kMaxSphericalVariables + 1) / 2] = {};
  double rotated_factor[kMaxSphericalVariables][kMaxSphericalVariables] = {};
  double direction[kMaxSphericalVariables] = {};
};

// Constant of the radial distribution function for odd dimensions, keyed on nu.
struct SphnctCache {
  Dof cached_nu = 0;
  double density_constant = 0.0;
};

struct SphericalState {
  SphericalRuleState rule;
  SphnctCache sphnct;
  double inverse_variance_sum = 0.0;  // of the batch sampler, per problem
};

}  // namespace mvtbox
