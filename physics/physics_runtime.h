#pragma once
// The physics runtime of a scene: the engine's memory and per-thread state,
// the optional physics thread pool and job queue, the primary and secondary
// worlds built from the scene box, their stepping with the step-length
// limiter, the step hooks of other modules and the scene teardown.
#include <atomic>
#include <cstdint>

#include "engine/sync.h"
#include "platform/physics/physics_engine.h"

namespace engine {

class ThreadPool;

// The allocator handed to the engine's memory system.
class PhysicsAllocator : public phx::Allocator {
 public:
  void* Allocate(size_t size) override;
  void Free(void* block, size_t size) override;
  int64_t BytesInUse() const { return bytesInUse_.load(); }
  int64_t PeakBytes() const { return peakBytes_.load(); }

 private:
  std::atomic<int64_t> bytesInUse_{0};
  std::atomic<int64_t> peakBytes_{0};
};

using PhysicsStepHook = void (*)(float dt);
using PhysicsWorldHook = void (*)(phx::World* world);
using PhysicsListener = void (*)();

struct PhysicsRuntime {
  phx::MemoryRouter* memoryRouter = nullptr;
  phx::WorkList* threadWorkList = nullptr;
  phx::ThreadPool* threadPool = nullptr;
  phx::JobQueue* jobQueue = nullptr;
  phx::World* primaryWorld = nullptr;
  phx::World* secondaryWorld = nullptr;
  float lastStepDelta = -1.0f;
  // The time each world is owed towards its next fixed step.
  float primaryOwed = 0.0f;
  float secondaryOwed = 0.0f;
  uint8_t runtimeReady = 0;  // the level data's mark
  // The engine's debug connection when one was opened (one reference held);
  // let go at teardown.
  phx::Object* debugConnection = nullptr;
  // Hooks of other modules (null when not installed).
  PhysicsWorldHook worldCreatedHook = nullptr;
  PhysicsStepHook beforeStepHook = nullptr;
  PhysicsStepHook stepFinishedHook = nullptr;
  PhysicsStepHook lateHook = nullptr;
  std::atomic<uint8_t> hookCalled{0};
  uint8_t secondaryDeferred = 0;
  uint8_t secondaryInBackground = 0;
};

PhysicsRuntime& GetPhysicsRuntime();
PhysicsAllocator& GetPhysicsAllocator();

// Fixed values of the world set-up and the step limiter.
inline constexpr float WorldLowCapXZ = -500.0f;
inline constexpr float WorldLowCapY = -200.0f;
inline constexpr float WorldHighFloor = 500.0f;
inline constexpr float MaxStepChange = 0.2f;  // one step differs from the last by at most this share
inline constexpr float StepEpsilon = 1e-4f;   // differences and frame times below count as none
inline constexpr uint32_t PausedFrameFlag = 256;
// Reports the engine logs (others are dropped).
inline constexpr const char* PhysicsReportMarker = "[physics]";
// The 30 ids silenced when worlds are made (two given twice).
extern const uint32_t SilencedReportIds[30];

// The worlds advance in fixed steps whatever the frame time (a step as
// long as a slow frame let bodies fall through the ground): a frame takes
// the steps its time gives, at most MaxStepsPerFrame, and the time beyond
// them is dropped.
inline constexpr float FixedPhysicsStep = 1.0f / 60;
inline constexpr int32_t MaxStepsPerFrame = 6;

// What the primary world's frames took since the program started, for the
// run's report.
struct PhysicsStepRecord {
  int64_t frames = 0;       // frames that stepped the primary world
  int64_t steps = 0;        // fixed steps taken
  int32_t mostSteps = 0;    // the most steps one frame took
  int64_t slowFrames = 0;   // frames that dropped time
  double droppedTime = 0;   // seconds of real frame time not simulated (the frame-time cap's cut included)
};
PhysicsStepRecord& GetPhysicsStepRecord();

// How many fixed steps a frame that simulates `time` takes, given the time
// `owed` from earlier frames (updated); the time beyond the steps a frame
// may take goes to `dropped`.
int32_t FixedStepsFor(float time, float* owed, float* dropped);

// The physics pool's thread count: the set bits of the mask less one, or the
// hardware threads less one for mask 0; never less than 1.
int32_t PhysicsThreadCount(uint32_t mask, int32_t hardwareThreads);
// The step after `previous` for a frame of `frameTime` (previous <= 0: no
// history, the frame time itself). A history shorter than one fixed step
// counts as one: the loading frames after a world is made are that short,
// and a limiter that grew from them by its share a frame took dozens of
// frames to reach a step, the bodies frozen meanwhile.
float LimitPhysicsStep(float previous, float frameTime);

struct PhysicsScene {
  // Runtime (before each scene load, after each unload; twice is safe).
  static void SetUpRuntime();
  static void OnBeforeSceneLoad();
  // The calling thread's own state for the current runtime: flush-to-zero
  // and its engine memory. PrepareThread, at the start of every physics
  // job, sets it up when the runtime was set up or torn down since the
  // thread last did; a teardown takes the threads' memories off its router
  // without waiting for them.
  static void PrepareThread();
  static void SetUpWorkerThread();
  // Frees the calling thread's engine memory (also done when the thread
  // exits).
  static void TearDownWorkerThread();
  static void TearDownRuntime();
  static void TearDownCallingThread();
  static bool CreatePhysicsThreads();
  static void DestroyPhysicsThreads();
  static bool ThreadsActive();
  // Whether physics simulates this frame: not in the reduced runtime mode,
  // the frame not paused, and a primary world to step (the world stands for
  // the physics objects: it is made with the scene's and goes with them).
  // Main thread, between frames.
  static bool IsStepActive();
  static bool PrimaryWorldOnThreads();
  static bool SecondaryWorldOnThreads();
  static bool IsThreadReady();
  static void* BeginThreadWork(int32_t* threadCount);
  static bool FinishThreadWork();
  static void OnEngineReport(const char* message);
  static void OnPhysicsThreadStart();
  // An empty task once on every worker of the job system's pool.
  static void FlushWorkers();
  // Pool threads pinned to the mask since the process started.
  static int32_t PinnedThreads();
  static int32_t EngineReportsLogged();

