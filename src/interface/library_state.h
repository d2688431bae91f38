// Everything the library keeps beyond one call, in one value. The entry points
// use a single process-wide instance, constant-initialised so that the first
// call finds the load-time values; tests make fresh instances of their own.
#pragma once

#include "distributions/student_t.h"
#include "methods/adaptive/adaptive_state.h"
#include "methods/montecarlo/montecarlo_state.h"
#include "methods/spherical/spherical_state.h"
#include "random/uniform.h"
#include "setup/transform_state.h"

namespace mvtbox {

struct LibraryState {
  UniformState uniform;
  StdjacCache stdjac;
  TransformState transform;
  MonteCarloState montecarlo;
  AdaptiveState adaptive;
  SphericalState spherical;
};

}  // namespace mvtbox
