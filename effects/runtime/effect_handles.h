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

namespace engine {

// What a handle refers to: a counted record of the instance's and the
// owner's weak references. A handle's script object holds one count; native
// code that keeps the record past the object takes a count of its own.
struct WeakHandleRecord {
  int32_t count = 1;
  WeakRef instance;
  bool hasOwner = false;  // an owner was given (its reference may have died since)
  WeakRef owner;
  // The handle's own script object, set by the handle class's object hook
  // (dropped with the record, after the other two).
  WeakRef scriptObject;
  // Numbers the handle itself keeps for its scripts, whether or not its
  // instance and owner still live (the ballistic arc handle's three values;
  // 0 until set).
  float values[3] = {};

  // A new record with count 1 and both references empty; null when memory
  // runs out.
  static WeakHandleRecord* Create();
  static void Retain(WeakHandleRecord* record);
  // Counts `*record` down; at zero its owner's and then its instance's
  // reference are dropped and the record freed. The pointer is cleared either
  // way; returns the count left (0 for a null record).
  static int32_t Release(WeakHandleRecord** record);

  // The instance, null once it or its owner is gone.
  void* Instance() const;
  // The owner while it lives (null: gone or none).
  EffectOwner* Owner() const;
};

// The record a handle object wraps (not counted for the caller); null for
// another object, one without a native part or a destroyed one.
WeakHandleRecord* GetWrappedHandle(ScriptObject* object);
WeakHandleRecord* GetWrappedHandleFromRef(const ScriptRef* ref);

// The object hook of a handle class: a new object with a live native part
// that holds a handle becomes the handle's script object (nothing for one
// without). Returns false.
bool RememberHandleScriptObject(ScriptRef instance);

// What a handle class must provide for the native part.
size_t EffectHandleNativeSize();
size_t EffectHandleNativeAlignment();

// A new object of the class held in `classSlot` whose native part (at least
// `nativeSize` bytes) `initialize` fills. False (out empty) without a script
// environment, a VM or a class that large.
bool CreateNativeScriptObject(const WeakRef& classSlot, size_t nativeSize, ScriptInitializer initialize,
                              const char* label, ScriptRef* out);
// The default native part of a handle class: a handle bound to nothing, so
// its methods find no instance until native code hands out a bound one (no
// native part when its record cannot be made). Returns false.
bool ConstructEmptyEffectHandle(ScriptClass* scriptClass, void* nativePart, ScriptObject* instance);
// A new handle object of the class held in `classSlot`, bound to the
// instance (through its weak slot) and to `owner`. False (out empty) without
// a script environment, a VM or a class large enough.
bool CreateEffectHandle(const WeakRef& classSlot, void* instance, WeakRefBlock** instanceSlot, EffectOwner* owner,
                        const char* label, ScriptRef* out);
// The instance of a handle made by CreateEffectHandle; null for another
// object, a destroyed one, or when the instance or its owner is gone.
void* ResolveEffectHandle(const ScriptRef* handle);
// A thunk's self when it is a handle object, bound or not (whether its
// instance and owner live is each operation's test); null otherwise.
void* ResolveHandleObject(ScriptObject* self);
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

}  // namespace engine
