#include "input/input_module3.h"

namespace engine {

bool InputModule3::Init(ServiceRegistry*) { return true; }

void InputModule3::Shutdown(ServiceRegistry*) {}

}  // namespace engine
