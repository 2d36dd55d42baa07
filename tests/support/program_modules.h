#pragma once
// The program's script environment with every module started, as a run
// starts them, for tests that look at what the modules register; Stop
// takes it down in the run's order (the run's report is taken and dropped).
#include "core/startup/module_sequence.h"
#include "core/startup/program_script.h"
#include "core/startup/service_types.h"
#include "engine/run_report.h"
#include "engine/script/script_environment.h"
#include "engine/startup/service_registry.h"
#include "platform/scriptvm/script_vm.h"

namespace engine::testing {

class ProgramModules {
 public:
  // The script environment alone; false when it does not start.
  bool StartEnvironment() {
    registry_.Set(NewService<ApplicationInfo>());
    if (!StartProgramScriptEnvironment()) return false;
    environment_ = GetScriptEnvironment();
    vm_ = environment_->Vm();
    return true;
  }
  // Every module, after the environment.
  bool StartAllModules() { return StartModules(&registry_); }
  void Stop() {
    if (vm_ == nullptr) return;
    vm_->CollectScriptGarbage();
    ShutdownModules(&registry_);
    environment_->UnloadClasses();
    ScriptEnvironmentReportHook(&registry_);
    TakeRunReport();
    StopProgramScriptEnvironment();
    vm_ = nullptr;
    environment_ = nullptr;
  }

  ScriptEnvironment* Environment() const { return environment_; }
  ScriptVm* Vm() const { return vm_; }

 private:
  ServiceRegistry registry_;
  ScriptEnvironment* environment_ = nullptr;
  ScriptVm* vm_ = nullptr;
};

}  // namespace engine::testing
