#include "net/replication/replication_module.h"

#include "core/startup/module_support.h"

namespace engine {

namespace {

// The module's singleton state, alive from init to shutdown. It is empty
// until the module's own work arrives.
struct ReplicationModuleState {};

ReplicationModuleState* g_state = nullptr;

}  // namespace

bool ReplicationModule::Init(ServiceRegistry*) { return CreateModuleState(g_state); }

void ReplicationModule::Shutdown(ServiceRegistry*) { DestroyModuleState(g_state); }

}  // namespace engine
