#include "diagnostics/crash/crash_report_module.h"

#include "core/startup/module_support.h"
#include "engine/atomics.h"

namespace engine {

namespace {

// The module's singleton state, alive from init to shutdown. It is empty
// until the dump writer arrives.
struct CrashReportModuleState {};

CrashReportModuleState* g_state = nullptr;

bool g_reportingEnabled = false;
EngineString g_crashFolder;

int32_t g_handlerOnce = OnceNotStarted;
CrashHandler* g_handler = nullptr;

}  // namespace

bool CrashReportModule::Init(ServiceRegistry*) { return CreateModuleState(g_state); }

void CrashReportModule::Shutdown(ServiceRegistry*) { DestroyModuleState(g_state); }

void SetCrashReportingEnabled(bool enabled) { g_reportingEnabled = enabled; }

bool IsCrashReportingEnabled() { return g_reportingEnabled; }

void SetCrashFolderSetting(std::string_view folder) { g_crashFolder = folder; }

EngineString* GetCrashFolderText(EngineString* out, const EngineString* fallback) {
  if (out == nullptr) return nullptr;
  if (!g_crashFolder.Empty()) {
    *out = g_crashFolder;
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
  RunOnce(&g_handlerOnce, [] {
    CrashHandler* handler = nullptr;
    if (CreateModuleState(handler)) __atomic_store_n(&g_handler, handler, __ATOMIC_RELEASE);
  });
}

CrashHandler* GetCrashHandler() { return __atomic_load_n(&g_handler, __ATOMIC_ACQUIRE); }

}  // namespace engine
