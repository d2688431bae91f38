#pragma once

namespace mvtbox {

// What the antithetic sampler carries from one batch of a problem to the next.
struct MonteCarloState {
  double inverse_variance_sum = 0.0;
};

}  // namespace mvtbox
