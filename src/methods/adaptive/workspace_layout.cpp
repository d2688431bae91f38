// Workspace layout of the adaptive method: region estimates, heap, corners
// and meshes for M regions, then the rule and the box scratch vectors, the
// saved region count in the last element.
#include "methods/adaptive/workspace_layout.h"

#include "common/numeric.h"
#include "methods/adaptive/basic_rule.h"

namespace mvtbox {

RuleSize rule_size(int ndim) {
  const std::int64_t d = ndim;
  if (ndim == 1) return {kGeneratorsOneDimension, 9};
  if (ndim < kFirstPairRuleDimension)
    return {kGeneratorsManyDimensions, ipow_int(2, ndim) + 2 * d * (d + 2) + 1};
  return {kGeneratorsManyDimensions, 2 * d * (2 * d + 1) + 1};
}

std::int64_t minimum_workspace(int ndim, int generator_count) {
  const std::int64_t d = ndim;
  return generator_count * (d + 4) + 10 * d + 3;
}

int max_regions(int ndim, int generator_count, int workspace_length) {
  const std::int64_t d = ndim;
  return static_cast<int>((workspace_length - generator_count * (d + 4) - 7 * d) / (3 * d + 3));
}

RegionStorage carve_workspace(int ndim, int generator_count, int workspace_length,
                              double* workspace) {
  const int d = ndim;
  const int L = generator_count;
  RegionStorage s;
  const int m = max_regions(ndim, generator_count, workspace_length);
  s.max_regions = m;
  s.region_error = workspace;
  s.region_value = s.region_error + m;
  s.heap = s.region_value + m;
  s.region_lower = s.heap + m;
  s.region_upper = s.region_lower + d * m;
  s.region_mesh = s.region_upper + d * m;
  s.weights = s.region_mesh + d * m;
  s.generators = s.weights + kRuleCount * L;
  s.box_lower = s.generators + d * L;
  s.box_upper = s.box_lower + d;
  s.half_width = s.box_upper + d;
  s.box_mesh = s.half_width + d;
  s.work = s.box_mesh + d;
  return s;
}

}  // namespace mvtbox
