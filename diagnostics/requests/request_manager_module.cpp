#include "diagnostics/requests/request_manager_module.h"

#include "core/startup/module_support.h"
#include "diagnostics/requests/request_manager.h"
#include "engine/script/script_environment.h"

namespace engine {

namespace {

// The module's singleton state, alive from init to shutdown. It is empty
// until the module's own work arrives.
struct RequestManagerModuleState {};

RequestManagerModuleState* g_state = nullptr;

}  // namespace

bool RequestManagerModule::Init(ServiceRegistry*) {
  if (!CreateModuleState(g_state)) return false;
  return RequestManager::InitModule();
}

void RequestManagerModule::Shutdown(ServiceRegistry*) {
  RequestManager::ShutdownModule();
  DestroyModuleState(g_state);
}

}  // namespace engine
