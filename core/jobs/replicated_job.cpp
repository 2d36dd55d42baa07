#include "core/jobs/replicated_job.h"

#include <new>

#include "core/jobs/job_globals.h"
#include "core/jobs/thread_pools.h"
#include "engine/memory.h"
#include "engine/thread.h"

namespace engine {

namespace {

constexpr uint32_t kInstanceWord = ElementWordOf<ReplicatedJobInstance*>();

// A configured count is the settings file's: every replicated job builds
// that many instances, so it is held to the most threads a pool runs.
int32_t ResolveCount(int32_t count) {
  if (count == -1) {
    count = WorkerPool != nullptr ? WorkerPool->GetWorkerCount() : 0;
    const int32_t configured = ReplicatedInstanceCount.Value();
    if (configured != 0) count = configured < MaxPoolThreads ? configured : MaxPoolThreads;
  }
  return count < 0 ? 0 : count;
}

}  // namespace

// ---------------------------------------------------------------------------
// ReplicatedJobInstance

ReplicatedJobInstance::ReplicatedJobInstance(ReplicatedJob* job, int32_t instanceIndex, const char* const* jobName,
                                             bool addToFrameList)
    : JobNode(jobName, 1, addToFrameList, -1), owner(job), index(instanceIndex) {
  // One per worker, sharing the items out: a waiting thread that ran one
  // would only take a worker's place.
  forWorkers = 1;
}

void ReplicatedJobInstance::Run() {
  ReplicatedJob* job = owner;
  job->started.store(1, std::memory_order_relaxed);
  const bool boosted = job->boostPriority != 0;
  Thread* thread = boosted ? Thread::GetCurrent() : nullptr;
  if (boosted) Thread::SetPriority(thread, ReplicatedBoostPriority.Value());

  job->BeginInstanceRun();
  const int32_t total = job->TotalCount();
  const int32_t runs = job->InstanceCount();
  const uint32_t round = job->Round();
  // Its own run first, then the others' in turn. On a worker of the pool
  // the own run is the worker's: a worker then finds the items of its run
  // in its cache from the last round, whichever instance it happens to run.
  // Any other thread (the main thread helping while it waits) has no run of
  // its own: it takes the last one nobody has claimed from yet, rather than
  // its instance's, which is some worker's and which that worker may be
  // working through already.
  const int32_t worker = WorkerPool != nullptr ? WorkerPool->GetCurrentWorkerIndex() : -1;
  const int32_t own = worker >= 0 && worker < runs ? worker : job->UnclaimedRun(round, index);
  for (int32_t k = 0; k < runs && total > 0; ++k) {
    const int32_t run = (own + k) % runs;
    int32_t first = 0;
    int32_t last = 0;
    ReplicatedJob::RunBounds(run, runs, total, &first, &last);
    int32_t start = 0;
    int32_t end = 0;
    while (job->ClaimBatch(run, first, last, round, &start, &end)) {
      job->RunItems(start, end);
    }
  }
  job->EndInstanceRun();

  if (boosted) Thread::SetPriority(thread, JobWorkerPriority.Value());
}

void ReplicatedJobInstance::Prepare() {
  if (index == 0) owner->PrepareFrame();
}

// ---------------------------------------------------------------------------
// ReplicatedJob

ReplicatedJob::ReplicatedJob(const char* jobName, int32_t instanceCount, bool addToFrameList)
    : name(jobName), inFrameList(addToFrameList ? 1 : 0) {
  Resize(instanceCount);
}

ReplicatedJob::~ReplicatedJob() {
  DestroyInstances();
  instances.Free();
  EngineFree(cursors_);
}

void ReplicatedJob::RunBounds(int32_t run, int32_t runs, int32_t total, int32_t* first, int32_t* last) {
  if (runs <= 0 || total <= 0 || run < 0 || run >= runs) {
    *first = *last = 0;
    return;
  }
  *first = static_cast<int32_t>(static_cast<int64_t>(total) * run / runs);
  *last = static_cast<int32_t>(static_cast<int64_t>(total) * (run + 1) / runs);
}

bool ReplicatedJob::ClaimBatch(int32_t run, int32_t first, int32_t last, uint32_t round, int32_t* start,
                              int32_t* end) {
  if (run < 0 || run >= cursorCount_ || first >= last) return false;
  std::atomic<uint64_t>& cursor = cursors_[run].next;
  uint64_t seen = cursor.load(std::memory_order_relaxed);
  for (;;) {
    const int32_t at = static_cast<uint32_t>(seen >> 32) == round ? static_cast<int32_t>(seen & 0xffffffffu) : first;
    if (at >= last) return false;
    const int32_t share = (last - at) / 8;
    int32_t next = at;
    do {
      int32_t batch = ComputeBatchSize(next);
      // A batch below 1 would claim nothing and never get anywhere.
      if (batch < 1) batch = 1;
      next = batch >= last - next ? last : next + batch;
    } while (next < last && next - at < share);
    const uint64_t claimed = (static_cast<uint64_t>(round) << 32) | static_cast<uint32_t>(next);
    if (cursor.compare_exchange_weak(seen, claimed, std::memory_order_relaxed)) {
      *start = at;
      *end = next;
      return true;
    }
  }
}

int32_t ReplicatedJob::UnclaimedRun(uint32_t round, int32_t fallback) const {
  for (int32_t run = cursorCount_ - 1; run >= 0; --run) {
    if (static_cast<uint32_t>(cursors_[run].next.load(std::memory_order_relaxed) >> 32) != round) return run;
  }
  return fallback;
}

void ReplicatedJob::DestroyInstances() {
  for (int32_t i = 0; i < instances.count; ++i) {
    ReplicatedJobInstance* instance = Instance(i);
    if (instance == nullptr) continue;
    instance->~ReplicatedJobInstance();
    EngineFree(instance);
  }
  instances.count = 0;
}

void ReplicatedJob::Resize(int32_t count) {
  count = ResolveCount(count);
  if (count == instances.count) return;
  DestroyInstances();
  EngineFree(cursors_);
  cursors_ = nullptr;
  cursorCount_ = 0;
  if (!instances.Resize(count, kInstanceWord)) return;  // zero-filled: null entries
  if (count > 0) {
    // Without its counters no run can be claimed: the instances are then
    // built as nulls too, as when their own memory cannot be had.
    void* memory = EngineAlloc(sizeof(RunCursor) * static_cast<size_t>(count), alignof(RunCursor));
    if (memory == nullptr) return;
    cursors_ = static_cast<RunCursor*>(memory);
    for (int32_t i = 0; i < count; ++i) ::new (&cursors_[i]) RunCursor();
    cursorCount_ = count;
  }
  for (int32_t i = 0; i < count; ++i) {
    void* memory = EngineAlloc(sizeof(ReplicatedJobInstance), alignof(ReplicatedJobInstance));
    if (memory == nullptr) continue;
    ArrayAt<ReplicatedJobInstance*>(instances, i) =
        ::new (memory) ReplicatedJobInstance(this, i, &name, inFrameList != 0);
  }
}

int32_t ReplicatedJob::ComputeBatchSize(int32_t done) {
  const int32_t remaining = TotalCount() - done;
  const int32_t count = instances.count;
  if (count <= 1) return remaining;
  const int32_t per = remaining / count;
  int32_t lo = 1;
  int32_t hi = batchLimit;
  if (batchLimit < 1) {
    lo = batchLimit;
    hi = 1;
  }
  return per < lo ? lo : (per > hi ? hi : per);
}

void ReplicatedJob::RunItem(int32_t /*index*/) {}

void ReplicatedJob::RunItems(int32_t start, int32_t end) {
  for (int32_t i = start; i < end; ++i) RunItem(i);
}

int32_t ReplicatedJob::TotalCount() { return 0; }

void ReplicatedJob::PrepareFrame() { ResetCounters(); }

void ReplicatedJob::BroadcastSlot2(bool value) {
  for (int32_t i = 0; i < instances.count; ++i) {
    if (ReplicatedJobInstance* instance = Instance(i)) instance->Slot2(value);
  }
}

void ReplicatedJob::RunFirstOnMainThread() {
  if (instances.count > 0 && Instance(0) != nullptr) Instance(0)->queueWord = 1;
}

void ReplicatedJob::SetQueueClass(uint8_t cls) {
  for (int32_t i = 0; i < instances.count; ++i) {
    if (ReplicatedJobInstance* instance = Instance(i)) instance->SetWorkerClass(cls);
  }
}

void ReplicatedJob::SetQueueClassLow() {
  for (int32_t i = 0; i < instances.count; ++i) {
    if (ReplicatedJobInstance* instance = Instance(i)) instance->SetLateClass();
  }
}

void ReplicatedJob::DependOn(CoreJobNode* node) {
  for (int32_t i = 0; i < instances.count; ++i) {
    if (ReplicatedJobInstance* instance = Instance(i)) CoreJobNode::AddDependency(instance, node);
  }
}

void ReplicatedJob::DependOnReplicated(ReplicatedJob& other) {
  for (int32_t i = 0; i < other.instances.count; ++i) {
    if (ReplicatedJobInstance* instance = other.Instance(i)) DependOn(instance);
  }
}

void ReplicatedJob::AddDependent(CoreJobNode* node) {
  for (int32_t i = 0; i < instances.count; ++i) {
    if (ReplicatedJobInstance* instance = Instance(i)) CoreJobNode::AddDependency(node, instance);
  }
}

void ReplicatedJob::AddDependentReplicated(ReplicatedJob& other) {
  for (int32_t i = 0; i < other.instances.count; ++i) {
    if (ReplicatedJobInstance* instance = other.Instance(i)) AddDependent(instance);
  }
}

void ReplicatedJob::ResetCounters() {
  // A new round number leaves every run counter behind at once; 0 is never
  // used, so a fresh counter is never taken for the current round.
  uint32_t next = round_.load(std::memory_order_relaxed) + 1;
  if (next == 0) next = 1;
  round_.store(next, std::memory_order_release);
  started.store(0, std::memory_order_relaxed);
}

}  // namespace engine
