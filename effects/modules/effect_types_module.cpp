#include "effects/modules/effect_types_module.h"

#include "core/startup/module_support.h"
#include "core/startup/program_entry.h"
#include "effects/runtime/effects_demo.h"
#include "effects/types/effect_types.h"

namespace engine {

namespace {

// The module's singleton state, alive from init to shutdown. It is empty
// until the module's own work arrives.
struct EffectTypesModuleState {};

EffectTypesModuleState* g_state = nullptr;

}  // namespace

bool EffectTypesModule::Init(ServiceRegistry*) {
  if (!CreateModuleState(g_state)) return false;
  effects::RegisterObjectEffectTypes();
  effects::RegisterFlareElementTypes();
  // The program's run shows a small effect scene.
  if (Application* app = GetCurrentApplication()) effects::InstallEffectsDemo(*app);
  return true;
}

void EffectTypesModule::Shutdown(ServiceRegistry*) { DestroyModuleState(g_state); }

}  // namespace engine
