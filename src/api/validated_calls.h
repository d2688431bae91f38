// The API layer (src/api): the context API's calls for input the validator
// (api/validate.h) has already passed, for callers that validated once at
// their own boundary and then make many calls (the critical-value search).
#pragma once

#include "mvtbox/mvtbox.h"

namespace mvtbox {

// mvtbox_probability without its checks: context, problem and options are
// valid, the method one of the method table's. Returns the status.
int validated_probability(mvtbox_context& context, int method, const mvtbox_problem& problem,
                          const mvtbox_options& options, mvtbox_result& result);

}  // namespace mvtbox
