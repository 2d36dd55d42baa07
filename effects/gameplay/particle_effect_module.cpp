/*
 * Starts and stops the effect gameplay by walking two tables: Init passes the rows of InitRows to
 * RunInitStep, and Shutdown passes those of ShutdownRows to RunShutdownStep. The steps share one
 * ModuleState behind g_state, which has to exist before the first row runs and is destroyed after
 * the last. Init decides from a setting whether presentation rows run, and Shutdown follows the
 * flag recorded by the runtime step instead. In between, OnFrame runs after each frame, clears
 * pending requests and keeps the counts that GetRequestFrameReport hands out.
 */
#include "effects/gameplay/particle_effect_module.h"

#include "effects/gameplay/request_streams.h"

#include <iterator>
#include <new>

#include "core/jobs/frame_graph.h"
#include "core/jobs/frame_tick.h"
#include "core/jobs/object_list_job.h"
#include "core/objects/object_types.h"
#include "core/startup/deferred_calls.h"
#include "core/startup/module_support.h"
#include "core/startup/program_entry.h"
#include "effects/decals/decal_manager.h"
#include "effects/gameplay/effect_records.h"
#include "effects/gameplay/effect_registries.h"
#include "effects/gameplay/effect_request_queue.h"
#include "effects/gameplay/effect_requests.h"
#include "effects/gameplay/effect_targets.h"
#include "effects/gameplay/exposure_source.h"
#include "effects/gameplay/hit_demo.h"
#include "effects/gameplay/gameplay_script_classes.h"
#include "effects/gameplay/request_demo.h"
#include "effects/runtime/hit_effects.h"
#include "engine/log.h"

