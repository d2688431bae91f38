// What the three randomized methods share: the running moments of a batch and
// the inverse-variance merge of each batch into the problem's estimate.
#pragma once

#include <cmath>
#include <cstdint>

namespace mvtbox {

// Mean of a batch and the variance of that mean, updated one value at a
// time; after k >= 2 values the variance is the sample variance over k.
struct BatchMoments {
  double mean = 0.0;
  double variance = 0.0;

  // Adds the k-th value (k counted from 1).
  void add(double v, std::int64_t k) {
    const double dk = static_cast<double>(k);
    const double d = (v - mean) / dk;
    mean = mean + d;
    variance = (dk - 2.0) * variance / dk + d * d;
  }
};

// Merges a batch into `value` with weight inversely proportional to its
// variance; `error` becomes three standard errors of the combined estimate.
// inverse_variance_sum carries the earlier batches' weights: a zero-variance
// batch replaces the estimate outright and keeps them, a NaN variance updates
// them.
inline void merge_batch(const BatchMoments& b, double& inverse_variance_sum, double& value,
                        double& error) {
  const double w = b.variance * inverse_variance_sum;
  value = value + (b.mean - value) / (w + 1.0);
  if (!(b.variance <= 0.0)) inverse_variance_sum = (w + 1.0) / b.variance;
  error = 3.0 * std::sqrt(b.variance / (w + 1.0));
}

}  // namespace mvtbox
