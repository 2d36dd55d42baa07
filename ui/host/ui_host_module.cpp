#include "ui/host/ui_host_module.h"

#include "core/startup/module_support.h"

namespace engine {

namespace {

// The module's singleton state, alive from init to shutdown. It is empty
// until the module's own work arrives.
struct UiHostModuleState {};

UiHostModuleState* g_state = nullptr;

}  // namespace

bool UiHostModule::Init(ServiceRegistry*) { return CreateModuleState(g_state); }

void UiHostModule::Shutdown(ServiceRegistry*) { DestroyModuleState(g_state); }

}  // namespace engine
