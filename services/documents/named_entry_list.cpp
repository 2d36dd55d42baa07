#include "services/documents/named_entry_list.h"

#include "engine/script/values/script_object.h"

namespace engine {

void NamedEntryList::AttachScriptSelf(ScriptObject* object) {
  if (object == nullptr) {
    scriptSelf_.Release();
    return;
  }
  scriptSelf_.Assign(object, object->WeakBlockSlot());
}

ScriptObject* NamedEntryList::ScriptSelf() const {
  auto* object = scriptSelf_.GetAs<ScriptObject>();
  return object != nullptr && !object->IsDestroyed() ? object : nullptr;
}

}  // namespace engine
