#pragma once
// Replicated jobs: one body of work (TotalCount items, each processed by one
// RunItem call) spread over several job nodes, one per worker by default.
// Every instance is an ordinary JobNode of the node lists, so the frame
// runner resets, prepares and submits the instances every frame; a running
// instance claims batches of items from a counter shared by all instances
// until the items are used up, so every index in [0, TotalCount) is passed
// to RunItem exactly once per round. RunItem must be safe for concurrent
// calls with different indices.
//
// Building, Resize and the dependency helpers run on the main thread while
// no frame graph runs. Links made with the dependency helpers last one
// round: the frame runner resets the instances every frame, so jobs that
// want links every frame make them again each frame (PrepareFrame is a good
// place, as it runs after every node of the frame was reset).
#include <atomic>
#include <cstdint>

#include "core/jobs/job_node.h"
#include "engine/array.h"

namespace engine {

class ReplicatedJob;

class ReplicatedJobInstance : public JobNode {
 public:
  ReplicatedJobInstance(ReplicatedJob* owner, int32_t index, const char* const* name, bool inFrameList);

  // Claims and runs batches of the owner's items until none are left.
  void Run() override;
  // Instance 0 prepares the owner once per frame.
  void Prepare() override;

  ReplicatedJob* owner;
  int32_t index;
};

class ReplicatedJob {
 public:
  // `name` is copied (the pointer; the characters must outlive the job) and
  // names every instance. instanceCount -1 means the worker count of
  // WorkerPool (0 without a pool), replaced by ReplicatedInstanceCount when
  // that is non-zero.
  ReplicatedJob(const char* name, int32_t instanceCount = -1, bool inFrameList = false);
  virtual ~ReplicatedJob();
  ReplicatedJob(const ReplicatedJob&) = delete;
  ReplicatedJob& operator=(const ReplicatedJob&) = delete;

  // The items an instance claims at once after `done` of them were claimed:
  // all that remain with one instance, else the remainder shared out over
  // the instances and clamped to [1, batchLimit].
  virtual int32_t ComputeBatchSize(int32_t done);
  virtual void RunItem(int32_t index);
  virtual int32_t TotalCount();
  // Once per frame, from instance 0's Prepare. The base starts a new round
  // (ResetCounters); derived jobs that override it call it or reset the
  // counters themselves.
  virtual void PrepareFrame();

  // Rebuilds the instances for a new count (the same -1 rule); nothing
  // happens when the count is the current one. New instances have queue
  // class Worker. An instance whose memory cannot be had is a null entry.
  void Resize(int32_t count);
  int32_t InstanceCount() const { return instances.count; }
  ReplicatedJobInstance* Instance(int32_t i) const { return ArrayAt<ReplicatedJobInstance*>(instances, i); }

  void BroadcastSlot2(bool value);
  // Instance 0 runs on the main-thread queue.
  void RunFirstOnMainThread();
  // Every instance's queue word = cls + 2, or 4 for the late class.
  void SetQueueClass(uint8_t cls);
  void SetQueueClassLow();

  // Every instance runs after `node` / after each node of an array.
  void DependOn(CoreJobNode* node);
  template <class Node>
  void DependOnNodes(Node* nodes, int32_t n) {
    for (int32_t i = 0; i < n; ++i) DependOn(&nodes[i]);
  }
  void DependOnReplicated(ReplicatedJob& other);
  // `node` (each node of an array, every instance of `other`) runs after
  // every instance.
  void AddDependent(CoreJobNode* node);
  template <class Node>
  void AddDependentNodes(Node* nodes, int32_t n) {
    for (int32_t i = 0; i < n; ++i) AddDependent(&nodes[i]);
  }
  void AddDependentReplicated(ReplicatedJob& other);

  // A new round of work: nothing claimed, not started.
  void ResetCounters();

  int32_t batchLimit = 10;
  EngineArray instances;  // ReplicatedJobInstance*
  const char* name;
  std::atomic<int32_t> progress{0};  // the next unclaimed item
  std::atomic<uint8_t> started{0};   // set by every instance that runs
  uint8_t boostPriority = 0;         // raise the thread priority while an instance works
  uint8_t inFrameList;

 private:
  void DestroyInstances();
};

}  // namespace engine
