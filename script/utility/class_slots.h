#pragma once
// The class loaders of the library that only keep their class: each points
// its WeakRef at the class the environment built, until its unregistration
// releases it.
#include "engine/script/values/script_class.h"
#include "engine/weak_ref.h"

namespace script {

template <engine::WeakRef* Slot>
void RememberClass(engine::ScriptClass* scriptClass) {
  if (scriptClass != nullptr) Slot->Assign(scriptClass);
}

}  // namespace script