namespace engine {

namespace gameplay {

// Init reads this once, before its first row; a later change does not affect which rows the
// shutdown undoes.
BoolVariable PresentationOff("effects.gameplay.presentationOff");

namespace {

// Each stage that can fail has its own fatal message.
struct FatalText {
  const char* title;
  const char* text;
};
// RunInitStep returns the addresses of these texts, so they live at namespace scope and outlast
// the call.
constexpr FatalText StateFatal{"Particle effects state", "The particle-effect module could not create its state."};
constexpr FatalText TargetEntryFatal{"Effect targets", "The effect target entry could not be registered."};
constexpr FatalText RuntimeFatal{"Particle runtime", "The particle runtime could not be started."};
constexpr FatalText ExposureFatal{"Effect exposure", "The exposure entry could not be registered."};
constexpr FatalText GameplayEntryFatal{"Hit targets", "The hit target entry could not be registered."};
// The registrations before the gameplay entry fail as a whole too: after
// the failing stage's own message, this one.
constexpr FatalText RegistrationsFatal{"Particle effects", "The particle-effect module could not register its types."};

constexpr const char* EntryCategory = "EffectGameplay";
constexpr const char* HitTargetEntryName = "HitTargetEntry";
constexpr const char* EffectTargetEntryName = "EffectTargetComponent";
constexpr const char* ExposureEntryName = "ExposureComponent";

// The exposure entry's job: it runs every registered exposure source once
// a frame, after the frame's update node (made by the job system's start).
class ExposureJob final : public ObjectListJob {
 public:
  ExposureJob() : ObjectListJob("", &UpdateExposureSource, nullptr, -1) {}
  void AddFrameDependencies() override {
    // The update node exists only after the job system has started; when it is null the job simply
    // gets no dependency.
    if (FrameUpdateNode != nullptr) DependOn(FrameUpdateNode);
  }
};

// Owns the queue, the job and the history. Each is made by its init step and deleted by its
// shutdown step, and a null pointer means that the step did not run or that the object is already
// gone.
struct ModuleState {
  EffectRequestQueue* queue = nullptr;
  ExposureJob* exposureJob = nullptr;
  TimedPositionHistory* spawnHistory = nullptr;
  bool presentation = false;  // the presentation side was started
  // The last frame in which requests were served or events delivered.
  int64_t frames = 0;
  // Stays 0 until a frame has something to report, since frames is raised to 1 before the first
  // report can be stored.
  int64_t reportedFrame = 0;
  int32_t lastServed = 0;
  int32_t lastDelivered = 0;
};
// Null outside the module's run. The getters and OnFrame test it, whereas the step functions use
// it unchecked and rely on their callers for that.
ModuleState* g_state = nullptr;

uint32_t HashOf(GameplayClass id) { return GameplayClassRowOf(id).hash; }

// The steps as data; ScriptClass rows name their class by hash.
const ModuleStepRow InitRows[] = {
    {ModuleStep::RequestRecordTypes, 0, false},
    {ModuleStep::ScriptClass, 0x9e83ef7bu, false},
    {ModuleStep::TargetEntry, 0x53f5e8cfu, false},
    {ModuleStep::ScriptClass, 0xc5d589b9u, false},
    {ModuleStep::ImpactEffectSetType, 0, false},
    {ModuleStep::StreamFunctions, 0, false},
    {ModuleStep::RequestQueue, 0, false},
    {ModuleStep::ScriptClass, 0x2aa23ca0u, false},
    {ModuleStep::SurfaceEffectTableType, 0, false},
    {ModuleStep::ParticleRuntime, 0, true},
    {ModuleStep::SpawnRecordTypes, 0, true},
    {ModuleStep::SpawnHistory, 0, true},
    {ModuleStep::InstancePoolFunction, InstancePoolFunctionHash, true},
    {ModuleStep::ExposureEntry, 0x5cf4f1f6u, true},
    {ModuleStep::ExposureEntry, 0xd0d66f05u, true},
    {ModuleStep::ScriptClass, 0xb21269ffu, false},
    {ModuleStep::ScriptClass, 0xdca31edbu, false},
    {ModuleStep::ScriptClass, 0xcfe1efc9u, false},
    {ModuleStep::ScriptClass, 0x794090feu, false},
    {ModuleStep::ScriptClass, 0xec683d9au, false},
    {ModuleStep::ScriptClass, 0x310361fcu, false},
    {ModuleStep::ScriptClass, 0xc9bdce37u, false},
    {ModuleStep::GameplayEntry, 0x729e1485u, false},
    {ModuleStep::GameplayEntry, 0xbf2c05ddu, false},
};

// The registrations the shutdown removes, in order; the last five are
// removed too so that no handler outlives the module.
const ModuleStepRow ShutdownRows[] = {
    {ModuleStep::GameplayEntry, 0xbf2c05ddu, false},
    {ModuleStep::GameplayEntry, 0x729e1485u, false},
    {ModuleStep::ScriptClass, 0xc9bdce37u, false},
    {ModuleStep::ScriptClass, 0x310361fcu, false},
    {ModuleStep::ScriptClass, 0xec683d9au, false},
    {ModuleStep::ScriptClass, 0x794090feu, false},
    {ModuleStep::ScriptClass, 0xcfe1efc9u, false},
    {ModuleStep::ScriptClass, 0xb21269ffu, false},
    {ModuleStep::ScriptClass, 0xdca31edbu, false},
    {ModuleStep::ExposureEntry, 0x5cf4f1f6u, true},
    {ModuleStep::ExposureEntry, 0xd0d66f05u, true},
    {ModuleStep::InstancePoolFunction, InstancePoolFunctionHash, true},
    {ModuleStep::SpawnHistory, 0, true},
    {ModuleStep::ParticleRuntime, 0, true},
    {ModuleStep::RequestQueue, 0, false},
    {ModuleStep::StreamFunctions, 0, false},
    {ModuleStep::ScriptClass, 0x9e83ef7bu, false},
    {ModuleStep::ScriptClass, 0x2aa23ca0u, false},
    {ModuleStep::ScriptClass, 0xc5d589b9u, false},
    {ModuleStep::TargetEntry, 0x53f5e8cfu, false},
};

// A linear search over the class rows. Count stands for an unknown hash, and Announce and Withdraw
// then do nothing.
GameplayClass ClassOfHash(uint32_t hash) {
  for (int32_t i = 0; i < GameplayClassCount; ++i) {
    const auto id = static_cast<GameplayClass>(i);
    if (HashOf(id) == hash) return id;
  }
  return GameplayClass::Count;
}

void Announce(uint32_t hash) {
  const GameplayClass id = ClassOfHash(hash);
  if (id != GameplayClass::Count) AnnounceGameplayClass(id);
}
void Withdraw(uint32_t hash) {
  const GameplayClass id = ClassOfHash(hash);
  if (id != GameplayClass::Count) WithdrawGameplayClass(id);
}

// A module entry: its settings record, copy and runtime part, its key under
// the module key. A listed name keeps its entry; the key step still runs.
bool DeclareEntry(const char* name, DescriptorFactory create, DescriptorCopyFunction copy, PartFactory createPart,
                  TypeKey* key) {
  // Success is judged by a non-null entry, so a name that is already listed counts as declared.
  return DeclarePartType(nullptr, name, EntryCategory, {create, copy, createPart, key, GetModuleTypeKey()}) != nullptr;
}

// Drops what arrived after the queue's job in this frame.
void OnFrame() {
  if (g_state == nullptr || g_state->queue == nullptr) return;
  // The callback runs after the frame's jobs, so requests still pending here have missed this
  // frame's serving and are not carried into the next.
  g_state->queue->ClearPending();
  ++g_state->frames;
  // Both counts are taken in every frame, even when the first is 0, before deciding whether there
  // is anything to report.
  const int32_t served = g_state->queue->TakeServed();
  const int32_t delivered = TakeDeliveredEventCount();
  // An idle frame leaves the previous report standing. If frame 40 served 3 requests and frames 41
  // to 50 did nothing, the report still says frame 40, 3 served.
  if (served == 0 && delivered == 0) return;
  g_state->reportedFrame = g_state->frames;
  g_state->lastServed = served;
  g_state->lastDelivered = delivered;
}

// Returns null on success, otherwise the message that Init logs before it stops. The state must
// already exist, because several steps store their object in it.
const FatalText* RunInitStep(const ModuleStepRow& row) {
  switch (row.step) {
    case ModuleStep::RequestRecordTypes:
      RegisterRequestRecordTypes();
      // The default definition is not made here but when the deferred calls run; Shutdown takes
      // the call back in case that has not happened yet.
      RegisterDeferredCall(&CreateDefaultDefinition);
      return nullptr;
    case ModuleStep::ScriptClass:
      Announce(row.classHash);
      return nullptr;
    case ModuleStep::TargetEntry:
      Announce(row.classHash);
      return DeclareEntry(EffectTargetEntryName, &NewEffectTargetComponentSettings, &CopyEntrySettings,
                          &EffectTargetComponent::CreatePart, &EffectTargetTypeKey())
                 ? nullptr
                 : &TargetEntryFatal;
    case ModuleStep::ImpactEffectSetType:
      RegisterImpactEffectSetType();
      return nullptr;
    case ModuleStep::StreamFunctions:
      RegisterRequestEventStreamFunctions();
      return nullptr;
    case ModuleStep::RequestQueue:
      // The queue, its published pointer and the frame callback are set up together under one
      // test, so repeating the step cannot append the callback twice.
      if (g_state->queue == nullptr) {
        g_state->queue = new EffectRequestQueue();
        SetRequestQueue(g_state->queue);
        AppendPostFrameCallback(&OnFrame);
      }
      return nullptr;
    case ModuleStep::SurfaceEffectTableType:
      RegisterSurfaceEffectTableType();
      return nullptr;
    case ModuleStep::ParticleRuntime:
      // Set before anything that can fail: if the runtime does not start, Shutdown still runs the
      // presentation rows and stops the hit effects begun just below.
      g_state->presentation = true;
      // The runtime's record type (what spawns name as their particle
      // effect) and its player of effects at hits come with it.
      RegisterParticleRecordType();
      StartHitEffects();
      return ParticleRuntimeInit() ? nullptr : &RuntimeFatal;
    case ModuleStep::SpawnRecordTypes:
      RegisterSpawnRecordTypes();
      return nullptr;
    case ModuleStep::SpawnHistory:
      if (g_state->spawnHistory == nullptr) g_state->spawnHistory = new TimedPositionHistory();
      return nullptr;
    case ModuleStep::InstancePoolFunction:
      AnnounceInstancePoolFunction();
      return nullptr;
    case ModuleStep::ExposureEntry:
      Announce(row.classHash);
      // Both exposure rows announce their class, but only the one carrying the ExposureTarget hash
      // goes on to declare the entry and make the job.
      if (row.classHash != HashOf(GameplayClass::ExposureTarget)) return nullptr;
      if (!DeclareEntry(ExposureEntryName, &NewExposureComponentSettings, &CopyEntrySettings,
                        &ExposureComponent::CreatePart, &ExposureTypeKey())) {
        return &ExposureFatal;
      }
      // A job that cannot be made leaves the entry without one.
      if (g_state->exposureJob == nullptr) g_state->exposureJob = new (std::nothrow) ExposureJob();
      return nullptr;
    case ModuleStep::GameplayEntry:
      Announce(row.classHash);
      // As with exposure, a row for another class ends after its announcement, and only the
      // HitTarget row declares the module entry.
      if (row.classHash != HashOf(GameplayClass::HitTarget)) return nullptr;
      return DeclareEntry(HitTargetEntryName, &NewHitTargetSettings, &CopyHitTargetSettings,
                          &HitTargetComponent::CreatePart, &HitTargetTypeKey())
                 ? nullptr
                 : &GameplayEntryFatal;
  }
  // Reached only for a value outside the enumeration, since each listed step returns from its own
  // case; it counts as success.
  return nullptr;
}

// Undoes one row. After a failed init this also runs for steps that were never reached, so a case
// has to cope with a null object in the state.
void RunShutdownStep(const ModuleStepRow& row) {
  switch (row.step) {
    case ModuleStep::ScriptClass:
    case ModuleStep::TargetEntry:
    case ModuleStep::GameplayEntry:
      Withdraw(row.classHash);
      return;
    case ModuleStep::ExposureEntry:
      // The job goes with the source's row although the target's row made it. It is deleted before
      // that class is withdrawn, and deleting a null job has no effect.
      if (row.classHash == HashOf(GameplayClass::ExposureSource)) {
        delete g_state->exposureJob;
        g_state->exposureJob = nullptr;
      }
      Withdraw(row.classHash);
      return;
    case ModuleStep::InstancePoolFunction:
      // The function is withdrawn before the pool is emptied, so scripts lose their way to the
      // pool first.
      WithdrawInstancePoolFunction();
      ClearInstancePool();
      return;
    case ModuleStep::SpawnHistory:
      // Destroy is a call on the object and needs the null test; the delete after it does not.
      if (g_state->spawnHistory != nullptr) g_state->spawnHistory->Destroy();
      delete g_state->spawnHistory;
      g_state->spawnHistory = nullptr;
      return;
    case ModuleStep::ParticleRuntime:
      // The hit effects are stopped while the particle runtime is still up.
      StopHitEffects();
      ParticleRuntimeShutdown();
      return;
    case ModuleStep::StreamFunctions:
      UnregisterRequestEventStreamFunctions();
      return;
    case ModuleStep::RequestQueue:
      // The order matters: first the callback that uses the queue is removed, then the published
      // pointer is cleared, and only then is the queue deleted, so neither of them can lead to a
      // dead object.
      RemovePostFrameCallback(&OnFrame);
      SetRequestQueue(nullptr);
      delete g_state->queue;
      g_state->queue = nullptr;
      return;
    // Steps that only register record or table types have no undo here, and ShutdownRows does not
    // list them.
    default:
      return;
  }
}

}  // namespace

// The returned view points into a constant table that lives as long as the program, so callers may
// keep it.
ModuleStepTable ParticleEffectInitSteps() { return {InitRows, std::size(InitRows)}; }
ModuleStepTable ParticleEffectShutdownSteps() { return {ShutdownRows, std::size(ShutdownRows)}; }

// These getters give null before the object's step has run as well as when there is no state. The
// exposure job and the spawn history are also null in a run without presentation.
EffectRequestQueue* GetModuleRequestQueue() { return g_state != nullptr ? g_state->queue : nullptr; }
ObjectListJob* GetExposureJob() { return g_state != nullptr ? g_state->exposureJob : nullptr; }
TimedPositionHistory* GetSpawnHistory() { return g_state != nullptr ? g_state->spawnHistory : nullptr; }

RequestFrameReport GetRequestFrameReport() {
  // Without a state the report is all zero, the same as for a module that has not yet served or
  // delivered anything.
  if (g_state == nullptr) return {};
  return {g_state->reportedFrame, g_state->lastServed, g_state->lastDelivered};
}

}  // namespace gameplay

using gameplay::g_state;

bool ParticleEffectModule::Init(ServiceRegistry*) {
  using namespace gameplay;
  // The state comes first because the rows below write into it; if it cannot be made, no row runs.
  if (!FinishCheckedInit(CreateModuleState(g_state), StateFatal.title, StateFatal.text)) return false;
  const bool presentation = !PresentationOff.Value();
  for (const ModuleStepRow& row : InitRows) {
    if (row.presentationOnly && !presentation) continue;
    // The first failing row ends the init. The state and the finished steps stay in place, and a
    // later Shutdown clears them.
    if (const FatalText* fatal = RunInitStep(row)) {
      LogFatal(fatal->title, fatal->text);
      // A failure before the gameplay entry logs two messages: a runtime failure, for example,
      // logs RuntimeFatal and then RegistrationsFatal. A gameplay entry failure logs only its own.
      if (row.step != ModuleStep::GameplayEntry) LogFatal(RegistrationsFatal.title, RegistrationsFatal.text);
      return false;
    }
  }
  // In the program's run one area request is fired and reported, and a
  // beam and an exposure source report what they hit.
  if (Application* app = GetCurrentApplication()) {
    InstallRequestDemo(*app);
    InstallHitDemo(*app);
  }
  return true;
}

void ParticleEffectModule::Shutdown(ServiceRegistry*) {
  using namespace gameplay;
  // Covers an init that never ran or could not make its state, and also a second shutdown.
  if (g_state == nullptr) return;
  for (const ModuleStepRow& row : ShutdownRows) {
    // What the init started is stopped, whatever the setting says now.
    if (row.presentationOnly && !g_state->presentation) continue;
    RunShutdownStep(row);
  }
  // A shutdown before the deferred calls ran leaves nothing behind; the
  // definition stays pending and is made by its first lookup.
  RemoveDeferredCall(&CreateDefaultDefinition);
  // Comes last, because the rows above read the state and delete the objects it holds.
  DestroyModuleState(g_state);
}

}  // namespace engine
