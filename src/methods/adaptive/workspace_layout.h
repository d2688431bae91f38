// How the adaptive method's workspace is carved into the engine's arrays, and
// the rule sizes that fix the carving.
#pragma once

#include <cstdint>

namespace mvtbox {

// The basic rule's size for a dimension: its generator count L and its number
// of points.
struct RuleSize {
  int generator_count = 0;
  std::int64_t point_count = 0;
};

// ndim = 1: 9 points; 2..11: 2^ndim + 2 ndim (ndim + 2) + 1; from 12 on
// 2 ndim (2 ndim + 1) + 1. ndim must be at least 1.
RuleSize rule_size(int ndim);

// The least workspace that holds the rule, the scratch vectors, one region
// and the saved region count: L (ndim + 4) + 10 ndim + 3 doubles.
std::int64_t minimum_workspace(int ndim, int generator_count);

// The region capacity M = (length - L (ndim + 4) - 7 ndim) / (3 ndim + 3),
// truncated: as many regions as fit beside the rule and the scratch vectors
// with the last element free for the saved region count.
int max_regions(int ndim, int generator_count, int workspace_length);

// The engine's sections, each pointing into the workspace, in workspace order.
// Region arrays hold ndim doubles per region, region after region; the
// weights L x 4 doubles, rule after rule; the generators ndim x L doubles.
struct RegionStorage {
  int max_regions = 0;
  double* region_error = nullptr;
  double* region_value = nullptr;
  double* heap = nullptr;
  double* region_lower = nullptr;
  double* region_upper = nullptr;
  double* region_mesh = nullptr;
  double* weights = nullptr;
  double* generators = nullptr;
  double* box_lower = nullptr;
  double* box_upper = nullptr;
  double* half_width = nullptr;
  double* box_mesh = nullptr;
  double* work = nullptr;  // 2 ndim doubles
};

// The sections for a workspace of at least minimum_workspace(ndim, L) doubles.
RegionStorage carve_workspace(int ndim, int generator_count, int workspace_length,
                              double* workspace);

}  // namespace mvtbox
