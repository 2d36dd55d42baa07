#include "world/navigation/navigation_module.h"

#include "core/startup/module_support.h"

namespace engine {

namespace {

// The module's own fatal message.
constexpr const char* OwnShortText = "Navigation state";
constexpr const char* OwnMessage = "The navigation module could not create its state.";

// The module's singleton state, alive from init to shutdown. It is empty
// until the module's own work arrives.
struct NavigationModuleState {};

NavigationModuleState* g_state = nullptr;

}  // namespace

bool NavigationModule::Init(ServiceRegistry*) {
  return FinishCheckedInit(CreateModuleState(g_state), OwnShortText, OwnMessage);
}

void NavigationModule::Shutdown(ServiceRegistry*) { DestroyModuleState(g_state); }

}  // namespace engine
