// What the object type readers link against but never reach: a component
// field's class walk asks the script VM for a class's parent, and the
// readers make no script class. Reaching it stops the process.
#include <cstdlib>

#include "platform/scriptvm/class_layout.h"

namespace engine::platform {

const ClassLayout* FindLayout(const ScriptClass* scriptClass) {
  if (scriptClass != nullptr) std::abort();
  return nullptr;
}

}  // namespace engine::platform
