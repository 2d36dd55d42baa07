#include "effects/modules/effect_types_module.h"

#include "core/startup/module_support.h"
#include "core/startup/program_entry.h"
#include "effects/runtime/effects_demo.h"

namespace engine {

namespace {

// The module's singleton state, alive from init to shutdown. It is empty
// until the module's own work arrives.
struct EffectTypesModuleState {};

EffectTypesModuleState* g_state = nullptr;

}  // namespace

bool EffectTypesModule::Init(ServiceRegistry*) {
  if (!CreateModuleState(g_state)) return false;
  // The program's run shows a small effect scene (its start registers the
  // types it uses).
  if (Application* app = GetCurrentApplication()) effects::InstallEffectsDemo(*app);
  return true;
}

void EffectTypesModule::Shutdown(ServiceRegistry*) { DestroyModuleState(g_state); }

}  // namespace engine
