#include "effects/gameplay/particle_effect_module.h"

#include "core/startup/module_support.h"
#include "effects/decals/decal_manager.h"
#include "effects/gameplay/effect_registries.h"

namespace engine {

namespace {

// The module's own fatal message.
constexpr const char* OwnShortText = "Particle effects state";
constexpr const char* OwnMessage = "The particle-effect module could not create its state.";

// The module's singleton state, alive from init to shutdown. It is empty
// until the module's own work arrives.
struct ParticleEffectModuleState {};

ParticleEffectModuleState* g_state = nullptr;

}  // namespace

bool ParticleEffectModule::Init(ServiceRegistry*) {
  // The record types first: the module's data names them.
  gameplay::RegisterEffectRecordTypes();
  if (!FinishCheckedInit(CreateModuleState(g_state), OwnShortText, OwnMessage)) return false;
  // The decal runtime: its type entry, world hooks, manager and flush job.
  return effects::ParticleRuntimeInit();
}

void ParticleEffectModule::Shutdown(ServiceRegistry*) {
  effects::ParticleRuntimeShutdown();
  DestroyModuleState(g_state);
}

}  // namespace engine
