/*
 * Runs a frame in a fixed order and keeps the state around it: atomic flag words, callback arrays,
 * frame-time figures and whether the job system is up. InstallFrameTick joins these by registering
 * a frame function that starts the job system if needed, ticks, pumps script calls and records the
 * time. TickFrame samples the effective mode word once, settles simulate and stepRequested in
 * FrameStep, and only then enters the frame graph. Requested mode bits are published as its last
 * act, so the mode holds still during a tick unless ClearFrameModeFlagsNow or
 * ApplyRequestedFrameModeFlags is called in between.
 */
#include "core/jobs/frame_tick.h"

#include <algorithm>
#include <cstdio>
#include <string>
#include <vector>

#include "core/jobs/frame_graph.h"
#include "core/jobs/frame_pacing.h"
#include "core/jobs/job_globals.h"
#include "core/jobs/script_call_pump.h"
#include "core/jobs/thread_pools.h"
#include "core/jobs/timed_loop.h"
#include "engine/application.h"
#include "engine/log.h"
#include "engine/run_report.h"
#include "engine/sync.h"
#include "engine/thread.h"
#include "engine/time.h"

namespace engine {

uint32_t RequestedFrameModeFlags = 0;
uint32_t FrameModeFlags = 0;
uint32_t EngineRunFlags = 0;
uint32_t EngineStateFlags = 0;
FrameStepState FrameStep;
// Goes to 1 in the first tick that finds an occupied slot and back to 0 when none is left, so the
// one-frame wait repeats each time the slots fill again.
uint8_t FrameSlotsSeen = 0;
int32_t FrameStatus = 0;
int32_t FrameMultipleSlots = 0;

namespace {

FrameTickHooks gHooks;
// Never null: SetFrameGraphEntry turns null into RunFrameGraph, which lets TickFrame call it
// unchecked.
FrameGraphEntry gEntry = &RunFrameGraph;
bool gJobSystemStarted = false;
// True only if the frame function itself started the job system; the AfterShutdown hook stops it
// only in that case.
bool gStartedForApplication = false;
// The calling thread's priority and affinity before the job system raised
// them, put back when it stops.
int32_t gMainPriorityBefore = 0;
uint64_t gMainAffinityBefore = 0;
// p99Seconds stays 0 in here; GetFrameTimeSummary fills it in on the copy it returns.
FrameTimeSummary gSummary;
EngineArray gPostFrameCallbacks;  // PostFrameCallback
EngineArray gGamePauseCallbacks;  // GamePauseCallback

void RunGamePauseCallbacks(bool paused) {
  for (int32_t i = 0; i < gGamePauseCallbacks.count; ++i) {
    if (GamePauseCallback callback = ArrayAt<GamePauseCallback>(gGamePauseCallbacks, i)) callback(paused);
  }
}

// Taken by reference so that the count read again is the live one. RunPostFrameCallbacks passes a
// private copy instead, whose count cannot change during the walk.
void CallPlainFunctions(const EngineArray& functions) {
  // A function may add another: read the count again after every call.
  for (int32_t i = 0; i < functions.count; ++i) {
    FrameScheduler::PlainFunction function = ArrayAt<FrameScheduler::PlainFunction>(functions, i);
    if (function != nullptr) function();
  }
}

int32_t PendingSteps(const FrameTickHooks& hooks) {
  if (hooks.hasGameState == nullptr || !hooks.hasGameState(hooks.context)) return 0;
  return hooks.pendingSteps != nullptr ? hooks.pendingSteps(hooks.context) : 0;
}

// Every timed frame's time, for the percentile; the run keeps at most this
// many (over an hour at 60 frames a second), later frames count in the
// other figures only.
constexpr size_t MaxKeptFrameTimes = 1u << 18;
std::vector<float> gFrameTimes;

// The first frame has no frame before it to be measured against: it is
// counted but not timed.
void RecordFrameTime(float seconds) {
  FrameTimeSummary& s = gSummary;
  if (s.frames++ == 0) return;
  // The first timed frame seeds both extremes; otherwise the initial 0 would remain the minimum
  // for the whole run.
  if (s.timedFrames == 0 || seconds < s.minSeconds) s.minSeconds = seconds;
  if (s.timedFrames == 0 || seconds > s.maxSeconds) s.maxSeconds = seconds;
  ++s.timedFrames;
  s.totalSeconds += seconds;
  // When full, the oldest entry is dropped by moving the rest down: 8 kept times become 7, and the
  // append below makes them 8 again.
  if (s.recentCount == FrameTimeSummary::RecentCount) {
    for (int32_t i = 1; i < s.recentCount; ++i) s.recent[i - 1] = s.recent[i];
    --s.recentCount;
  }
  s.recent[s.recentCount++] = seconds;
  if (gFrameTimes.size() < MaxKeptFrameTimes) gFrameTimes.push_back(seconds);
}

// The 99th percentile by the nearest rank of the kept frame times.
float FramePercentile99() {
  if (gFrameTimes.empty()) return 0.0f;
  // nth_element reorders its range, so it works on a copy and the kept times stay in order of
  // arrival.
  std::vector<float> sorted = gFrameTimes;
  // With 150 times this is 14949 / 100 = 149, the rounded-up 148.5, so index 148 is returned. A
  // single time gives 198 / 100 = 1 and index 0.
  const size_t rank = (sorted.size() * 99 + 99) / 100;  // ceil(0.99 n), at least 1
  std::nth_element(sorted.begin(), sorted.begin() + static_cast<std::ptrdiff_t>(rank - 1), sorted.end());
  return sorted[rank - 1];
}

constexpr LogSite kRecentFrames(2, "jobs", "last frame times (ms):{}");

void ReportFrameTimeSummary() {
  const FrameTimeSummary& s = gSummary;
  // A run of no frames or one frame has no timed frame, and the average is then 0 instead of a
  // division by zero.
  const double average = s.timedFrames > 0 ? s.totalSeconds / static_cast<double>(s.timedFrames) : 0.0;
  // Stays empty when the job system is stopped or no frame ran, so the trailing %s adds nothing to
  // the report line.
  char bare[48] = "";
  // What the frame machinery alone costs, to read the scene's share off.
  if (IsJobSystemStarted() && s.frames > 0) {
    std::snprintf(bare, sizeof(bare), ", bare frame %.3f ms", MeasureBareFrame(50) * 1000.0);
  }
  AddRunReportF("frames", "%llu frames on %d workers, frame time avg %.3f ms, 99th percentile %.3f ms, worst %.3f ms%s",
                static_cast<unsigned long long>(s.frames), WorkerPool != nullptr ? WorkerPool->GetWorkerCount() : 0,
                average * 1000.0, static_cast<double>(FramePercentile99()) * 1000.0,
                static_cast<double>(s.maxSeconds) * 1000.0, bare);
  if (s.recentCount > 0) {
    std::string recent;
    char one[24];
    for (int32_t i = 0; i < s.recentCount; ++i) {
      std::snprintf(one, sizeof(one), " %.3f", static_cast<double>(s.recent[i]) * 1000.0);
      recent += one;
    }
    kRecentFrames.Log({recent});
  }
}

}  // namespace

// The acquire load pairs with the release half of SetFlags and ClearFlags: a thread that sees a
// changed bit also sees what was written before the change.
uint32_t LoadFlags(const uint32_t* word) { return __atomic_load_n(word, __ATOMIC_ACQUIRE); }
// One atomic read-modify-write, so threads changing different bits at the same time do not lose
// each other's change.
void SetFlags(uint32_t* word, uint32_t bits) { __atomic_fetch_or(word, bits, __ATOMIC_ACQ_REL); }
void ClearFlags(uint32_t* word, uint32_t bits) { __atomic_fetch_and(word, ~bits, __ATOMIC_ACQ_REL); }

// The list is built on the first call, so code that registers during static initialization can use
// it whatever the order of initialization.
FrameCallableList& FrameBeginCallbacks() {
  static FrameCallableList list;
  return list;
}

FrameCallableList& SimulationCallables() {
  static FrameCallableList list;
  return list;
}

FrameCallableList& PostActivationCallables() {
  static FrameCallableList list;
  return list;
}

// Only the struct is copied: context and frameStateBusy still point at the provider's memory,
// which must outlive their use. TickFrame holds a reference to gHooks, so a change in mid-tick
// would show in the rest of that tick.
void SetFrameTickHooks(const FrameTickHooks* hooks) { gHooks = hooks != nullptr ? *hooks : FrameTickHooks{}; }

const FrameTickHooks& GetFrameTickHooks() { return gHooks; }

// Modules add and remove their entries from other threads than the one
// that walks the list: changes and the walk's copy happen under this lock.
Mutex gPostFrameLock;

// Duplicates are accepted: a function appended twice runs twice a frame and needs two removals.
bool AppendPostFrameCallback(PostFrameCallback callback) {
  if (callback == nullptr) return false;
  MutexLock lock(gPostFrameLock, "");
  return gPostFrameCallbacks.Grow(ElementWordOf<PostFrameCallback>(), &callback) != nullptr;
}

bool RemovePostFrameCallback(PostFrameCallback callback) {
  MutexLock lock(gPostFrameLock, "");
  for (int32_t i = 0; i < gPostFrameCallbacks.count; ++i) {
    if (ArrayAt<PostFrameCallback>(gPostFrameCallbacks, i) == callback) {
      gPostFrameCallbacks.RemoveAt(i, 1, ElementWordOf<PostFrameCallback>());
      if (gPostFrameCallbacks.count == 0) gPostFrameCallbacks.Free();
      return true;
    }
  }
  return false;
}

bool AddGamePauseCallback(GamePauseCallback callback) {
  return callback != nullptr && gGamePauseCallbacks.Grow(ElementWordOf<GamePauseCallback>(), &callback) != nullptr;
}

// No lock is taken, unlike for the post-frame list, so adding and removing belong on the thread
// that runs the tick.
bool RemoveGamePauseCallback(GamePauseCallback callback) {
  for (int32_t i = 0; i < gGamePauseCallbacks.count; ++i) {
    if (ArrayAt<GamePauseCallback>(gGamePauseCallbacks, i) != callback) continue;
    gGamePauseCallbacks.RemoveAt(i, 1, ElementWordOf<GamePauseCallback>());
    if (gGamePauseCallbacks.count == 0) gGamePauseCallbacks.Free();
    return true;
  }
  return false;
}

int32_t PostFrameCallbackCount() {
  MutexLock lock(gPostFrameLock, "");
  return gPostFrameCallbacks.count;
}

void RunPostFrameCallbacks() {
  // The walk runs on a copy taken under the lock, so an entry added or
  // removed meanwhile (by a callback too) takes effect from the next frame.
  EngineArray snapshot;
  {
    // The lock ends with this block, before any callback runs, because a callback may append or
    // remove entries and those calls take the same lock.
    MutexLock lock(gPostFrameLock, "");
    for (int32_t i = 0; i < gPostFrameCallbacks.count; ++i) {
      PostFrameCallback callback = ArrayAt<PostFrameCallback>(gPostFrameCallbacks, i);
      snapshot.Grow(ElementWordOf<PostFrameCallback>(), &callback);
    }
  }
  CallPlainFunctions(snapshot);
  snapshot.Free();
}

void RunActivationStep() {
  FrameScheduler& scheduler = GetFrameScheduler();
  SimulationCallables().Invoke();
  scheduler.ProcessPending();
  scheduler.FinishActivations();
  PostActivationCallables().Invoke();
}

void ActivationStageWork(StageNode* /*node*/, void* /*context*/) { RunActivationStep(); }

void SetFrameGraphEntry(FrameGraphEntry entry) { gEntry = entry != nullptr ? entry : &RunFrameGraph; }

void TickFrame() {
  const FrameTickHooks& hooks = gHooks;
  FrameScheduler& scheduler = GetFrameScheduler();

  if (hooks.beginFrameServices != nullptr) hooks.beginFrameServices(hooks.context);
  FrameBeginCallbacks().Invoke();
  // The timer is read only while the loop runs.
  if (TimedCallbackLoop& loop = TimedLoop(); loop.IsActive()) loop.Step(GetTickMilliseconds());
  PaceFrame();

  FrameStepState& step = FrameStep;
  step.simulate = 1;
  step.stepRequested = 1;
  // Stays 1 through the frame graph unless the deferred-activation test below puts it back to 0.
  if (hooks.frameStateBusy != nullptr) *hooks.frameStateBusy = 1;

  // The effective word was fixed at the end of the last tick: a pause takes
  // effect for the whole of this one.
  const uint32_t mode = LoadFlags(&FrameModeFlags);
  const bool paused = (mode & FrameModePaused) != 0;
  const uint32_t stateBefore = LoadFlags(&EngineStateFlags);
  // EngineStatePausedEntered remembers the last transition handled, so the hook and callbacks run
  // once on entering and once on leaving, not in every paused frame. The bit changes after the
  // callbacks, which therefore still see its old value.
  if (paused && (stateBefore & EngineStatePausedEntered) == 0) {
    if (hooks.setGamePaused != nullptr) hooks.setGamePaused(hooks.context, true);
    RunGamePauseCallbacks(true);
    SetFlags(&EngineStateFlags, EngineStatePausedEntered);
  } else if (!paused && (stateBefore & EngineStatePausedEntered) != 0) {
    if (hooks.setGamePaused != nullptr) hooks.setGamePaused(hooks.context, false);
    RunGamePauseCallbacks(false);
    ClearFlags(&EngineStateFlags, EngineStatePausedEntered);
  }

  if (!paused) RunActivationStep();

  // Decide the frame.
  int32_t allowed = 1;
  // The tests below overwrite one another, so their order is their priority. A video hold sets
  // simulate back to 1 even in a paused frame, and the slot check after it can still clear it. The
  // local allowed only ever goes from 1 to 0.
  step.pausedFrame = 0;
  step.externalHold = 0;
  // Both words are loaded after the pause transition and the activation step, so a pause entered
  // or left above counts in this very frame; stateBefore would be one tick late.
  const uint32_t run = LoadFlags(&EngineRunFlags);
  const uint32_t state = LoadFlags(&EngineStateFlags);
  if ((run & EngineRunDeferredActivation) == 0) {
    step.simulate = 0;
    step.stepRequested = 0;
    if (hooks.frameStateBusy != nullptr) *hooks.frameStateBusy = 0;
  }
  // Placed after the deferred-activation test so that stepRequested becomes 1 again even when that
  // bit is clear.
  if ((mode & FrameModeStepOnly) != 0) {
    step.simulate = 0;
    step.stepRequested = 1;
  }
  if (MinimalMode.Value()) {
    step.simulate = 0;
    step.stepRequested = 0;
    allowed = 0;
  }
  if ((state & EngineStatePausedEntered) != 0) {
    step.simulate = 0;
    step.stepRequested = 0;
    step.pausedFrame = 1;
  }
  // The signed comparison lets a negative start frame hold nothing back. With a start of 3,
  // counters 0 to 2 do not simulate and 3 does. Paused ticks do not advance the counter, so they
  // do not bring the start nearer.
  if (static_cast<int64_t>(scheduler.frameCounter) < static_cast<int64_t>(SimulationStartFrame.Value())) {
    step.simulate = 0;
    allowed = 0;
  }
  if ((run & EngineRunSimulationAllowed) == 0) {
    step.simulate = 0;
    step.stepRequested = 0;
    allowed = 0;
  }
  if ((state & EngineStateCheckWindow) != 0 && hooks.windowState != nullptr && hooks.windowState(hooks.context) == 4) {
    step.simulate = 0;
    step.stepRequested = 0;
    allowed = 0;
  }
  if ((state & EngineStateSkipSimulationOnce) != 0) {
    // The request is used up here, even if the video hold below sets simulate to 1 again.
    ClearFlags(&EngineStateFlags, EngineStateSkipSimulationOnce);
    step.simulate = 0;
  }
  if (hooks.videoHoldsFrame != nullptr && hooks.videoHoldsFrame(hooks.context)) {
    step.simulate = 1;
    step.stepRequested = 0;
    step.externalHold = 1;
  }

  // The session slots: nothing simulates until a second frame sees them.
  const int32_t slots = hooks.occupiedSlotCount != nullptr ? hooks.occupiedSlotCount(hooks.context) : 0;
  // For slot counts 0, 1, 1 in successive ticks, the first two clear simulate and the third leaves
  // it as decided above.
  if (slots == 0) {
    step.simulate = 0;
    FrameSlotsSeen = 0;
  } else if (FrameSlotsSeen == 0) {
    step.simulate = 0;
    FrameSlotsSeen = 1;
  }
  // allowed survives only if the frame simulates or steps and no steps are pending. A paused frame
  // without a video hold has both fields at 0, so it ends here with 0.
  if (!((step.simulate != 0 || step.stepRequested != 0) && PendingSteps(hooks) <= 0)) allowed = 0;

  FrameStatus = 0;
  FrameMultipleSlots = slots > 1 ? 1 : 0;

  CallPlainFunctions(scheduler.preGraphFunctions);
  ResetFrameBarriers();
  // The bit covers the graph entry alone; the pre-graph, post-graph and post-frame functions run
  // with it clear.
  SetFlags(&EngineRunFlags, EngineRunGraphRunning);
  gEntry();
  ClearFlags(&EngineRunFlags, EngineRunGraphRunning);
  CallPlainFunctions(scheduler.postGraphFunctions);
  RunPostFrameCallbacks();

  // Pending steps are asked for again because the graph may have added some, and before
  // consumeStep below can change the count.
  step.fullySimulated = PendingSteps(hooks) > 0 ? 0 : allowed;
  if (hooks.hasGameState != nullptr && hooks.hasGameState(hooks.context)) {
    if (hooks.endOfFrame != nullptr) hooks.endOfFrame(hooks.context);
    if (step.simulate != 0 && hooks.consumeStep != nullptr) hooks.consumeStep(hooks.context);
    if (hooks.endOfFrameQuery != nullptr && hooks.endOfFrameQuery(hooks.context) && hooks.setGameStateFlag != nullptr) {
      hooks.setGameStateFlag(hooks.context);
    }
  }
  if (hooks.updateSessionReport != nullptr) hooks.updateSessionReport(hooks.context);
  if (!paused) scheduler.AdvanceFrame();
  ApplyRequestedFrameModeFlags();
}

uint32_t TestGlobalFlags(uint32_t mask) { return LoadFlags(&FrameModeFlags) & mask; }

bool IsFramePaused() { return (LoadFlags(&FrameModeFlags) & FrameModePaused) != 0; }

void RequestFrameModeFlags(uint32_t bits) {
  if (bits != 0) SetFlags(&RequestedFrameModeFlags, bits);
}

void ClearRequestedFrameModeFlags(uint32_t bits) {
  if (bits != 0) ClearFlags(&RequestedFrameModeFlags, bits);
}

void ClearFrameModeFlagsNow(uint32_t bits) {
  if (bits == 0) return;
  ClearFlags(&RequestedFrameModeFlags, bits);
  // This publishes the whole requested word, so other requests still waiting for the end of the
  // tick take effect now as well.
  ApplyRequestedFrameModeFlags();
}

void ApplyRequestedFrameModeFlags() {
  // The word is replaced, not merged: a bit set only in FrameModeFlags is lost at the next call.
  __atomic_store_n(&FrameModeFlags, LoadFlags(&RequestedFrameModeFlags), __ATOMIC_RELEASE);
}

void SetEngineRunFlag4() { SetFlags(&EngineRunFlags, EngineRunFlag4); }

// ---------------------------------------------------------------------------
// Start-up and the application's frame function

bool StartJobSystem() {
  if (gJobSystemStarted) return true;
  const Thread* caller = Thread::GetCurrent();
  // Both values must be read before CreateThreadPools changes them, or the stop would restore the
  // raised settings.
  gMainPriorityBefore = Thread::GetPriority(caller);
  gMainAffinityBefore = Thread::GetAffinity(caller);
  CreateThreadPools();
  InitFrameGraph();
  gJobSystemStarted = true;
  return true;
}

void StopJobSystem() {
  if (!gJobSystemStarted) return;
  // The graph is shut down before the pools are destroyed, the reverse of the order in
  // StartJobSystem.
  ShutdownFrameGraph();
  DestroyRenderPool();
  DestroyThreadPools();
  // The saved values go to whichever thread calls the stop, so it has to be the one that made the
  // start.
  Thread* caller = Thread::GetCurrent();
  Thread::SetPriority(caller, gMainPriorityBefore);
  if (Thread::GetAffinity(caller) != gMainAffinityBefore) Thread::SetAffinity(caller, gMainAffinityBefore);
  gJobSystemStarted = false;
}

bool IsJobSystemStarted() { return gJobSystemStarted; }

void InstallFrameTick(Application& app) {
  gSummary = FrameTimeSummary{};
  gFrameTimes.clear();
  ResetScriptCallPumpStats();
  app.SetFrameFunction([](Application&) {
    // Normally a module started the job system at start-up; a run without
    // that module starts it with its first frame.
    if (!IsJobSystemStarted()) {
      StartJobSystem();
      gStartedForApplication = true;
    }
    TickFrame();
    // The deferred script calls of this frame (and the last frame's end),
    // once the frame graph is done with them.
    PumpScriptCalls();
    RecordFrameTime(MeasuredFrameTime);
  });
  // The report is made while the job system can still be running, which the bare-frame measurement
  // requires; the stop waits for the later AfterShutdown hook.
  app.AddHook(HookPhase::AfterFrames, [](ServiceRegistry*) {
    ReportFrameTimeSummary();
    const ScriptCallPumpStats calls = GetScriptCallPumpStats();
    AddRunReportF("script", "%lld deferred calls delivered over %lld frames, at most %d waiting",
                  static_cast<long long>(calls.delivered), static_cast<long long>(calls.pumps), calls.mostPending);
  });
  app.AddHook(HookPhase::AfterShutdown, [](ServiceRegistry*) {
    if (gStartedForApplication) {
      StopJobSystem();
      gStartedForApplication = false;
    }
  });
}

FrameTimeSummary GetFrameTimeSummary() {
  FrameTimeSummary summary = gSummary;
  // Worked out on every call by copying and partly ordering up to 262,144 kept times, so this is
  // too costly to ask for each frame.
  summary.p99Seconds = FramePercentile99();
  return summary;
}

}  // namespace engine
