#include "ui/hud/map_hud_module.h"

#include "core/startup/module_support.h"

namespace engine {

namespace {

// The module's own fatal message.
constexpr const char* OwnShortText = "Map HUD state";
constexpr const char* OwnMessage = "The map HUD module could not create its state.";

// The module's singleton state, alive from init to shutdown. It is empty
// until the module's own work arrives.
struct MapHudModuleState {};

MapHudModuleState* g_state = nullptr;

}  // namespace

bool MapHudModule::Init(ServiceRegistry*) {
  return FinishCheckedInit(CreateModuleState(g_state), OwnShortText, OwnMessage);
}

void MapHudModule::Shutdown(ServiceRegistry*) { DestroyModuleState(g_state); }

}  // namespace engine
