#pragma once
// The value rules by which service answers reach scripts: 64-bit values
// clamp to 32 bits, millisecond times become whole seconds (truncated toward
// zero), and identifiers narrow checked.
#include <cstdint>

namespace engine {

int32_t NarrowToInt32(int64_t value);
// value / 1000 truncated toward zero, then narrowed.
int32_t MillisecondsToSeconds(int64_t value);
// A value of 32 bits unchanged. Otherwise logged (level 5, the value as its
// argument) and its low 32 bits kept; inside a script call it also raises
// the script error, elsewhere there is no call to raise it in.
int32_t NarrowIdentifier(int64_t value);

}  // namespace engine
