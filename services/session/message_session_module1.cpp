#include "services/session/message_session_module1.h"

#include "core/jobs/frame_tick.h"
#include "engine/script/script_environment.h"
#include "services/session/session_classes.h"
#include "services/session/timer_service.h"

namespace engine {

// The module's state is the timer service; a failed allocation leaves the
// module without timers and is not an init failure.
bool MessageSessionModule1::Init(ServiceRegistry*) {
  if (TimerService::Create()) AppendPostFrameCallback(&TimerService::TickGlobal);
  RegisterSessionClasses(GetScriptEnvironment());
  RegisterIdValueServices(GetScriptEnvironment());
  return true;
}

void MessageSessionModule1::Shutdown(ServiceRegistry*) {
  UnregisterIdValueServices(GetScriptEnvironment());
  ReleaseSessionClasses(GetScriptEnvironment());
  RemovePostFrameCallback(&TimerService::TickGlobal);
  TimerService::Destroy();
}

}  // namespace engine
