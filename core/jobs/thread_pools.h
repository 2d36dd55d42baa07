#pragma once
// The job system's thread pools, kept in globals that the whole program
// reads. WorkerPool (declared with the job nodes) runs the frame's jobs;
// MainThreadQueue has no threads of its own and is drained by the main
// thread while it waits at the frame's barriers. PriorityPool, BackgroundPool
// and RenderPool are optional: test them for null before use (with
// MinimalMode set they stay null all run long).
//
// The pointers are written only at start-up and shutdown, while no frame
// graph runs.
#include <cstdint>

#include "core/jobs/job_node.h"
#include "engine/jobs/core_job.h"

namespace engine {

extern ThreadPool* MainThreadQueue;
extern ThreadPool* SingleThreadPool;
extern ThreadPool* PriorityPool;
extern ThreadPool* BackgroundPool;
extern ThreadPool* RenderPool;

// Queue entries and stack bytes of the pools.
inline constexpr uint32_t MainThreadQueueEntries = 8192;
inline constexpr uint32_t WorkerQueueEntries = 16384;
inline constexpr uint32_t SmallPoolQueueEntries = 32;
inline constexpr int32_t WorkerStackBytes = 262144;
inline constexpr int32_t SmallPoolStackBytes = 131072;
// The priority of the main thread, of PriorityPool and of RenderPool, and
// that of BackgroundPool.
inline constexpr int32_t HighThreadPriority = 4;
inline constexpr int32_t BackgroundThreadPriority = 2;

// The most threads a pool of the job system starts, whatever a setting asks:
// a settings file's count went straight to thread starts (and, for the
// workers, into the instance count of every replicated job).
inline constexpr int32_t MaxPoolThreads = 256;

// Worker count: the processor count clamped to 3..8, replaced by a positive
// override (kept up to MaxPoolThreads). Background count: half the
// processors (rounded down) clamped to 1..8, replaced by a positive override
// (kept up to MaxPoolThreads). A negative override counts as none.
int32_t ComputeWorkerThreadCount(int32_t processorCount, int32_t overrideCount);
int32_t ComputeBackgroundThreadCount(int32_t processorCount, int32_t overrideCount);

// Creates MainThreadQueue, WorkerPool and SingleThreadPool, then, unless
// MinimalMode is set, PriorityPool and BackgroundPool, sized from
// GetLogicalProcessorCount and the JobWorkerThreads / BackgroundThreads
// overrides; raises the calling (main) thread to HighThreadPriority and
// applies MainThreadAffinity when it is non-zero. A pool that already exists
// is kept; one whose memory cannot be had stays null and creation goes on.
// Always true.
bool CreateThreadPools();
// Once the render device exists: creates RenderPool with the device's
// render-thread count, unless MinimalMode is set or the count is not above 0
// (no device passes 0). Always true.
bool CreateRenderPool(int32_t renderThreadCount);

// Destroys and clears PriorityPool, RenderPool, BackgroundPool and
// MainThreadQueue, in this order.
void ShutdownThreadPoolsFirst();
// Destroys and clears what is left of WorkerPool, PriorityPool,
// BackgroundPool, MainThreadQueue and SingleThreadPool, in this order.
void DestroyThreadPools();
void DestroyRenderPool();

}  // namespace engine
