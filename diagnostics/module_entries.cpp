// The start-up's entry points of the diagnostics modules (declared by the
// start-up in module_entry_points.h).
#include "core/startup/module_entry_points.h"
#include "diagnostics/crash/crash_report_module.h"
#include "diagnostics/requests/request_manager_module.h"
#include "diagnostics/servicescript/script_types_module.h"
#include "engine/log.h"
#include "diagnostics/tools/tool_window_module.h"
#include "diagnostics/views/view_registry.h"

namespace engine {

ENGINE_MODULE_ENTRY_POINTS(ToolWindowModule)
void WaitToolWindowModule(ServiceRegistry* registry) { ToolWindowModule::Wait(registry); }
// Crash reporting and the script types of the online-service layer share
// one place in the start-up; the script types go first at shutdown.
bool InitCrashReportModule(ServiceRegistry* registry) {
  if (!CrashReportModule::Init(registry)) return false;
  if (!ScriptTypesModule::InitModule()) {
    static constexpr LogSite kFailed(6, "startup", "the online-service script types could not be registered");
    kFailed.Log();
    return false;
  }
  return true;
}
void ShutdownCrashReportModule(ServiceRegistry* registry) {
  ScriptTypesModule::ShutdownModule();
  CrashReportModule::Shutdown(registry);
}
ENGINE_MODULE_ENTRY_POINTS(RequestManagerModule)
ENGINE_MODULE_ENTRY_POINTS(ViewModule)

}  // namespace engine
