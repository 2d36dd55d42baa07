#include "physics/physics_module.h"

#include "physics/physics_maintenance.h"
#include "physics/object_bodies.h"
#include "physics/physics_job_queue.h"

#include "core/components/animated_model.h"
#include "core/entity/entity_world.h"
#include "core/events/engine_hooks.h"
#include "core/jobs/frame_pacing.h"
#include "core/jobs/frame_tick.h"
#include "core/jobs/job_globals.h"
#include "core/jobs/job_node.h"
#include "core/jobs/replicated_job.h"
#include "core/scene/scene_hooks.h"
#include "core/scene/scene_materials.h"
#include "core/startup/named_handlers.h"
#include "engine/log.h"
#include "engine/string.h"
#include "engine/script/script_environment.h"
#include "physics/debug_display_functions.h"
#include "physics/collision_layers.h"
#include "physics/collision_layer_rebuild.h"
#include "physics/model_collision.h"
#include "physics/model_physics.h"
#include "physics/physics_runtime.h"
#include "physics/physics_settings.h"
#include "core/jobs/frame_scheduler.h"
#include "core/objects/models/model_object.h"
#include "physics/physics_script_classes.h"
#include "physics/ragdoll.h"
#include "physics/ray_sensor.h"
#include "platform/physics/physics_engine.h"
#include "physics/rigid_body.h"
#include "physics/scene_target_measurer.h"
#include "physics/static_collision.h"
#include "script/utility/hit_record.h"

