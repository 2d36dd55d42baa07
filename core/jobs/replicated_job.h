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
// The items are cut into one run of consecutive indices per instance, each
// with its own claim counter on its own cache line: an instance claims its
// batches from its own run, and only when that is used up helps the others
// with theirs, so the instances do not meet at one counter for every batch.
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
  // WorkerPool (0 without a pool), replaced by ReplicatedInstanceCount
  // (held to MaxPoolThreads) when that is non-zero.
  ReplicatedJob(const char* name, int32_t instanceCount = -1, bool inFrameList = false);
  virtual ~ReplicatedJob();
  ReplicatedJob(const ReplicatedJob&) = delete;
  ReplicatedJob& operator=(const ReplicatedJob&) = delete;

  // The items an instance claims at once after `done` of them were claimed:
  // all that remain with one instance, else the remainder shared out over
  // the instances and clamped to [1, batchLimit].
  virtual int32_t ComputeBatchSize(int32_t done);
  virtual void RunItem(int32_t index);
  // The items [start, end) of one claim, in order: RunItem for each. A job
  // whose items are cheap runs the batch in one loop of its own instead,
  // saving a call per item.
  virtual void RunItems(int32_t start, int32_t end);
  virtual int32_t TotalCount();
  // Once per frame, from instance 0's Prepare. The base starts a new round
  // (ResetCounters); derived jobs that override it call it or reset the
  // counters themselves.
  virtual void PrepareFrame();
  // Around the whole of one instance's run (its item count read and every
  // batch it claims); the base does nothing.
  virtual void BeginInstanceRun() {}
  virtual void EndInstanceRun() {}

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

  // The items [*first, *last) of run `run` of `runs` over `total` items.
  static void RunBounds(int32_t run, int32_t runs, int32_t total, int32_t* first, int32_t* last);
  // Claims the next batches of run `run` (its items [first, last)) in this
  // round: true with [*start, *end), false when that run is used up. Any
  // instance may claim from any run. While much of the run is left, one
  // claim takes several batches (each still cut by ComputeBatchSize) up to
  // an eighth of what is left, so a run is claimed a few dozen times rather
  // than once per batch.
  bool ClaimBatch(int32_t run, int32_t first, int32_t last, uint32_t round, int32_t* start, int32_t* end);
  // The highest run nothing was claimed from in round `round`, else
  // `fallback`.
  int32_t UnclaimedRun(uint32_t round, int32_t fallback) const;
  uint32_t Round() const { return round_.load(std::memory_order_acquire); }

  int32_t batchLimit = 10;
  EngineArray instances;  // ReplicatedJobInstance*
  const char* name;
  std::atomic<uint8_t> started{0};   // set by every instance that runs
  uint8_t boostPriority = 0;         // raise the thread priority while an instance works
  uint8_t inFrameList;

 private:
  // The claim counter of one run: the round in the high word, the next
  // unclaimed index in the low word (a counter of an older round has
  // claimed nothing of this one).
  struct alignas(64) RunCursor {
    std::atomic<uint64_t> next{0};
  };

  void DestroyInstances();

  std::atomic<uint32_t> round_{1};
  RunCursor* cursors_ = nullptr;  // one per instance
  int32_t cursorCount_ = 0;
};

}  // namespace engine
