#pragma once
// Script handles of effect instances: a script object of a handle class
// whose native part holds weak references to the instance and to its owner.
// A handle resolves to nothing once either is gone, so scripts never reach a
// destroyed instance.
#include <cstddef>

#include "engine/weak_ref.h"
#include "effects/runtime/effect_owner.h"
#include "platform/scriptvm/script_vm.h"

namespace engine {
class ScriptClass;
class ScriptObject;
class ScriptRef;
}

namespace engine::effects {

// What a handle class must provide for the native part.
size_t EffectHandleNativeSize();
size_t EffectHandleNativeAlignment();

// A new object of the class held in `classSlot` whose native part (at least
// `nativeSize` bytes) `initialize` fills. False (out empty) without a script
// environment, a VM or a class that large.
bool CreateNativeScriptObject(const WeakRef& classSlot, size_t nativeSize, ScriptInitializer initialize,
                              const char* label, ScriptRef* out);
// The default native part of a handle class: a handle bound to nothing, so
// its methods find no instance until native code hands out a bound one.
// Returns false.
bool ConstructEmptyEffectHandle(ScriptClass* scriptClass, void* nativePart, ScriptObject* instance);
// A new handle object of the class held in `classSlot`, bound to the
// instance (through its weak slot) and to `owner`. False (out empty) without
// a script environment, a VM or a class large enough.
bool CreateEffectHandle(const WeakRef& classSlot, void* instance, WeakRefBlock** instanceSlot, EffectOwner* owner,
                        const char* label, ScriptRef* out);
// The instance of a handle made by CreateEffectHandle; null for another
// object, a destroyed one, or when the instance or its owner is gone.
void* ResolveEffectHandle(const ScriptRef* handle);
// True for a live handle object whose instance still exists (its owner may
// be gone).
bool IsLiveEffectHandle(const ScriptRef* handle);
// The owner a handle watches while it lives (null: gone, none, or not a
// handle).
EffectOwner* ResolveEffectHandleOwner(const ScriptRef* handle);
template <class T>
T* ResolveEffectHandleAs(const ScriptRef* handle) {
  return static_cast<T*>(ResolveEffectHandle(handle));
}

}  // namespace engine::effects
