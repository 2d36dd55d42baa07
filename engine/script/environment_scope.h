#pragma once
// The script environment a piece of code runs in: the process-wide one when
// it is installed (the program's run), otherwise a VM and environment of the
// scope's own, installed for the scope's lifetime (a test or tool that calls
// the code alone). A scope of one report or sample unloads the classes built
// in the process-wide environment while it lived, so the next user builds
// them afresh with its own loaders; one held over frames, while others build
// classes too, keeps them. Handlers are the user's to unregister, as they
// are for a module. Main (script) thread.
#include <cstdint>
#include <memory>
#include <vector>

#include "engine/script/script_environment.h"

namespace engine {

class ScriptEnvironmentScope {
 public:
  enum class BuiltClasses { Unload, Keep };
  explicit ScriptEnvironmentScope(BuiltClasses built = BuiltClasses::Unload);
  ScriptEnvironmentScope(const ScriptEnvironmentScope&) = delete;
  ScriptEnvironmentScope& operator=(const ScriptEnvironmentScope&) = delete;
  ~ScriptEnvironmentScope();

  ScriptEnvironment& Environment() const { return *environment_; }
  ScriptVm& Vm() const { return *environment_->Vm(); }
  // True when the scope made the environment (none was installed).
  bool OwnsEnvironment() const { return own_ != nullptr; }

 private:
  std::unique_ptr<ScriptVm> ownVm_;
  std::unique_ptr<ScriptEnvironment> own_;
  ScriptEnvironment* environment_ = nullptr;
  ScriptEnvironment* previous_ = nullptr;
  ScriptVm* previousVm_ = nullptr;
  std::vector<uint32_t> builtBefore_;
  bool unloadBuilt_ = true;
};

}  // namespace engine
