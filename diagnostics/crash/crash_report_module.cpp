#include "diagnostics/crash/crash_report_module.h"

#include "core/globals/config_variable.h"
#include "core/globals/startup_globals.h"
#include "core/startup/module_support.h"
#include "engine/atomics.h"

namespace engine {

namespace {

// The module's singleton state, alive from init to shutdown. It is empty
// until the dump writer arrives.
struct CrashReportModuleState {};

CrashReportModuleState* g_state = nullptr;

constinit StartupVariable<BoolVariable> CrashReportingEnabled;
constinit StartupVariable<StringVariable> CrashFolder;
constinit StartupVariable<StringVariable> ReportAddress;
constinit StartupVariable<StringVariable> OverrideText;

}  // namespace

bool CrashReportModule::Init(ServiceRegistry*) { return CreateModuleState(g_state); }

void CrashReportModule::Shutdown(ServiceRegistry*) { DestroyModuleState(g_state); }

void BuildCrashReportGlobals(GlobalsRun& run) {
  run.Build(CrashReportingEnabled, TextRef(CrashReportingEnabledName), false, false, TextRef("", 0));
  run.Build(CrashFolder, TextRef(CrashFolderName), TextRef(), false, TextRef("", 0));
  run.Build(ReportAddress, TextRef(ReportAddressName), TextRef(), false, TextRef("", 0));
  run.Build(OverrideText, TextRef(OverrideTextName), TextRef(), false, TextRef("", 0));
}

EngineString GetReportAddress() { return ReportAddress.Value(); }
EngineString GetOverrideText() { return OverrideText.Value(); }

bool IsCrashReportingEnabled() { return CrashReportingEnabled.Value(); }

EngineString* GetCrashFolderText(EngineString* out, const EngineString* fallback) {
  if (out == nullptr) return nullptr;
  const EngineString& folder = CrashFolder.Value();
  if (!folder.Empty()) {
    *out = folder;
  } else if (fallback != nullptr) {
    *out = *fallback;
  } else {
    out->Clear();
  }
  return out;
}

void InstallCrashHandler() {
  if (!IsCrashReportingEnabled()) return;
  // The handler stays for the rest of the process: a crash may come at any
  // time, also during the shutdown.
  CrashDumpReporter::Install(CrashFolder.Value().View());
}

CrashHandler* GetCrashHandler() { return CrashDumpReporter::Installed(); }

}  // namespace engine
