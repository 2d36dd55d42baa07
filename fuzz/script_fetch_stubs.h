#pragma once
// The pending submission the script fetch functions made last (see the
// stubs' file), taken once.
#include "diagnostics/requests/request_manager.h"

namespace engine::fuzzing {

ResponseFutureRef TakeLastSubmission();

}  // namespace engine::fuzzing
