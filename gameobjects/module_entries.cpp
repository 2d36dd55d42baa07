// The start-up's entry points that the game objects share with the user
// interface (declared by the start-up in module_entry_points.h): the map
// HUD's place in the order also brings up the scene components' assets,
// which sit above the UI.
#include "core/startup/module_entry_points.h"
#include "engine/named_callbacks.h"
#include "engine/startup/service_registry.h"
#include "gameobjects/components/scene_assets.h"
#include "ui/hud/map_hud_module.h"

namespace engine {

namespace {
// Whether the start-up made the named-event service (it then takes it out
// again at shutdown).
bool g_madeEventService = false;
}  // namespace

// The map HUD, then the scene components' asset types and script sources,
// which subscribe to the named-event service (made here when the start path
// has none).
bool InitMapHudModule(ServiceRegistry* registry) {
  if (!MapHudModule::Init(registry)) return false;
  if (registry != nullptr && registry->Get<NamedEventService>() == nullptr) {
    g_madeEventService = registry->Set(NewService<NamedEventService>());
  }
  return gameobjects::SceneAssetsModuleInit(registry);
}
void ShutdownMapHudModule(ServiceRegistry* registry) {
  gameobjects::SceneAssetsModuleShutdown();
  if (g_madeEventService && registry != nullptr) registry->Set<NamedEventService>(nullptr);
  g_madeEventService = false;
  MapHudModule::Shutdown(registry);
}

}  // namespace engine
