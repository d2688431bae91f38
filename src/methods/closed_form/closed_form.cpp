// Closed forms for one and two variables: the entry points. They screen the
// input, reduce the problem to its standard form and choose the form of the
// computation (see closed_form.h).
#include "methods/closed_form/closed_form.h"

#include <cmath>

namespace mvtbox::closed_form {
namespace {

Result refused(Status status) { return Result{0.0, 1.0, status}; }
LogResult log_refused(Status status) { return LogResult{0.0, kInfinity, status}; }

}  // namespace

// The implementations follow; until then every problem is refused.
Result univariate_probability(const Univariate&) { return refused(Status::kNanLimit); }
Result bivariate_probability(const Bivariate&) { return refused(Status::kNanLimit); }
LogResult log_univariate_probability(const Univariate&) { return log_refused(Status::kNanLimit); }
LogResult log_bivariate_probability(const Bivariate&) { return log_refused(Status::kNanLimit); }

}  // namespace mvtbox::closed_form
