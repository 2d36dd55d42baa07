/*
 * Starts and stops the skeletal animation runtime and ties it into the frame. Init sets up memory,
 * assets, services and components in that order and notes its progress in one state object,
 * g_state, so that the same TearDown can undo a full or a half-made start. While the module runs,
 * its work is reached through plain functions on the frame scheduler's pre-graph and post-graph
 * lists, through jobs, and through global functions that scripts call. A shutdown requested by a
 * script takes the parts down at frame end but leaves the state object, the request runner and the
 * asset handler for AnimationModule::Shutdown. Until that has run, a new Init returns false.
 */
#include "anim/animation_module.h"
#include "anim/clip_sets.h"

#include <new>

#include "anim/animation_component.h"
#include "anim/animation_component_desc.h"
#include "anim/animation_script_classes.h"
#include "anim/animation_manager.h"
#include "anim/animation_services.h"
#include "anim/animation_settings.h"
#include "anim/animation_system.h"
#include "anim/animation_updaters.h"
#include "anim/asset_loader.h"
#include "anim/parameter_handles.h"
#include "anim/physics_link.h"
#include "anim/runtime_memory.h"
#include "anim/value_sources.h"
#include "core/jobs/frame_scheduler.h"
#include "core/jobs/job_globals.h"
#include "core/jobs/thread_pools.h"
#include "engine/weak_ref.h"
#include "core/startup/module_support.h"
#include "engine/log.h"
#include "engine/script/script_environment.h"
#include "platform/animation/animation_graph.h"
#include "platform/animation/animation_runtime.h"
#include "script/binding/thunk.h"
#include "core/objects/ui_class_desc.h"

