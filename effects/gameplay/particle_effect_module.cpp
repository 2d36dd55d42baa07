#include "effects/gameplay/particle_effect_module.h"

#include "core/startup/module_support.h"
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
  return FinishCheckedInit(CreateModuleState(g_state), OwnShortText, OwnMessage);
}

void ParticleEffectModule::Shutdown(ServiceRegistry*) { DestroyModuleState(g_state); }

}  // namespace engine
