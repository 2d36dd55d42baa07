#pragma once
// Natives embedded in their script objects: the native part is the holder
// word followed by the native value itself (the part is as large as both).
// The holder's release destroys the value in place and puts the common base
// table back.
#include <cstddef>
#include <new>

#include "engine/script/values/script_object.h"
#include "script/jobbindings/native_class.h"

namespace engine {

template <class T>
struct EmbeddedNativeHolder {
  static_assert(alignof(T) <= alignof(void*), "an embedded native fits the part's alignment");

  static constexpr size_t PartSize() { return offsetof(ScriptNativePart, word) + sizeof(T); }
  static constexpr size_t PartAlignment() { return alignof(void*); }

  static void Destroy(ScriptNativePart* part) {
    static_cast<T*>(part->Embedded())->~T();
    part->holder = &NativeHolderBaseTable;
  }
  static constexpr ScriptHolderTable Table = {&Destroy};

  // Constructs a default value in the object's part and sets flag bit 0;
  // false when the object has no room for a part.
  static bool Install(ScriptObject* object) {
    ScriptNativePart* part = object != nullptr ? object->NativePartAddress() : nullptr;
    if (part == nullptr) return false;
    ::new (part->Embedded()) T();
    part->holder = &Table;
    object->flags |= ScriptObject::HasNativePartFlag;
    return true;
  }
  // The value as a thunk finds it: the part is missing only when flag bit
  // 0 is clear (or the part holds another native).
  static T* OfPart(ScriptObject* object) {
    ScriptNativePart* part = object != nullptr ? object->NativePart() : nullptr;
    if (part == nullptr || part->holder != &Table) return nullptr;
    return static_cast<T*>(part->Embedded());
  }
  // The same for a reference: null for a destroyed object too.
  static T* Of(const ScriptRef& ref) {
    ScriptObject* object = ref.Get();
    if (object == nullptr || object->IsDestroyed()) return nullptr;
    return OfPart(object);
  }
};

}  // namespace engine
