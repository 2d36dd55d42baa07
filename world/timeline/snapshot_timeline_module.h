#pragma once
// The snapshot timeline module's entry points in the module start-up order,
// its folder setting and the folder text that the start-up's folder hook
// puts into ApplicationInfo.
#include <string_view>

#include "engine/string.h"

namespace engine {

struct ServiceRegistry;

struct SnapshotTimelineModule {
  // Creates the module's singleton state; false when memory runs out.
  static bool Init(ServiceRegistry* registry);
  // Destroys the singleton state; safe when the init failed or never ran.
  static void Shutdown(ServiceRegistry* registry);

  // The module's folder setting (default "timeline"). Main thread only.
  static void SetFolderSetting(std::string_view folder);
  static const EngineString& FolderSetting();

  // Formats FolderTextFormat from the data folder text and the folder
  // setting into `out`; returns `out`.
  static EngineString* FormatFolderText(EngineString* out);
};

}  // namespace engine
