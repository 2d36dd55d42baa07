#include "net/replication/replication_module.h"

#include "core/startup/module_support.h"
#include "engine/log.h"
#include "engine/string.h"
#include "net/session/session_check.h"

namespace engine {

namespace {

// The module's singleton state, alive from init to shutdown. It is empty
// until the module's own work arrives.
struct ReplicationModuleState {};

ReplicationModuleState* g_state = nullptr;

constexpr LogSite kSessionCheckLog(3, "net", "session loopback: {}");

}  // namespace

bool ReplicationModule::Init(ServiceRegistry*) {
  if (!CreateModuleState(g_state)) return false;
  const SessionCheckResult check = RunSessionCheck(20);
  kSessionCheckLog.Log({EngineString::Format("slots established: host %d, client %d; id blocks %d (%d ids); "
                                             "messages dispatched %d",
                                             check.hostSlots, check.clientSlots, check.idBlocks, check.idEntries,
                                             check.dispatched)
                            .View()});
  return true;
}

void ReplicationModule::Shutdown(ServiceRegistry*) { DestroyModuleState(g_state); }

}  // namespace engine
