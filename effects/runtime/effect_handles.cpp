#include "effects/runtime/effect_handles.h"

#include <new>

#include "engine/script/script_environment.h"
#include "platform/scriptvm/script_vm.h"
#include "engine/script/values/script_class.h"
#include "engine/script/values/script_object.h"

namespace engine::effects {

namespace {

struct HandleData {
  WeakRef instance;
  WeakRef owner;
  bool hasOwner = false;
};

void DestroyHandlePart(ScriptNativePart* part) {
  if (part != nullptr) static_cast<HandleData*>(part->Embedded())->~HandleData();
}
const ScriptHolderTable HandleHolder{&DestroyHandlePart};

}  // namespace

size_t EffectHandleNativeSize() { return offsetof(ScriptNativePart, word) + sizeof(HandleData); }
size_t EffectHandleNativeAlignment() { return alignof(ScriptNativePart); }

bool CreateNativeScriptObject(const WeakRef& classSlot, size_t nativeSize, ScriptInitializer initialize,
                              const char* label, ScriptRef* out) {
  if (out == nullptr) return false;
  out->Reset();
  ScriptEnvironment* environment = GetScriptEnvironment();
  if (environment == nullptr || environment->Vm() == nullptr) return false;
  ClassRef scriptClass = ClassRef::FromWeak(classSlot);
  if (!scriptClass || scriptClass->NativeSize() < nativeSize) return false;
  ScriptConstructionRecord record;
  record.initializer = static_cast<ScriptInitializer&&>(initialize);
  record.instanceCallable = environment->Vm()->InstanceCallable();
  record.label = TextRef(label);
  return environment->Vm()->CreateObjectWith(environment->ObjectAllocator(), scriptClass, &record, out);
}

bool ConstructEmptyEffectHandle(ScriptClass*, void* nativePart, ScriptObject* instance) {
  if (instance == nullptr || nativePart == nullptr || instance->NativePartAddress() != nativePart) return false;
  auto* part = static_cast<ScriptNativePart*>(nativePart);
  part->holder = &HandleHolder;
  ::new (part->Embedded()) HandleData();
  instance->flags |= ScriptObject::HasNativePartFlag;
  return false;
}

bool CreateEffectHandle(const WeakRef& classSlot, void* instance, WeakRefBlock** instanceSlot, EffectOwner* owner,
                        const char* label, ScriptRef* out) {
  return CreateNativeScriptObject(
      classSlot, EffectHandleNativeSize(),
      [instance, instanceSlot, owner](ScriptObject* object, void* nativePart) {
        if (object == nullptr || nativePart == nullptr) return false;
        auto* part = static_cast<ScriptNativePart*>(nativePart);
        part->holder = &HandleHolder;
        auto* data = ::new (part->Embedded()) HandleData();
        data->instance.Assign(instance, instanceSlot);
        data->hasOwner = WatchOwner(data->owner, owner);
        object->flags |= ScriptObject::HasNativePartFlag;
        return false;
      },
      label, out);
}

void* ResolveEffectHandle(const ScriptRef* handle) {
  if (handle == nullptr) return nullptr;
  ScriptObject* object = handle->Get();
  if (object == nullptr || object->IsDestroyed()) return nullptr;
  ScriptNativePart* part = object->NativePart();
  if (part == nullptr || part->holder != &HandleHolder) return nullptr;
  const auto* data = static_cast<const HandleData*>(part->Embedded());
  if (data->hasOwner && !data->owner.IsAlive()) return nullptr;  // the owner is gone
  return data->instance.Get();
}

bool IsLiveEffectHandle(const ScriptRef* handle) {
  if (handle == nullptr) return false;
  ScriptObject* object = handle->Get();
  if (object == nullptr || object->IsDestroyed()) return false;
  ScriptNativePart* part = object->NativePart();
  if (part == nullptr || part->holder != &HandleHolder) return false;
  return static_cast<const HandleData*>(part->Embedded())->instance.Get() != nullptr;
}

EffectOwner* ResolveEffectHandleOwner(const ScriptRef* handle) {
  if (handle == nullptr) return nullptr;
  ScriptObject* object = handle->Get();
  if (object == nullptr || object->IsDestroyed()) return nullptr;
  ScriptNativePart* part = object->NativePart();
  if (part == nullptr || part->holder != &HandleHolder) return nullptr;
  auto* data = static_cast<HandleData*>(part->Embedded());
  return data->hasOwner ? static_cast<EffectOwner*>(data->owner.Get()) : nullptr;
}

}  // namespace engine::effects
