#pragma once

#include <cstdint>

namespace mvtbox {

inline constexpr int kAdaptiveWorkspaceLength = 8000;

// The adaptive method's storage between engine calls of one problem: the
// region collection and heap carved from the workspace, and the direction the
// last direction finder chose.
struct AdaptiveState {
  double workspace[kAdaptiveWorkspaceLength] = {};
  std::int32_t split_axis = 0;
};

}  // namespace mvtbox
