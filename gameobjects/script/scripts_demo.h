#pragma once
// The run's look at the game-object scripts: a spawner script object makes
// two objects through its bound method, the listing function names them,
// and a node timing component runs one start/stop cycle on a small model.
// Everything made is torn down again.
#include <cstdint>

#include "engine/string.h"

namespace engine {

struct GameObjectScriptsDemoResult {
  bool ran = false;
  int32_t spawned = 0;
  EngineString names;
  bool cycleDone = false;
};

GameObjectScriptsDemoResult RunGameObjectScriptsDemo();

}  // namespace engine
