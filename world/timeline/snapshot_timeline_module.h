#pragma once
// The snapshot timeline module's entry points in the module start-up order,
// its folder setting and the folder text that the start-up's folder hook
// puts into ApplicationInfo.
#include "engine/string.h"

namespace engine {

class GlobalsRun;
struct ServiceRegistry;

// The module's folder setting, a string configuration variable declared by
// the module's start-up run with the default below; set through the
// settings object ("set timeline.folder replays").
inline constexpr const char* TimelineFolderName = "timeline.folder";
inline constexpr const char* DefaultTimelineFolder = "timeline";

// The module's start-up run: declares the folder setting.
void BuildSnapshotTimelineGlobals(GlobalsRun& run);

struct SnapshotTimelineModule {
  // Creates the module's singleton state; false when memory runs out.
  static bool Init(ServiceRegistry* registry);
  // Destroys the singleton state; safe when the init failed or never ran.
  static void Shutdown(ServiceRegistry* registry);

  // The value of the folder setting. Main thread only.
  static const EngineString& FolderSetting();

  // Formats FolderTextFormat from the data folder text and the folder
  // setting into `out`; returns `out`.
  static EngineString* FormatFolderText(EngineString* out);
};

}  // namespace engine
