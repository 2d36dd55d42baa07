// The headless run's script surface: once the modules are down the library
// is started in a second VM of its own (with the presence watchers beside
// it), the environment binds its global functions, and one line tells how
// many the global scope holds and how many of the library's classes have
// their handlers ("script library: 84 global functions, 21 classes"). The
// VM is its own because the count is of what the library alone binds: the
// program's VM holds every module's functions. It runs after the modules'
// shutdown because the library's state is process-wide: a start and stop of
// its own during the run would take down what the modules' start-up set up
// (the deferred query job, the handlers).
#include <cstdio>

#include "core/startup/module_entry_points.h"
#include "engine/application.h"
#include "engine/script/script_environment.h"
#include "engine/startup/service_registry.h"
#include "platform/scriptvm/script_vm.h"
#include "script/utility/library_classes.h"
#include "script/utility/presence_watcher.h"
#include "script/utility/resource_handlers.h"
#include "script/utility/utility_library.h"
#include "engine/run_report.h"

namespace engine {

namespace {

void ReportScriptSurface() {
  // Not while a module still holds the library: its registrations are not to
  // be disturbed.
  if (script::UtilityLibraryService() != nullptr) return;
  ScriptVm vm;
  ScriptVm* previousVm = GetScriptVm();
  ScriptEnvironment* previousEnvironment = GetScriptEnvironment();
  {
    ScriptEnvironment environment(&vm);
    SetScriptEnvironment(&environment);
    ServiceRegistry table;
    script::LibraryHostService service;
    table.SetEntry(script::UtilityLibraryTypeId(), nullptr, &service);
    const bool started = script::ScriptUtilityLibrary::Initialize(&table) && script::RegisterWatchers();
    environment.BindGlobalFunctions();
    int32_t classes = 0;
    for (const script::LibraryClassRow& row : script::kLibraryClasses) {
      if (environment.HandlerCount(row.hash) > 0) ++classes;
    }
    if (started) {
      AddRunReportF("script", "library: %d global functions, %d classes", vm.MemberCount(vm.GlobalScope()), classes);
    } else {
      AddRunReportF("script", "library start-up failed");
    }
    script::UnregisterWatchers();
    script::ScriptUtilityLibrary::Shutdown(&table);
    table.SetEntry(script::UtilityLibraryTypeId(), nullptr, nullptr);
    SetScriptEnvironment(previousEnvironment);
  }
  if (previousEnvironment == nullptr) SetScriptVm(previousVm);
}

}  // namespace

bool InstallScriptSurfaceReport(Application& app) {
  return app.AddHook(HookPhase::AfterShutdown, [](ServiceRegistry*) { ReportScriptSurface(); });
}

}  // namespace engine
