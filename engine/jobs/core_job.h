#pragma once
// Dependency-driven job nodes and the thread pools that run them.
//
// A CoreJobNode is one piece of work. Nodes are linked before they are
// submitted (AddDependency (a, b): a runs only after b has run, whatever
// pools the two are on), submitted to a ThreadPool, and run once per
// submission on a thread of that pool; a node with no work of its own serves
// as a barrier that other nodes link to and threads wait for.
//
// One round of a node: Reset (or construction) -> links -> Submit -> the
// prerequisites run -> the node is queued -> it runs -> it counts as
// completed until the next Reset or submission, and its dependents are
// released. The pool does not touch a node again once it has completed, so
// whoever sees it completed (a waiter, a dependent) may reset or free it.
// A dependency on a node that has already completed in its round counts as
// satisfied at once, so a prerequisite may finish while links are still being
// added. Several threads may add links to the same node at once.
//
// Nodes reach each other through raw pointers: a node must stay alive while
// it is queued or running, while it is linked to a node of an unfinished
// round, and while a thread waits for it. A node waited for through the event
// of ArmCompletion must also outlive the thread that sets that event.
#include <cstdint>

#include "engine/array.h"
#include "engine/atomics.h"
#include "engine/sync.h"

namespace engine {

class ThreadPool;

// Work that other threads can join while a node of a pool runs it: a body
// of items shared out in pieces (a replicated job's, while one of its
// instances runs). Offered to a pool (ThreadPool::OfferJoinable), it is
// joined by the pool's idle workers and by the threads waiting on the pool
// that run its queue, each running pieces of it until none is left, so
// that a thread that is on a processor works rather than waits while the
// items last.
class JoinableWork {
 public:
  // Runs one piece of the work on the calling thread: false when no piece
  // was left to run.
  virtual bool RunPiece() = 0;

