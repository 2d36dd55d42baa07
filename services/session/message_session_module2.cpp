#include "services/session/message_session_module2.h"

#include "core/startup/module_support.h"

namespace engine {

namespace {

// The module's own fatal message.
constexpr const char* OwnShortText = "Message session 2 state";
constexpr const char* OwnMessage = "The second message session module could not create its state.";

// The module's singleton state, alive from init to shutdown. It is empty
// until the module's own work arrives.
struct MessageSessionModule2State {};

MessageSessionModule2State* g_state = nullptr;

}  // namespace

bool MessageSessionModule2::Init(ServiceRegistry*) {
  return FinishCheckedInit(CreateModuleState(g_state), OwnShortText, OwnMessage);
}

void MessageSessionModule2::Shutdown(ServiceRegistry*) { DestroyModuleState(g_state); }

}  // namespace engine
