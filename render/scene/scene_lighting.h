#pragma once
// The scene's ambient light as effects sample it.
#include "engine/math.h"

namespace engine {

// The ambient light at a point, seen along a direction (each component at
// least 0): the environment's ambient light while its globals are on and
// give one that is not black, else the colour set here (white unless set).
Float3 SampleAmbientLight(const Float3& point, const Float3& direction);
void SetAmbientLight(const Float3& colour);
// The light set's scalar at a point (its strength); 1 until the scene sets
// one.
float SampleAmbientValue(const Float3& point);
void SetAmbientValue(float value);

}  // namespace engine
