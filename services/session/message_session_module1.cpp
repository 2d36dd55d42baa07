#include "services/session/message_session_module1.h"

#include "core/startup/module_support.h"
#include "engine/script/script_environment.h"
#include "services/session/session_classes.h"

namespace engine {

namespace {

// The module's singleton state, alive from init to shutdown. It is empty
// until the module's own work arrives.
struct MessageSessionModule1State {};

MessageSessionModule1State* g_state = nullptr;

}  // namespace

bool MessageSessionModule1::Init(ServiceRegistry*) {
  if (!CreateModuleState(g_state)) return false;
  RegisterSessionClasses(GetScriptEnvironment());
  return true;
}

void MessageSessionModule1::Shutdown(ServiceRegistry*) {
  ReleaseSessionClasses(GetScriptEnvironment());
  DestroyModuleState(g_state);
}

}  // namespace engine