namespace engine {

namespace {

// The module's singleton state, alive from init to shutdown.
struct AnimationModuleState {
  // Set by Init once the memory is installed and cleared by TearDown after removing it. Most flags
  // below work in the same way, which lets TearDown run on a half-made start or a second time.
  bool runtimeStarted = false;
  bool registryMade = false;
  bool frameResetAdded = false;
  bool initialized = false;
  // Owned. It is stored here before its runtime starts, so TearDown also deletes a manager whose
  // StartRuntime failed.
  AnimationManager* manager = nullptr;
  bool classesRegistered = false;
  bool functionsRegistered = false;
  // A copy of the MinimalMode setting taken at init. Shutdown tests this copy, so it takes the
  // same branch as init even if the setting has changed since.
  bool reducedMode = false;
  bool passesAdded = false;
  bool restingResetAdded = false;
  bool servicesAdded = false;
  bool hooksInstalled = false;
  // A script's shutdown ran: the module's own shutdown finds it done.
  bool tornDown = false;
  // The asset handler the package layer loads animation assets through.
  AnimationAssetHandler* assetHandler = nullptr;
};

// Null before Init and after Shutdown. Not null with initialized false means that Init is still
// running or that a script's shutdown has torn the parts down.
AnimationModuleState* g_state = nullptr;

void FrameReset() { CallThreadArenaFrameReset(); }

bool AddFrameReset() {
  // Grow copies the element from an address, so the function pointer needs a variable of its own.
  // A null result means the list could not grow.
  FrameScheduler::PlainFunction function = &FrameReset;
  return GetFrameScheduler().postGraphFunctions.Grow(PlainFunctionElementWord, &function) != nullptr;
}


bool InstallMemoryFromSettings() {
  // Without a worker pool the sizes are computed for 0 workers.
  const int32_t workers = WorkerPool != nullptr ? WorkerPool->GetWorkerCount() : 0;
  const ArenaSizes sizes = ComputeArenaSizes(AnimationMainArenaSize->Value(), AnimationWorkerArenaTotal->Value(),
                                             AnimationWorkerArenaMinimum->Value(), workers);
  return InstallRuntimeMemory(sizes, MegabytesToBytes(AnimationLargeMainArenaSize->Value()));
}

// --- Global functions ------------------------------------------------------------

template <int32_t (*Answer)()>
bool IntFunctionThunk(ScriptVm* vm, ScriptObject*, int32_t argc, ScriptValue* argv, ScriptValue* result) {
  // When the call cannot begin, the thunk ends here and leaves result unwritten.
  if (!BeginFunctionCall(vm, argc, 0, argv)) return true;
  // The caller may pass no result slot; the answer is then not computed at all. Answer is a
  // template argument, so each function gets a thunk of its own with the plain signature the
  // registry takes.
  if (result != nullptr) result->SetInt(Answer());
  return EndCall(vm);
}

int32_t RestingLimit() { return AnimationRestingLimit->Value(); }
int32_t RestingLimitSecond() { return AnimationRestingLimitSecond->Value(); }

bool InitAssetPart(AnimationModuleState* state) {
  RecordRegistry* registry = AnimationRuntime::InitRecordRegistry();
  if (registry == nullptr) return false;
  // Noted before the handlers are set, so that a failure just below still shuts the registry down
  // in TearDown.
  state->registryMade = true;
  if (!AnimationRuntime::SetRecordHandler(registry, 6, &AnimationRuntime::ReadOwnRecord) ||
      !AnimationRuntime::SetRecordHandler(registry, DefinitionRecordType, &AnimationGraphRuntime::ReadDefinitionRecord)) {
    return false;
  }
  SetAnimationAssetFolders();
  if (!CreateAnimationSystem()) return false;
  state->manager = new (std::nothrow) AnimationManager();
  if (state->manager == nullptr || !state->manager->StartRuntime()) return false;
  // The manager is published only after its runtime has started, so code that asks for the global
  // manager does not get a half-started one.
  SetAnimationManager(state->manager);
  return true;
}

// Declared ahead because FrameEndRequests passes its address, while its body needs TearDown, which
// is defined further down.
void ScriptedShutdown();

void FrameEndRequests() { RunRequestedAnimationShutdown(&ScriptedShutdown); }

// The module services: the update job node (the batch update), the
// frame-end requests after the graph, the bridge's delta time before it,
// the global functions, and the physics hooks.
bool InitServices(AnimationModuleState* state) {
  CreateUpdateJobNode();
  FrameScheduler::PlainFunction requests = &FrameEndRequests;
  EngineArray& post = GetFrameScheduler().postGraphFunctions;
  // The && stops at the first failure: if the list cannot grow, the delta-time function is not
  // added. A request runner that was added before such a failure is taken off by
  // RemoveRequestRunner in Init's failure path, not by ShutdownServices.
  state->servicesAdded = post.Grow(PlainFunctionElementWord, &requests) != nullptr &&
                         AddPreGraphFunction(&UpdateBridgeDeltaTime);
  if (!state->servicesAdded) return false;
  RegisterAnimationServiceFunctions(GetScriptEnvironment());
  InstallPhysicsHooks();
  state->hooksInstalled = true;
  return true;
}

bool InitComponents(AnimationModuleState* state) {
  state->reducedMode = MinimalMode->Value();
  // Without a script environment the start goes on with no classes or functions registered. Both
  // flags then stay false, and ShutdownComponents skips the matching removal.
  if (ScriptEnvironment* environment = GetScriptEnvironment()) {
    RegisterAnimationClassHandlers(environment);
    RegisterValueSourceClasses(environment);
    state->classesRegistered = true;
    RegisterRestingFunctions(environment, state->reducedMode);
    state->functionsRegistered = true;
  }
  // The descriptor type in the shared class descriptor; a later start finds
  // it listed and keeps it.
  if (RegisterAnimationComponentDescDefault(GetUiClassDesc()) == nullptr) return false;
  // The component part has to exist before the updaters, which are created from its advanceJob.
  // ShutdownComponents destroys the two in the opposite order.
  if (!CreateAnimationComponentPart(AnimationComponentInsertFirst->Value())) return false;
  if (!CreateAnimationUpdaters(GetAnimationComponentPart()->advanceJob)) return false;
  state->frameResetAdded = AddFrameReset();
  if (!state->frameResetAdded) return false;
  // Every frame's entity updates list the components that rest in that
  // frame, the reduced runtime's too.
  state->restingResetAdded = AddPreGraphFunction(&AnimationRestingListReset);
  if (!state->restingResetAdded) return false;
  // Reduced mode hooks no frame pass.
  if (!state->reducedMode) {
    AddPreGraphFunction(&AnimationFrameResetPass);
    AddPreGraphFunction(&AnimationFrameBeginPass);
    FrameScheduler::PlainFunction postJobs = &AnimationPostJobsPass;
    FrameScheduler::PlainFunction frameEnd = &AnimationFrameEndPass;
    EngineArray& post = GetFrameScheduler().postGraphFunctions;
    state->passesAdded = post.Grow(PlainFunctionElementWord, &postJobs) != nullptr &&
                         post.Grow(PlainFunctionElementWord, &frameEnd) != nullptr;
    if (!state->passesAdded) return false;
    // A ragdolled model takes its pose from its bodies, late in the frame.
    CreatePhysicsPoseJob();
    // Releases that wait for the physics step are queued during the frame:
    // room for the usual few is made now.
    AnimationComponentPart* part = GetAnimationComponentPart();
    constexpr int32_t ReleaseSlots = 25;
    // Reserves only when there is less room than wanted: a capacity of 10 is raised to 25, one of
    // 40 is left alone.
    if (part->pendingReleases.capacity < ReleaseSlots) {
      part->pendingReleases.Reserve(ReleaseSlots, ElementWordOf<AnimationComponentPart::PendingRelease>());
    }
  }
  return true;
}

void RemovePostGraphFunction(FrameScheduler::PlainFunction function) {
  EngineArray& list = GetFrameScheduler().postGraphFunctions;
  // Walks from the back because RemoveAt moves the later elements down. With the list A, F, F,
  // removing F takes index 2, then index 1, and leaves A; no element is skipped. Every copy of the
  // function goes, and a function that is not listed changes nothing.
  for (int32_t i = list.count - 1; i >= 0; --i) {
    if (ArrayAt<FrameScheduler::PlainFunction>(list, i) == function) list.RemoveAt(i, 1, PlainFunctionElementWord);
  }
}

void ShutdownComponents(AnimationModuleState* state) {
  DestroyPhysicsPoseJob();
  // The passes are removed without asking passesAdded, since a start that failed halfway may have
  // listed some of them.
  if (!state->reducedMode) {
    RemovePreGraphFunction(&AnimationFrameResetPass);
    RemovePreGraphFunction(&AnimationFrameBeginPass);
    RemovePostGraphFunction(&AnimationPostJobsPass);
    RemovePostGraphFunction(&AnimationFrameEndPass);
  }
  state->passesAdded = false;
  if (state->restingResetAdded) RemovePreGraphFunction(&AnimationRestingListReset);
  state->restingResetAdded = false;
  DestroyAnimationUpdaters();
  DestroyAnimationComponentPart();
  DestroyClipSetRecords();
  if (state->frameResetAdded) RemovePostGraphFunction(&FrameReset);
  state->frameResetAdded = false;
  ScriptEnvironment* environment = GetScriptEnvironment();
  // The classes and functions are unregistered under separate flags, so a repeated shutdown leaves
  // the script environment alone.
  if (state->functionsRegistered) UnregisterRestingFunctions(environment);
  state->functionsRegistered = false;
  if (state->classesRegistered) {
    UnregisterValueSourceClasses(environment);
    UnregisterAnimationClassHandlers(environment);
  }
  state->classesRegistered = false;
}

// The services but the request runner, which goes with the module state.
void ShutdownServices(AnimationModuleState* state) {
  if (state->hooksInstalled) RemovePhysicsHooks();
  state->hooksInstalled = false;
  if (state->servicesAdded) {
    UnregisterAnimationServiceFunctions(GetScriptEnvironment());
    RemovePreGraphFunction(&UpdateBridgeDeltaTime);
  }
  state->servicesAdded = false;
  DestroyUpdateJobNode();
}

// Undoes whatever Init made, in reverse.
void TearDown(AnimationModuleState* state) {
  // The physics hooks and the update job node go first, while the component part, the manager and
  // the animation system still exist.
  ShutdownServices(state);
  ShutdownComponents(state);
  if (state->manager != nullptr) {
    // The global pointer is cleared before the delete, so that it never points to a freed manager.
    SetAnimationManager(nullptr);
    delete state->manager;
    state->manager = nullptr;
  }
  DestroyAnimationSystem();
  ClearAnimationAssets();
  if (state->registryMade) AnimationRuntime::ShutdownRecordRegistry();
  state->registryMade = false;
  // The runtime memory goes last, after the parts that were started on top of it.
  if (state->runtimeStarted) RemoveRuntimeMemory();
  state->runtimeStarted = false;
}

void RemoveRequestRunner() { RemovePostGraphFunction(&FrameEndRequests); }

// Goes with the module state (a script's shutdown keeps it until then).
void RemoveAssetHandler(AnimationModuleState* state) {
  if (state->assetHandler == nullptr) return;
  // The name may meanwhile belong to another handler. Only the module's own entry is unregistered,
  // but its handler object is deleted in either case.
  if (NamedHandlerRegistry::Find(AnimationAssetTypeName) == state->assetHandler) {
    NamedHandlerRegistry::Unregister(AnimationAssetTypeName);
  }
  delete state->assetHandler;
  state->assetHandler = nullptr;
}

void ScriptedShutdown() {
  // Makes a repeated request harmless: the first run clears initialized, so a later one returns
  // here.
  if (g_state == nullptr || !g_state->initialized) return;
  g_state->initialized = false;
  // Lets AnimationModule::Shutdown past its own check later, although initialized is already
  // false. The state object must outlive this call, because FrameEndRequests stays on the
  // scheduler's list.
  g_state->tornDown = true;
  TearDown(g_state);
}

}  // namespace

int32_t GetRestingComponentCount() {
  AnimationComponentPart* part = GetAnimationComponentPart();
  // The counter holds the index of the last entry: -1 gives 0 components and 4 gives 5. The
  // relaxed load yields a number only and gives no ordering for reading the list itself.
  return part != nullptr ? part->restingCounter.load(std::memory_order_relaxed) + 1 : 0;
}

void RegisterRestingFunctions(ScriptEnvironment* environment, bool reduced) {
  RegisterAnimationGlobalFunction(environment, RestingCountFunctionHash, &IntFunctionThunk<&GetRestingComponentCount>);
  if (reduced) return;
  RegisterAnimationGlobalFunction(environment, RestingLimitFunctionHash, &IntFunctionThunk<&RestingLimit>);
  RegisterAnimationGlobalFunction(environment, RestingLimitSecondFunctionHash, &IntFunctionThunk<&RestingLimitSecond>);
}

void UnregisterRestingFunctions(ScriptEnvironment* environment) {
  // Shutdown may run with no script environment. The limit functions are unregistered in reduced
  // mode too, where they were not added.
  if (environment == nullptr) return;
  environment->Unregister(RestingCountFunctionHash);
  environment->Unregister(RestingLimitFunctionHash);
  environment->Unregister(RestingLimitSecondFunctionHash);
}

bool AnimationModule::IsInitialized() { return g_state != nullptr && g_state->initialized; }

bool AnimationModule::Init(ServiceRegistry*) {
  // A second call makes nothing new and reports how things stand: true while the module runs,
  // false after a script's shutdown.
  if (g_state != nullptr) return g_state->initialized;
  if (!CreateModuleState(g_state)) return false;
  AnimationModuleState* state = g_state;
  // First, the asset handler under the animation asset type's name.
  state->assetHandler = new (std::nothrow) AnimationAssetHandler();
  // A handler that cannot be registered is deleted and the start goes on without it;
  // RemoveAssetHandler then finds null.
  if (state->assetHandler != nullptr && !NamedHandlerRegistry::Register(AnimationAssetTypeName, state->assetHandler)) {
    delete state->assetHandler;
    state->assetHandler = nullptr;
  }
  // Each later step runs only while ok holds, so the first failure skips the rest and leads to the
  // common undo below.
  bool ok = InstallMemoryFromSettings();
  state->runtimeStarted = ok;
  if (ok && !InitAssetPart(state)) {
    LogFatal("Animation", "The animation assets could not be started.");
    ok = false;
  }
  if (ok && !InitServices(state)) {
    LogFatal("Animation", "The animation services could not be started.");
    ok = false;
  }
  if (ok && !InitComponents(state)) {
    LogFatal("Animation", "The animation components could not be started.");
    ok = false;
  }
  if (!ok) {
    // The runner and the handler are removed separately because TearDown leaves them in place, as
    // a script's shutdown needs.
    TearDown(state);
    RemoveRequestRunner();
    RemoveAssetHandler(state);
    DestroyModuleState(g_state);
    return false;
  }
  ApplyAnimationEventSettings();
  state->initialized = true;
  return true;
}

void AnimationModule::Shutdown(ServiceRegistry*) {
  // Goes on after a script's shutdown as well. TearDown then runs a second time over cleared
  // flags, and the runner, the handler and the state object are freed.
  if (g_state == nullptr || !(g_state->initialized || g_state->tornDown)) return;
  g_state->initialized = false;
  TearDown(g_state);
  RemoveRequestRunner();
  RemoveAssetHandler(g_state);
  DestroyModuleState(g_state);
}

}  // namespace engine
