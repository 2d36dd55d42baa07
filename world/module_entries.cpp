// The start-up's entry points of the world modules (declared by the
// start-up in module_entry_points.h).
#include "core/startup/module_entry_points.h"
#include "core/startup/startup_texts.h"
#include "world/navbuild/nav_build_module1.h"
#include "world/navbuild/nav_build_module2.h"
#include "world/navigation/navigation_module.h"
#include "world/timeline/snapshot_timeline_module.h"

namespace engine {

// The folder hook's folder text.
EngineString* FormatTimelineFolderText(EngineString* text) { return SnapshotTimelineModule::FormatFolderText(text); }

ENGINE_MODULE_ENTRY_POINTS(NavBuildModule1)
ENGINE_MODULE_ENTRY_POINTS(NavBuildModule2)
ENGINE_MODULE_ENTRY_POINTS(NavigationModule)
ENGINE_MODULE_ENTRY_POINTS(SnapshotTimelineModule)

}  // namespace engine
