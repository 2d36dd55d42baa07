#pragma once
// The crash-reporting module's entry points in the module start-up order,
// its settings, the crash folder text and the installation of the crash
// handler (the start-up's crash hook).
#include <string_view>

#include "engine/string.h"

namespace engine {

struct ServiceRegistry;

struct CrashReportModule {
  // Creates the module's singleton state; false when memory runs out.
  static bool Init(ServiceRegistry* registry);
  // Destroys the singleton state; safe when the init failed or never ran.
  static void Shutdown(ServiceRegistry* registry);
};

// The module's two settings: whether crash reporting is on (default off)
// and the dump folder (default empty). Main thread only.
void SetCrashReportingEnabled(bool enabled);
bool IsCrashReportingEnabled();
void SetCrashFolderSetting(std::string_view folder);

// Copies the crash folder setting into `out` when it is not empty, else
// `fallback` (null counts as empty); returns `out`.
EngineString* GetCrashFolderText(EngineString* out, const EngineString* fallback);

// The process's crash handler; it grows with the dump writer.
struct CrashHandler {};

// When crash reporting is enabled, creates the crash handler once per
// process and publishes it; does nothing otherwise. Safe from any thread.
void InstallCrashHandler();
// The published handler, or null before it is installed.
CrashHandler* GetCrashHandler();

}  // namespace engine
