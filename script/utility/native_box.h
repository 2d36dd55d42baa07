#pragma once
// Script objects whose native part points at a native object of type T made
// with new: one holder table per T (so an object of one class is never read
// as another), the construct callback of the class (a fresh T for every
// object the VM makes), boxing of a given value and the resolver.
#include <new>
#include <utility>

#include "engine/script/values/script_class.h"
#include "engine/script/values/script_object.h"
#include "engine/weak_ref.h"
#include "platform/scriptvm/script_vm.h"

namespace script {

template <class T>
struct NativeBox {
  static void Destroy(engine::ScriptNativePart* part) {
    delete static_cast<T*>(part->word);
    part->word = nullptr;
  }
  static inline const engine::ScriptHolderTable holder{&Destroy};

  static bool Install(engine::ScriptObject* instance, T* value) {
    if (instance == nullptr || value == nullptr || !instance->InstallNativePart(&holder, value)) {
      delete value;
      return false;
    }
    return true;
  }

  static bool Construct(engine::ScriptClass*, void*, engine::ScriptObject* instance) {
    return Install(instance, new (std::nothrow) T());
  }

  // Size, alignment and construction of the class's native part.
  static void SetCallbacks(engine::ScriptClass* scriptClass) {
    if (scriptClass == nullptr) return;
    scriptClass->SetNativePartCallbacks(&Construct);
  }

  // A new object of the class kept in `classRef` holding `value` (which it
  // takes); out is null without class or VM.
  static void New(const engine::WeakRef& classRef, T* value, engine::ScriptRef* out) {
    NewIn(classRef.GetAs<engine::ScriptClass>(), value, out);
  }
  // The same in a class the caller names.
  static void NewIn(engine::ScriptClass* scriptClass, T* value, engine::ScriptRef* out) {
    out->Reset();
    engine::ScriptVm* vm = scriptClass != nullptr ? scriptClass->Vm() : nullptr;
    if (vm == nullptr || value == nullptr) {
      delete value;
      return;
    }
    engine::ScriptConstructionRecord record;
    record.initializer = [value](engine::ScriptObject* instance, void*) { return Install(instance, value); };
    if (!vm->CreateObjectWith(vm->ObjectAllocator(), engine::ClassRef::FromClass(scriptClass), &record, out)) {
      delete value;
    }
  }

  // The native object of a live object of this type, else null.
  static T* Of(const engine::ScriptRef& ref) {
    engine::ScriptObject* object = ref.Get();
    if (object == nullptr || object->IsDestroyed() || !object->HasNativePart()) return nullptr;
    engine::ScriptNativePart* part = object->NativePartAddress();
    if (part == nullptr || part->holder != &holder) return nullptr;
    return static_cast<T*>(part->word);
  }
};

// True for a reference to a live object (not null, not destroyed).
inline bool IsAliveObject(const engine::ScriptRef& ref) { return ref.Get() != nullptr && !ref->IsDestroyed(); }

}  // namespace script
