#pragma once
// Reaching the native part of a script object of one of the animation
// classes. Pointer-form classes keep a pointer to the native instance in
// the payload; value classes keep the value itself inline.
//
// From an object: null when flag bit 0 (has a native part) is clear. From a
// reference: null as well when the reference is null or the object was
// destroyed (bit 2).
#include "engine/script/values/script_object.h"

namespace engine {

template <class T>
T* GetNative(ScriptObject* object) {
  return object != nullptr ? static_cast<T*>(object->GetNativeObject()) : nullptr;
}

template <class T>
T* GetNative(const ScriptRef& ref) {
  return ref.GetNativeAs<T>();
}

template <class T>
T* GetInlinePayload(ScriptObject* object) {
  ScriptNativePart* part = object != nullptr ? object->NativePart() : nullptr;
  return part != nullptr ? static_cast<T*>(part->Embedded()) : nullptr;
}

template <class T>
T* GetInlinePayload(const ScriptRef& ref) {
  return ref.GetEmbeddedAs<T>();
}

}  // namespace engine
