/*
 * Borrows the installed environment when it has a VM; otherwise makes a VM and an environment and
 * installs them until the destructor puts back what was there.
 */
#include "engine/script/environment_scope.h"

#include <algorithm>

#include "platform/scriptvm/script_vm.h"

namespace engine {

ScriptEnvironmentScope::ScriptEnvironmentScope(BuiltClasses built) : unloadBuilt_(built == BuiltClasses::Unload) {
  ScriptEnvironment* installed = GetScriptEnvironment();
  if (installed != nullptr && installed->Vm() != nullptr) {
    environment_ = installed;
    if (unloadBuilt_) builtBefore_ = installed->BuiltClassHashes();
    return;
  }
  previousVm_ = GetScriptVm();
  ownVm_ = std::make_unique<ScriptVm>();
  own_ = std::make_unique<ScriptEnvironment>(ownVm_.get());
  environment_ = own_.get();
  previous_ = SetScriptEnvironment(own_.get());
}

ScriptEnvironmentScope::~ScriptEnvironmentScope() {
  if (own_ == nullptr) {
    if (!unloadBuilt_) return;
    for (uint32_t hash : environment_->BuiltClassHashes()) {
      if (std::find(builtBefore_.begin(), builtBefore_.end(), hash) == builtBefore_.end())
        environment_->UnloadClass(hash);
    }
    return;
  }
  SetScriptEnvironment(previous_);
  // Installing null also cleared the process-wide VM, so one that was set without an environment
  // is put back separately.
  if (previous_ == nullptr) SetScriptVm(previousVm_);
  // The environment goes before the VM it points to.
  own_.reset();
  ownVm_.reset();
}

}  // namespace engine