 protected:
  ~JoinableWork() = default;
};

namespace job_detail {

// The life of a node in one round. Only the pool machinery moves a node past
// Submitted; Reset brings it back to Idle.
enum NodeState : int32_t {
  StateIdle = 0,       // reset or built; links may be added
  StateSubmitted = 1,  // handed to a pool, waiting for prerequisites
  StateQueued = 2,     // released: in a queue, or about to be run directly
  StateRunning = 3,
  StateDone = 4,  // completed in this round
};

// The control word of a node (CoreJobNode::control_).
constexpr uint64_t Control(int32_t state, int32_t pending) {
  return (static_cast<uint64_t>(static_cast<uint32_t>(state)) << 32) | static_cast<uint32_t>(pending);
}
constexpr int32_t StateOf(uint64_t control) { return static_cast<int32_t>(control >> 32); }
constexpr int32_t PendingOf(uint64_t control) { return static_cast<int32_t>(static_cast<uint32_t>(control)); }
inline int32_t LoadState(const uint64_t* control) { return StateOf(__atomic_load_n(control, __ATOMIC_ACQUIRE)); }

// The hold of a node's builder. A node is mostly reset, linked and
// submitted by one thread, and each locked step costs that thread as much as
// the rest of the step: so Reset gives the node to the thread that resets
// it (its lock word, CoreJobNode::lock_, holds the thread's builder word
// instead of 0), and while the node stays idle that thread changes its count
// and its links with plain stores, inside a build section. Any other thread
// that needs an idle node held so takes it over first (core_job.cpp): it
// takes the lock from the word, has every thread of the process pass a
// memory barrier, and waits until the builder is outside its section; the
// builder's next section then finds the word gone and takes the locked path.
// That costs tens of microseconds, so a node once taken over is never held
// again. Once the node is submitted, the hold lapses: the word left in the
// lock counts as a free lock.
//
// The thread's word: kNoBuilderWordYet until its first Reset asks for one,
// kNoBuilderWord where none could be had (the system has no process-wide
// barrier, or too many threads build), else at least kFirstBuilderWord.
// tBuilderSections points at the thread's count of section entries and
// exits: odd while the thread is inside a section. A taker waits for it to
// move on from an odd value, not to read even, so that a builder running
// section after section cannot keep it waiting.
constexpr int32_t kNoBuilderWordYet = -1;
constexpr int32_t kNoBuilderWord = -2;
constexpr int32_t kFirstBuilderWord = 2;
// The lock word while a thread takes the node over and waits for its
// builder: the builder may still be storing its count, so nobody may change
// the count or take the lock until the word moves on (to 1 or 0).
constexpr int32_t kTakingOverWord = -3;
extern __thread int32_t tBuilderWord __attribute__((tls_model("initial-exec")));
extern __thread uint32_t* tBuilderSections __attribute__((tls_model("initial-exec")));
// The word Reset gives a node (0: none), asking for the thread's word once.
int32_t ClaimBuilderWord();
inline bool IsBuilderWord(int32_t lockWord) { return lockWord >= kFirstBuilderWord; }
// A free or taken lock: no builder writes the node's count.
inline bool IsPlainLockWord(int32_t lockWord) { return lockWord == 0 || lockWord == 1; }
// A section: a thread that takes a node over after its barrier either sees
// the count odd (and waits) or is seen by the section's reads of the word.
// Only this thread writes its count; both stores publish what came before
// (the exit the section's stores, the entry those of the section before).
inline void EnterBuild() {
  __atomic_store_n(tBuilderSections, __atomic_load_n(tBuilderSections, __ATOMIC_RELAXED) + 1, __ATOMIC_RELEASE);
  __atomic_signal_fence(__ATOMIC_SEQ_CST);
}
inline void LeaveBuild() {
  __atomic_store_n(tBuilderSections, __atomic_load_n(tBuilderSections, __ATOMIC_RELAXED) + 1, __ATOMIC_RELEASE);
}

}  // namespace job_detail

// Line-aligned, with everything a round touches in the first cache line: a
// node is linked on one thread and run on another, so each line it spans
// moves between cores every round.
class alignas(64) CoreJobNode {
 public:
  // `name` is the address of a pointer to zero-terminated characters that
  // outlive the node; null (or a null pointer behind it) names it "".
  // `coreArgument` is accepted for the call sites, which all pass -1.
  explicit CoreJobNode(const char* const* name = nullptr, int32_t coreArgument = -1);
  virtual ~CoreJobNode();
  CoreJobNode(const CoreJobNode&) = delete;
  CoreJobNode& operator=(const CoreJobNode&) = delete;

  // The node's work, run once per submission on a thread of its pool or on
  // a thread waiting on that pool (ThreadPool). A plain core node does
  // nothing (a barrier).
  virtual void Run();
  // An operation of the derived classes taking one bool; nothing here.
  virtual void Slot2(bool value);

  // Clears the links (the nodes waiting for this one) and the completion, so
  // the node can be linked and submitted again. A node that is submitted,
  // queued or running is left alone (logged).
  //
  // Reset, AddDependency and ThreadPool::Submit are what a graph's builder
  // calls for every node, mostly from outside the library, where each call
  // would go through the procedure table and inline nothing: their usual,
  // uncontended cases are here, the rest (refusals, messages, contention,
  // growth) out of line.
  void Reset() {
    // Nodes mostly lie in arrays, reset one after the other before a round
    // (a chain, a fan-out's leaves, a stage's nodes), and each reset first
    // waits for its node's line from the core that ran it last round: asking
    // now for the line sixteen nodes on lets those transfers overlap instead
    // of queuing behind each reset's locked steps; four nodes on was too near
    // for a line coming from another core's cache or from memory on a busy
    // machine. A prefetch never faults, so whatever lies there (another
    // allocation, the end of the heap) is fine; it is a read, so that a node
    // that lies alone does not take a line some other thread is writing.
    // (The address is made as an integer: inlined where the node is known
    // to stand alone, pointer arithmetic past it is taken for an error.)
    __builtin_prefetch(reinterpret_cast<const void*>(reinterpret_cast<uintptr_t>(this) + 16 * sizeof(CoreJobNode)),
                       0);
    // A node that completed, with its lock free once its completion was
    // seen, has left its completer's locked section, and nothing else writes
    // its fields while it stays done: a link to it is taken as satisfied
    // without a write, an arrival or a link as its dependent cannot come (its
    // count is 0). So the round is cleared with plain stores and published by
    // the state, without the lock's atomic exchange, which costs as much as
    // the rest of a chain step's setting up.
    if (job_detail::LoadState(&control_) != job_detail::StateDone || AtomicLoad(&lock_) != 0) [[unlikely]] {
      ResetLocked();
      return;
    }
    ClearRoundAndPublish();
    // Held by this thread from now on (the hold of a builder, above).
    __atomic_store_n(&lock_, BuilderWordForReset(), __ATOMIC_RELEASE);
  }

