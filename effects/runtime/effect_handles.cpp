/*
 * Makes script objects whose native part points at a counted record of weak references, and turns
 * such objects back into the instance or owner they stand for. Creation runs through an
 * initializer that makes a record and hands its count to InstallHandle; DestroyHandlePart gives
 * that count back. The lookups start at GetWrappedHandle, which knows its objects by the address
 * of HandleHolder, and then ask the record what still lives.
 */
#include "effects/runtime/effect_handles.h"

#include <new>

#include "engine/atomics.h"
#include "engine/memory.h"

#include "engine/script/script_environment.h"
#include "platform/scriptvm/script_vm.h"
#include "engine/script/values/script_class.h"
#include "engine/script/values/script_object.h"

namespace engine {

namespace {

// Drops the part's own count only: a record that native code has retained outlives the script
// object. Clearing the word keeps a second call harmless, since Release accepts a null record.
void DestroyHandlePart(ScriptNativePart* part) {
  if (part == nullptr) return;
  auto* record = static_cast<WeakHandleRecord*>(part->word);
  WeakHandleRecord::Release(&record);
  part->word = nullptr;
}
const ScriptHolderTable HandleHolder{&DestroyHandlePart};

// Installs `record` (its count passes to the part) as the object's native
// part.
bool InstallHandle(ScriptObject* object, void* nativePart, WeakHandleRecord* record) {
  if (object == nullptr || nativePart == nullptr || record == nullptr) {
    // The count was handed over with the call, so it must be dropped here or the record would
    // leak; a null record passes through Release unchanged.
    WeakHandleRecord::Release(&record);
    return false;
  }
  auto* part = static_cast<ScriptNativePart*>(nativePart);
  part->holder = &HandleHolder;
  part->word = record;
  object->flags |= ScriptObject::HasNativePartFlag;
  return false;
}

}  // namespace

WeakHandleRecord* WeakHandleRecord::Create() {
  void* block = EngineAllocSecondary(sizeof(WeakHandleRecord), alignof(WeakHandleRecord));
  return block != nullptr ? ::new (block) WeakHandleRecord() : nullptr;
}

void WeakHandleRecord::Retain(WeakHandleRecord* record) {
  if (record != nullptr) AtomicIncrement(&record->count);
}

int32_t WeakHandleRecord::Release(WeakHandleRecord** record) {
  if (record == nullptr || *record == nullptr) return 0;
  WeakHandleRecord* held = *record;
  *record = nullptr;
  // The caller's pointer is already cleared, so the rest works on `held`. With two counts, the
  // first Release returns 1 and leaves the references alone; the second returns 0 and frees the
  // block.
  const int32_t left = AtomicDecrement(&held->count);
  if (left <= 0) {
    held->owner.Release();
    held->instance.Release();
    held->scriptObject.Release();
    held->~WeakHandleRecord();
    EngineFree(held);
  }
  return left;
}

void* WeakHandleRecord::Instance() const {
  // An owner that was given and has died hides the instance even if that is still alive. Without
  // an owner the instance's own reference decides alone.
  if (hasOwner && !owner.IsAlive()) return nullptr;  // the owner is gone
  return instance.Get();
}

EffectOwner* WeakHandleRecord::Owner() const { return hasOwner ? static_cast<EffectOwner*>(owner.Get()) : nullptr; }

WeakHandleRecord* GetWrappedHandle(ScriptObject* object) {
  if (object == nullptr || object->IsDestroyed() || !object->HasNativePart()) return nullptr;
  ScriptNativePart* part = object->NativePart();
  // The holder address serves as the type check: a native part of another kind has a different
  // table, and its word must not be read as a record.
  if (part == nullptr || part->holder != &HandleHolder) return nullptr;
  return static_cast<WeakHandleRecord*>(part->word);
}

WeakHandleRecord* GetWrappedHandleFromRef(const ScriptRef* ref) { return ref != nullptr ? GetWrappedHandle(ref->Get()) : nullptr; }

bool RememberHandleScriptObject(ScriptRef instance) {
  ScriptObject* object = instance.Get();
  if (WeakHandleRecord* record = GetWrappedHandle(object)) record->scriptObject.Assign(object);
  return false;
}

size_t EffectHandleNativeSize() { return sizeof(ScriptNativePart); }
size_t EffectHandleNativeAlignment() { return alignof(ScriptNativePart); }

bool CreateNativeScriptObject(const WeakRef& classSlot, size_t nativeSize, ScriptInitializer initialize,
                              const char* label, ScriptRef* out) {
  if (out == nullptr) return false;
  out->Reset();
  ScriptEnvironment* environment = GetScriptEnvironment();
  if (environment == nullptr || environment->Vm() == nullptr) return false;
  ClassRef scriptClass = ClassRef::FromWeak(classSlot);
  // The initializer writes into the class's native storage, so a class with less room than
  // `nativeSize` is refused before any object is made.
  if (!scriptClass || scriptClass->NativeSize() < nativeSize) return false;
  ScriptConstructionRecord record;
  record.initializer = static_cast<ScriptInitializer&&>(initialize);
  record.instanceCallable = environment->Vm()->InstanceCallable();
  record.label = TextRef(label);
  return environment->Vm()->CreateObjectWith(environment->ObjectAllocator(), scriptClass, &record, out);
}

bool ConstructEmptyEffectHandle(ScriptClass*, void* nativePart, ScriptObject* instance) {
  if (instance == nullptr || nativePart == nullptr || instance->NativePartAddress() != nativePart) return false;
  return InstallHandle(instance, nativePart, WeakHandleRecord::Create());
}

bool CreateEffectHandle(const WeakRef& classSlot, void* instance, WeakRefBlock** instanceSlot, EffectOwner* owner,
                        const char* label, ScriptRef* out) {
  return CreateNativeScriptObject(
      classSlot, EffectHandleNativeSize(),
      [instance, instanceSlot, owner](ScriptObject* object, void* nativePart) {
        WeakHandleRecord* record = WeakHandleRecord::Create();
        if (record != nullptr) {
          // Both references are filled before the record is installed. If no record could be made,
          // InstallHandle gets null and leaves the object without a native part.
          record->instance.Assign(instance, instanceSlot);
          record->hasOwner = WatchOwner(record->owner, owner);
        }
        return InstallHandle(object, nativePart, record);
      },
      label, out);
}

void* ResolveEffectHandle(const ScriptRef* handle) {
  const WeakHandleRecord* record = GetWrappedHandleFromRef(handle);
  return record != nullptr ? record->Instance() : nullptr;
}

bool IsLiveEffectHandle(const ScriptRef* handle) {
  const WeakHandleRecord* record = GetWrappedHandleFromRef(handle);
  // Reads the reference directly instead of calling Instance(), which would also answer null for a
  // dead owner.
  return record != nullptr && record->instance.Get() != nullptr;
}

EffectOwner* ResolveEffectHandleOwner(const ScriptRef* handle) {
  const WeakHandleRecord* record = GetWrappedHandleFromRef(handle);
  return record != nullptr ? record->Owner() : nullptr;
}

void* ResolveHandleObject(ScriptObject* self) { return GetWrappedHandle(self) != nullptr ? self : nullptr; }

}  // namespace engine
