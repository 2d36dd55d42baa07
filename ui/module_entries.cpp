// The start-up's entry points of the user interface modules (declared by the
// start-up in module_entry_points.h). The map HUD's entry points live with
// the game objects (gameobjects/module_entries.cpp): its start brings up
// the scene components' assets too.
#include "core/startup/module_entry_points.h"
#include "ui/host/ui_host_module.h"
#include "ui/ui_module.h"

namespace engine {

ENGINE_MODULE_ENTRY_POINTS(UiModule)
ENGINE_MODULE_ENTRY_POINTS(UiHostModule)

}  // namespace engine