  // a runs only after b has run. Links are added before a is released: true
  // when the link holds or b has already completed in its round; false (with
  // a message) for null or equal nodes, or when a was already released.
  static bool AddDependency(CoreJobNode* a, CoreJobNode* b) {
    if (a == nullptr || b == nullptr || a == b) [[unlikely]] return RefuseBadPair(a, b);
    // b held by this thread while it builds it: its links are stored without
    // the lock.
    const int32_t mine = job_detail::tBuilderWord;
    int32_t unlocked = __atomic_load_n(&b->lock_, __ATOMIC_RELAXED);
    if (unlocked == mine) {
      if (job_detail::StateOf(__atomic_load_n(&b->control_, __ATOMIC_RELAXED)) == job_detail::StateIdle) {
        return LinkBuilt(a, b, mine);
      }
      // Left by this thread's submission of b: a free lock.
    } else {
      unlocked = 0;
    }
    // b's lock: its dependents may be added by several threads at once, and
    // its completion takes them out under it. Contended, it is waited for
    // out of line.
    if (!__atomic_compare_exchange_n(&b->lock_, &unlocked, 1, false, __ATOMIC_SEQ_CST, __ATOMIC_SEQ_CST))
        [[unlikely]] {
      return LinkContended(a, b);
    }
    return LinkHeld(a, b);
  }
  // Resets a, then makes it depend on each prerequisite.
  static bool DependOnSubmitted(CoreJobNode* a, CoreJobNode* b);
  static bool DependOnSubmitted(CoreJobNode* a, CoreJobNode* b, CoreJobNode* c);
  static bool DependOnSubmitted(CoreJobNode* a, CoreJobNode* b, CoreJobNode* c, CoreJobNode* d);
  static bool DependOnSubmitted(CoreJobNode* a, CoreJobNode* b, CoreJobNode* c, CoreJobNode* d,
                                CoreJobNode* e);

  // A manual-reset event, cleared now and set each time the node completes
  // from now on (Reset clears it again; the arming stays). Null (logged)
  // only when the first arming finds no memory for the event.
  SyncEvent* ArmCompletion();

  const char* GetName() const { return name_; }
  // True once the node has run in its current round (until Reset or the
  // next submission).
  bool IsCompleted() const;
  // True while the node is submitted, queued or running in its round (its
  // round has begun and not yet completed).
  bool IsInFlight() const {
    const int32_t state = job_detail::LoadState(&control_);
    return state != job_detail::StateIdle && state != job_detail::StateDone;
  }

  friend class ThreadPool;
  friend struct JobRuntime;

 private:
  static constexpr int32_t InlineDependents = 3;

