#pragma once
// The pending text request the service transport started last (see the
// stubs' file), taken once.
#include "diagnostics/requests/request_manager.h"

namespace engine::fuzzing {

TextFutureRef TakeLastTextRequest();

}  // namespace engine::fuzzing
