/*
 * Finds the part switch's library class and makes objects of it bound to an item list.
 */
#include "script/utility/part_switch.h"

namespace script {

engine::ScriptClass* PartSwitchClass() { return LibraryClass(kPartSwitchClass); }

bool NewPartSwitchObject(PartSwitchItems* items, engine::ScriptRef* out) {
  if (out == nullptr) return false;
  NewScriptObjectOfClass(kPartSwitchClass, out);
  if (!*out) return false;
  // An object without its target is dropped, leaving out null.
  if (!SetObjectHandleTarget(out->Get(), items)) {
    out->Reset();
    return false;
  }
  return true;
}

}  // namespace script
