#include "diagnostics/tools/tool_window_module.h"

#include "diagnostics/sysinfo/performance_recorder.h"
#include "diagnostics/sysinfo/system_report.h"
#include "diagnostics/tools/forwarding_log_targets.h"
#include "diagnostics/tools/object_set.h"

#include "core/jobs/frame_tick.h"
#include "core/motion/motion_module.h"
#include "core/startup/module_support.h"
#include "diagnostics/http/http_service.h"
#include "engine/array.h"
#include "physics/view_report.h"

#include <algorithm>
#include <vector>

namespace engine {

namespace {

// The module's singleton state, alive from init to shutdown. It is empty
// until the tool windows arrive.
struct ToolWindowModuleState {};

ToolWindowModuleState* g_state = nullptr;

// ToolWindowFunctionList: plain function pointers (the start-up's services
// hook adds the document refresh).
EngineArray g_functions;
constexpr uint32_t FunctionWord = ElementWordOf<ToolWindowModule::Function>();

std::vector<ToolWindowModule::View*> g_views;

bool FirstViewPoints(Float3* first, Float3* second) {
  const ToolWindowModule::View* view = ToolWindowModule::GetFirstView();
  if (view == nullptr) return false;
  *first = {view->first[0], view->first[1], view->first[2]};
  *second = {view->second[0], view->second[1], view->second[2]};
  return true;
}

// The physics module's view report reads the first view from here; the
// list exists for the whole program, so the source is there from the start.
const bool g_viewSourceInstalled = (SetPhysicsViewSource(&FirstViewPoints), true);

// The log targets' per-frame update: held records go out once the online
// service takes them.
void UpdateLogTargets() { GetLogTargetRegistry()->UpdateAll(); }

}  // namespace

bool ToolWindowModule::Init(ServiceRegistry* registry) {
  if (!CreateModuleState(g_state)) return false;
  // The system report takes the hardware the graphics defaults were chosen
  // from (the render device, started before this module, knows the adapter).
  HardwareQualityPolicy policy;
  InstallSystemReport(policy);
  // The motion classes' registrations belong to modules that do not exist
  // yet; they run here until then.
  RegisterConstraintHandlers();
  RegisterSceneHandlers();
  if (!RegisterMotorFactories()) return false;
  if (!ObjectSetDescriptor::Register()) return false;
  // The forwarding log targets live with the module.
  for (const char* name : ForwardingTargetNames) GetLogTargetRegistry()->Open(name);
  AppendPostFrameCallback(&UpdateLogTargets);
  // The module's central object: the HTTP service.
  if (!HttpService::InitModule()) return false;
  return PerformanceRecorder::InitModule(registry);
}

void ToolWindowModule::Wait(ServiceRegistry*) { PerformanceRecorder::WaitForStartupJob(); }

void ToolWindowModule::Shutdown(ServiceRegistry*) {
  PerformanceRecorder::ShutdownModule();
  HttpService::ShutdownModule();
  RemovePostFrameCallback(&UpdateLogTargets);
  for (const char* name : ForwardingTargetNames) GetLogTargetRegistry()->Close(name);
  UnregisterMotorFactories();
  UnregisterSceneHandlers();
  UnregisterConstraintHandlers();
  UninstallSystemReport();
  g_functions.Free();
  g_views.clear();
  DestroyModuleState(g_state);
}

bool ToolWindowModule::AddFunction(Function function) {
  if (function == nullptr) return false;
  return g_functions.Grow(FunctionWord, &function) != nullptr;
}

int32_t ToolWindowModule::FunctionCount() { return g_functions.count; }

void ToolWindowModule::RunFunctions() {
  // By index: a function may append to the list.
  for (int32_t i = 0; i < g_functions.count; ++i) ArrayAt<Function>(g_functions, i)();
}

bool ToolWindowModule::AddView(View* view) {
  if (view == nullptr || std::find(g_views.begin(), g_views.end(), view) != g_views.end()) return false;
  g_views.push_back(view);
  return true;
}

bool ToolWindowModule::RemoveView(View* view) {
  auto it = std::find(g_views.begin(), g_views.end(), view);
  if (it == g_views.end()) return false;
  g_views.erase(it);
  return true;
}

ToolWindowModule::View* ToolWindowModule::GetFirstView() { return g_views.empty() ? nullptr : g_views.front(); }

}  // namespace engine
