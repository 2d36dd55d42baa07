#include "effects/runtime/effect_system.h"

#include <string>

#include "core/scene/scene_hooks.h"
#include "engine/weak_ref.h"
#include "effects/records/module_records.h"
#include "effects/ribbons/ribbon_kinds.h"
#include "effects/ribbons/ribbon_renderer.h"
#include "effects/ribbons/ribbon_script_classes.h"
#include "effects/ribbons/ribbon_types.h"
#include "effects/runtime/effect_script_classes.h"
#include "effects/runtime/gpu_particle_effect.h"
#include "effects/runtime/particle_module.h"
#include "effects/runtime/updated_models.h"
#include "effects/types/effect_types.h"
#include "engine/log.h"
#include "engine/script/script_environment.h"

namespace engine {

namespace {

bool g_started = false;
std::string g_trace;

// The nine classes are the ribbon effects' script classes, in their order.
template <int32_t Index>
void RememberShapeClass(ScriptClass* scriptClass) {
  DefineRibbonScriptClass(static_cast<RibbonScriptClass>(Index), scriptClass);
}

using ShapeHandler = void (*)(ScriptClass*);
constexpr ShapeHandler ShapeHandlers[9] = {&RememberShapeClass<0>, &RememberShapeClass<1>, &RememberShapeClass<2>,
                                           &RememberShapeClass<3>, &RememberShapeClass<4>, &RememberShapeClass<5>,
                                           &RememberShapeClass<6>, &RememberShapeClass<7>, &RememberShapeClass<8>};

// The scene's teardown lets the renderer's ribbons go with it; those that an
// attachment still holds go when it lets them go.
void ReleaseRibbonsWithScene() { GetRibbonRenderer().ReleaseAllEffects(); }

}  // namespace

bool EmitterShapeModule::Init() {
  // The ribbon types first: effect assets name them whether or not scripts run.
  RegisterRibbonEffectTypes();
  // Listed once, however often the module starts.
  RemoveSceneHook(SceneHookList::SceneUnload, &ReleaseRibbonsWithScene);
  AddSceneHook(SceneHookList::SceneUnload, &ReleaseRibbonsWithScene);
  // Swept ribbons follow their two edge entities.
  SweptRibbonEffect::SetEdgePositionSource(&SweptRibbonEffect::EntityEdgePosition);
  ScriptEnvironment* environment = GetScriptEnvironment();
  if (environment == nullptr) return false;
  for (int32_t i = 0; i < 9; ++i) {
    const ScriptEnvironmentHandler handler(ShapeHandlers[i]);
    environment->Register(ClassHashes[i], &handler);
  }
  return true;
}

void EmitterShapeModule::Shutdown() {
  SweptRibbonEffect::SetEdgePositionSource(nullptr);
  RemoveSceneHook(SceneHookList::SceneUnload, &ReleaseRibbonsWithScene);
  // Without an environment the handlers cannot be removed, and the class
  // references stay as they are with them.
  ScriptEnvironment* environment = GetScriptEnvironment();
  if (environment == nullptr) return;
  for (int32_t i = 0; i < 9; ++i) {
    environment->Unregister(ClassHashes[i]);
    RibbonScriptClassSlot(static_cast<RibbonScriptClass>(i)).Release();
  }
}

void EmitterShapeModule::ForgetClass(RibbonScriptClass which) {
  if (ScriptEnvironment* environment = GetScriptEnvironment()) {
    ForgetClass(which, *environment);
    return;
  }
  RibbonScriptClassSlot(which).Release();
}

void EmitterShapeModule::ForgetClass(RibbonScriptClass which, ScriptEnvironment& environment) {
  const auto index = static_cast<int32_t>(which);
  if (index < 0 || index >= 9) return;
  environment.Unregister(ClassHashes[index]);
  RibbonScriptClassSlot(which).Release();
}

const char* EffectSystemTrace() { return g_trace.c_str(); }

bool EffectSystem::Init() {
  g_trace.clear();
  RegisterObjectEffectTypes();
  g_trace += 'T';
  RegisterEmitterTypes();
  RegisterModuleRecordTypes();
  g_trace += 'E';
  ParticleModule::Init();  // its result is not needed
  g_trace += 'P';
  EmitterShapeModule::Init();
  g_trace += 'S';
  // A system that did not start is never shut down (its owner shuts down
  // only a started one), so a failed start undoes the modules it started:
  // their handlers and per-frame steps would otherwise outlive it.
  if (!UpdatedModelModule::Init()) {
    LogFatal("Effects", "The updated-model module could not start.");
    EmitterShapeModule::Shutdown();
    ParticleModule::Shutdown();
    return false;
  }
  g_trace += 'U';
  if (!GpuParticleModule::Init()) {
    LogFatal("Effects", "The GPU particle module could not start.");
    UpdatedModelModule::Shutdown();
    EmitterShapeModule::Shutdown();
    ParticleModule::Shutdown();
    return false;
  }
  g_trace += 'G';
  AnnounceEffectScriptClass(EffectScriptClassId::Effect);
  g_trace += 'C';
  g_started = true;
  return true;
}

void EffectSystem::Shutdown() {
  WithdrawEffectScriptClass(EffectScriptClassId::Effect);
  g_trace += 'c';
  UpdatedModelModule::Shutdown();
  g_trace += 'u';
  GpuParticleModule::Shutdown();
  g_trace += 'g';
  ParticleModule::Shutdown();
  g_trace += 'p';
  EmitterShapeModule::Shutdown();
  g_trace += 's';
  g_started = false;
}

bool EffectSystem::IsStarted() { return g_started; }

}  // namespace engine
