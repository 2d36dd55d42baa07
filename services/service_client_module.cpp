/*
 * Brings the service client's script side and crash reporting up and down with the module, and
 * holds the process-wide client pointer. Init keeps the registry's application record, registers
 * the script classes and the async request loader, and installs the report sender before pending
 * crash reports go out; Shutdown withdraws all of these. The accessors hand out the shared state
 * without locking, so callers take ClientLock themselves around the current client.
 */
#include "services/service_client_module.h"
#include "diagnostics/crash/report_sender.h"
#include "engine/startup/service_registry.h"
#include "core/startup/service_types.h"
#include "engine/script/script_environment.h"
#include "engine/sync.h"
#include "script/async/async_request.h"
#include "services/client/service_classes.h"

namespace engine {

namespace {

// Borrowed from the registry, not owned: set in Init, cleared in Shutdown, and null outside that
// span or when the registry has no such record.
ApplicationInfo* g_bootRecord = nullptr;
ServiceClient* g_currentClient = nullptr;
// Constant-initialised, so the lock can be taken even from code that runs during static
// initialisation, before Init.
constinit Mutex g_clientLock;

}  // namespace

bool ServiceClientModule::Init(ServiceRegistry* registry) {
  g_bootRecord = FindService<ApplicationInfo>(registry);
  RegisterServiceClasses(GetScriptEnvironment());
  RegisterAsyncRequestLoader(GetScriptEnvironment());
  RegisterReportSender();
  // A crash of an earlier run is reported now that a sender is in place.
  SendPendingCrashReport();
  // Reached whatever the steps above did: a missing application record does not stop start-up, so
  // users of BootRecord must allow for null.
  return true;
}

void ServiceClientModule::Shutdown(ServiceRegistry*) {
  // Cleared first, so BootRecord already answers null while the remaining steps run.
  g_bootRecord = nullptr;
  UnregisterReportSender();
  UnregisterServiceClasses(GetScriptEnvironment());
  ReleaseAsyncRequestClass(GetScriptEnvironment());
}

ApplicationInfo* ServiceClientModule::BootRecord() { return g_bootRecord; }

// Returns the one mutex by reference and does not lock it; the caller holds it for as long as it
// uses the client pointer, not just while fetching it.
Mutex& ServiceClientModule::ClientLock() { return g_clientLock; }

ServiceClient* ServiceClientModule::CurrentClient() { return g_currentClient; }

// Only the pointer is stored: no lock is taken here, and a client that was set before is neither
// stopped nor destroyed. Passing null leaves no current client.
void ServiceClientModule::SetCurrentClient(ServiceClient* client) { g_currentClient = client; }

}  // namespace engine