  // AddDependency entered holding b's lock, which it lets go.
  static bool LinkHeld(CoreJobNode* a, CoreJobNode* b) {
    if (job_detail::LoadState(&b->control_) == job_detail::StateDone) {
      AtomicStore(&b->lock_, 0);
      return true;  // b has already run in its round
    }
    // Count the link on a, unless a has already been released: then the link
    // comes too late, and counting it would release a a second time.
    // An idle a held by a builder (looked at again after every failed
    // exchange: a node reset meanwhile may be held anew) has its count
    // stored by that builder.
    uint64_t control = __atomic_load_n(&a->control_, __ATOMIC_ACQUIRE);
    for (;;) {
      if (const int32_t held = __atomic_load_n(&a->lock_, __ATOMIC_RELAXED);
          !job_detail::IsPlainLockWord(held) && job_detail::StateOf(control) == job_detail::StateIdle) [[unlikely]] {
        if (held == job_detail::tBuilderWord && CountBuiltLink(a, held)) return StoreLink(a, b);
        // Held by another thread (taken over now), being taken over (waited
        // for), or this thread's and taken over meanwhile.
        TakeOver(a);
        control = __atomic_load_n(&a->control_, __ATOMIC_ACQUIRE);
        continue;
      }
      if (job_detail::PendingOf(control) <= 0) [[unlikely]] return RefuseReleased(a, b);
      if (__atomic_compare_exchange_n(&a->control_, &control, control + 1, false, __ATOMIC_SEQ_CST,
                                      __ATOMIC_ACQUIRE)) {
        return StoreLink(a, b);
      }
    }
  }

  // LinkHeld's store of the link, with a's count raised; lets b's lock go.
  static bool StoreLink(CoreJobNode* a, CoreJobNode* b) {
    // The link is in place before the count shows it: the thread that has
    // claimed b reads its first dependent without the lock (FirstDependent).
    const int32_t count = b->dependentCount_;
    if (count < InlineDependents) {
      __atomic_store_n(&b->dependents_[count], a, __ATOMIC_RELAXED);
    } else if (EngineArray& more = b->moreDependents_; more.count < more.capacity) [[likely]] {
      // A node released to many (a fan-out's root) takes one link per
      // dependent: while its array has room, the link goes straight in.
      ArrayItems<CoreJobNode*>(more)[more.count++] = a;
    } else {
      return LinkBeyondInline(a, b);
    }
    __atomic_store_n(&b->dependentCount_, count + 1, __ATOMIC_RELEASE);
    AtomicStore(&b->lock_, 0);
    return true;
  }

  // a's count raised by a's builder, `mine`, inside a section; false when a
  // was taken over meanwhile.
  static bool CountBuiltLink(CoreJobNode* a, int32_t mine) {
    job_detail::EnterBuild();
    const bool held = __atomic_load_n(&a->lock_, __ATOMIC_RELAXED) == mine;
    if (held) {
      // Idle while held: only this thread moves it, and the count is at least 1.
      __atomic_store_n(&a->control_, __atomic_load_n(&a->control_, __ATOMIC_RELAXED) + 1, __ATOMIC_RELAXED);
    }
    job_detail::LeaveBuild();
    return held;
  }

