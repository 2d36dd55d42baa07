#include "input/input_module4.h"

#include "core/startup/module_support.h"

namespace engine {

namespace {

// The module's singleton state, alive from init to shutdown. It is empty
// until the module's own work arrives.
struct InputModule4State {};

InputModule4State* g_state = nullptr;

}  // namespace

bool InputModule4::Init(ServiceRegistry*) { return CreateModuleState(g_state); }

void InputModule4::Shutdown(ServiceRegistry*) { DestroyModuleState(g_state); }

}  // namespace engine
