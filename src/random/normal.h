// Standard normal variates by the rectangle-wedge-tail method over 64 strips
// (Marsaglia's table-driven generator), drawing from the uniform stream.
#pragma once

#include "random/uniform.h"

namespace mvtbox {

// Next standard normal variate. Two uniforms in most calls, a third for the
// wedge test and two per pass of the tail loop beyond 2.7769943.
double rnor(UniformState& uniform);

}  // namespace mvtbox
