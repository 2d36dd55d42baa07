#pragma once
// The world UI part of the program's run: a marker manager over a fixed
// render camera with markers and panels around it, placed by the frames'
// scene-view updates; the stop prints one line.
#include "engine/script/values/script_class.h"

namespace engine {

class ScriptObject;

// With the UI scene's environment installed; `elementClass` makes the
// marker and panel elements, shown in `viewObject`'s movie.
void StartWorldDemo(const ClassRef& elementClass, ScriptObject* viewObject);
// Prints "ui events: ..." with the scene's handler count and the script
// events its VM ran, then takes the world scene down.
void StopWorldDemo(int32_t handlers, int64_t eventsRun);

}  // namespace engine
