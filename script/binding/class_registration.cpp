/*
 * Gives a script class its native callbacks, instance hook and binding table, and creates or
 * clears a class's instance pool. The slot functions reach the class through a WeakRef, which the
 * registration path points at the class first.
 */
#include "script/binding/class_registration.h"

#include <cstdio>
#include <new>

#include "platform/scriptvm/script_vm.h"

namespace engine {

void SetScriptClassCallbacks(ScriptClass* scriptClass, const ScriptClassBinding& binding) {
  if (scriptClass == nullptr) return;
  ScriptSizeCallable size(binding.nativeSize);
  ScriptSizeCallable alignment(binding.nativeAlignment);
  ScriptConstructCallable construct(binding.construct);
  scriptClass->SetCallbacks(&size, &alignment, &construct);
}

void RegisterScriptClass(ScriptClass* scriptClass, const ScriptClassBinding& binding) {
  if (scriptClass == nullptr) return;
  SetScriptClassCallbacks(scriptClass, binding);
  {
    ScriptInstanceHook hook(binding.instanceHook);
    scriptClass->InstanceHook() = hook;
  }
  if (binding.table != nullptr) ScriptVm::ApplyBindingTable(binding.table(), scriptClass);
}

void RegisterScriptClassInSlot(WeakRef* slot, ScriptClass* scriptClass, const ScriptClassBinding& binding,
                               bool finalize) {
  if (slot != nullptr) slot->Assign(scriptClass);
  RegisterScriptClass(scriptClass, binding);
  // Finalize comes last, once the callbacks, the hook and the table are in place.
  if (finalize && scriptClass != nullptr) scriptClass->Finalize();
}

void CreateInstancePoolInSlot(const WeakRef& slot, int32_t count) {
  ClassRef scriptClass = ClassRef::FromWeak(slot);
  if (!scriptClass) return;
  auto* pool = new (std::nothrow) ScriptInstancePool();
  if (pool == nullptr) return;
  pool->instanceSize = scriptClass->GetInstanceSize();
  pool->instanceAlignment = scriptClass->GetInstanceAlignment();
  pool->capacity = count;
  char name[96];
  // A long class name is cut to fit: with size 48 the prefix "instances 48 " takes 13 characters,
  // which leaves 82 for the name before the terminator.
  std::snprintf(name, sizeof(name), "instances %zu %s", pool->instanceSize, scriptClass->Name().CStr());
  pool->name = name;
  // The pool is handed over complete, with size, alignment, capacity and name already set.
  scriptClass->SetInstancePool(pool);
}

void ClearInstancePoolInSlot(const WeakRef& slot) {
  ClassRef scriptClass = ClassRef::FromWeak(slot);
  if (scriptClass) scriptClass->ClearInstancePool();
}

}  // namespace engine
