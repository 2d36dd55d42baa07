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
// The items are cut into one run of consecutive indices per instance, and
// one more for the thread waiting for the round, each with its own claim
// range on its own cache line: an instance claims its batches from the
// front of its own run, and only when that is used up takes the back half
// of the run with the most left into its own place, so the instances do not
// meet at one counter for every batch, a worker keeps the items it had the
// round before, and a thread that lost its processor holds up no more than
// the claim it runs. While an instance runs, the job is offered to the
// worker pool's idle workers and to the thread waiting for the round
// (ThreadPool::OfferJoinable): a worker joins in its own run, any other
// thread in the last one, and each takes halves when its run is used up,
// so every thread that has a processor works while items last (the last
// run is taken by halves when nobody comes for it).
//
// Building, Resize and the dependency helpers run on the main thread while
// no frame graph runs. Links made with the dependency helpers last one
// round: the frame runner resets the instances every frame, so jobs that
// want links every frame make them again each frame (PrepareFrame is a good
// place, as it runs after every node of the frame was reset).
#include <atomic>
#include <climits>
#include <cstdint>

#include "core/jobs/job_node.h"
#include "engine/jobs/core_job.h"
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
  // Runs the claims of one thread, starting at place `own` (a run, or the
  // place past them for a thread without one), until no item of
  // the round is left: its own run from the front, then the back half of
  // the run with the most left, taken into its own place, and so on.
  void RunClaims(int32_t own, int32_t total);
  // The fewest items a claim takes after `items` took `nanos`: as many as
  // hold about a microsecond of such work (at most kMostClaimFloor; a
  // claim never takes more than its batches allow, ClaimLength).
  static int32_t ClaimFloor(int32_t items, int64_t nanos);
  static constexpr int32_t kMostClaimFloor = 1 << 20;
  // What a timed claim found (each instance times its first): the floor of
  // the round is the lowest of the round's (the runs' items may differ in
  // cost, an object list's sorted dearest first), in effect from the next
  // round on (ResetCounters), and at once where it lowers the one in
  // effect.
  void NoteClaimCost(int32_t items, int64_t nanos);
  // The fewest items a claim takes now (0: its batches decide).
  int32_t CurrentClaimFloor() const { return claimFloor_.load(std::memory_order_relaxed); }

  int32_t batchLimit = 10;
  EngineArray instances;  // ReplicatedJobInstance*
  const char* name;
  std::atomic<uint8_t> started{0};   // set by every instance that runs
  uint8_t boostPriority = 0;         // raise the thread priority while an instance works
  uint8_t inFrameList;

 private:
  friend class ReplicatedJobInstance;

  // What is left of one run, or of a part of one taken over by another
  // place, as [front, back) in one word (front in the low half), claimed
  // from the front by the thread whose place it is and from the back by the
  // others; kUnopened until the first claim of the round reads the run's
  // bounds (the item count is known only once the round runs).
  struct alignas(64) RunCursor {
    std::atomic<uint64_t> range{kUnopened};
  };
  static constexpr uint64_t kUnopened = ~uint64_t{0};

  // The job as the pool's threads join it.
  struct Joiner final : JoinableWork {
    ReplicatedJob* job = nullptr;
    bool RunPiece() override;
  };

  // The range of place `run` now, opened from `total` items when unopened.
  uint64_t OpenRange(int32_t run, int32_t total, uint64_t seen) const;
  // How many items one claim takes at `at` with [at, last) left: an eighth
  // of what is left, at most 64 batches (ComputeBatchSize, asked once a
  // claim) and at least one batch or 64 items, whichever is fewer; where
  // the batch is at the job's limit, and that is above one, also no fewer
  // than the claim floor (within the 64 batches); at most what is left.
  int32_t ClaimLength(int32_t at, int32_t last);
  // Runs the claim [start, end) and notes what it cost (NoteClaimCost).
  void RunTimedClaim(int32_t start, int32_t end);
  // Claims one claim's length from the front (or the back) of place `run`:
  // true with [*start, *end).
  bool Claim(int32_t run, int32_t total, bool fromBack, int32_t* start, int32_t* end);
  bool ClaimFront(int32_t run, int32_t total, int32_t* start, int32_t* end) {
    return Claim(run, total, false, start, end);
  }
  bool ClaimBack(int32_t run, int32_t total, int32_t* start, int32_t* end) {
    return Claim(run, total, true, start, end);
  }
  // The place with the most items left (-1: none left), and how many; the
  // runs' places and the one past them.
  int32_t FullestRun(int32_t total, int32_t* left) const;
  // Takes the back half of place `from` into place `into`, used up: true
  // when [*start, *end) was taken; *moved tells whether it now lies in
  // `into` (false: the caller runs it itself, `into` having been taken over).
  bool TakeHalf(int32_t from, int32_t into, int32_t total, int32_t* start, int32_t* end, bool* moved);
  // Around an instance's run: the first of the round to start offers the
  // job to the worker pool, the last to end withdraws it.
  void BeginOffer(int32_t total);
  void EndOffer();

  void DestroyInstances();

  // One per instance, and one more past them for the threads without a
  // run of their own (the thread waiting for the round, mostly), whose
  // run is the last: the items are cut into one run more than there are
  // instances, so that the waiting thread, on its processor anyway, works
  // through the same items every round, as a worker does through its own;
  // when it does not come, the workers take that run by halves.
  RunCursor* cursors_ = nullptr;
  int32_t cursorCount_ = 0;
  // The items a one-instance job has taken this round (all of them, at its
  // first claim).
  std::atomic<int32_t> serialTaken_{0};
  // The claim floor in effect (NoteClaimCost), and the lowest found so
  // far this round (kNoClaimTimed: none yet). A job's items mostly cost
  // the same every round, so one round's floor serves the next.
  static constexpr int32_t kNoClaimTimed = INT32_MAX;
  std::atomic<int32_t> claimFloor_{0};
  std::atomic<int32_t> roundFloor_{kNoClaimTimed};
  Joiner joiner_;
  // Instances running now, and whether the job is offered to the pool: on
  // a line of their own, written twice by every instance.
  struct alignas(64) Running {
    std::atomic<int32_t> instances{0};
    std::atomic<bool> offered{false};
  };
  Running running_;
};

}  // namespace engine
