#include "diagnostics/requests/request_manager_module.h"

#include "core/startup/module_support.h"

namespace engine {

namespace {

// The module's singleton state, alive from init to shutdown. It is empty
// until the module's own work arrives.
struct RequestManagerModuleState {};

RequestManagerModuleState* g_state = nullptr;

}  // namespace

bool RequestManagerModule::Init(ServiceRegistry*) { return CreateModuleState(g_state); }

void RequestManagerModule::Shutdown(ServiceRegistry*) { DestroyModuleState(g_state); }

}  // namespace engine
