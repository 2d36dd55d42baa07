#include "effects/modules/effect_types_module.h"

#include "core/startup/module_support.h"

namespace engine {

namespace {

// The module's singleton state, alive from init to shutdown. It is empty
// until the module's own work arrives.
struct EffectTypesModuleState {};

EffectTypesModuleState* g_state = nullptr;

}  // namespace

bool EffectTypesModule::Init(ServiceRegistry*) { return CreateModuleState(g_state); }

void EffectTypesModule::Shutdown(ServiceRegistry*) { DestroyModuleState(g_state); }

}  // namespace engine
