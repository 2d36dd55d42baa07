// What the input record readers link against but never reach: no script
// object exists in the target, so none is ever destroyed.
#include <cstdlib>

#include "engine/script/values/script_object.h"

namespace engine {

void ScriptObject::Destroy(ScriptObject*) { std::abort(); }

}  // namespace engine
