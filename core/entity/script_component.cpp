/*
 * Swaps and copies script references under the component's lock, and finds the attachment behind
 * one.
 */
#include "core/entity/script_component.h"

#include "core/entity/attachment_script.h"

namespace engine {

void ScriptValueComponent::AssignRef(ScriptRef& slot, const ScriptRef& value) {
  // Declared outside the locked block, so its destructor releases the old object after the mutex
  // is free.
  ScriptRef old;
  {
    MutexLock hold(lock_, "ScriptValueComponent::AssignRef");
    old = static_cast<ScriptRef&&>(slot);
    slot = value;
  }
}

ScriptRef ScriptValueComponent::ReadRef(const ScriptRef& slot) {
  MutexLock hold(lock_, "ScriptValueComponent::ReadRef");
  return slot;
}

TransformAttachment* ScriptValueComponent::ValidSource(const ScriptRef& nodeObject) {
  if (!Usable(nodeObject)) return nullptr;
  TransformAttachment* source = ResolveNodeAttachmentObject(&nodeObject);
  return source != nullptr && source->IsValid() ? source : nullptr;
}

}  // namespace engine
