#pragma once
// The frame tick: the body of one frame, called once per frame on the main
// thread by the engine's frame loop. It runs the frame-begin callbacks,
// steps the timed loop (timed_loop.h), paces the frame, decides whether the
// frame advances the simulation, lets the frame scheduler activate objects
// and take in indexed nodes, resets the frame barriers and runs the frame's
// job graph, with callables before and after.
//
// Frame-mode flags: modules request changes in RequestedFrameModeFlags; the
// effective word FrameModeFlags takes the requested value at the end of every
// tick, so a request made during frame N acts from frame N+1. The flag words
// are written on the main thread (requests may come from any thread and are
// merged atomically) and read by other threads during the graph.
#include <cstdint>

#include "core/jobs/frame_scheduler.h"

namespace engine {

class Application;
class StageNode;

// Frame-mode bits.
inline constexpr uint32_t FrameModeRenderA = 0x1;       // set and cleared by frame rendering
inline constexpr uint32_t FrameModeRenderB = 0x2;       // the same; the total time stands still
inline constexpr uint32_t FrameModePaused = 0x4;        // no module node runs, no activation
inline constexpr uint32_t FrameModeUnclamped = 0x10;    // the delta time is not capped
inline constexpr uint32_t FrameModeStepOnly = 0x20;     // the frame steps without simulating
inline constexpr uint32_t FrameModeReduced = 0x100;     // only the frame-list nodes run

extern uint32_t RequestedFrameModeFlags;
extern uint32_t FrameModeFlags;

// Bits of EngineRunFlags.
inline constexpr uint32_t EngineRunSimulationAllowed = 0x1;
inline constexpr uint32_t EngineRunFlag4 = 0x4;
inline constexpr uint32_t EngineRunGraphSubmitting = 0x100;
inline constexpr uint32_t EngineRunGraphRunning = 0x200;
inline constexpr uint32_t EngineRunDeferredActivation = 0x2000;
inline constexpr uint32_t EngineRunDeferredRequest = 0x100000;
// Bits of EngineStateFlags.
inline constexpr uint32_t EngineStatePausedEntered = 0x1000;
inline constexpr uint32_t EngineStateSkipSimulationOnce = 0x4000;
inline constexpr uint32_t EngineStateJobsRunning = 0x20000;
inline constexpr uint32_t EngineStateCheckWindow = 0x200000;

// Engine flag words shared with other subsystems. Read and change them with
// the helpers below (atomic); plain reads are fine on the main thread.
extern uint32_t EngineRunFlags;
extern uint32_t EngineStateFlags;
uint32_t LoadFlags(const uint32_t* word);
void SetFlags(uint32_t* word, uint32_t bits);
void ClearFlags(uint32_t* word, uint32_t bits);

// How the current frame was decided; read by the simulation graph.
struct FrameStepState {
  int32_t pausedFrame = 0;
  int32_t fullySimulated = 0;
  int32_t simulate = 0;
  int32_t stepRequested = 0;
  int32_t externalHold = 0;
};
extern FrameStepState FrameStep;
extern uint8_t FrameSlotsSeen;
extern int32_t FrameStatus;
extern int32_t FrameMultipleSlots;

// Callables of the tick: the frame-begin callbacks first of all, and, when
// the frame is not paused, the simulation callables before and the
// post-activation callables after the scheduler's processing.
FrameCallableList& FrameBeginCallbacks();
FrameCallableList& SimulationCallables();
FrameCallableList& PostActivationCallables();

// PostFrameCallbacks: plain functions the tick calls once per frame, in
// index order, after the frame's job graph and its post-graph functions.
// Modules append their entry at init and remove it at shutdown (the first
// equal entry; later ones move down). Main thread.
using PostFrameCallback = void (*)();
bool AppendPostFrameCallback(PostFrameCallback callback);
bool RemovePostFrameCallback(PostFrameCallback callback);
int32_t PostFrameCallbackCount();
void RunPostFrameCallbacks();

// GamePauseCallbacks: plain functions the tick calls when the game enters
// the pause (true) and when it leaves it (false), in the order they were
// added, right after the render device's own hook. Main thread.
using GamePauseCallback = void (*)(bool paused);
bool AddGamePauseCallback(GamePauseCallback callback);
bool RemoveGamePauseCallback(GamePauseCallback callback);

// What the tick asks of services outside the job system. Every entry may be
// null: the service is absent (no calls, counts of 0, answers of false).
struct FrameTickHooks {
  void* context = nullptr;
  // The engine core's per-frame service calls at the start of the tick.
  void (*beginFrameServices)(void* context) = nullptr;
  // The render device is told when the game pauses (true) and resumes.
  void (*setGamePaused)(void* context, bool paused) = nullptr;
  // The render device's window state (4 holds the simulation back while
  // EngineStateFlags bit 0x200000 is set).
  int32_t (*windowState)(void* context) = nullptr;
  // The video player drives or holds the frame.
  bool (*videoHoldsFrame)(void* context) = nullptr;
  // The occupied entries of the session slot array: the frame simulates
  // only from the second frame with a non-zero count on.
  int32_t (*occupiedSlotCount)(void* context) = nullptr;
  // The game state, when it exists: its pending steps, one step consumed,
  // its end-of-frame operation, and the query that sets its flag byte.
  bool (*hasGameState)(void* context) = nullptr;
  int32_t (*pendingSteps)(void* context) = nullptr;
  void (*consumeStep)(void* context) = nullptr;
  void (*endOfFrame)(void* context) = nullptr;
  bool (*endOfFrameQuery)(void* context) = nullptr;
  void (*setGameStateFlag)(void* context) = nullptr;
  // The session report, updated once per tick when it exists.
  void (*updateSessionReport)(void* context) = nullptr;
  // The busy byte of frame rendering's frame-state node, when it exists.
  uint8_t* frameStateBusy = nullptr;
};
// Copies the hooks (null restores the empty set). Main thread, between ticks.
// A module that provides one hook reads the set, changes its member and sets
// it back, so the others stay.
void SetFrameTickHooks(const FrameTickHooks* hooks);
const FrameTickHooks& GetFrameTickHooks();

// The frame-graph entry the tick calls (RunFrameGraph unless replaced; null
// restores it).
using FrameGraphEntry = void (*)();
void SetFrameGraphEntry(FrameGraphEntry entry);

void TickFrame();

// The tick's activation step in a frame that is not paused: the simulation
// callables, the frame scheduler's queued activations and incoming indexed
// nodes (ProcessPending), the finish of the activations, then the
// post-activation callables. Main thread, between frame graphs.
void RunActivationStep();
// The same step as the work of a stage node of the simulation graph
// (StageNode::work); the node must run on MainThreadQueue. Node and context
// are not used.
void ActivationStageWork(StageNode* node, void* context);

// The bits of mask set in FrameModeFlags.
uint32_t TestGlobalFlags(uint32_t mask);
bool IsFramePaused();
// Change the requested word (0 does nothing).
void RequestFrameModeFlags(uint32_t bits);
void ClearRequestedFrameModeFlags(uint32_t bits);
// Clears bits in the requested word and makes it effective at once.
void ClearFrameModeFlagsNow(uint32_t bits);
void ApplyRequestedFrameModeFlags();
void SetEngineRunFlag4();

// Start-up and shutdown of the job system, on the main thread between
// frames. Start: CreateThreadPools (which raises the calling thread's
// priority and applies MainThreadAffinity) and InitFrameGraph; starting
// again while started does nothing. Stop undoes all of it: the graph's
// arrays and its frame-begin handler, every pool (RenderPool too, which
// the scene's GPU frames make once their device exists, and make again
// when they start after a new start), and the calling thread's priority and affinity
// as they were before the start; stopping while stopped does nothing. Two
// things outlive a stop on purpose: the frame counter, which only counts
// on, and the object model's start-up registrations, which are made once
// (RemoveObjectModelStartupHook takes them back). Job nodes that modules
// made stay theirs to free: stop the job system only once no graph runs and
// nothing waits on a pool.
bool StartJobSystem();
void StopJobSystem();
bool IsJobSystemStarted();

// Makes TickFrame the application's frame function, followed by a pump of
// the installed script VM's deferred calls (script_call_pump.h), and records
// the measured frame times. A run whose modules did not start the job system starts it
// with its first frame and stops it after the modules' shutdown. After the
// last frame the frame count and the measured frame times (average, 99th
// percentile, worst, and the bare frame's cost) go into the run's report
// under "frames", and the deferred calls delivered under "script" (through
// the application's hook lists).
void InstallFrameTick(Application& app);

// Measured frame times of the frames run through InstallFrameTick.
struct FrameTimeSummary {
  uint64_t frames = 0;
  uint64_t timedFrames = 0;  // all but the first, which has nothing to be measured against
  double totalSeconds = 0.0;
  float minSeconds = 0.0f;
  float maxSeconds = 0.0f;
  float p99Seconds = 0.0f;  // the 99th percentile (nearest rank) of the timed frames
  static constexpr int32_t RecentCount = 8;
  float recent[RecentCount] = {};  // the last frames' times, oldest first
  int32_t recentCount = 0;
};
FrameTimeSummary GetFrameTimeSummary();

}  // namespace engine
