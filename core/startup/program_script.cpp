#include "core/startup/program_script.h"

#include <memory>
#include <string>

#include "core/startup/module_sequence.h"
#include "engine/run_report.h"
#include "engine/script/script_environment.h"
#include "engine/script/script_names.h"
#include "platform/scriptvm/script_vm.h"

namespace engine {

namespace {

struct ProgramScript {
  std::unique_ptr<ScriptVm> vm;
  std::unique_ptr<ScriptEnvironment> environment;
};

ProgramScript g_script;
int32_t g_starts = 0;
int32_t g_globalFunctions = 0;
int32_t g_bindersRun = 0;

}  // namespace

bool StartProgramScriptEnvironment() {
  if (g_starts++ == 0 && GetScriptEnvironment() == nullptr) {
    g_script.vm = std::make_unique<ScriptVm>();
    g_script.vm->SetRecordLimit(ProgramScriptRecords);
    g_script.environment = std::make_unique<ScriptEnvironment>(g_script.vm.get());
    SetScriptEnvironment(g_script.environment.get());
    // The modules' name tables are complete once the program runs: a
    // refused row is said now, at the start, not at a script's first use.
    IndexScriptNames();
  }
  return GetScriptEnvironment() != nullptr;
}

void StopProgramScriptEnvironment() {
  if (g_starts == 0 || --g_starts > 0) return;
  if (g_script.environment == nullptr) return;
  if (GetScriptEnvironment() == g_script.environment.get()) SetScriptEnvironment(nullptr);
  // The environment's classes go before the VM that made them.
  g_script.environment.reset();
  g_script.vm.reset();
}

ScriptEnvironment* GetProgramScriptEnvironment() { return g_script.environment.get(); }

void BindScriptEnvironmentHook(ServiceRegistry*) {
  g_globalFunctions = 0;
  g_bindersRun = 0;
  ScriptEnvironment* environment = GetScriptEnvironment();
  if (environment == nullptr || environment->Vm() == nullptr) return;
  g_bindersRun = environment->BindGlobalFunctions();
  g_globalFunctions = environment->Vm()->MemberCount(environment->GlobalScope());
}

void ScriptEnvironmentReportHook(ServiceRegistry*) {
  ScriptEnvironment* environment = GetScriptEnvironment();
  if (environment == nullptr) {
    AddRunReport("script environment", "none installed");
    return;
  }
  int32_t classes = 0;
  int32_t loaders = 0;
  int32_t binders = 0;
  std::string byModule;
  for (int32_t position = 1; position <= ModuleCount; ++position) {
    const ModuleScriptRegistrations r = GetModuleScriptRegistrations(position);
    classes += r.classes;
    loaders += r.loaders;
    binders += r.binders;
    if (r.classes == 0 && r.binders == 0) continue;
    if (!byModule.empty()) byModule += ", ";
    byModule += GetModulePositionTexts(position)->shortText;
    byModule += ' ' + std::to_string(r.classes) + '/' + std::to_string(r.binders);
  }
  // Every module's shutdown unregisters what its init registered, so this
  // finds nothing in a healthy run; what a faulty one leaves is counted and,
  // since this environment outlives the modules, dropped before anything
  // runs after them. An environment a caller installed is the caller's to
  // clear.
  const bool own = environment == GetProgramScriptEnvironment();
  int32_t handlersLeft = environment->ClassLoaderCount() + environment->BinderCount();
  int32_t built = environment->ClassCount();
  if (own) {
    for (uint32_t hash : environment->LoaderHashes()) environment->Unregister(hash);
    for (uint32_t hash : environment->BinderHashes()) environment->Unregister(hash);
    environment->UnloadClasses();
  }
  AddRunReportF("script environment",
                "one for the run, %d classes (%d loaders) and %d binders registered by the modules, %d global "
                "functions bound by %d binders; classes/binders by module: %s; %d classes built; %d handlers left "
                "after the shutdowns%s",
                classes, loaders, binders, g_globalFunctions, g_bindersRun, byModule.c_str(), built, handlersLeft,
                handlersLeft == 0 ? "" : own ? " (dropped)" : " (kept)");
}

}  // namespace engine
