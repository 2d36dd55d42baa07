#include "script/binding/class_registration.h"

#include "platform/scriptvm/script_vm.h"

namespace engine {

void RegisterScriptClass(ScriptClass* scriptClass, const ScriptClassBinding& binding) {
  if (scriptClass == nullptr) return;
  {
    ScriptSizeCallable size(binding.nativeSize);
    ScriptSizeCallable alignment(binding.nativeAlignment);
    ScriptConstructCallable construct(binding.construct);
    scriptClass->SetCallbacks(&size, &alignment, &construct);
  }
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
  if (finalize && scriptClass != nullptr) scriptClass->Finalize();
}

}  // namespace engine
