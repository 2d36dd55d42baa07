#pragma once
// The client events the stand-in queue was handed since the last call, and
// the last one's number (see the stubs' file).
#include <cstdint>

namespace engine::fuzzing {

int32_t TakeClientEvents(int32_t* last);

}  // namespace engine::fuzzing
