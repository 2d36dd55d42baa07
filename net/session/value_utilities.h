#pragma once
// Small utilities of the network module: clearing arrays of arrays, name
// lists, blocks of message ids taken from the session's id table, and an
// orientation without its roll.
#include <cstdint>

#include "engine/array.h"
#include "engine/math.h"
#include "engine/string.h"

namespace engine {


// Frees every inner array (count 0) and sets the outer count to 0; the
// outer storage is kept.
void ClearArrayOfArrays(EngineArray* arrays, uint32_t innerElementWord);
// The same, then the outer storage is freed too: the list is gone.
void DestroyArrayOfArrays(EngineArray* arrays, uint32_t innerElementWord);

// True when one of the `count` names (null counting as the empty text)
// equals `name` byte for byte.
bool NameListContains(const char* name, const char* const* names, int32_t count);

// The orientation rebuilt from its forward axis (row 2) and a side axis
// perpendicular to the world's up axis (y), so it keeps its heading and
// pitch and loses its roll. Looking straight up or down takes the side
// from the x axis instead.
Quaternion OrientationWithoutRoll(const Quaternion& orientation);

// A position as the replication traces print it: "(x, y, z)", three
// decimals each.
EngineString PositionTraceText(const Float3& p);

}  // namespace engine
