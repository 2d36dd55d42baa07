// What the physics readers link against but never reach: the script
// objects a descriptor may name. Reaching one stops the process.
#include <cstdlib>

#include "engine/script/values/script_object.h"

namespace engine {

void ScriptObject::Destroy(ScriptObject*) { std::abort(); }

}  // namespace engine
