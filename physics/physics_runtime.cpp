#include "physics/physics_runtime.h"

#include "physics/collision_layer_rebuild.h"

#include <xmmintrin.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <thread>
#include <vector>

#include "core/jobs/frame_tick.h"
#include "core/jobs/job_globals.h"
#include "core/jobs/job_node.h"
#include "core/jobs/thread_pools.h"
#include "core/scene/scene_hooks.h"
#include "engine/log.h"
#include "engine/memory.h"
#include "engine/thread.h"
#include "platform/physics/middleware_runtime.h"
#include "physics/body_groups.h"
#include "physics/model_physics.h"
#include "physics/physics_assets.h"
#include "physics/collision_layers.h"
#include "physics/physics_maintenance.h"
#include "physics/physics_settings.h"
#include "script/utility/scene_queries.h"
#include "core/scene/scene.h"
#include "engine/hook_directory.h"
#include "core/motion/character_motor.h"

namespace engine {

namespace {

PhysicsRuntime g_runtime;
PhysicsAllocator g_allocator;
thread_local uint8_t t_physicsReady = 0;
thread_local phx::ThreadMemory* t_threadMemory = nullptr;
// Moves at every set-up and teardown of the runtime. A thread whose mark
// differs brings its own state (flush-to-zero, its engine memory) up to date
// before its next physics job: the runtime never waits for the workers to do
// it, as a worker may be busy with a long job, or with one that waits for
// work queued behind anything the runtime would queue.
std::atomic<uint32_t> g_runtimeEpoch{1};
thread_local uint32_t t_epoch = 0;

// Every thread's engine memory (under PhysicsSetupMutex), so that a teardown
// can take them off the router it destroys while their threads are busy.
std::vector<phx::ThreadMemory*>& ThreadMemories() {
  static auto* list = new std::vector<phx::ThreadMemory*>();
  return *list;
}

// What the memories of a torn-down runtime point at until their threads
// join the next one (or exit): never destroyed, so a thread that quits its
// memory late counts off a live router.
phx::MemoryRouter& RetiredRouter() {
  static auto* router = new phx::MemoryRouter();
  return *router;
}

// Frees the thread's engine memory when the thread exits.
struct ThreadMemoryOwner {
  bool armed = false;
  ~ThreadMemoryOwner() {
    if (armed) PhysicsScene::TearDownWorkerThread();
  }
};
thread_local ThreadMemoryOwner t_memoryOwner;
std::atomic<int32_t> g_pinned{0};
std::atomic<int32_t> g_reportsLogged{0};
std::vector<PhysicsListener> g_createdListeners;
std::vector<PhysicsListener> g_destroyedListeners;
phx::QueryWorld* g_queryWorld = nullptr;
std::vector<WeakRef> g_modelPhysicsObjects;
void (*g_preStep)(float) = nullptr;
ENGINE_HOOK_SLOT(PhysicsPreStepCallback, "character controllers", g_preStep != nullptr);

constexpr size_t MemoryFirstSize = 4096000;
constexpr size_t MemorySecondSize = 32768;
constexpr size_t ThreadArea = 102400;
constexpr size_t WorkerArea = 512000;
constexpr int32_t QueueParameter = 15;
constexpr float ExtentWeightMin = 0.5f;  // x and z: the box's middle
constexpr float ExtentWeightMax = 0.5f;
constexpr float ExtentWeightY = 0.5f;

void SetFlushToZero() { _mm_setcsr(_mm_getcsr() | 0x8000); }

}  // namespace

// Each worker takes one node and holds it until all have taken theirs, so
// no worker runs two.
void RunOnEachWorker(ThreadPool* pool, void (*task)()) {
  if (pool == nullptr) return;
  const int32_t workers = pool->GetWorkerCount();
  if (workers <= 0) return;
  struct EachNode : CoreJobNode {
    void (*task)() = nullptr;
    std::atomic<int32_t>* arrived = nullptr;
    int32_t total = 0;
    void Run() override {
      task();
      arrived->fetch_add(1);
      while (arrived->load() < total) std::this_thread::yield();
    }
  };
  std::atomic<int32_t> arrived{0};
  std::vector<EachNode> nodes(static_cast<size_t>(workers));
  // Waited for through each node's completion event, not WaitForNode: a
  // thread waiting on the worker pool runs its queued nodes meanwhile, and
  // one of these run here would leave a worker without the task (and hold
  // this thread until all have arrived).
  std::vector<SyncEvent*> done(nodes.size(), nullptr);
  for (size_t i = 0; i < nodes.size(); ++i) {
    EachNode& n = nodes[i];
    n.task = task;
    n.arrived = &arrived;
    n.total = workers;
    done[i] = n.ArmCompletion();
    pool->Enqueue(&n);
  }
  for (size_t i = 0; i < nodes.size(); ++i) {
    if (done[i] != nullptr) done[i]->Wait();
    // Also waits out the completer, which sets the event before it lets the
    // node go (and without an event, the whole run).
    while (!nodes[i].IsCompleted()) std::this_thread::yield();
  }
}

namespace {

void InvokeListeners(const std::vector<PhysicsListener>& listeners) {
  for (PhysicsListener l : listeners) {
    if (l != nullptr) l();
  }
}

// A loaded world has a primary physics world, and scene queries cast in it.
ENGINE_OPTIONAL_HOOK_SLOT(SceneQueryWorld, "physics", !GetGlobalScene()->worldPath.Empty(),
                          script::GetSceneQueryWorld() != nullptr);

ENGINE_OPTIONAL_HOOK_SLOT(CharacterMotorQueryWorld, "physics", !GetGlobalScene()->worldPath.Empty(),
                          GetCharacterMotorPhysics().world != nullptr);

// The script library's scene queries and the character motors' probes cast
// through the same query world.
void AttachQueryWorld(phx::World* world) {
  script::SetSceneQueryWorld(nullptr);
  CharacterMotorPhysics motors = GetCharacterMotorPhysics();
  if (motors.world == g_queryWorld) {
    motors.world = nullptr;
    SetCharacterMotorPhysics(motors);
  }
  delete g_queryWorld;
  g_queryWorld = world != nullptr ? new phx::QueryWorld(world) : nullptr;
  script::SetSceneQueryWorld(g_queryWorld);
  if (g_queryWorld != nullptr && motors.world == nullptr) {
    motors.world = g_queryWorld;
    SetCharacterMotorPhysics(motors);
  }
}

// Tells the parts a body carries that it joined the primary world, then
// lets the engine's own behaviour run.
class PhysicsWorldListener : public phx::WorldListener {
 public:
  void OnBodyAdded(phx::Body& body) override {
    if (phx::AttachmentRecord* record = body.attachment) {
      for (phx::AttachedPart* part : record->parts) {
        if (part != nullptr) part->OnBodyAdded();
      }
    }
    phx::WorldListener::OnBodyAdded(body);
  }
};

phx::World* MakeWorld(const phx::WorldDesc& desc) {
  auto* world = new phx::World(desc, phx::WorldVersion);
  return world;
}

}  // namespace

const uint32_t SilencedReportIds[30] = {
    0x2a2cde91, 0x494f6181, 0x284d41ee, 0xf01a2e3f, 0x54dd8a78, 0x3476d70f, 0xf021ad34, 0x22aa90de,
    0xf0323454, 0xad000302, 0xad000302, 0xdbc34901, 0xdbc34902, 0xdbc34902, 0xad87baca, 0xf0123245,
    0x6d27937f, 0x6d27937e, 0xfa10be7a, 0xc012be7a, 0x14ca6cea, 0x67756543, 0xad345a23, 0x5c1dc620,
    0x661cf90d, 0x571beae0, 0xf034546f, 0x703be209, 0x7585f7ab, 0xad67f4d3};

PhysicsRuntime& GetPhysicsRuntime() { return g_runtime; }
PhysicsAllocator& GetPhysicsAllocator() { return g_allocator; }
void SetPhysicsPreStepCallback(void (*callback)(float dt)) { g_preStep = callback; }

namespace {
PhysicsNavViewHooks g_navViewHooks;
}  // namespace

const PhysicsNavViewHooks& GetPhysicsNavViewHooks() { return g_navViewHooks; }
void SetPhysicsCallbackA(void (*create)()) { g_navViewHooks.create = create; }
void SetPhysicsCallbackB(void (*addInterface)(void* interfaces)) { g_navViewHooks.addInterface = addInterface; }
void SetPhysicsCallbackC(void (*release)(uintptr_t, uintptr_t, uintptr_t, void*)) { g_navViewHooks.release = release; }
void SetPhysicsCallbackD(void (*spare)()) { g_navViewHooks.spare = spare; }

void* PhysicsAllocator::Allocate(size_t size) {
  void* block = EngineAlloc(size, 16);
  // A refused block is never freed, so it is never counted.
  if (block == nullptr) return nullptr;
  const int64_t now = bytesInUse_.fetch_add(static_cast<int64_t>(size)) + static_cast<int64_t>(size);
  // The peak only rises; a racing larger value wins.
  int64_t peak = peakBytes_.load();
  while (now > peak && !peakBytes_.compare_exchange_weak(peak, now)) {
  }
  return block;
}

void PhysicsAllocator::Free(void* block, size_t size) {
  bytesInUse_.fetch_sub(static_cast<int64_t>(size));
  EngineFree(block);
}

int32_t PhysicsThreadCount(uint32_t mask, int32_t hardwareThreads) {
  const int32_t count = mask != 0 ? __builtin_popcount(mask) - 1 : hardwareThreads - 1;
  return count < 1 ? 1 : count;
}

float LimitPhysicsStep(float previous, float frameTime) {
  if (!(previous > 0)) return frameTime;
  previous = std::max(previous, FixedPhysicsStep);
  const float d = frameTime - previous;
  const float magnitude = std::fabs(d);
  if (magnitude <= MaxStepChange * previous) return frameTime;
  float f = 1.0f;
  if (magnitude > StepEpsilon) {
    f = std::min(MaxStepChange * previous / magnitude, 1.0f);
    if (f < 0) f = 0;
  }
  return previous + d * f;
}

int32_t FixedStepsFor(float time, float* owed, float* dropped) {
  *dropped = 0;
  if (!(time > 0)) return 0;
  float total = *owed + time;
  // A frame of exactly one step takes one, whatever the rounding of the
  // sum; one beyond the bound (an endless one too) takes the bound.
  const float count = std::floor((total + FixedPhysicsStep * 1e-3f) / FixedPhysicsStep);
  int32_t steps = MaxStepsPerFrame;
  if (count <= static_cast<float>(MaxStepsPerFrame)) {
    steps = static_cast<int32_t>(count);
  } else {
    *dropped = total - static_cast<float>(MaxStepsPerFrame) * FixedPhysicsStep;
    total = static_cast<float>(steps) * FixedPhysicsStep;
  }
  *owed = std::max(total - static_cast<float>(steps) * FixedPhysicsStep, 0.0f);
  return steps;
}

PhysicsStepRecord& GetPhysicsStepRecord() {
  static PhysicsStepRecord record;
  return record;
}

// ---------------------------------------------------------------------------
// Runtime

bool PhysicsScene::IsStepActive() {
  return !MinimalMode.Value() && TestGlobalFlags(PausedFrameFlag) == 0 && g_runtime.primaryWorld != nullptr;
}

bool PhysicsScene::ThreadsActive() {
  return !ForceSingleThreadedPhysics.Value() && (SecondaryWorldThreaded.Value() || PhysicsThreadsEnabled.Value());
}

bool PhysicsScene::PrimaryWorldOnThreads() {
  return !ForceSingleThreadedPhysics.Value() && PrimaryWorldThreaded.Value() && ThreadsActive();
}

bool PhysicsScene::SecondaryWorldOnThreads() {
  return !ForceSingleThreadedPhysics.Value() && SecondaryWorldThreaded.Value();
}

bool PhysicsScene::IsThreadReady() { return t_physicsReady != 0; }

int32_t PhysicsScene::PinnedThreads() { return g_pinned.load(); }
int32_t PhysicsScene::EngineReportsLogged() { return g_reportsLogged.load(); }

void PhysicsScene::OnEngineReport(const char* message) {
  if (message == nullptr || std::strstr(message, PhysicsReportMarker) == nullptr) return;
  g_reportsLogged.fetch_add(1);
  // Refused bodies, values and asset files are errors; the rest is news.
  const bool error = std::strncmp(message, phx::ReportErrorMarker, std::strlen(phx::ReportErrorMarker)) == 0;
  LogDirect(0, error ? 5 : 3, "physics", "OnEngineReport", "%s", message);
}

void PhysicsScene::OnPhysicsThreadStart() {
  const auto mask = static_cast<uint32_t>(PhysicsThreadMask.Value());
  if (mask == 0) return;
  Thread::SetAffinity(Thread::GetCurrent(), mask);
  g_pinned.fetch_add(1);
}

// The physics threads, while the settings ask for them, start through the
// scene's callback.
ENGINE_OPTIONAL_HOOK_SLOT(PhysicsThreadStartCallback, "physics", g_runtime.threadPool != nullptr,
                          phx::GetThreadStartCallback() != nullptr);

bool PhysicsScene::CreatePhysicsThreads() {
  PhysicsRuntime& r = g_runtime;
  if (r.threadPool != nullptr) return true;
  phx::Engine::SetThreadProcessingArea(ThreadArea);
  r.threadWorkList = new phx::WorkList(0);
  const auto hardware = static_cast<int32_t>(std::thread::hardware_concurrency());
  const int32_t count = PhysicsThreadCount(static_cast<uint32_t>(PhysicsThreadMask.Value()), hardware);
  phx::SetThreadStartCallback(&PhysicsScene::OnPhysicsThreadStart);
  phx::ThreadPoolDesc poolDesc{count, ThreadArea};
  r.threadPool = new phx::ThreadPool(poolDesc);
  phx::JobQueueDesc queueDesc{count + 1, QueueParameter};
  void* memory = phx::AllocateRuntimeMemory(sizeof(phx::JobQueue));
  r.jobQueue = memory != nullptr ? new (memory) phx::JobQueue(queueDesc) : nullptr;
  return r.threadPool != nullptr && r.jobQueue != nullptr;
}

void PhysicsScene::DestroyPhysicsThreads() {
  PhysicsRuntime& r = g_runtime;
  if (r.threadWorkList != nullptr && !r.threadWorkList->IsFinished()) {
    r.threadWorkList->Cancel();
    if (r.threadPool != nullptr && r.threadPool->IsBusy()) r.threadPool->Wait();
  }
  delete r.threadWorkList;
  r.threadWorkList = nullptr;
  delete r.threadPool;
  r.threadPool = nullptr;
  if (phx::GetThreadStartCallback() == &PhysicsScene::OnPhysicsThreadStart) phx::SetThreadStartCallback(nullptr);
  if (r.jobQueue != nullptr) {
    r.jobQueue->~JobQueue();
    phx::FreeRuntimeMemory(r.jobQueue, sizeof(phx::JobQueue));
    r.jobQueue = nullptr;
  }
}

void PhysicsScene::SetUpRuntime() {
  PhysicsRuntime& r = g_runtime;
  SetFlushToZero();
  {
    // The workers read the router when they join the runtime.
    MutexLock lock(PhysicsSetupMutex());
    if (r.memoryRouter == nullptr) {
      r.memoryRouter = phx::MemoryRouter::Create(&g_allocator, {MemoryFirstSize, MemorySecondSize}, 0, 5);
    }
    phx::Engine::Init(r.memoryRouter, &PhysicsScene::OnEngineReport);
    g_runtimeEpoch.fetch_add(1);
  }
  if (ThreadsActive()) CreatePhysicsThreads();
  r.runtimeReady = 1;
  t_physicsReady = 1;
}

void PhysicsScene::PrepareThread() {
  if (t_epoch != g_runtimeEpoch.load(std::memory_order_acquire)) SetUpWorkerThread();
}

void PhysicsScene::SetUpWorkerThread() {
  SetFlushToZero();
  MutexLock lock(PhysicsSetupMutex());
  t_physicsReady = 1;
  t_epoch = g_runtimeEpoch.load();
  phx::MemoryRouter* router = g_runtime.memoryRouter;
  if (t_threadMemory != nullptr) {
    if (t_threadMemory->router == router) return;
    // The memory of a runtime torn down since: it joins the current one.
    phx::Engine::QuitThread();
    if (router == nullptr) return;
    t_threadMemory->router = router;
    phx::Engine::InitThread(t_threadMemory);
    return;
  }
  if (router == nullptr) return;
  void* memory = EngineAlloc(sizeof(phx::ThreadMemory), 16);
  if (memory == nullptr) return;
  t_threadMemory = new (memory) phx::ThreadMemory(router);
  ThreadMemories().push_back(t_threadMemory);
  phx::Engine::InitThread(t_threadMemory);
  t_threadMemory->SetProcessingArea(WorkerArea);
  phx::Engine::SetThreadProcessingArea(WorkerArea);
  t_memoryOwner.armed = true;
}

void PhysicsScene::TearDownWorkerThread() {
  MutexLock lock(PhysicsSetupMutex());
  t_epoch = 0;
  if (t_threadMemory == nullptr) return;
  if (phx::Engine::CurrentThreadMemory() == t_threadMemory) phx::Engine::QuitThread();
  std::vector<phx::ThreadMemory*>& list = ThreadMemories();
  list.erase(std::remove(list.begin(), list.end(), t_threadMemory), list.end());
  t_threadMemory->~ThreadMemory();
  EngineFree(t_threadMemory);
  t_threadMemory = nullptr;
}

void PhysicsScene::FlushWorkers() {
  RunOnEachWorker(WorkerPool, [] {});
}

void PhysicsScene::OnBeforeSceneLoad() { SetUpRuntime(); }

void PhysicsScene::TearDownCallingThread() {
  PhysicsRuntime& r = g_runtime;
  r.runtimeReady = 0;
  if (ThreadsActive() || r.threadPool != nullptr) DestroyPhysicsThreads();
  MutexLock lock(PhysicsSetupMutex());
  g_runtimeEpoch.fetch_add(1);
  if (r.memoryRouter != nullptr) {
    // The threads' memories leave the router now, whatever their threads
    // are doing; each thread keeps its own, joins it to the next runtime at
    // its next physics job, and frees it when it exits.
    phx::MemoryRouter& retired = RetiredRouter();
    for (phx::ThreadMemory* memory : ThreadMemories()) {
      if (memory->router != r.memoryRouter) continue;
      r.memoryRouter->threadMemories.fetch_sub(1);
      retired.threadMemories.fetch_add(1);
      memory->router = &retired;
    }
    phx::Engine::Quit();
    phx::MemoryRouter::Destroy(r.memoryRouter);
    r.memoryRouter = nullptr;
  }
}

void PhysicsScene::TearDownRuntime() {
  PhysicsAssetCache::Clear();
  if (g_runtime.debugConnection != nullptr) {
    g_runtime.debugConnection->RemoveReference();
    g_runtime.debugConnection = nullptr;
  }
  TearDownCallingThread();
}

void* PhysicsScene::BeginThreadWork(int32_t* threadCount) {
  PhysicsRuntime& r = g_runtime;
  if (r.threadPool != nullptr && r.threadWorkList != nullptr) {
    if (!r.threadPool->IsBusy()) {
      r.threadWorkList->Prepare();
      r.threadPool->Start(r.threadWorkList);
    } else if (r.threadWorkList->IsFinished()) {
      r.threadPool->Wait();
      r.threadWorkList->Prepare();
      r.threadPool->Start(r.threadWorkList);
    }
  }
  if (threadCount != nullptr) *threadCount = r.threadPool != nullptr ? r.threadPool->ThreadCount() : 0;
  return r.threadWorkList != nullptr ? r.threadWorkList->area : nullptr;
}

bool PhysicsScene::FinishThreadWork() {
  PhysicsRuntime& r = g_runtime;
  if (r.threadWorkList == nullptr || r.threadWorkList->IsFinished()) return true;
  r.threadWorkList->Cancel();
  if (r.threadPool != nullptr && r.threadPool->IsBusy()) r.threadPool->Wait();
  return false;
}

// ---------------------------------------------------------------------------
// Worlds

void PhysicsScene::AddWorldCreatedListener(PhysicsListener listener) { g_createdListeners.push_back(listener); }
void PhysicsScene::RemoveWorldCreatedListener(PhysicsListener listener) {
  auto it = std::find(g_createdListeners.begin(), g_createdListeners.end(), listener);
  if (it != g_createdListeners.end()) g_createdListeners.erase(it);
}

void PhysicsScene::InstallWorldListener() {
  phx::World* world = g_runtime.primaryWorld;
  if (world == nullptr) return;
  auto* listener = new PhysicsWorldListener();
  world->AddListener(listener);
  listener->RemoveReference();  // the world keeps its own
}
void PhysicsScene::AddWorldDestroyedListener(PhysicsListener listener) { g_destroyedListeners.push_back(listener); }
void PhysicsScene::RemoveWorldDestroyedListener(PhysicsListener listener) {
  auto it = std::find(g_destroyedListeners.begin(), g_destroyedListeners.end(), listener);
  if (it != g_destroyedListeners.end()) g_destroyedListeners.erase(it);
}
void PhysicsScene::ClearWorldListeners() {
  g_createdListeners.clear();
  g_destroyedListeners.clear();
}

phx::QueryWorld* PhysicsScene::GetQueryWorld() { return g_queryWorld; }

void PhysicsScene::CreateWorlds() {
  PhysicsRuntime& r = g_runtime;
  r.lastStepDelta = -1.0f;
  r.primaryOwed = r.secondaryOwed = 0.0f;
  phx::WorldDesc desc;
  const SceneLevelRecord& level = CurrentSceneLevel();
  desc.boundsMin = {std::min(level.boundsMin.x, WorldLowCapXZ), std::min(level.boundsMin.y, WorldLowCapY),
                    std::min(level.boundsMin.z, WorldLowCapXZ), 0};
  desc.boundsMax = {std::max(level.boundsMax.x, WorldHighFloor), std::max(level.boundsMax.y, WorldHighFloor),
                    std::max(level.boundsMax.z, WorldHighFloor), 0};
  desc.sizeParameter = 2048;
  desc.flagByte = 1;
  desc.count = 0;
  const bool secondary = SecondaryWorldEnabled.Value();
  desc.ApplyPreset(secondary ? 5 : 8);
  if (PrimaryWorldOnThreads()) desc.simulationMode = 3;
  r.primaryWorld = MakeWorld(desc);
  if (secondary) {
    desc.ApplyPreset(8);
    desc.simulationMode = ThreadsActive() && SecondaryWorldOnThreads() ? 3 : 2;
    r.secondaryWorld = MakeWorld(desc);
  }
  auto* list = new phx::FilterList();
  list->Add(CollisionLayerTable::GetFilter());
  if (r.primaryWorld != nullptr) r.primaryWorld->SetCollisionFilter(list);
  if (r.secondaryWorld != nullptr) r.secondaryWorld->SetCollisionFilter(list);
  list->RemoveReference();
  // A world stepped on threads spreads its step over the job workers, each
  // part begun as a physics job is.
  if (r.primaryWorld != nullptr && PrimaryWorldOnThreads()) {
    r.primaryWorld->SetStepWorkers(WorkerPool);
    r.primaryWorld->SetStepThreadEnter(&PhysicsScene::PrepareThread);
  }
  if (r.secondaryWorld != nullptr && ThreadsActive() && SecondaryWorldOnThreads()) {
    r.secondaryWorld->SetStepWorkers(WorkerPool);
    r.secondaryWorld->SetStepThreadEnter(&PhysicsScene::PrepareThread);
  }
  if (r.worldCreatedHook != nullptr) r.worldCreatedHook(r.secondaryWorld != nullptr ? r.secondaryWorld : r.primaryWorld);
  AttachQueryWorld(r.primaryWorld);
  if (r.jobQueue != nullptr) {
    if (PrimaryWorldOnThreads()) r.jobQueue->AddWorldJobs();
    if (r.secondaryWorld != nullptr && SecondaryWorldOnThreads()) r.jobQueue->AddWorldJobs();
  }
  for (uint32_t id : SilencedReportIds) phx::ReportFilter::SetEnabled(id, false);
  InvokeListeners(g_createdListeners);
  SceneLevelBodies(GetLevelPhysicsData().levelGroup);
}

void PhysicsScene::StepPrimaryWorld(float frameTime, float cappedTime) {
  PhysicsRuntime& r = g_runtime;
  if (r.primaryWorld == nullptr) return;
  // The time the frame simulates changes from the last frame's by a
  // bounded share; the world covers it in fixed steps.
  const float step = LimitPhysicsStep(r.lastStepDelta, frameTime);
  float dropped = 0;
  const int32_t steps = FixedStepsFor(step, &r.primaryOwed, &dropped);
  // Until the world's first step nothing has moved, so no motion can jerk:
  // the limiter's history starts with the first frame that steps. Started
  // from the near-zero frames of the start, a slow machine's step grew from
  // one fixed step by a share a frame, and its first second of play ran at
  // a quarter of the wall clock.
  if (steps > 0 || r.lastStepDelta > 0) r.lastStepDelta = step;
  for (int32_t i = 0; i < steps; ++i) {
    if (PrimaryWorldOnThreads() && r.jobQueue != nullptr) {
      r.primaryWorld->StepMultithreaded(r.jobQueue, r.threadPool, FixedPhysicsStep);
    } else {
      r.primaryWorld->Step(FixedPhysicsStep);
    }
  }
  // What the limiter held back counts as dropped as well as what the
  // steps could not cover.
  dropped += std::max(frameTime - step, 0.0f);
  if (cappedTime > 0) dropped += cappedTime;
  PhysicsStepRecord& record = GetPhysicsStepRecord();
  ++record.frames;
  record.steps += steps;
  record.mostSteps = std::max(record.mostSteps, steps);
  if (dropped > StepEpsilon) {
    ++record.slowFrames;
    if (std::isfinite(dropped)) record.droppedTime += dropped;
  }
}

void PhysicsScene::StepSecondaryWorld(float frameTime) {
  PhysicsRuntime& r = g_runtime;
  if (r.secondaryWorld == nullptr) return;
  float dropped = 0;
  const int32_t steps = FixedStepsFor(frameTime, &r.secondaryOwed, &dropped);
  for (int32_t i = 0; i < steps; ++i) {
    if (SecondaryWorldOnThreads() && r.jobQueue != nullptr) {
      r.secondaryWorld->StepMultithreaded(r.jobQueue, r.threadPool, FixedPhysicsStep);
    } else {
      r.secondaryWorld->Step(FixedPhysicsStep);
    }
  }
}

void PhysicsScene::DestroyWorlds() {
  PhysicsRuntime& r = g_runtime;
  CollisionLayers::ReleaseAllLayers();
  InvokeListeners(g_destroyedListeners);
  AttachQueryWorld(nullptr);
  if (r.primaryWorld != nullptr) r.primaryWorld->RemoveReference();
  r.primaryWorld = nullptr;
  if (r.secondaryWorld != nullptr) r.secondaryWorld->RemoveReference();
  r.secondaryWorld = nullptr;
}

void PhysicsScene::AddModelPhysicsObject(phx::ModelPhysicsObject* object) {
  if (object == nullptr) return;
  WeakRef ref;
  ref.Assign(object);
  g_modelPhysicsObjects.push_back(static_cast<WeakRef&&>(ref));
}

int32_t PhysicsScene::ModelPhysicsObjectCount() { return static_cast<int32_t>(g_modelPhysicsObjects.size()); }

void PhysicsScene::DeleteModelPhysicsObjects() {
  if (g_runtime.primaryWorld == nullptr) return;
  RemoveBodyGroup(GetLevelPhysicsData().levelGroup);
  std::vector<phx::Body*> parts;
  for (WeakRef& ref : g_modelPhysicsObjects) {
    auto* object = static_cast<phx::ModelPhysicsObject*>(ref.Get());
    if (object == nullptr) continue;
    object->GetParts(&parts);
    for (phx::Body* body : parts) {
      if (body != nullptr && body->GetWorld() != nullptr) body->GetWorld()->RemoveBody(body);
    }
    delete object;
  }
  g_modelPhysicsObjects.clear();
}

void PhysicsScene::OnSceneUnload() {
  LevelPhysicsData& level = GetLevelPhysicsData();
  for (BodyGroup& group : level.bodyGroups) RemoveBodyGroup(group);
  PhysicsObjectTables::Reset();
  ModelPhysics::Reset();
  DeleteModelPhysicsObjects();
  level.Clear();
  DestroyWorlds();
  TearDownRuntime();
}

void PhysicsScene::GetWorldExtentPoint(float out[3]) {
  const PhysicsRuntime& r = g_runtime;
  const phx::World* world = r.secondaryWorld != nullptr ? r.secondaryWorld : r.primaryWorld;
  if (world == nullptr) {
    out[0] = out[1] = out[2] = 0.0f;
    return;
  }
  Vector4 mn, mx;
  world->GetExtents(&mn, &mx);
  out[0] = mn.x * ExtentWeightMin + mx.x * ExtentWeightMax;
  out[1] = (mn.y + mx.y) * ExtentWeightY;
  out[2] = mn.z * ExtentWeightMin + mx.z * ExtentWeightMax;
}

// ---------------------------------------------------------------------------
// Step jobs

Mutex& PhysicsScene::GetSecondaryWorldMutex() { return PhysicsSecondaryWorldMutex(); }

void PhysicsScene::RunPrimaryStep(float dt, float cappedTime) {
  PrepareThread();
  PhysicsRuntime& r = g_runtime;
  if (dt < StepEpsilon || TestGlobalFlags(PausedFrameFlag) != 0) return;
  if (r.secondaryWorld == nullptr && r.beforeStepHook != nullptr) {
    r.beforeStepHook(dt);
    r.hookCalled.store(1);
  }
  if (g_preStep != nullptr) g_preStep(dt);
  StepPrimaryWorld(dt, cappedTime);
}

void PhysicsScene::RunSecondaryStep(float dt) {
  PrepareThread();
  PhysicsRuntime& r = g_runtime;
  if (r.secondaryWorld == nullptr || dt < StepEpsilon || r.secondaryDeferred != 0) return;
  MutexLock lock(GetSecondaryWorldMutex());
  if (r.beforeStepHook != nullptr) {
    r.beforeStepHook(dt);
    r.hookCalled.store(1);
  }
  StepSecondaryWorld(dt);
}

void PhysicsScene::RunPostStep(float dt) {
  PrepareThread();
  PhysicsRuntime& r = g_runtime;
  if (r.stepFinishedHook == nullptr) return;
  MutexLock lock(GetSecondaryWorldMutex());
  // Only the instance that finds the mark set calls the hook.
  uint8_t expected = 1;
  if (!r.hookCalled.compare_exchange_strong(expected, 0)) return;
  r.stepFinishedHook(dt);
}

void PhysicsScene::RunLateHook(float dt) {
  PrepareThread();
  PhysicsRuntime& r = g_runtime;
  if (r.lateHook == nullptr) return;
  MutexLock lock(GetSecondaryWorldMutex());
  r.lateHook(dt);
}

void PhysicsScene::UpdateStepScheduling(bool noExtraThreadPools, bool haveSecondaryJob) {
  PhysicsRuntime& r = g_runtime;
  const bool paused = TestGlobalFlags(PausedFrameFlag) != 0;
  r.secondaryDeferred = paused ? 1 : 0;
  r.secondaryInBackground = !(noExtraThreadPools || paused || r.secondaryWorld == nullptr || !haveSecondaryJob) ? 1 : 0;
}

}  // namespace engine
