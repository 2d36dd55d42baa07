#pragma once
// The configuration variables of the job system, declared when the globals
// are built. Integers start at 0 and booleans at false; the frame-rate floats
// start at the values below. Names of the settings are the variable names.
#include <cstdint>

#include "core/globals/config_variable.h"

namespace engine {

// Frame tick.
extern IntVariable SimulationStartFrame;  // frames below this never simulate

// Frame pacing.
extern BoolVariable SmoothFrameTime;         // wait towards the recent average frame time
extern BoolVariable AverageDeltaTime;        // average each delta with the previous one
extern FloatVariable MaxFrameRate;           // cap in frames per second; 0 is no cap
extern FloatVariable BackgroundMaxFrameRate; // cap while the window is in the background
extern FloatVariable SmoothingFrameRate;     // the slowest frame rate smoothing follows

// Shortens the frame tick and leaves the optional pools out; read program-wide.
extern BoolVariable MinimalMode;

// Read by the view settings stack and the animated model of the same module.
extern StringVariable ViewSettingsFolder;
extern BoolVariable AnimationJobOption;
extern BoolVariable BoostAnimationJobPriority;

// Replicated jobs.
extern IntVariable ReplicatedInstanceCount;  // instances of jobs built with -1, when non-zero
extern IntVariable ReplicatedBoostPriority;  // thread priority while a boosted instance works

// Thread pools.
extern IntVariable JobWorkerThreads;  // worker count when non-zero (not clamped)
extern IntVariable JobWorkerPriority;
extern IntVariable JobWorkerAffinity;
extern IntVariable SingleThreadPriority;
extern IntVariable SingleThreadAffinity;
extern IntVariable PriorityPoolAffinity;
extern IntVariable BackgroundThreads;  // background count when non-zero
extern IntVariable BackgroundAffinity;
extern IntVariable RenderPoolAffinity;
extern IntVariable MainThreadAffinity;

// Build-time defaults of the frame-rate floats.
inline constexpr float DefaultMaxFrameRate = 0.0f;
inline constexpr float DefaultBackgroundMaxFrameRate = 30.0f;
inline constexpr float DefaultSmoothingFrameRate = 20.0f;

// The thread-local slot kept for the module's per-thread data, taken while
// the globals are built (platform::InvalidTlsSlot when none was left).
uint32_t GetJobThreadSlot();

}  // namespace engine
