// Everything a context keeps between calls, split by lifetime:
//  - the random stream, the only state whose persistence changes results;
//  - caches keyed on the degrees of freedom (inside CubeWork and SphericalState);
//  - per-problem working storage: the prepared problem, the adaptive
//    workspace, the spherical set-up with its rotation.
// Accumulators that live for one problem are locals of the drivers. The
// legacy entry points keep one process-wide instance.
#pragma once

#include "contract/cube_prologue.h"
#include "methods/adaptive/adaptive_state.h"
#include "methods/spherical/spherical_state.h"
#include "random/uniform.h"

namespace mvtbox {

struct ContextState {
  UniformState uniform;
  CubeWork cube;
  AdaptiveState adaptive;
  SphericalState spherical;
};

}  // namespace mvtbox