  // AddDependency on a b that this thread, `mine`, held when it looked: the
  // link stored inside a section, without b's lock, and a's count raised
  // with a plain store too when this thread holds a as well (a fan-out's
  // leaf on its root, the join on a leaf). Anything else (b taken over or
  // already submitted, its array full, a held by another thread or
  // released) goes the locked way.
  static bool LinkBuilt(CoreJobNode* a, CoreJobNode* b, int32_t mine) {
    job_detail::EnterBuild();
    if (__atomic_load_n(&b->lock_, __ATOMIC_RELAXED) == mine &&
        job_detail::StateOf(__atomic_load_n(&b->control_, __ATOMIC_RELAXED)) == job_detail::StateIdle) {
      const int32_t count = b->dependentCount_;
      EngineArray& more = b->moreDependents_;
      if (count < InlineDependents || more.count < more.capacity) {
        uint64_t control = __atomic_load_n(&a->control_, __ATOMIC_ACQUIRE);
        const int32_t held = __atomic_load_n(&a->lock_, __ATOMIC_RELAXED);
        bool counted = false;
        if (held == mine && job_detail::StateOf(control) == job_detail::StateIdle) {
          __atomic_store_n(&a->control_, control + 1, __ATOMIC_RELAXED);
          counted = true;
        } else if (job_detail::IsPlainLockWord(held) || job_detail::StateOf(control) != job_detail::StateIdle) {
          // Nobody's, or submitted: its builder stores its count no more.
          // One try: a failed one (a moved meanwhile) goes the locked way,
          // which looks at a's holder again.
          counted = job_detail::PendingOf(control) > 0 &&
                    __atomic_compare_exchange_n(&a->control_, &control, control + 1, false, __ATOMIC_SEQ_CST,
                                                __ATOMIC_ACQUIRE);
        }
        if (counted) {
          if (count < InlineDependents) {
            __atomic_store_n(&b->dependents_[count], a, __ATOMIC_RELAXED);
          } else {
            ArrayItems<CoreJobNode*>(more)[more.count++] = a;
          }
          __atomic_store_n(&b->dependentCount_, count + 1, __ATOMIC_RELEASE);
          job_detail::LeaveBuild();
          return true;
        }
      }
    }
    job_detail::LeaveBuild();
    return LinkContended(a, b);
  }

  // The usual submission of an idle node by the thread that holds it: the
  // pool stored and the submission counted off with plain stores inside a
  // section. False when the node was taken over meanwhile.
  bool SubmitBuilt(ThreadPool* pool, int32_t mine) {
    job_detail::EnterBuild();
    const uint64_t control = __atomic_load_n(&control_, __ATOMIC_RELAXED);
    const bool held = __atomic_load_n(&lock_, __ATOMIC_RELAXED) == mine &&
                      job_detail::StateOf(control) == job_detail::StateIdle && job_detail::PendingOf(control) > 1;
    if (held) {
      pool_ = pool;
      submitted = 1;
      // From here the hold has lapsed: the prerequisites' completions count
      // the node off with their exchanges.
      __atomic_store_n(&control_,
                       job_detail::Control(job_detail::StateSubmitted, job_detail::PendingOf(control) - 1),
                       __ATOMIC_RELEASE);
    }
    job_detail::LeaveBuild();
    return held;
  }

  // The word Reset leaves in the lock: this thread's, unless the node was
  // ever taken over.
  int32_t BuilderWordForReset() const {
    if (sharedBuild_ != 0) return 0;
    const int32_t word = job_detail::tBuilderWord;
    if (job_detail::IsBuilderWord(word)) [[likely]] return word;
    return word == job_detail::kNoBuilderWordYet ? job_detail::ClaimBuilderWord() : 0;
  }

  // The usual submission of an idle node by its owner: the pool stored
  // first and published by the exchange that also counts the submission
  // off, so the prerequisite that releases the node finds it. False when
  // the word moved meanwhile (a link or an arrival came in; `control` then
  // holds the word found). The other fields of an idle node are as Reset
  // left them.
  bool SubmitIdle(ThreadPool* pool, uint64_t* control) {
    pool_ = pool;
    submitted = 1;
    return __atomic_compare_exchange_n(
        &control_, control,
        job_detail::Control(job_detail::StateSubmitted, job_detail::PendingOf(*control) - 1), false,
        __ATOMIC_SEQ_CST, __ATOMIC_ACQUIRE);
  }

  // Reset's clearing of the round, published last by the state: both
  // paths of Reset, the one without the lock and the locked one.
  void ClearRoundAndPublish() {
    if (dependentCount_ > InlineDependents) moreDependents_.count = 0;
    dependentCount_ = 0;
    waiters_ = 0;
    submitted = 0;
    releasedOutside_ = 0;
    pool_ = nullptr;
    if (armed_) [[unlikely]] completion_->Reset();
    __atomic_store_n(&control_, job_detail::Control(job_detail::StateIdle, 1), __ATOMIC_RELEASE);
  }

