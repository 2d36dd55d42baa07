#include "input/input_module1.h"

#include "input/input_system.h"
#include "input/keyed_handler_lists.h"

namespace engine {

bool InputModule1::Init(ServiceRegistry*) { return true; }

void InputModule1::Shutdown(ServiceRegistry*) {
  ResetInputSystem(nullptr);
  ClearInputKeyedHandlers();
}

}  // namespace engine
