#include "input/input_module2.h"

#include "core/startup/module_support.h"

namespace engine {

namespace {

// The module's singleton state, alive from init to shutdown. It is empty
// until the module's own work arrives.
struct InputModule2State {};

InputModule2State* g_state = nullptr;

}  // namespace

bool InputModule2::Init(ServiceRegistry*) { return CreateModuleState(g_state); }

void InputModule2::Shutdown(ServiceRegistry*) { DestroyModuleState(g_state); }

}  // namespace engine