  // The out-of-line rest of Reset and AddDependency.
  void ResetLocked();
  static bool LinkContended(CoreJobNode* a, CoreJobNode* b);
  // Before the count of an idle node is changed with an exchange: a node
  // that another thread holds while it builds it is taken over, one being
  // taken over is waited for. Never called inside a build section, which
  // must not wait.
  static void TakeOver(CoreJobNode* node);
  static bool RefuseBadPair(CoreJobNode* a, CoreJobNode* b);
  static bool RefuseReleased(CoreJobNode* a, CoreJobNode* b);
  static bool LinkBeyondInline(CoreJobNode* a, CoreJobNode* b);

  // The first line holds everything a round touches (the fields up to the
  // inline dependents); the rest is read only when a node has more than
  // three dependents, is armed or is named in a message.

  // One word, so that a submission moves the state and counts itself off
  // in a single atomic step: the low half holds the unfinished
  // prerequisites plus one while the node is not submitted (the node is
  // released when it reaches 0), the high half the NodeState
  // (core_job.cpp). Starts idle with a count of 1.
  uint64_t control_ = 1;
  int32_t lock_ = 0;         // guards the fields below and the other state changes
  int32_t waiters_ = 0;      // threads waiting for the node this round
  int32_t dependentCount_ = 0;

 public:
  // Written by the owners: 0, 1 or 2. Pools queue a released node of
  // priority 1 or 2 ahead of the waiting priority-0 nodes.
  uint8_t priority = 0;
  // Set to 1 on submission (owners also set it right before Enqueue);
  // cleared by Reset.
  uint8_t submitted = 0;
  // Written by the owner before submission: 1 makes the pool delete the node
  // once it has run (nothing may wait for, link to or reset such a node).
  uint8_t deleteAfterRun = 0;
  // Written by the owner: 1 for a node meant to run on a worker, one of a
  // set of nodes run one per worker that share their work out among
  // themselves (a replicated job's instances). A thread that helps the
  // pool while it waits leaves such a node to the workers that are awake
  // to take it, for a moment: had it run it, one of those workers would
  // have found nothing to do, and which threads do the work would change
  // from round to round, and with them whose caches hold its data.
  uint8_t forWorkers = 0;
  // Written by the owner: 1 for a node whose work is kept to one thread at
  // a time and whose releaser means to run it itself while it waits (a
  // replicated job of one instance). Released alone by a thread that is no
  // pool's worker, a worker that takes it first leaves it to the
  // threads waiting on the pool for a moment (ThreadPool::WaitForNode
  // takes it) and runs it itself only when none did: run by whichever
  // thread came first, its data would move between caches from round to
  // round (on processors that share no cache, a round then takes four
  // times as long, and the next round on the releaser again).
  uint8_t forReleaser = 0;

