// Bivariate rectangles for every law of closed_form.h, on screened input
// (bivariate.cpp).
#pragma once

#include "methods/closed_form/closed_form.h"

namespace mvtbox::closed_form {

Result bivariate(const Bivariate& problem);
LogResult log_bivariate(const Bivariate& problem);

}  // namespace mvtbox::closed_form
