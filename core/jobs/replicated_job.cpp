#include "core/jobs/replicated_job.h"

#include <new>

#include "core/jobs/job_globals.h"
#include "core/jobs/thread_pools.h"
#include "engine/memory.h"
#include "engine/thread.h"
#include "platform/os/time.h"

namespace engine {

namespace {

constexpr uint32_t kInstanceWord = ElementWordOf<ReplicatedJobInstance*>();

// A place's range in one word: the front in the low half, the back in the
// high half (both item indices, below 2^31).
constexpr uint64_t PackRange(int32_t front, int32_t back) {
  return (static_cast<uint64_t>(static_cast<uint32_t>(back)) << 32) | static_cast<uint32_t>(front);
}
constexpr int32_t FrontOf(uint64_t range) { return static_cast<int32_t>(static_cast<uint32_t>(range)); }
constexpr int32_t BackOf(uint64_t range) { return static_cast<int32_t>(static_cast<uint32_t>(range >> 32)); }

// A claim takes at most this many batches: what a thread that loses its
// processor holds up. And at least this many items (fewer where a batch is
// smaller): a job of one instance, whose batch is all that is left, is
// still claimed in pieces the pool's other threads can join.
constexpr int64_t kMostBatches = 64;
constexpr int32_t kLeastClaim = 64;
// Less than this left in a run is claimed from rather than split.
constexpr int32_t kLeastHalf = 128;
// The work a claim should hold at least, where its batches allow: a claim
// costs a locked step on a shared line (tens of nanoseconds, a hundred and
// more when another thread takes from the same run), and the last claims
// of a run shrink to a batch to even out the threads' ends. Items of a
// nanosecond in batches of ten made most claims cost more than their
// items, and a thread left alone with the job (the others off their
// processors) took a tenth longer than the same items in one loop.
constexpr int64_t kClaimWorthNanos = 1000;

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

// The pieces of joined jobs this thread is inside, innermost first: an
// item that waits on a pool may run other nodes meanwhile, among them an
// instance of a job whose piece is below it on this thread's stack.
struct PieceFrame {
  const ReplicatedJob* job;
  const PieceFrame* outer;
};
thread_local const PieceFrame* tPieces = nullptr;

bool InsidePieceOf(const ReplicatedJob* job) {
  for (const PieceFrame* frame = tPieces; frame != nullptr; frame = frame->outer) {
    if (frame->job == job) return true;
  }
  return false;
}

// The run this thread works in of a job's `runs`: a worker of the pool its
// own, any other thread (the waiting one) the last, past the workers' runs.
int32_t PlaceOfThisThread(int32_t runs) {
  const int32_t worker = WorkerPool != nullptr ? WorkerPool->GetCurrentWorkerIndex() : -1;
  return worker >= 0 && worker < runs ? worker : runs;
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
  // The thread gets back what it had: an instance also runs on the main
  // thread (the first one may be put on its queue, and the main thread
  // helps the workers while it waits), which keeps a priority of its own.
  const int32_t priorityBefore = boosted ? Thread::SetPriority(thread, ReplicatedBoostPriority.Value()) : 0;

  job->BeginInstanceRun();
  const int32_t total = job->TotalCount();
  const int32_t runs = job->cursorCount_;
  bool offered = false;
  if (total > 0 && job->InstanceCount() == 1) {
    // One instance is a job's serial form (a module task's one callable,
    // work its owner keeps to one thread at a time): its first claim takes
    // every item, in order, and no other thread joins it.
    const int32_t start = job->serialTaken_.exchange(total, std::memory_order_relaxed);
    if (start < total) job->RunItems(start, total);
  } else if (total > 0 && runs > 0) {
    // Its own run first. On a worker of the pool the own run is the
    // worker's: a worker then finds the items of its run in its cache from
    // the last round, whichever instance it happens to run. Any other
    // thread (the main thread helping while it waits) works through the
    // run past the workers' ones and leaves the front of each of theirs to
    // its worker, which may be working through it already.
    const int32_t own = PlaceOfThisThread(runs);
    // Run inside a piece of its own job on this thread, it is not counted
    // among the running instances: were it the last, its withdrawal would
    // wait for the piece below it, which waits for it. Another instance is
    // still to end then (the offer that piece joined is not yet withdrawn,
    // or its withdrawal waits for the piece), so the round does not end
    // before the piece does.
    offered = !InsidePieceOf(job);
    if (offered) job->BeginOffer(total);
    // The first claim is timed: what its items cost sets how few the
    // claims of the next round take (ClaimLength), and of this one where
    // they cost more than the floor in effect says.
    int32_t start = 0;
    int32_t end = 0;
    if (job->ClaimFront(own, total, &start, &end)) job->RunTimedClaim(start, end);
    job->RunClaims(own, total);
  }
  job->EndInstanceRun();
  // Withdrawn once this run's hold on the job (BeginInstanceRun) is let
  // go: the withdrawal waits for the threads inside a piece, which take
  // that hold too.
  if (offered) job->EndOffer();

  if (boosted) Thread::SetPriority(thread, priorityBefore);
}

void ReplicatedJobInstance::Prepare() {
  if (index == 0) owner->PrepareFrame();
}

// ---------------------------------------------------------------------------
// ReplicatedJob

ReplicatedJob::ReplicatedJob(const char* jobName, int32_t instanceCount, bool addToFrameList)
    : name(jobName), inFrameList(addToFrameList ? 1 : 0) {
  joiner_.job = this;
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

uint64_t ReplicatedJob::OpenRange(int32_t run, int32_t total, uint64_t seen) const {
  if (seen != kUnopened) return seen;
  int32_t first = 0;
  int32_t last = 0;
  RunBounds(run, cursorCount_ + 1, total, &first, &last);
  return PackRange(first, last);
}

int32_t ReplicatedJob::ClaimLength(int32_t at, int32_t last) {
  const int32_t left = last - at;
  int32_t batch = ComputeBatchSize(at);
  // A batch below 1 would claim nothing and never get anywhere.
  if (batch < 1) batch = 1;
  int64_t length = left / 8;
  const int64_t most = static_cast<int64_t>(batch) * kMostBatches;
  if (length > most) length = most;
  int64_t least = batch < kLeastClaim ? batch : kLeastClaim;
  // Only where the batch is at the job's limit (the top of the base rule's
  // clamp, or of an override's measured batches): a batch below it is the
  // job's own word that its items there are dear, or that few are left to
  // share at the end of the items, and the claims follow its batches. Nor
  // for a job whose limit is one item: it asks for its items one by one,
  // dear ones among them, however cheap the claim that was timed.
  if (batchLimit > 1 && batch >= batchLimit) {
    const int32_t fewest = claimFloor_.load(std::memory_order_relaxed);
    if (least < fewest) least = fewest < most ? fewest : most;
  }
  if (length < least) length = least;
  return length < left ? static_cast<int32_t>(length) : left;
}

int32_t ReplicatedJob::ClaimFloor(int32_t items, int64_t nanos) {
  if (items <= 0) return 0;
  if (nanos < 1) nanos = 1;
  const int64_t fewest = static_cast<int64_t>(items) * kClaimWorthNanos / nanos;
  return fewest < kMostClaimFloor ? static_cast<int32_t>(fewest) : kMostClaimFloor;
}

void ReplicatedJob::RunTimedClaim(int32_t start, int32_t end) {
  const int64_t before = platform::GetMonotonicTicks();
  RunItems(start, end);
  NoteClaimCost(end - start, platform::GetMonotonicTicks() - before);
}

namespace {
// Lowers `floor` to `value`; written only when it falls: every claim of
// every thread reads the floor in effect.
void LowerTo(std::atomic<int32_t>& floor, int32_t value) {
  int32_t seen = floor.load(std::memory_order_relaxed);
  while (value < seen && !floor.compare_exchange_weak(seen, value, std::memory_order_relaxed)) {
  }
}
}  // namespace

void ReplicatedJob::NoteClaimCost(int32_t items, int64_t nanos) {
  const int32_t fewest = ClaimFloor(items, nanos);
  LowerTo(roundFloor_, fewest);
  LowerTo(claimFloor_, fewest);
}

bool ReplicatedJob::Claim(int32_t run, int32_t total, bool fromBack, int32_t* start, int32_t* end) {
  std::atomic<uint64_t>& cursor = cursors_[run].range;
  uint64_t seen = cursor.load(std::memory_order_relaxed);
  for (;;) {
    const uint64_t range = OpenRange(run, total, seen);
    const int32_t front = FrontOf(range);
    const int32_t back = BackOf(range);
    if (front >= back) return false;
    const int32_t length = ClaimLength(front, back);
    const int32_t from = fromBack ? back - length : front;
    const int32_t to = fromBack ? back : front + length;
    const uint64_t rest = fromBack ? PackRange(front, from) : PackRange(to, back);
    if (cursor.compare_exchange_weak(seen, rest, std::memory_order_relaxed)) {
      *start = from;
      *end = to;
      return true;
    }
  }
}

int32_t ReplicatedJob::FullestRun(int32_t total, int32_t* left) const {
  int32_t fullest = -1;
  int32_t most = 0;
  for (int32_t run = 0; run <= cursorCount_; ++run) {
    const uint64_t range = OpenRange(run, total, cursors_[run].range.load(std::memory_order_relaxed));
    const int32_t n = BackOf(range) - FrontOf(range);
    if (n > most) {
      most = n;
      fullest = run;
    }
  }
  *left = most;
  return fullest;
}

bool ReplicatedJob::TakeHalf(int32_t from, int32_t into, int32_t total, int32_t* start, int32_t* end,
                             bool* moved) {
  std::atomic<uint64_t>& cursor = cursors_[from].range;
  uint64_t seen = cursor.load(std::memory_order_relaxed);
  int32_t middle = 0;
  int32_t back = 0;
  for (;;) {
    const uint64_t range = OpenRange(from, total, seen);
    const int32_t front = FrontOf(range);
    back = BackOf(range);
    if (front >= back) return false;
    middle = front + (back - front) / 2;
    if (cursor.compare_exchange_weak(seen, PackRange(front, middle), std::memory_order_relaxed)) break;
  }
  *start = middle;
  *end = back;
  // Into the taker's own place, which it has used up, so that the others
  // can take from its back in turn; a place some other thread has filled
  // meanwhile is left alone.
  std::atomic<uint64_t>& mine = cursors_[into].range;
  uint64_t was = mine.load(std::memory_order_relaxed);
  while (FrontOf(OpenRange(into, total, was)) >= BackOf(OpenRange(into, total, was))) {
    if (mine.compare_exchange_weak(was, PackRange(middle, back), std::memory_order_relaxed)) {
      *moved = true;
      return true;
    }
  }
  *moved = false;
  return true;
}

void ReplicatedJob::RunClaims(int32_t own, int32_t total) {
  int32_t start = 0;
  int32_t end = 0;
  for (;;) {
    while (ClaimFront(own, total, &start, &end)) RunItems(start, end);
    int32_t left = 0;
    const int32_t from = FullestRun(total, &left);
    if (from < 0) return;
    bool moved = true;
    if (left < kLeastHalf) {
      // Too little left to split: a claim of it, from its front.
      if (ClaimFront(from, total, &start, &end)) RunItems(start, end);
    } else if (TakeHalf(from, own, total, &start, &end, &moved) && !moved) {
      for (int32_t at = start; at < end;) {
        const int32_t next = at + ClaimLength(at, end);
        RunItems(at, next);
        at = next;
      }
    }
  }
}

bool ReplicatedJob::Joiner::RunPiece() {
  ReplicatedJob* owner = job;
  const PieceFrame frame{owner, tPieces};
  tPieces = &frame;
  owner->BeginInstanceRun();
  const int32_t total = owner->TotalCount();
  const int32_t runs = owner->cursorCount_;
  bool ran = false;
  if (total > 0 && runs > 0) {
    // A worker of the pool works in its own run, as when it runs an
    // instance; any other thread in the last run, the waiting thread's.
    // Each takes the back half of the run with the most left into its
    // place when that is used up, and claims from its place's front: it
    // meets the run's owner once a half, not at every claim.
    const int32_t place = PlaceOfThisThread(runs);
    int32_t start = 0;
    int32_t end = 0;
    if (owner->ClaimFront(place, total, &start, &end)) {
      owner->RunItems(start, end);
      ran = true;
    } else {
      int32_t left = 0;
      const int32_t from = owner->FullestRun(total, &left);
      bool moved = false;
      if (from < 0) {
        // Nothing left.
      } else if (from == place) {
        ran = true;  // filled meanwhile by another thread: claimed from next
      } else if (left >= kLeastHalf) {
        ran = owner->TakeHalf(from, place, total, &start, &end, &moved);
        if (ran && !moved) {
          for (int32_t at = start; at < end;) {
            const int32_t next = at + owner->ClaimLength(at, end);
            owner->RunItems(at, next);
            at = next;
          }
        }
      } else if (owner->ClaimBack(from, total, &start, &end)) {
        owner->RunItems(start, end);
        ran = true;
      }
    }
  }
  owner->EndInstanceRun();
  tPieces = frame.outer;
  return ran;
}

void ReplicatedJob::BeginOffer(int32_t total) {
  if (running_.instances.fetch_add(1) != 0 || total < 2 || WorkerPool == nullptr) return;
  WorkerPool->OfferJoinable(&joiner_);
}

void ReplicatedJob::EndOffer() {
  // The last instance running withdraws the job; one that starts after
  // that (a late instance finding nothing left) offers it again.
  if (running_.instances.fetch_sub(1) == 1 && WorkerPool != nullptr) WorkerPool->WithdrawJoinable(&joiner_);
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
    // One place per run and one more that the threads without a run of
    // their own take work into.
    void* memory = EngineAlloc(sizeof(RunCursor) * (static_cast<size_t>(count) + 1), alignof(RunCursor));
    if (memory == nullptr) return;
    cursors_ = static_cast<RunCursor*>(memory);
    for (int32_t i = 0; i <= count; ++i) ::new (&cursors_[i]) RunCursor();
    cursorCount_ = count;
  }
  for (int32_t i = 0; i < count; ++i) {
    void* memory = EngineAlloc(sizeof(ReplicatedJobInstance), alignof(ReplicatedJobInstance));
    if (memory == nullptr) continue;
    ArrayAt<ReplicatedJobInstance*>(instances, i) =
        ::new (memory) ReplicatedJobInstance(this, i, &name, inFrameList != 0);
    // One instance shares nothing out: the waiting thread that claims it
    // takes no worker's place, and keeps it rather than leaving it to a
    // worker that happens to spin, so the serial job's items stay in one
    // thread's cache from round to round instead of moving with it. For
    // the same reason a worker that takes it first leaves it to its
    // releaser a moment (CoreJobNode::forReleaser).
    if (count == 1) {
      ArrayAt<ReplicatedJobInstance*>(instances, i)->forWorkers = 0;
      ArrayAt<ReplicatedJobInstance*>(instances, i)->forReleaser = 1;
    }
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
  started.store(0, std::memory_order_relaxed);
  serialTaken_.store(0, std::memory_order_relaxed);
  // The floor of the round just ended, where its instances timed a claim.
  const int32_t measured = roundFloor_.exchange(kNoClaimTimed, std::memory_order_relaxed);
  if (measured != kNoClaimTimed) claimFloor_.store(measured, std::memory_order_relaxed);
  // No instance runs now, and no thread is inside a piece (the last
  // instance to end withdrew the job): every place is opened afresh by its
  // first claim of the round.
  if (cursors_ == nullptr) return;
  for (int32_t run = 0; run <= cursorCount_; ++run) cursors_[run].range.store(kUnopened, std::memory_order_relaxed);
}

}  // namespace engine