namespace engine {

bool RegisterCharacterControllerModule();
void UnregisterCharacterControllerModule();

namespace {

const char* const StepJobName = "physics step";
const char* const SecondaryJobName = "physics secondary step";

const char* const PostStepJobName = "physics post-step";
const char* const LateHookJobName = "physics late hook";

// Runs after the job system's shared replicated job, the animated
// entities' world and the entity core's default world, so the step sees the
// poses and moves of this frame (not while the frame-mode flag holds the
// simulation). The physics entity world, a sub-world of both worlds, runs
// after the step, so these links close no loop.
class PhysicsStepJob : public JobNode {
 public:
  PhysicsStepJob() : JobNode(&StepJobName, 1, true) {}
  void Prepare() override {
    if (TestGlobalFlags(PausedFrameFlag) != 0) return;
    if (ReplicatedJob* shared = GetSharedReplicatedJob()) shared->AddDependent(this);
    if (EntityWorld* alt = GetAltWorld()) alt->AddDependent(this);
    if (DefaultEntityWorld != nullptr) DefaultEntityWorld->AddDependent(this);
  }
  void Run() override { PhysicsScene::RunPrimaryStep(FrameDeltaTime, FrameCappedTime); }
};

// Steps the secondary world in the background, on its own node.
class SecondaryStepJob : public JobNode {
 public:
  SecondaryStepJob() : JobNode(&SecondaryJobName, 0, false) { SetWorkerClass(1); }
  void Run() override { PhysicsScene::RunSecondaryStep(FrameDeltaTime); }
};

class LateHookJob : public JobNode {
 public:
  LateHookJob() : JobNode(&LateHookJobName, 1, false) {}
  void Run() override { PhysicsScene::RunLateHook(FrameDeltaTime); }
};

JobNode* g_secondaryNode = nullptr;
JobNode* g_stepNode = nullptr;
LateHookJob* g_lateJob = nullptr;

// The post-step hook on the worker instances, after the step that ran the
// pre-step hook (the secondary one when it steps in the background); only
// the instance that finds the pre-step mark calls it.
class PostStepJob : public ReplicatedJob {
 public:
  PostStepJob() : ReplicatedJob(PostStepJobName, -1) { batchLimit = 1; }
  int32_t TotalCount() override { return InstanceCount(); }
  void RunItem(int32_t) override { PhysicsScene::RunPostStep(FrameDeltaTime); }
  // The step's schedule and the hook jobs' queue classes are set before the
  // graph (ScheduleSteps): the preparations of the other nodes read them on
  // other workers at the same time as this one runs.
  void PrepareFrame() override {
    const uint8_t background = GetPhysicsRuntime().secondaryInBackground;
    ResetCounters();
    JobNode* gate = background != 0 ? g_secondaryNode : g_stepNode;
    if (gate != nullptr) DependOn(gate);
    if (g_lateJob != nullptr) AddDependent(g_lateJob);
  }
};

// The world of entities with physics components: after its parents and
// after the node behind which the secondary world may be read. It stays out
// of the node that closes the entity core's worlds: the controllers run
// after that node and before the step, which this world follows.
class PhysicsEntityWorld : public EntityWorld {
 public:
  PhysicsEntityWorld() : EntityWorld(nullptr, -1) {}
  void PrepareFrame() override {
    ApplyPending();
    for (int32_t i = 0; i < subWorlds.count; ++i) {
      if (EntityWorld* sub = SubWorldAt(i)) sub->DependOnReplicated(*this);
    }
    if (EntityWorldsBeginNode != nullptr) DependOn(EntityWorldsBeginNode);
    if (JobNode* gate = PhysicsModule::GetSecondaryWorldGate()) DependOn(gate);
  }
};

// The module's object in the named handler registry.
class PhysicsRegistrationHandler : public NamedHandler {
 public:
  EngineString name;
};
PhysicsRegistrationHandler* g_registrationHandler = nullptr;

PhysicsStepJob* g_stepJob = nullptr;
PostStepJob* g_postJob = nullptr;
EntityWorld* g_entityWorld = nullptr;
SecondaryStepJob* g_secondaryJob = nullptr;
int32_t g_registrationsDone = 0;

void OnScenePhase() {}
void OnRuntimeShutdown() { PhysicsScene::TearDownRuntime(); }
void OnSceneStart() { PhysicsScene::CreateWorlds(); }
void OnSceneUnload() { PhysicsScene::OnSceneUnload(); }
void OnBeforeSceneLoad() { PhysicsScene::OnBeforeSceneLoad(); }

struct SceneHookEntry {
  SceneHookList list;
  SceneHook hook;
};
constexpr SceneHookEntry SceneHooks[5] = {{SceneHookList::PreLoad, &OnBeforeSceneLoad},
                                          {SceneHookList::ShutdownPhase, &OnRuntimeShutdown},
                                          {SceneHookList::ScenePhase, &OnScenePhase},
                                          {SceneHookList::SceneUnload, &OnSceneUnload},
                                          {SceneHookList::SceneStart, &OnSceneStart}};

bool RegisterWorldListenerInstaller() {
  PhysicsScene::RemoveWorldCreatedListener(&PhysicsScene::InstallWorldListener);
  PhysicsScene::AddWorldCreatedListener(&PhysicsScene::InstallWorldListener);
  return true;
}
// Taken out again so that worlds made after the shutdown get no listener.
void UnregisterWorldListenerInstaller() { PhysicsScene::RemoveWorldCreatedListener(&PhysicsScene::InstallWorldListener); }
bool RegisterNothing() { return true; }
bool RegisterDebugDisplay() { return RegisterDebugDisplayFunctions(GetScriptEnvironment()); }
void UnregisterDebugDisplay() { UnregisterDebugDisplayFunctions(GetScriptEnvironment()); }
bool RegisterLayerFunctions() { return RegisterCollisionLayerFunctions(GetScriptEnvironment()); }
void UnregisterLayerFunctions() { UnregisterCollisionLayerFunctions(GetScriptEnvironment()); }

struct Registration {
  PhysicsRegistration registration;
  void (*inverse)();
  const char* title;
  const char* text;
};
// In the module's fixed order: the first that fails stops the rest. The
// physics model and vehicle classes register with the script classes.
Registration g_registrations[] = {
    {&RegisterLayerFunctions, &UnregisterLayerFunctions, "physics start-up", "the collision layer functions failed"},
    {&RegisterNothing, nullptr, "physics start-up", "the first empty registration failed"},
    {&RegisterNothing, nullptr, "physics start-up", "the second empty registration failed"},
    {&RegisterWorldListenerInstaller, &UnregisterWorldListenerInstaller, "physics start-up", "the world listener installer failed"},
    {&RegisterRigidBodyModule, &UnregisterRigidBodyModule, "physics start-up", "the rigid body module failed"},
    {&RegisterDebugDisplay, &UnregisterDebugDisplay, "physics start-up", "the debug display functions failed"},
    {&RegisterBodyTargetQueues, &UnregisterBodyTargetQueues, "physics start-up", "the body target queues failed"},
    {&RegisterCharacterControllerModule, &UnregisterCharacterControllerModule, "physics start-up",
     "the character controller module failed"},
    {&RegisterRaySensorModule, &UnregisterRaySensorModule, "physics start-up", "the ray sensor module failed"},
};
constexpr int32_t RegistrationCount = sizeof(g_registrations) / sizeof(g_registrations[0]);
PhysicsRegistration g_overrides[RegistrationCount] = {};

}  // namespace

void SetPhysicsRegistrationOverride(int32_t index, PhysicsRegistration registration) {
  if (index >= 0 && index < RegistrationCount) g_overrides[index] = registration;
}

int32_t PhysicsModule::RegistrationsDone() { return g_registrationsDone; }

void PhysicsModule::FrameMaintenance() {
  CollisionLayers::NotifyAllGroupRegistrations();
  // The frame's debug draws go with it: nothing of the program shows them.
  phx::DebugDisplay::Get().EndFrame();
}

namespace {

int32_t g_rebuildTickKey = NoCallbackKey;
bool g_modelCollisionOn = false;

// The object model's per-object callback of the model collision feature;
// one closure type, so that its entry is found again at shutdown.
Callable<void(ModelObject*)> ClassifyCallable() {
  return Callable<void(ModelObject*)>([](ModelObject* model) { ModelCollisionLists::ClassifyChangedModel(model); });
}

// The object model's hooks, the debounce tick of the static collision
// rebuild and the module's script classes.
// Before every frame graph, on the main thread: whether the secondary world
// steps in the background this frame, and so which queue class both hook
// jobs wait in (behind the secondary step, in the later class).
void ScheduleSteps() {
  PhysicsModule::UpdateStepScheduling();
  const uint8_t background = GetPhysicsRuntime().secondaryInBackground;
  if (g_postJob != nullptr) g_postJob->SetQueueClass(background);
  if (g_lateJob != nullptr) g_lateJob->SetWorkerClass(background);
}

void RegisterHandlers() {
  SetModelResourceHook(&StaticCollisionRebuild::QueueModelPhysicsRebuild);
  SetModelHookB(&StaticCollisionRebuild::RestartRebuildCountdown);
  if (g_rebuildTickKey == NoCallbackKey) {
    g_rebuildTickKey = GetFrameScheduler().afterFrameStartCallables.Add(
        [] { StaticCollisionRebuild::TickRebuildCountdown(FrameDeltaTime); });
  }
  RegisterPhysicsScriptClasses(GetScriptEnvironment());
  // A module started again keeps one entry.
  if (!HasPostGraphFunction(&PhysicsModule::FrameMaintenance)) AddPostGraphFunction(&PhysicsModule::FrameMaintenance);
  RemovePreGraphFunction(&ScheduleSteps);
  AddPreGraphFunction(&ScheduleSteps);
  if (ModelCollisionListsEnabled.Value() && !g_modelCollisionOn) {
    AddSceneHook(SceneHookList::SceneEnd, &ModelCollisionLists::ClearModelCollisionLists);
    ModelMovedCallables().push_back(ClassifyCallable());
    AddPreGraphFunction(&ModelCollisionLists::RunDeferredCleanup);
    ModelCollisionLists::RegisterScriptFunctions(GetScriptEnvironment());
    phx::Engine::EnableModelCollision(true);
    g_modelCollisionOn = true;
  }
}

void UnregisterHandlers() {
  RemovePreGraphFunction(&ScheduleSteps);
  if (g_modelCollisionOn) {
    phx::Engine::EnableModelCollision(false);
    ModelCollisionLists::UnregisterScriptFunctions(GetScriptEnvironment());
    RemovePreGraphFunction(&ModelCollisionLists::RunDeferredCleanup);
    auto& moved = ModelMovedCallables();
    const auto* ops = ClassifyCallable().GetOperations();
    for (auto it = moved.begin(); it != moved.end(); ++it) {
      if (it->GetOperations() == ops) {
        moved.erase(it);
        break;
      }
    }
    RemoveSceneHook(SceneHookList::SceneEnd, &ModelCollisionLists::ClearModelCollisionLists);
    g_modelCollisionOn = false;
  }
  RemovePostGraphFunction(&PhysicsModule::FrameMaintenance);
  // Queued removals hold script objects: they go before the script side.
  CollisionLayers::Reset();
  ModelCollisionLists::Reset();
  ReleasePhysicsScriptClasses(GetScriptEnvironment());
  if (g_rebuildTickKey != NoCallbackKey) {
    GetFrameScheduler().afterFrameStartCallables.Remove(g_rebuildTickKey);
    g_rebuildTickKey = NoCallbackKey;
  }
  SetModelHookB(nullptr);
  SetModelResourceHook(nullptr);
  StaticCollisionRebuild::Reset();
  ModelPhysics::Reset();
}

}  // namespace

namespace {

// Job nodes, the entity world, scene hooks, the layer table, the
// registrations and the named handler.
bool SubInit() {
  if (g_stepJob == nullptr) g_stepJob = new PhysicsStepJob();
  // Without the job system's extra pools the secondary world never steps
  // in the background.
  if (g_secondaryJob == nullptr && !MinimalMode.Value()) g_secondaryJob = new SecondaryStepJob();
  if (g_postJob == nullptr) g_postJob = new PostStepJob();
  if (g_lateJob == nullptr) g_lateJob = new LateHookJob();
  g_stepNode = g_stepJob;
  g_secondaryNode = g_secondaryJob;
  if (g_entityWorld == nullptr) {
    // Entities with physics components run in their own world, after the
    // entity core's worlds.
    g_entityWorld = new PhysicsEntityWorld();
    for (EntityWorld* parent : {GetAltWorld(), SuspendedEntityWorld, DefaultEntityWorld}) {
      if (parent != nullptr) parent->AddSubWorld(g_entityWorld);
    }
    RegisterWorldName(InternedString::FromCString(PhysicsEntityWorldName), g_entityWorld);
  }
  for (const SceneHookEntry& e : SceneHooks) AddSceneHook(e.list, e.hook);
  // Awaitable scene queries measure their targets with the bodies' shapes.
  InstallSceneTargetMeasurer();
  // Sweeps of an object and the orbit camera's probe find objects' bodies.
  InstallObjectBodySources();
  // A body's surface index is its material's: hits name their surface by
  // the engine's materials.
  script::SetSurfaceTable(&MaterialLibrary::SurfaceName);
  // The navigation step runs its threaded parts on the runtime's queue.
  PhysicsJobQueue::InstallRuntimeQueue();
  CollisionLayerTable::Reset();
  g_registrationsDone = 0;
  for (int32_t i = 0; i < RegistrationCount; ++i) {
    const PhysicsRegistration run = g_overrides[i] != nullptr ? g_overrides[i] : g_registrations[i].registration;
    if (!run()) {
      LogFatal(g_registrations[i].title, g_registrations[i].text);
      return false;
    }
    g_registrationsDone = i + 1;
  }
  if (g_registrationHandler == nullptr) g_registrationHandler = new PhysicsRegistrationHandler();
  NamedHandlerRegistry::Register(PhysicsHandlerName != nullptr ? PhysicsHandlerName : "", g_registrationHandler);
  return true;
}

void SubShutdown() {
  if (g_registrationHandler != nullptr) {
    NamedHandlerRegistry::Unregister(PhysicsHandlerName != nullptr ? PhysicsHandlerName : "");
    delete g_registrationHandler;
    g_registrationHandler = nullptr;
  }
  // Every inverse runs; each tolerates a registration that never happened.
  for (int32_t i = RegistrationCount; i-- > 0;) {
    if (g_registrations[i].inverse != nullptr) g_registrations[i].inverse();
  }
  g_registrationsDone = 0;
  PhysicsJobQueue::RemoveRuntimeQueue();
  RemoveObjectBodySources();
  if (script::GetSurfaceTable() == &MaterialLibrary::SurfaceName) script::SetSurfaceTable(nullptr);
  RemoveSceneTargetMeasurer();
  for (int32_t i = 4; i >= 0; --i) RemoveSceneHook(SceneHooks[i].list, SceneHooks[i].hook);
  if (g_entityWorld != nullptr) {
    for (EntityWorld* parent : {GetAltWorld(), SuspendedEntityWorld, DefaultEntityWorld}) {
      if (parent != nullptr) parent->RemoveSubWorld(g_entityWorld);
    }
    UnregisterWorldName(InternedString::FromCString(PhysicsEntityWorldName));
    delete g_entityWorld;
    g_entityWorld = nullptr;
  }
  delete g_lateJob;
  g_lateJob = nullptr;
  delete g_postJob;
  g_postJob = nullptr;
  delete g_stepJob;
  g_stepJob = nullptr;
  delete g_secondaryJob;
  g_secondaryJob = nullptr;
  g_stepNode = g_secondaryNode = nullptr;
  PhysicsScene::TearDownRuntime();
}

}  // namespace

bool PhysicsModule::InitCore(ServiceRegistry*) {
  phx::Services::Start();
  const bool ok = SubInit();
  phx::Services::StartStageTwo();
  phx::Services::StartStageThree();
  return ok;
}

void PhysicsModule::ShutdownCore(ServiceRegistry*) {
  phx::Services::Stop();
  SubShutdown();
}

bool PhysicsModule::Init(ServiceRegistry* registry) {
  if (!InitCore(registry)) return false;
  RegisterHandlers();
  return true;
}

void PhysicsModule::Shutdown(ServiceRegistry* registry) {
  UnregisterHandlers();
  DeferredRemovals::Free();
  ShutdownCore(registry);
}

void PhysicsModule::UpdateStepScheduling() {
  PhysicsScene::UpdateStepScheduling(MinimalMode.Value(), g_secondaryNode != nullptr);
}

JobNode* PhysicsModule::GetStepNode() { return g_stepJob; }
JobNode* PhysicsModule::GetSecondaryStepNode() { return g_secondaryJob; }
EntityWorld* PhysicsModule::GetEntityWorld() { return g_entityWorld; }

JobNode* PhysicsModule::GetSecondaryWorldGate() {
  return GetPhysicsRuntime().secondaryInBackground != 0 ? static_cast<JobNode*>(g_stepJob)
                                                        : static_cast<JobNode*>(g_lateJob);
}

bool PhysicsModule::IsSecondaryWorldAsync() { return GetPhysicsRuntime().secondaryInBackground != 0; }

}  // namespace engine
