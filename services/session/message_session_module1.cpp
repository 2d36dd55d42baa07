#include "services/session/message_session_module1.h"

#include "core/startup/module_support.h"

namespace engine {

namespace {

// The module's singleton state, alive from init to shutdown. It is empty
// until the module's own work arrives.
struct MessageSessionModule1State {};

MessageSessionModule1State* g_state = nullptr;

}  // namespace

bool MessageSessionModule1::Init(ServiceRegistry*) { return CreateModuleState(g_state); }

void MessageSessionModule1::Shutdown(ServiceRegistry*) { DestroyModuleState(g_state); }

}  // namespace engine
