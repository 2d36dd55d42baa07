#pragma once
// The script side the headless run's scene demos stand on: the run's
// environment and VM, its entity-reference class and its vector class when
// there are, else ones of the demo's own for the life of the scope (their
// classes named after the demo). The run's own are back when it ends.
#include <memory>

#include "engine/script/values/script_class.h"

namespace engine {

class ScriptEnvironment;
namespace platform {
class ScriptVm;
}
using platform::ScriptVm;

class DemoScriptScope {
 public:
  // `prefix` names the demo's own classes ("<prefix>Entity", "<prefix>Vector").
  explicit DemoScriptScope(const char* prefix);
  ~DemoScriptScope();
  DemoScriptScope(const DemoScriptScope&) = delete;
  DemoScriptScope& operator=(const DemoScriptScope&) = delete;

  ScriptVm* Vm() const { return vm_; }

 private:
  std::unique_ptr<ScriptVm> ownVm_;
  std::unique_ptr<ScriptEnvironment> ownEnvironment_;
  ScriptEnvironment* previousEnvironment_ = nullptr;
  ScriptVm* previousVm_ = nullptr;
  ScriptVm* vm_ = nullptr;
  ClassRef entityClass_, vectorClass_;
  bool ownEntityClass_ = false;
  bool ownVectorClass_ = false;
};

}  // namespace engine
