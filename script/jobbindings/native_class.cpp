#include "script/jobbindings/native_class.h"

#include <new>
#include <utility>

namespace engine {

namespace {

void ReleaseNothing(ScriptNativePart*) {}

}  // namespace

constinit const ScriptHolderTable NativeHolderBaseTable = {&ReleaseNothing};

namespace native_class_detail {

constinit const ScriptHolderTable WeakHolderTable = {&ResetWeakHolder};

void ResetWeakHolder(ScriptNativePart* part) {
  if (part == nullptr) return;
  reinterpret_cast<WeakRef*>(&part->word)->Release();
  part->holder = &NativeHolderBaseTable;
}

bool InstallWeakHolder(ScriptObject* object, void* target, WeakRefBlock** targetSlot) {
  if (object == nullptr || !object->InstallNativePart(&WeakHolderTable, nullptr)) return false;
  auto* ref = ::new (static_cast<void*>(&object->NativePartAddress()->word)) WeakRef();
  if (target != nullptr) ref->Assign(target, targetSlot);
  return true;
}

void BindWeakSelfTo(WeakRef* weakSelf, ScriptObject* instance) {
  if (weakSelf == nullptr || instance == nullptr) return;
  WeakRef fresh;
  fresh.Assign(instance);
  // A block that could not be made leaves the native's reference as it was.
  if (fresh.IsNull()) return;
  *weakSelf = std::move(fresh);
}

ScriptObject** CreateInstanceWith(ScriptObject** out, const EngineString* name, const ClassRef* scriptClass,
                                  ScriptInitializer&& attach) {
  if (out == nullptr) return out;
  *out = nullptr;
  ScriptEnvironment* environment = GetScriptEnvironment();
  if (environment == nullptr || scriptClass == nullptr || !*scriptClass) return out;
  ScriptVm* vm = environment->Vm();
  if (vm == nullptr) return out;
  ScriptConstructionRecord record{std::move(attach), vm->InstanceCallable(),
                                  name != nullptr ? name->GetView() : TextRef("", 0)};
  ScriptRef made;
  if (vm->CreateObjectWith(environment->ObjectAllocator(), *scriptClass, &record, &made)) *out = made.Detach();
  return out;
}

}  // namespace native_class_detail

}  // namespace engine
