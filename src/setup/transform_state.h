// The prepared problem that the set-up leaves for the transformed integrand.
#pragma once

#include <cstdint>

#include "distributions/student_t.h"

namespace mvtbox {

inline constexpr int kMaxSetupVariables = 20;
inline constexpr int kPackedFactorSize = kMaxSetupVariables * (kMaxSetupVariables + 1) / 2;

// Filled by mvtnit, read by every fncmvt evaluation until the next mvtnit.
// Arrays are indexed from 0 here: position p of the algorithm is element p - 1,
// and the packed element (i, j), j <= i, is factor[i(i-1)/2 + j - 1].
struct TransformState {
  Dof nu = 0;
  double lower_probability = 0.0;
  double upper_probability = 0.0;
  double scaled_lower[kMaxSetupVariables] = {};
  double scaled_upper[kMaxSetupVariables] = {};
  std::int32_t ordered_kind[kMaxSetupVariables] = {};
  double factor[kPackedFactorSize] = {};
  double y[kMaxSetupVariables] = {};
};

}  // namespace mvtbox
