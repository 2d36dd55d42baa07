/*
 * Forwards start-up and shutdown to the input bridge and returns its init result unchanged.
 */
#include "input/input_module2.h"

#include "input/bridge/input_bridge.h"

namespace engine {

bool InputModule2::Init(ServiceRegistry* registry) { return InputBridge::Init(registry); }

void InputModule2::Shutdown(ServiceRegistry* registry) { InputBridge::Shutdown(registry); }

}  // namespace engine
