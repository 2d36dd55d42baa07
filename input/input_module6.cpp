#include "input/input_module6.h"

#include "core/startup/module_support.h"

namespace engine {

namespace {

// The module's singleton state, alive from init to shutdown. It is empty
// until the module's own work arrives.
struct InputModule6State {};

InputModule6State* g_state = nullptr;

}  // namespace

bool InputModule6::Init(ServiceRegistry*) { return CreateModuleState(g_state); }

void InputModule6::Shutdown(ServiceRegistry*) { DestroyModuleState(g_state); }

}  // namespace engine