 private:
  bool armed_ = false;          // completion_ is set on every completion
  // Set when the node, marked forReleaser, was queued alone by a thread
  // that is no pool's worker; cleared by Reset and when a completed
  // node starts a new round without one.
  uint8_t releasedOutside_ = 0;
  // Set when a thread took the node over from its builder: built by several
  // threads, it is not held by one again (the hold of a builder, above).
  uint8_t sharedBuild_ = 0;
  ThreadPool* pool_ = nullptr;  // the pool of the current submission
  CoreJobNode* dependents_[InlineDependents] = {};
  const char* name_;
  // CoreJobNode*, beyond the inline ones: holds dependentCount_ minus
  // InlineDependents entries when that is positive, else none. Its storage
  // stays with the node from round to round (freed with the node).
  EngineArray moreDependents_;
  // Made by the first ArmCompletion: few nodes are ever waited for through
  // an event, and a mutex and a condition in every node would double its
  // size.
  SyncEvent* completion_ = nullptr;
};

// A pool of threads that run submitted nodes, or, with 0 threads, a queue
// that only the threads waiting on it drain (WaitForNode runs its queued
// nodes meanwhile).
//
// The queue holds `queueEntries` nodes to begin with; nodes of priority 1
// or 2 wait apart (in first-in first-out order, up to 64 entries to begin
// with) and are taken before the others. A full queue grows (doubling,
// logged) instead of refusing or blocking, so a submission never loses work
// and never waits for the threads that drain the queue; only when the memory
// for a larger queue cannot be had does the thread that released the node
// run it at once itself (logged).
//
// A worker takes a long queue a few nodes at a time; those it has not yet
// started are taken by the pool's other threads (and by the threads that
// run its queue while they wait) once the queue is empty, so a worker that
// loses its processor holds up no more than the node it runs.
//
// A node released by a thread of its own pool (a worker, or the thread
// draining a 0-thread queue) may be run directly by that thread next instead
// of going through the queue. While another thread polls in WaitForNode on
// a pool with workers, a worker hands it the next node of the chain the
// worker runs: that thread runs the chain on (a node so run sees
// GetCurrentWorkerIndex -1) until the node it waits for is done, then gives
// the rest back to the queue. A node without a dependent in its own pool
// (a fan-out's leaf, one of a set of nodes meant one per worker) is never
// handed over.
class ThreadPool {
 public:
  // The name is copied (up to 63 bytes); the workers are named after it.
  // `threads` workers are started with the engine's thread priority scale,
  // `stackBytes` (-1 for the default) and the `affinity` mask (0 for any).
  // Idle workers spin a moment for new work before they sleep; `lowLatency`
  // makes that moment four times longer. On a crowded machine (a polling
  // thread of any pool found itself off its processor for more than half a
  // millisecond in the last 100 ms) they spin only some microseconds, so as
  // not to take processors from the threads that make progress. Workers
  // that cannot be started are logged; a pool left with none drains like a
  // 0-thread queue.
  ThreadPool(const char* name, uint32_t threads, int32_t priority, uint32_t queueEntries,
             int32_t stackBytes, int32_t affinity, bool lowLatency);
  // Runs everything already queued (the workers finish the queue; what is
  // left, all of a 0-thread queue, runs on the destroying thread), and stops
  // and joins the workers. Nodes still waiting for prerequisites must not be
  // released after the pool is gone.
  ~ThreadPool();
  ThreadPool(const ThreadPool&) = delete;
  ThreadPool& operator=(const ThreadPool&) = delete;

  // Bounds how long the idle workers and the waiting threads of every pool
  // spin before they sleep (0, the default: each pool's own times). A
  // process whose frames leave the machine mostly idle (a dedicated host)
  // pays a wake-up's microseconds rather than a spinning processor.
  static void SetSpinBound(int64_t nanos);

  // A thread polling in WaitForNode on this pool (one without workers: the
  // main thread's queue), when it is no pool's worker, also runs the queued
  // nodes of `other` meanwhile, as a worker would (a node so run sees
  // GetCurrentWorkerIndex -1), until its node is done: on a loaded machine
  // the workers may be off their processors when a phase's nodes come, and
  // the waiting thread, which is on one, would otherwise only wait for
  // them. Null: it runs this pool's nodes only.
  void SetHelpedPool(ThreadPool* other);
  // With true, a thread that is no pool's worker, polling in WaitForNode on
  // this pool, also runs this pool's queued nodes meanwhile (a node so run
  // sees GetCurrentWorkerIndex -1), until its node is done: for a pool of
  // short nodes, such as a frame's. On a loaded machine the workers are
  // often off their processors when the nodes come, and the waiting thread
  // is on one. Off by default: a pool of long nodes would hold the waiter up
  // with work it does not wait for.
  void SetWaitersRunQueue(bool run);

