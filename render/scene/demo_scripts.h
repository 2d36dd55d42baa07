#pragma once
// The script side the headless run's scene demos stand on: the run's
// environment and VM, its entity-reference class and its vector class when
// there are, else ones of the demo's own for the life of the scope (their
// classes named after the demo). The run's own are back when it ends.
#include "engine/script/environment_scope.h"
#include "engine/script/values/script_class.h"

namespace engine {

class DemoScriptScope {
 public:
  // `prefix` names the demo's own classes ("<prefix>Entity", "<prefix>Vector").
  explicit DemoScriptScope(const char* prefix);
  ~DemoScriptScope();
  DemoScriptScope(const DemoScriptScope&) = delete;
  DemoScriptScope& operator=(const DemoScriptScope&) = delete;

  ScriptVm* Vm() const { return vm_; }

 private:
  // Classes the run built stay built: the demos run beside the modules.
  ScriptEnvironmentScope scope_{ScriptEnvironmentScope::BuiltClasses::Keep};
  ScriptVm* vm_ = nullptr;
  ClassRef entityClass_, vectorClass_;
  bool ownEntityClass_ = false;
  bool ownVectorClass_ = false;
};

}  // namespace engine
