#include "anim/animation_module.h"

#include "core/startup/module_support.h"

namespace engine {

namespace {

// The module's singleton state, alive from init to shutdown. It is empty
// until the module's own work arrives.
struct AnimationModuleState {};

AnimationModuleState* g_state = nullptr;

}  // namespace

bool AnimationModule::Init(ServiceRegistry*) { return CreateModuleState(g_state); }

void AnimationModule::Shutdown(ServiceRegistry*) { DestroyModuleState(g_state); }

}  // namespace engine
