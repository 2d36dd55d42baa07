#include "core/jobs/thread_pools.h"

#include <new>
#include <string>
#include <string_view>

#include "core/jobs/job_globals.h"
#include "engine/log.h"
#include "engine/memory.h"
#include "engine/thread.h"

namespace engine {

ThreadPool* MainThreadQueue = nullptr;
ThreadPool* SingleThreadPool = nullptr;
ThreadPool* PriorityPool = nullptr;
ThreadPool* BackgroundPool = nullptr;
ThreadPool* RenderPool = nullptr;

namespace {

int32_t Clamp(int32_t value, int32_t lo, int32_t hi) { return value < lo ? lo : (value > hi ? hi : value); }

// Builds a pool on engine memory unless the pointer already holds one.
void CreatePool(ThreadPool*& pool, const char* name, uint32_t threads, int32_t priority, uint32_t entries,
                int32_t stackBytes, int32_t affinity, bool flag) {
  if (pool != nullptr) return;
  void* memory = EngineAlloc(sizeof(ThreadPool), alignof(ThreadPool));
  if (memory == nullptr) return;
  pool = ::new (memory) ThreadPool(name, threads, priority, entries, stackBytes, affinity, flag);
}

void DestroyPool(ThreadPool*& pool) {
  ThreadPool* doomed = pool;
  if (doomed == nullptr) return;
  pool = nullptr;
  doomed->~ThreadPool();
  EngineFree(doomed);
}

uint32_t AsCount(int32_t value) { return value > 0 ? static_cast<uint32_t>(value) : 0u; }

constexpr LogSite kThreadCap(4, "jobs", "{} asks for {} threads; a pool starts at most {}");

void ReportThreadCap(std::string_view setting, int32_t asked) {
  if (asked > MaxPoolThreads) kThreadCap.Log({setting, std::to_string(asked), std::to_string(MaxPoolThreads)});
}

}  // namespace

// A negative override would become an absurd unsigned thread count; it is
// taken as no override.
int32_t ComputeWorkerThreadCount(int32_t processorCount, int32_t overrideCount) {
  if (overrideCount > 0) return overrideCount < MaxPoolThreads ? overrideCount : MaxPoolThreads;
  return Clamp(processorCount, 3, 8);
}

int32_t ComputeBackgroundThreadCount(int32_t processorCount, int32_t overrideCount) {
  if (overrideCount > 0) return overrideCount < MaxPoolThreads ? overrideCount : MaxPoolThreads;
  return Clamp(processorCount / 2, 1, 8);
}

bool CreateThreadPools() {
  const int32_t processors = GetLogicalProcessorCount();
  const int32_t workers = ComputeWorkerThreadCount(processors, JobWorkerThreads.Value());
  const int32_t background = ComputeBackgroundThreadCount(processors, BackgroundThreads.Value());
  ReportThreadCap("JobWorkerThreads", JobWorkerThreads.Value());
  ReportThreadCap("BackgroundThreads", BackgroundThreads.Value());

  CreatePool(MainThreadQueue, "MainThreadQueue", 0, 0, MainThreadQueueEntries, -1, 0, false);
  CreatePool(WorkerPool, "Worker", AsCount(workers), JobWorkerPriority.Value(), WorkerQueueEntries,
             WorkerStackBytes, JobWorkerAffinity.Value(), false);
  CreatePool(SingleThreadPool, "SingleThread", 1, SingleThreadPriority.Value(), SmallPoolQueueEntries,
             SmallPoolStackBytes, SingleThreadAffinity.Value(), false);
  if (!MinimalMode.Value()) {
    // The priority pool's idle thread spins briefly before it sleeps: it
    // carries the short, latency-bound stages of the frame.
    CreatePool(PriorityPool, "Priority", 1, HighThreadPriority, SmallPoolQueueEntries, SmallPoolStackBytes,
               PriorityPoolAffinity.Value(), true);
    CreatePool(BackgroundPool, "Background", AsCount(background), BackgroundThreadPriority,
               SmallPoolQueueEntries, SmallPoolStackBytes, BackgroundAffinity.Value(), false);
  }
  // The main thread waits at the frame's barriers for the workers' nodes:
  // meanwhile it runs them too, so that a phase does not wait for a worker
  // to get a processor on a loaded machine.
  if (MainThreadQueue != nullptr) MainThreadQueue->SetHelpedPool(WorkerPool);
  // The same for a thread waiting on the worker pool itself: its nodes are
  // a frame's, short.
  if (WorkerPool != nullptr) WorkerPool->SetWaitersRunQueue(true);

  Thread* mainThread = Thread::GetCurrent();
  Thread::SetPriority(mainThread, HighThreadPriority);
  const int32_t affinity = MainThreadAffinity.Value();
  if (affinity != 0) Thread::SetAffinity(mainThread, static_cast<uint32_t>(affinity));
  return true;
}

bool CreateRenderPool(int32_t renderThreadCount) {
  if (MinimalMode.Value() || renderThreadCount <= 0) return true;
  CreatePool(RenderPool, "Render", AsCount(renderThreadCount), HighThreadPriority, SmallPoolQueueEntries,
             SmallPoolStackBytes, RenderPoolAffinity.Value(), false);
  return true;
}

void ShutdownThreadPoolsFirst() {
  DestroyPool(PriorityPool);
  DestroyPool(RenderPool);
  DestroyPool(BackgroundPool);
  DestroyPool(MainThreadQueue);
}

void DestroyThreadPools() {
  // Nothing waiting on the main queue takes from the workers once they go.
  if (MainThreadQueue != nullptr) MainThreadQueue->SetHelpedPool(nullptr);
  DestroyPool(WorkerPool);
  DestroyPool(PriorityPool);
  DestroyPool(BackgroundPool);
  DestroyPool(MainThreadQueue);
  DestroyPool(SingleThreadPool);
}

void DestroyRenderPool() { DestroyPool(RenderPool); }

}  // namespace engine