  // Worlds.
  static void CreateWorlds();
  // `cappedTime`: the part of the frame's real time the frame-time cap cut
  // off before `frameTime`; it is counted as dropped with the rest.
  static void StepPrimaryWorld(float frameTime, float cappedTime = 0);
  static void StepSecondaryWorld(float frameTime);
  static void DestroyWorlds();
  static void OnSceneUnload();
  static void GetWorldExtentPoint(float out[3]);
  static void AddWorldCreatedListener(PhysicsListener listener);
  static void AddWorldDestroyedListener(PhysicsListener listener);
  static void RemoveWorldDestroyedListener(PhysicsListener listener);
  static void RemoveWorldCreatedListener(PhysicsListener listener);
  // Engine objects made for the parts of loaded models (held weakly); the
  // scene unload takes every live one's bodies out of their worlds and
  // deletes it, when a primary world exists.
  static void AddModelPhysicsObject(phx::ModelPhysicsObject* object);
  static int32_t ModelPhysicsObjectCount();
  // With a primary world: the level group's bodies out of the worlds, every
  // live model physics object's bodies out and the object deleted, the list
  // emptied. Without one nothing changes.
  static void DeleteModelPhysicsObjects();
  // The module's first world-created listener: adds a listener to the
  // primary world that tells the parts a body carries when it joins.
  static void InstallWorldListener();
  static void ClearWorldListeners();
  // The engine's query object over the primary world (null without one).
  static phx::QueryWorld* GetQueryWorld();

  // The step jobs' work, once per frame with the frame delta time.
  static void RunPrimaryStep(float dt, float cappedTime = 0);
  static void RunSecondaryStep(float dt);
  static void RunPostStep(float dt);
  static void RunLateHook(float dt);
  static void UpdateStepScheduling(bool noExtraThreadPools, bool haveSecondaryJob);
  static Mutex& GetSecondaryWorldMutex();
};

// Runs `task` once on every worker thread of `pool` and returns when all
// have run it (nothing for a pool without workers). Not from a worker. Each
// worker holds its node until all have arrived, so the pool runs nothing
// else meanwhile, and it never returns while a worker runs a job that waits
// for work queued behind the nodes: only for an idle pool. The runtime's
// set-up and teardown do not use it (PrepareThread).
void RunOnEachWorker(ThreadPool* pool, void (*task)());

// Called at the start of every primary step, before the world steps (the
// character controllers' pre-step).
void SetPhysicsPreStepCallback(void (*callback)(float dt));

// The four slots through which the navigation module offers the runtime a
// view of its loaded mesh: make the view, add its interface to an array of
// interface pointers, let it go (three words and a pointer, not read), and
// a fourth that does nothing. The navigation's start-up fills them; null
// while nothing is installed.
struct PhysicsNavViewHooks {
  void (*create)() = nullptr;
  void (*addInterface)(void* interfaces) = nullptr;  // a nav::MiddlewareArray of pointers
  void (*release)(uintptr_t, uintptr_t, uintptr_t, void*) = nullptr;
  void (*spare)() = nullptr;
};
const PhysicsNavViewHooks& GetPhysicsNavViewHooks();
void SetPhysicsCallbackA(void (*create)());
void SetPhysicsCallbackB(void (*addInterface)(void* interfaces));
void SetPhysicsCallbackC(void (*release)(uintptr_t, uintptr_t, uintptr_t, void*));
void SetPhysicsCallbackD(void (*spare)());

}  // namespace engine