  // Offers `work` to the threads of this pool that look for work (its idle
  // workers, the threads that run its queue while they wait) until it is
  // withdrawn; false when every place for offers is taken (nobody joins
  // then, which changes no result). WithdrawJoinable returns once no
  // thread is inside a piece of it any more: `work` may then be reset or
  // destroyed. Pieces run on any thread, concurrently.
  bool OfferJoinable(JoinableWork* work);
  void WithdrawJoinable(JoinableWork* work);

  // Queues a linked node: it runs once every prerequisite has run. A node
  // that completed and was not reset starts a new round (without links). A
  // node already submitted and not yet completed is refused (false, logged).
  bool Submit(CoreJobNode* node);
  // Queues a node without links; a node that has prerequisites still waits
  // for them, as with Submit.
  bool Enqueue(CoreJobNode* node);
  // Submit for each of `count` nodes, the ones released at once queued
  // together (one pass over the queue, at most one wake-up). Returns how
  // many were accepted.
  int32_t SubmitAll(CoreJobNode* const* nodes, int32_t count);
  // Returns once the node has run. A worker of this pool, and any thread
  // waiting on a 0-thread pool, runs this pool's queued nodes meanwhile;
  // any other thread runs the chains handed to it (above), and the queued
  // nodes where SetWaitersRunQueue asks for it, except in a wait nested
  // four deep in such runs. A node of many dependents (a fan-out's root)
  // that such a thread would take first is left to the pool's awake
  // workers for a few microseconds: its release is fastest on a thread
  // that has a processor of its own (not on a crowded machine, where the
  // woken workers wait for one and this thread runs it at once). So is a
  // node marked forWorkers, of this pool or of the pool it helps, while at
  // least as many workers are awake as there are such nodes queued. Such a
  // thread also joins the work offered to the pool whose queue it runs
  // (OfferJoinable) while it polls.
  // False at once (logged) for a node that was not submitted in its round,
  // which nothing would ever run. `flags` is reserved (0).
  bool WaitForNode(CoreJobNode* node, int32_t flags = 0);
  // Runs a node (typically built on the caller's stack) to completion:
  // Reset, Enqueue, WaitForNode.
  bool RunAndWait(CoreJobNode* node);

  // The number of worker threads running (0 for a queue without threads).
  int32_t GetWorkerCount() const;
  // The workers' priority and affinity mask (0: any processor): as started,
  // or as last set; setting applies the value to every worker and answers
  // the one before.
  int32_t GetPriority() const;
  int32_t GetAffinity() const;
  int32_t SetPriority(int32_t priority);
  int32_t SetAffinity(int32_t affinity);
  // The index of the calling thread among this pool's workers; -1 on any
  // other thread.
  int32_t GetCurrentWorkerIndex() const;
  const char* GetName() const;
  // The current queue capacity in entries (it only grows).
  int32_t GetQueueCapacity() const;
  // The nodes queued and not yet taken by a thread.
  int32_t GetQueuedCount() const;

  struct Impl;

 private:
  friend struct JobRuntime;
  // Submit for every case but a linked idle node whose prerequisites are
  // still to come: released at once, refused, or not idle.
  bool SubmitRest(CoreJobNode* node);
  Impl* impl_;
};

// A linked node's submission releases nothing: the usual case, here; the
// rest out of line.
inline bool ThreadPool::Submit(CoreJobNode* node) {
  if (node != nullptr) [[likely]] {
    uint64_t control = __atomic_load_n(&node->control_, __ATOMIC_ACQUIRE);
    if (job_detail::StateOf(control) == job_detail::StateIdle && job_detail::PendingOf(control) > 1) [[likely]] {
      const int32_t held = __atomic_load_n(&node->lock_, __ATOMIC_RELAXED);
      if (held == job_detail::tBuilderWord) {
        if (node->SubmitBuilt(this, held)) return true;
      } else if (job_detail::IsPlainLockWord(held) && node->SubmitIdle(this, &control)) {
        return true;
      }
    }
  }
  return SubmitRest(node);
}

}  // namespace engine
