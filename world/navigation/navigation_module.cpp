#include "world/navigation/navigation_module.h"

#include <cstdio>

#include "core/startup/module_support.h"
#include "world/navigation/nav_demo.h"
#include "world/navigation/nav_mesh_instance.h"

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
  if (!FinishCheckedInit(CreateModuleState(g_state), OwnShortText, OwnMessage)) return false;
  // The queries on the built-in test grid, as a start-up check.
  constexpr int32_t DemoGrid = 64;
  const int32_t corners = RunNavGridDemo(DemoGrid);
  std::printf("navigation: path across a %d x %d grid with a wall: %d corners\n", DemoGrid, DemoGrid, corners);
  return true;
}

void NavigationModule::Shutdown(ServiceRegistry*) {
  NavServiceState::Reset();
  DestroyModuleState(g_state);
}

}  // namespace engine
