// The prologue of the three methods that integrate the transformed integrand
// over the unit cube.
#pragma once

#include "contract/driver_contract.h"
#include "distributions/student_t.h"
#include "setup/transform_state.h"

namespace mvtbox {

// What the three cube methods work on for one problem: the prepared problem
// and the cache of nu-only constants its integrand evaluations use.
struct CubeWork {
  TransformState transform;
  StdjacCache dof_cache;
};

// Screens the problem (1 <= n <= 20), prepares it into `transform` with the
// set-up's status 0, and answers it when fewer than two variables have a
// finite limit. Returns the dimension of the integrand (at least 1), or 0
// when `result` is already final.
int begin_cube_problem(TransformState& transform, const Problem& problem, Result& result);

}  // namespace mvtbox
