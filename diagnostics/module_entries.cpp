// The start-up's entry points of the diagnostics modules (declared by the
// start-up in module_entry_points.h).
#include "core/startup/module_entry_points.h"
#include "diagnostics/requests/request_manager_module.h"
#include "diagnostics/tools/tool_window_module.h"

namespace engine {

ENGINE_MODULE_ENTRY_POINTS(ToolWindowModule)
void WaitToolWindowModule(ServiceRegistry* registry) { ToolWindowModule::Wait(registry); }
ENGINE_MODULE_ENTRY_POINTS(RequestManagerModule)

}  // namespace engine
