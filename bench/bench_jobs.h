#pragma once
// Shared by the benchmarks that run a replicated job by hand: one round of
// its instances on WorkerPool, waited for on the main thread. The caller
// prepares the round first (ResetCounters or PrepareFrame).
#include <chrono>

#include "core/jobs/frame_tick.h"
#include "core/jobs/job_globals.h"
#include "core/jobs/object_list_job.h"
#include "core/jobs/replicated_job.h"
#include "core/jobs/thread_pools.h"
#include "engine/jobs/core_job.h"
#include "engine/log.h"
#include "engine/thread.h"

namespace engine::bench {

inline void RunInstancesAndWait(ReplicatedJob& job, CoreJobNode& done) {
  done.Reset();
  for (int32_t i = 0; i < job.InstanceCount(); ++i) {
    job.Instance(i)->Reset();
    CoreJobNode::AddDependency(&done, job.Instance(i));
  }
  // Queued in one go, as the frame's gate releases them: the sleeping
  // workers are woken together rather than one per submission.
  CoreJobNode* nodes[64];
  for (int32_t first = 0; first < job.InstanceCount(); first += 64) {
    int32_t n = 0;
    for (int32_t i = first; i < job.InstanceCount() && n < 64; ++i) nodes[n++] = job.Instance(i);
    WorkerPool->SubmitAll(nodes, n);
  }
  MainThreadQueue->Submit(&done);
  MainThreadQueue->WaitForNode(&done, 0);
}

// The mean wall time of one round of a list job's instances (its changes
// applied first), in microseconds, after one warming round.
inline double RoundMicroseconds(ObjectListJob& job, int32_t rounds) {
  CoreJobNode done;
  job.ApplyPending();
  RunInstancesAndWait(job, done);  // warm
  const auto start = std::chrono::steady_clock::now();
  for (int32_t r = 0; r < rounds; ++r) {
    job.ApplyPending();
    RunInstancesAndWait(job, done);
  }
  const auto end = std::chrono::steady_clock::now();
  return std::chrono::duration<double, std::micro>(end - start).count() / rounds;
}

// Eight workers for the run of one benchmark, logging only from level
// `quietBelow` on; both are put back after.
struct JobSystem {
  uint32_t logLimit = GetLogLevelLimit();
  explicit JobSystem(uint32_t quietBelow = 4) {
    SetLogLevelLimit(quietBelow);
    SetProcessorCountOverride(8);
    CreateThreadPools();
  }
  ~JobSystem() {
    StopJobSystem();
    DestroyThreadPools();
    SetProcessorCountOverride(0);
    SetLogLevelLimit(logLimit);
  }
};

// A node whose work is a count of its runs.
struct CountingNode : CoreJobNode {
  void Run() override { ++runs; }
  int64_t runs = 0;
};

// The graph of one round of `count` leaves released by `root` and joined
// by `join`, linked and submitted afresh; nothing starts until the root is
// queued.
inline void BuildFanOut(ThreadPool& pool, CoreJobNode& root, CountingNode* leaves, int count, CoreJobNode& join) {
  root.Reset();
  join.Reset();
  for (int i = 0; i < count; ++i) {
    leaves[i].Reset();
    CoreJobNode::AddDependency(&leaves[i], &root);
    CoreJobNode::AddDependency(&join, &leaves[i]);
  }
  pool.Submit(&join);
  for (int i = 0; i < count; ++i) pool.Submit(&leaves[i]);
}

// One round of that graph (the root queued last, so the leaves start once
// all are linked), waited for on this thread.
inline void RunFanOut(ThreadPool& pool, CoreJobNode& root, CountingNode* leaves, int count, CoreJobNode& join) {
  BuildFanOut(pool, root, leaves, count, join);
  pool.Enqueue(&root);
  pool.WaitForNode(&join, 0);
}

// One round of `count` nodes each after the previous one, built in one pass
// over the nodes (reset, link, submit) with the first submitted last, so
// that the chain only starts once it is whole.
inline void RunChain(ThreadPool& pool, CountingNode* nodes, int count) {
  nodes[0].Reset();
  for (int i = 1; i < count; ++i) {
    nodes[i].Reset();
    CoreJobNode::AddDependency(&nodes[i], &nodes[i - 1]);
    pool.Submit(&nodes[i]);
  }
  pool.Submit(&nodes[0]);
  pool.WaitForNode(&nodes[count - 1], 0);
}

// The job system started with `workers` workers and no frame-rate cap while
// it lives (the worker count is put back to its default once started).
class JobWorkers {
 public:
  explicit JobWorkers(int32_t workers) {
    MaxFrameRate.SetValue(0.0f);
    JobWorkerThreads.SetValue(workers);
    StartJobSystem();
    JobWorkerThreads.SetValue(0);
  }
  ~JobWorkers() {
    StopJobSystem();
    DestroyThreadPools();
  }
  JobWorkers(const JobWorkers&) = delete;
  JobWorkers& operator=(const JobWorkers&) = delete;
};

}  // namespace engine::bench
