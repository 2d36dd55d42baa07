#pragma once
// The class handles of the network module's script classes: their release
// together with the class loader's registration, and new script objects of
// a class given by its handle or by a class reference.
//
// A handle is the WeakRef its class's loader points at the class. Releasing
// it drops the handle's count of the weak block (the block goes back to its
// pool at zero; others sharing it keep it) and empties the handle.
#include <cstdint>

#include "engine/script/values/script_class.h"
#include "engine/script/values/script_object.h"
#include "script/jobbindings/native_class.h"

namespace engine {
class ScriptEnvironment;
}

namespace engine::net_script {

// The classes whose handles the module releases, in their release order.
inline constexpr int32_t kReleasedHandleCount = 22;
extern const uint32_t kReleasedHandleClasses[kReleasedHandleCount];

// The handle of one of the module's classes; null for any other hash.
ClassHandle* HandleOfClass(uint32_t classHash);
// With the global environment: unregisters the class's loader, then
// releases the handle. Without one nothing is done, the handle included.
void ReleaseClassHandle(uint32_t classHash);
// The same steps with the given environment (the handle is released also
// when it is null).
void ReleaseClassHandleIn(ScriptEnvironment* environment, uint32_t classHash);
// Every class of the list above, in order.
void ReleaseClassHandles(ScriptEnvironment* environment);

// *out cleared, then a new object of the class made by the global
// environment's VM (its default native part); null when the VM makes none
// (no VM, a null class).
ScriptObject** NewScriptObject(ScriptObject** out, const ClassRef* scriptClass);
// The same for the class behind a class's handle (a null class when the
// handle is empty).
ScriptObject** NewScriptObjectOfHandle(uint32_t classHash, ScriptObject** out);

// A new object of a value class whose part is copied from `value` (the
// class's default construction does not run); *out null when none is made.
template <class Script>
ScriptObject** NewScriptObjectWith(ScriptObject** out, const ClassRef* scriptClass,
                                   const typename Script::Native* value) {
  *out = nullptr;
  const typename Script::Native* source = value;
  ScriptInitializer attach = [source](ScriptObject* instance, void*) {
    if (source != nullptr) ValueNativeHolder<typename Script::Native>::Install(instance, *source);
    return false;
  };
  return native_class_detail::CreateInstanceWith(out, nullptr, scriptClass, static_cast<ScriptInitializer&&>(attach));
}

}  // namespace engine::net_script
