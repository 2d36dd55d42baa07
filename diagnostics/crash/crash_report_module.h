#pragma once
// The crash-reporting module's entry points in the module start-up order,
// its settings, the crash folder text and the installation of the crash
// handler (the start-up's crash hook).
#include "diagnostics/crash/crash_dump_reporter.h"
#include "engine/string.h"

namespace engine {

class GlobalsRun;
struct ServiceRegistry;

struct CrashReportModule {
  // Creates the module's singleton state; false when memory runs out.
  static bool Init(ServiceRegistry* registry);
  // Destroys the singleton state; safe when the init failed or never ran.
  static void Shutdown(ServiceRegistry* registry);
};

// The module's two settings, configuration variables declared by the
// module's start-up run: whether crash reporting is on (a bool, default
// off) and the dump folder (a string, default empty). They are set through
// the settings object like any other setting ("set crash.folder dumps").
inline constexpr const char* CrashReportingEnabledName = "crash.reportingEnabled";
inline constexpr const char* CrashFolderName = "crash.folder";
// Where the report sender posts (empty: reports are not sent) and the text
// that overrides the one its callers choose (empty: theirs is kept).
inline constexpr const char* ReportAddressName = "crash.reportAddress";
inline constexpr const char* OverrideTextName = "crash.overrideText";

// The module's start-up run: declares the four settings.
void BuildCrashReportGlobals(GlobalsRun& run);

// The value of the crash-reporting setting. Safe from any thread.
bool IsCrashReportingEnabled();
// Copies of the report address and override text settings.
EngineString GetReportAddress();
EngineString GetOverrideText();

// Copies the crash folder setting into `out` when it is not empty, else
// `fallback` (null counts as empty); returns `out`. Main thread only.
EngineString* GetCrashFolderText(EngineString* out, const EngineString* fallback);

// When crash reporting is enabled, installs the crash dump reporter with
// the crash folder setting (the user's data folder when it is empty); does
// nothing otherwise. Main thread (it reads the folder setting).
void InstallCrashHandler();
// The same under the reporter's own name.
inline void InstallCrashReporterIfEnabled() { InstallCrashHandler(); }
// The published handler, or null before it is installed.
CrashHandler* GetCrashHandler();

}  // namespace engine
