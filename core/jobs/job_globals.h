#pragma once
// The start-up globals of the job-system module, built by its run
// (BuildJobSystemGlobals) right after the bootstrap module's, in this order:
// the configuration variables below, the frame's barrier nodes (barriers.h),
// the stage nodes and stage-node arrays of the simulation graph and the
// frame runner's submit gate (frame_graph.h), and the module's thread slot.
// At exit they go in the reverse order.
//
// Configuration variables: integers start at 0 and booleans at false; the
// frame-rate floats start at the values below. Names of the settings are the
// variable names. Each is a StartupVariable: MinimalMode.Value() and
// MinimalMode->Value() read the same, and a use before the run builds every
// start-up global first.
#include <cstdint>

#include "core/globals/config_variable.h"
#include "core/globals/startup_globals.h"

namespace engine {

// Frame tick.
extern StartupVariable<IntVariable> SimulationStartFrame;  // frames below this never simulate

// Frame pacing.
extern StartupVariable<BoolVariable> SmoothFrameTime;           // wait towards the recent average frame time
extern StartupVariable<BoolVariable> AverageDeltaTime;          // average each delta with the previous one
extern StartupVariable<FloatVariable> MaxFrameRate;             // cap in frames per second; 0 is no cap
extern StartupVariable<FloatVariable> BackgroundMaxFrameRate;   // cap while the window is in the background
extern StartupVariable<FloatVariable> SmoothingFrameRate;       // the slowest frame rate smoothing follows
// Fixed simulation steps per second for the step-driven systems (the
// timeline); 0 leaves each its own step length.
extern StartupVariable<FloatVariable> TickRate;

// Shortens the frame tick and leaves the optional pools out; read program-wide.
extern StartupVariable<BoolVariable> MinimalMode;

// Read by the view settings stack and the animated model of the same module.
extern StartupVariable<StringVariable> ViewSettingsFolder;
extern StartupVariable<BoolVariable> AnimationJobOption;
extern StartupVariable<BoolVariable> BoostAnimationJobPriority;

// Replicated jobs.
extern StartupVariable<IntVariable> ReplicatedInstanceCount;  // instances of jobs built with -1, when non-zero

// Declared so that settings files naming it are accepted; nothing reads it.
extern StartupVariable<IntVariable> JobSystemReserved;

// Thread pools (and the boost priority of replicated jobs).
extern StartupVariable<IntVariable> JobWorkerAffinity;
extern StartupVariable<IntVariable> JobWorkerPriority;
extern StartupVariable<IntVariable> JobWorkerThreads;         // worker count when non-zero (not clamped)
extern StartupVariable<IntVariable> ReplicatedBoostPriority;  // thread priority while a boosted instance works
extern StartupVariable<IntVariable> SingleThreadAffinity;
extern StartupVariable<IntVariable> SingleThreadPriority;
extern StartupVariable<IntVariable> MainThreadAffinity;
extern StartupVariable<IntVariable> BackgroundAffinity;
extern StartupVariable<IntVariable> BackgroundThreads;  // background count when non-zero
extern StartupVariable<IntVariable> PriorityPoolAffinity;
extern StartupVariable<IntVariable> RenderPoolAffinity;

// Build-time defaults of the frame-rate floats.
inline constexpr float DefaultMaxFrameRate = 0.0f;
inline constexpr float DefaultBackgroundMaxFrameRate = 30.0f;
inline constexpr float DefaultSmoothingFrameRate = 20.0f;

// The thread-local slot kept for the module's per-thread data, taken while
// the globals are built (platform::InvalidTlsSlot when none was left).
uint32_t GetJobThreadSlot();

// The job-system module's run.
void BuildJobSystemGlobals(GlobalsRun& run);

}  // namespace engine
