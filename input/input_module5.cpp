#include "input/input_module5.h"

#include "core/startup/module_support.h"

namespace engine {

namespace {

// The module's singleton state, alive from init to shutdown. It is empty
// until the module's own work arrives.
struct InputModule5State {};

InputModule5State* g_state = nullptr;

}  // namespace

bool InputModule5::Init(ServiceRegistry*) { return CreateModuleState(g_state); }

void InputModule5::Shutdown(ServiceRegistry*) { DestroyModuleState(g_state); }

}  // namespace engine
