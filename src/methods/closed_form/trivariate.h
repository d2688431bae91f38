// Trivariate rectangles of the central t and the normal law, on screened
// input (trivariate.cpp).
#pragma once

#include "methods/closed_form/closed_form.h"

namespace mvtbox::closed_form {

Result trivariate(const Trivariate& problem);

}  // namespace mvtbox::closed_form
