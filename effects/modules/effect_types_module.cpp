#include "effects/modules/effect_types_module.h"

#include <utility>
#include <vector>

#include "core/startup/module_support.h"
#include "core/startup/program_entry.h"
#include "effects/decals/decal_demo.h"
#include "effects/modules/effect_modules.h"
#include "effects/modules/module_demo.h"
#include "effects/particles/particle_frame.h"
#include "effects/particles/particle_update_job.h"
#include "effects/records/stored_records_demo.h"
#include "effects/registration/effect_classes.h"
#include "effects/registration/registration_demo.h"
#include "effects/ribbons/ribbon_frame.h"
#include "effects/ribbons/ribbon_types.h"
#include "effects/ribbons/trail_effect.h"
#include "effects/runtime/effect_system.h"
#include "effects/runtime/effect_owner.h"
#include "effects/runtime/effects_demo.h"
#include "effects/runtime/flare_module.h"
#include "effects/runtime/listed_effects.h"
#include "effects/runtime/named_effect_player.h"
#include "effects/surfaces/surface_module.h"
#include "effects/types/catalogues.h"
#include "effects/types/effect_descriptors.h"
#include "core/reflection/effect_type_registry.h"
#include "effects/types/effect_types.h"
#include "engine/run_report.h"
#include "physics/physics_runtime.h"
#include "render/frame/render_camera.h"
#include "render/scene/frame_jobs.h"
#include "render/scene/scene_module.h"

namespace engine {

namespace {

// The module's singleton state, alive from init to shutdown: the effect
// types' default descriptors it registered by their type names, so that an
// effect value a peer or a save names resolves to one.
struct EffectTypesModuleState {
  std::vector<std::pair<EngineString, const EffectDescriptorBase*>> registered;
};

EffectTypesModuleState* g_state = nullptr;

void RegisterEffectTypeDescriptors() {
  TypeCatalogue* types = GetEffectModuleClassDesc();
  EffectTypeRegistry& registry = EffectTypeRegistry::Get();
  for (int32_t i = 0; i < types->MemberCount(); ++i) {
    CatalogueMemberDesc* member = types->MemberAt(i);
    if (member == nullptr || registry.Lookup(member->Name().View()) != nullptr) continue;
    const auto* descriptor = member->DefaultDescriptor().As<EffectDescriptorBase>();
    if (descriptor != nullptr && registry.Register(member->Name().View(), descriptor))
      g_state->registered.emplace_back(member->Name(), descriptor);
  }
}

// Trails cast against the physics query world while one exists: the
// physics scene makes it with its worlds and deletes it with them.
void AttachTrailQueryWorld() { SetTrailQueryWorld(PhysicsScene::GetQueryWorld()); }
void DetachTrailQueryWorld() { SetTrailQueryWorld(nullptr); }

void UnregisterEffectTypeDescriptors() {
  if (g_state == nullptr) return;
  for (const auto& [name, descriptor] : g_state->registered) EffectTypeRegistry::Get().Unregister(name.View(), descriptor);
  g_state->registered.clear();
}

}  // namespace

bool EffectTypesModule::Init(ServiceRegistry*) {
  if (!CreateModuleState(g_state)) return false;
  // Effects find what they need of their owners, the object model's
  // objects, through these.
  InstallObjectOwnerHooks();
  // The effect module types come first: effect assets name them.
  if (!InitEffectModules()) return false;
  // The surface ripples have no place in the module list: they start here.
  if (!SurfaceRippleModule::Init()) return false;
  // Effect lists of objects make their instances from the same catalogue.
  InstallListedEffects();
  // The binding classes, the plane job and the timed view effect.
  if (!InitEffectRegistration()) return false;
  // In the program's run the effect system starts here, after the script
  // environment, and a small effect scene plays.
  if (Application* app = GetCurrentApplication()) {
    if (!EffectSystem::Init()) return false;
    if (!FlareModule::Init()) {
      EffectSystem::Shutdown();
      return false;
    }
    NamedEffectModule::Init();
    // The program's renderer was built with the plain modules before the
    // effects existed; its frames draw the particles from here on.
    const SceneFrontEnd* frontEnd = GetSceneFrontEnd();
    // The surfaces go in first, so the particles' removal finds its own.
    if (frontEnd != nullptr) InstallSurfaceRendering(frontEnd->renderer);
    if (frontEnd != nullptr) InstallRibbonRendering(frontEnd->renderer);
    if (frontEnd != nullptr) InstallParticleRendering(frontEnd->renderer, frontEnd->frameJob);
    // The emitters update in the frame's jobs, before the frame is drawn,
    // sorted for the scene's camera.
    StartParticleUpdateJob(frontEnd != nullptr ? frontEnd->frameJob : nullptr);
    if (frontEnd != nullptr && frontEnd->camera != nullptr) {
      const Matrix4& world = frontEnd->camera->world;
      GetParticleUpdateJob()->SetCameraView(frontEnd->camera->Position(),
                                                     Float3{world.m[2][0], world.m[2][1], world.m[2][2]});
    }
    InstallEffectsDemo(*app);
    InstallDecalDemo(*app);
    InstallEffectClassesDemo(*app);
    InstallSurfaceDemo(*app);
    InstallEffectModulesDemo(*app);
    InstallStoredRecordsDemo(*app);
  }
  // Every type is in the catalogue now.
  RegisterEffectTypeDescriptors();
  PhysicsScene::RemoveWorldCreatedListener(&AttachTrailQueryWorld);
  PhysicsScene::AddWorldCreatedListener(&AttachTrailQueryWorld);
  PhysicsScene::RemoveWorldDestroyedListener(&DetachTrailQueryWorld);
  PhysicsScene::AddWorldDestroyedListener(&DetachTrailQueryWorld);
  AttachTrailQueryWorld();
  if (!g_state->registered.empty()) {
    const auto& [first, descriptor] = g_state->registered.front();
    const bool resolves = FindEffectDescriptorByName(EffectTypeRegistry::Get(), first) == descriptor;
    AddRunReportF("effects", "%d effect descriptors registered by type name, '%s' %s",
                  static_cast<int32_t>(g_state->registered.size()), first.CStr(),
                  resolves ? "resolves" : "does not resolve");
  }
  return true;
}

void EffectTypesModule::Shutdown(ServiceRegistry*) {
  PhysicsScene::RemoveWorldCreatedListener(&AttachTrailQueryWorld);
  PhysicsScene::RemoveWorldDestroyedListener(&DetachTrailQueryWorld);
  DetachTrailQueryWorld();
  UnregisterEffectTypeDescriptors();
  if (EffectSystem::IsStarted()) {
    StopParticleUpdateJob();
    RemoveParticleRendering();
    RemoveRibbonRendering();
    RemoveSurfaceRendering();
    NamedEffectModule::Shutdown();  // its instances go before their types
    if (FlareModule::IsStarted()) FlareModule::Shutdown();
    EffectSystem::Shutdown();
  }
  ShutdownEffectRegistration();
  UninstallListedEffects();
  SurfaceRippleModule::Shutdown();
  ShutdownEffectModules();
  // The module types register whether or not the effect system ran.
  ReleaseEffectCatalogues();
  RemoveObjectOwnerHooks();
  // The type keys stay registered: the program's type registry hands out
  // each index once, so keys cleared here would take new indices at every
  // later start-up until the registry is full.
  DestroyModuleState(g_state);
}

}  // namespace engine
