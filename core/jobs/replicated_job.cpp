#include "core/jobs/replicated_job.h"

#include <new>

#include "core/jobs/job_globals.h"
#include "engine/memory.h"
#include "engine/thread.h"

namespace engine {

namespace {

constexpr uint32_t kInstanceWord = ElementWordOf<ReplicatedJobInstance*>();

int32_t ResolveCount(int32_t count) {
  if (count == -1) {
    count = WorkerPool != nullptr ? WorkerPool->GetWorkerCount() : 0;
    const int32_t configured = ReplicatedInstanceCount.Value();
    if (configured != 0) count = configured;
  }
  return count < 0 ? 0 : count;
}

}  // namespace

// ---------------------------------------------------------------------------
// ReplicatedJobInstance

ReplicatedJobInstance::ReplicatedJobInstance(ReplicatedJob* job, int32_t instanceIndex, const char* const* jobName,
                                             bool addToFrameList)
    : JobNode(jobName, 1, addToFrameList, -1), owner(job), index(instanceIndex) {}

void ReplicatedJobInstance::Run() {
  ReplicatedJob* job = owner;
  job->started.store(1, std::memory_order_relaxed);
  const bool boosted = job->boostPriority != 0;
  Thread* thread = boosted ? Thread::GetCurrent() : nullptr;
  if (boosted) Thread::SetPriority(thread, ReplicatedBoostPriority.Value());

  const int32_t total = job->TotalCount();
  for (;;) {
    const int32_t done = job->progress.load(std::memory_order_relaxed);
    if (done >= total) break;
    int32_t batch = job->ComputeBatchSize(done);
    // A batch below 1 would claim nothing and never get anywhere.
    if (batch < 1) batch = 1;
    const int32_t start = job->progress.fetch_add(batch, std::memory_order_relaxed);
    if (start >= total || start < 0) break;  // < 0: the counter wrapped past the end
    const int64_t end64 = static_cast<int64_t>(start) + batch;
    const int32_t end = end64 < total ? static_cast<int32_t>(end64) : total;
    for (int32_t i = start; i < end; ++i) job->RunItem(i);
  }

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
  if (!instances.Resize(count, kInstanceWord)) return;  // zero-filled: null entries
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
  progress.store(0, std::memory_order_relaxed);
  started.store(0, std::memory_order_relaxed);
}

}  // namespace engine
