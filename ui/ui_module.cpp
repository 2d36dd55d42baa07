#include "ui/ui_module.h"

#include "core/startup/module_support.h"

namespace engine {

namespace {

// The module's singleton state, alive from init to shutdown. It is empty
// until the module's own work arrives.
struct UiModuleState {};

UiModuleState* g_state = nullptr;

}  // namespace

bool UiModule::Init(ServiceRegistry*) { return CreateModuleState(g_state); }

void UiModule::Shutdown(ServiceRegistry*) { DestroyModuleState(g_state); }

}  // namespace engine
