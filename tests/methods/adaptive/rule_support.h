// Shared helpers of the adaptive method's tests: a built rule and its
// application on the reference cube [-1, 1]^ndim.
#pragma once

#include <cstdint>
#include <vector>

#include "methods/adaptive/basic_rule.h"
#include "methods/adaptive/fully_symmetric_sum.h"
#include "methods/adaptive/workspace_layout.h"

namespace mvtbox::testing {

struct BuiltRule {
  int ndim = 0;
  int generator_count = 0;
  std::vector<double> weights;
  std::vector<double> generators;

  explicit BuiltRule(int d) : ndim(d), generator_count(rule_size(d).generator_count) {
    weights.assign(static_cast<std::size_t>(kRuleCount) * generator_count, -7.0);
    generators.assign(static_cast<std::size_t>(d) * generator_count, -7.0);
    bsinit(d, weights.data(), generator_count, generators.data());
  }
  double w(int j, int k) const { return weights[(k - 1) * generator_count + (j - 1)]; }
  double g(int i, int j) const { return generators[(j - 1) * ndim + (i - 1)]; }
  double* generator(int j) { return generators.data() + (j - 1) * ndim; }

  // The fully symmetric sum of f for generator j on the reference cube.
  template <class F>
  double symmetric_sum(int j, const F& f) {
    const std::vector<double> centre(ndim, 0.0), half_width(ndim, 1.0);
    std::vector<double> point(ndim);
    return fulsum(ndim, centre.data(), half_width.data(), point.data(), generator(j), f);
  }

  // Points of generator j's fully symmetric set, counted by fulsum.
  std::int64_t points(int j) {
    std::int64_t calls = 0;
    symmetric_sum(j, [&calls](int, const double*) {
      ++calls;
      return 0.0;
    });
    return calls;
  }

  // Rule k applied to f on the reference cube, normalised to the cube's
  // average (the weights sum to 1 for rule 1).
  template <class F>
  double apply(int k, const F& f) {
    double s = 0.0;
    for (int j = 1; j <= generator_count; ++j) s = s + w(j, k) * symmetric_sum(j, f);
    return s;
  }
};

}  // namespace mvtbox::testing
