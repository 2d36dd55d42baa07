#include "engine/jobs/core_job.h"

#include <atomic>
#include <charconv>
#include <condition_variable>
#include <cstdio>
#include <cstring>
#include <mutex>
#include <new>
#include <string_view>
#include <utility>

#include <linux/futex.h>
#include <sched.h>
#include <sys/syscall.h>
#include <unistd.h>

#include "engine/atomics.h"
#include "engine/log.h"
#include "engine/memory.h"
#include "engine/thread.h"
#include "platform/os/thread.h"
#include "platform/os/time.h"

namespace engine {

namespace {

using job_detail::Control;
using job_detail::LoadState;
using job_detail::PendingOf;
using job_detail::StateDone;
using job_detail::StateIdle;
using job_detail::StateOf;
using job_detail::StateQueued;
using job_detail::StateRunning;
using job_detail::StateSubmitted;

constexpr uint32_t kPointerWord = ElementWordOf<CoreJobNode*>();

// For the moves of a released node (queued, running, done): its count is 0
// and stays so (a link to it is refused without a write), so nothing else
// changes the word meanwhile.
inline void StoreReleasedState(uint64_t* control, int32_t state) {
  __atomic_store_n(control, Control(state, 0), __ATOMIC_RELEASE);
}
// One prerequisite (or the submission) has come in: true when that was the
// last. The count is at least 1 before, so the state half is untouched.

constexpr int32_t kMaxQueueCapacity = 1 << 28;
constexpr int32_t kReleaseBatch = 64;
// How long an idle worker keeps looking for new work before it sleeps, and
// how long a waiting thread polls its node before it sleeps: the phases of
// a frame follow each other within microseconds, and a sleep and a wake-up
// cost more than the work of a phase, and the main thread takes a while to
// build the next batch of work (a graph of thousands of nodes), which idle
// workers should not sleep through. Low-latency pools look four times
// longer. A waiting thread (the main thread at a barrier, mostly) is the
// one the next phase waits for: woken from sleep on a busy machine it
// starts 30 to 150 microseconds after its node completed, so it polls
// through waits of a few milliseconds, yielding the processor after the
// first microseconds.
constexpr int64_t kIdleSpinNanos = 500000;
constexpr int64_t kLowLatencySpinNanos = 2000000;
constexpr int64_t kWaitSpinNanos = 2000000;
constexpr int32_t kMaxTake = 16;
// How many queued nodes a waiting thread claims at once (RunClaimed), as a
// share of the queue like a worker's (a long queue only): it holds them
// where nobody else can start them, which is what lets it pay one locked
// step for the claim and one for their common dependent's count-offs.
constexpr int32_t kMaxClaim = 16;
constexpr int32_t kClaimDivisor = 8;
// How far apart two nodes of a chain may lie for the next ones to be taken
// as lying at the same distance (RunChain), and how many steps ahead their
// lines are fetched: a step takes tens of nanoseconds, a line from memory a
// hundred or more.
constexpr intptr_t kStrideReach = 256;
constexpr intptr_t kChainAhead = 16;
// Joinable work a pool offers at once (ThreadPool::OfferJoinable), and the
// parts of an offer's word.
constexpr int32_t kOfferPlaces = 4;
constexpr uint64_t kOfferAddress = (uint64_t{1} << 48) - 1;
constexpr uint64_t kOfferJoiner = uint64_t{1} << 48;

// Asks for the line at `address` to be brought here for writing: the
// locked steps of a node then find the line theirs. A plain prefetch (what
// the compiler makes of a write prefetch for the baseline x86-64) brings it
// shared, and the first locked step still waits for the other copies to be
// given up, a round trip to the core that wrote it last. PREFETCHW decodes
// as a no-op on the x86 processors that lack it; like any prefetch it never
// faults, whatever lies at the address.
inline void PrefetchForWrite(const void* address) {
#if defined(__x86_64__)
  asm volatile("prefetchw %0" : : "m"(*static_cast<const char*>(address)));
#else
  __builtin_prefetch(address, 1);
#endif
}

// A chain built in one go lies at one stride: the node that many steps
// ahead of `next` is asked for now, so that it is here when the chain
// reaches it.
inline void PrefetchChainAhead(const void* node, const void* next) {
  const intptr_t stride = reinterpret_cast<intptr_t>(next) - reinterpret_cast<intptr_t>(node);
  if (stride < -kStrideReach || stride > kStrideReach) return;
  const char* ahead = static_cast<const char*>(next) + kChainAhead * stride;
  PrefetchForWrite(ahead);
  PrefetchForWrite(ahead + 64);
}

std::atomic<int64_t> gSpinBound{0};
int64_t SpinFor(int64_t nanos) {
  const int64_t bound = gSpinBound.load(std::memory_order_relaxed);
  return bound > 0 && bound < nanos ? bound : nanos;
}

// A polling thread only pauses for its first microseconds; after that it
// also yields the processor now and then, so that on a busy machine the
// thread that is to produce the work gets to run instead of the threads
// waiting for it. Not on every round: a yield is a system call, and a
// thread inside one notices new work a microsecond late, on every hand-off
// of a frame's phases.
constexpr int64_t kPauseOnlyNanos = 5000;
constexpr int64_t kYieldIntervalNanos = 20000;

// When a polling thread that has spent `spent` so far yields next.
struct YieldPacer {
  int64_t next = kPauseOnlyNanos;
  void Poll(int64_t spent) {
    if (spent <= next) return;
    YieldThread();
    next = spent + kYieldIntervalNanos;
  }
};

// A machine with more runnable threads than processors. A polling thread
// reads the clock every few microseconds; when two reads lie far further
// apart, the thread was off its processor in between (preempted, or a yield
// gave the processor to another thread), and the threads that would make
// progress are waiting for processors too. Far means longer than the pauses
// a virtual machine's host takes its processors for on an idle guest (50 to
// 170 us seen, a few a second, each of which would count the machine as
// crowded for the mark's whole while): a thread that loses its processor to
// a busy one is off it for a time slice, milliseconds (2 to 12 ms seen
// beside a busy thread a processor, but for one of 0.17 ms in 64). A spinner
// that finds such a gap also stops spinning: its processor is wanted. Idle
// workers then spin only a moment before they sleep: on such a machine a
// spinning worker takes a processor from the thread that builds or releases
// the next work (a fan-out's build stretched from 0.3 to 4.5 ms when its
// thread lost its processor to the spinners), and the waiting threads run
// the queues meanwhile. The mark lasts a while after the last such gap, so
// that a pool whose workers no longer spin long enough to be preempted still
// counts the machine as crowded. The moment still spans the gaps between a
// frame's phases (a few microseconds) but not the build of a wide release (a
// fan-out of 10,000 leaves takes its thread 200 us and more).
constexpr int64_t kDescheduledGapNanos = 500000;
// How long a thread that waits on a pool whose workers are awake (looking
// for work, or woken by the push of the node just queued) leaves a wide
// node it claimed first to them: a fan-out's root, mostly. The waiting
// thread is often the main thread sharing its processor with busy ones,
// and a root run there releases all of its dependents at that thread's
// pace while a worker that has a processor of its own would do it at once.
// Over as soon as the queue is seen empty. Not while the machine is
// crowded: a worker woken then waits for a processor, or is put on the
// waker's own, and the waiting thread, which has one, runs the node at once
// (a fan-out of 10,000 leaves beside a busy thread a processor: 350 us
// against 415 with the leave).
constexpr int64_t kLeaveToAwakeNanos = 30000;
// How long it leaves a node meant for a worker (ThreadPool::WaitForNode)
// to the workers looking for work: one that is on its processor takes it
// within a microsecond or two, and meanwhile this thread joins the work
// the node offers once it runs (JoinOffered), so it is not kept from work
// for long; a node still lying after this had better run here.
constexpr int64_t kLeaveForWorkersNanos = 5000;
// How long a worker that took a node its releaser means to run
// (CoreJobNode::forReleaser) leaves it parked for the threads waiting on
// the pool: the releaser gets from its release to its wait in well under a
// microsecond, and a node still lying after this is run by the worker
// (the releaser may not wait through the pool at all).
constexpr int64_t kLeaveForReleaserNanos = 5000;
// A release counts as wide past this many dependents: a chain's step or a
// frame's phase releases a few, which the waiting thread runs at once.
constexpr int32_t kWideRelease = kReleaseBatch;
constexpr int64_t kCrowdedForNanos = 100000000;
constexpr int64_t kCrowdedSpinNanos = 50000;
std::atomic<int64_t> gCrowdedAt{INT64_MIN / 2};  // when a polling thread last found a gap

// Notes a gap seen at `now` (rarely written: at most once a millisecond).
void NoteGap(int64_t now) {
  if (now - gCrowdedAt.load(std::memory_order_relaxed) > 1000000) gCrowdedAt.store(now, std::memory_order_relaxed);
}
bool Crowded(int64_t now) { return now - gCrowdedAt.load(std::memory_order_relaxed) < kCrowdedForNanos; }

// Spins while `keepSpinning` holds, at most `nanos` long (a moment on a
// crowded machine, and no longer once this thread finds it was off its
// processor past kDescheduledGapNanos); true when it stopped because
// `keepSpinning` no longer held.
// A spinner that is to keep its processor (`keepProcessor`) does so for
// the first kCrowdedSpinNanos: past kPauseOnlyNanos it yields at a look
// only where `sharesProcessor(cpu)` says a thread doing the pool's work
// last ran. Past that, and always for other spinners, it yields now and
// then (YieldPacer), which is also how a spinner finds the machine
// crowded (the gap after a yield).
template <class Condition, class SharesProcessor>
bool SpinWhile(int64_t nanos, bool keepProcessor, Condition keepSpinning, SharesProcessor sharesProcessor) {
  const int64_t start = platform::GetMonotonicTicks();
  if (nanos > kCrowdedSpinNanos && Crowded(start)) nanos = kCrowdedSpinNanos;
  int64_t last = start;
  YieldPacer pacer;
  for (;;) {
    for (int32_t i = 0; i < 32; ++i) {
      if (!keepSpinning()) return true;
      SpinPause();
    }
    const int64_t now = platform::GetMonotonicTicks();
    if (now - last > kDescheduledGapNanos) {
      NoteGap(now);
      return !keepSpinning();
    }
    last = now;
    const int64_t spent = now - start;
    if (spent > nanos) return !keepSpinning();
    if (!keepProcessor || spent > kCrowdedSpinNanos) {
      pacer.Poll(spent);
    } else if (spent > kPauseOnlyNanos && sharesProcessor(sched_getcpu())) {
      YieldThread();
    }
  }
}

constinit LogSite kNullNode(3, "jobs", "job operation on a null node");
constinit LogSite kBadLink(3, "jobs", "job node '{}' cannot depend on '{}': {}");
constinit LogSite kInFlight(3, "jobs", "job node '{}' is still queued or running; {} refused");
constinit LogSite kNotSubmitted(3, "jobs", "wait for job node '{}' on pool '{}': the node was not submitted");
constinit LogSite kQueueGrown(4, "jobs", "job queue of pool '{}' was full and grew to {} entries");
constinit LogSite kRanInline(4, "jobs",
                             "job queue of pool '{}' is full and cannot grow; job node '{}' runs on the releasing thread");
constinit LogSite kNoPool(5, "jobs", "job node '{}' was released without a pool and is dropped");
constinit LogSite kThreadFailed(6, "jobs", "pool '{}' could not start worker thread {}");
constinit LogSite kNoWorkers(4, "jobs", "pool '{}' has no worker threads; its queue runs in the threads that wait on it");
constinit LogSite kNoEvent(6, "jobs", "job node '{}' cannot be armed: out of memory for its event");
constinit LogSite kNoMemory(6, "jobs", "pool '{}' could not be created: out of memory");

// Small decimal texts for log arguments.
struct Number {
  explicit Number(int64_t value) {
    auto result = std::to_chars(text, text + sizeof(text) - 1, value);
    *result.ptr = '\0';
  }
  std::string_view View() const { return text; }
  char text[24] = {};
};

[[gnu::noinline, gnu::cold]] void SpinLockContended(int32_t* lock) {
  int32_t spins = 0;
  for (;;) {
    if (AtomicLoad(lock) == 0 && AtomicCompareExchange(lock, 1, 0) == 0) return;
    if (++spins < 64) {
      SpinPause();
    } else {
      YieldThread();
    }
  }
}

// Node locks are almost never contended: one exchange, and the waiting loop
// out of line so that the callers stay small.
inline void SpinLock(int32_t* lock) {
  if (__builtin_expect(AtomicCompareExchange(lock, 1, 0) == 0, 1)) return;
  SpinLockContended(lock);
}

inline void SpinUnlock(int32_t* lock) { AtomicStore(lock, 0); }

// The builders' records (the hold of a builder, core_job.h): one per thread
// that has reset a node, found from a builder word by the threads that take
// a node over. A record is given to another thread once its thread has
// ended: the nodes still held by the old word are then held by the new
// thread, which is as sound (nobody else writes them without taking them
// over, which waits for the new thread's sections just as well).
struct alignas(64) BuilderRecord {
  uint32_t sections = 0;  // entries and exits of build sections: odd inside one
  bool taken = false;     // under gBuildersLock
};
constexpr int32_t kBuilderRecords = 1024;
BuilderRecord gBuilders[kBuilderRecords];
std::mutex gBuildersLock;

// Gives the thread's record back when the thread ends.
struct BuilderRelease {
  int32_t record = -1;
  ~BuilderRelease() {
    if (record < 0) return;
    job_detail::tBuilderWord = job_detail::kNoBuilderWord;
    job_detail::tBuilderSections = nullptr;
    const std::lock_guard<std::mutex> hold(gBuildersLock);
    gBuilders[record].taken = false;
  }
};
thread_local BuilderRelease tBuilderRelease;

// A node that another thread held while it built it, taken from it: the
// lock was taken from the builder's word while the node was idle. The
// barrier makes the builder's next section see the word gone, or its count
// seen odd here; once that has moved on, whatever its sections stored is
// seen here, and it stores nothing more.
[[gnu::noinline, gnu::cold]] void WaitOutBuilderWord(int32_t word) {
  platform::ProcessBarrier();
  const uint32_t* sections = &gBuilders[word - job_detail::kFirstBuilderWord].sections;
  const uint32_t seen = __atomic_load_n(sections, __ATOMIC_ACQUIRE);
  for (int32_t spins = 0; (seen & 1u) != 0 && __atomic_load_n(sections, __ATOMIC_ACQUIRE) == seen; ++spins) {
    if (spins < 64) {
      SpinPause();
    } else {
      YieldThread();
    }
  }
}

// The messages of the node operations, out of line: the paths that log are
// rare, and building the arguments in place would make every caller save
// registers and set up a frame.
[[gnu::noinline, gnu::cold]] void LogInFlight(const char* name, const char* operation) {
  kInFlight.Log({name, operation});
}

[[gnu::noinline, gnu::cold]] void LogNullNode() { kNullNode.Log(); }

[[gnu::noinline, gnu::cold]] bool RefuseLink(const char* a, const char* b, const char* why) {
  kBadLink.Log({a, b, why});
  return false;
}

// Sleeps while *word holds `expected` (or until any wake-up); FutexWake
// wakes up to `count` sleepers of the word.
void FutexWait(std::atomic<int32_t>* word, int32_t expected) {
  syscall(SYS_futex, reinterpret_cast<int32_t*>(word), FUTEX_WAIT_PRIVATE, expected, nullptr, nullptr, 0);
}

void FutexWake(std::atomic<int32_t>* word, int32_t count) {
  syscall(SYS_futex, reinterpret_cast<int32_t*>(word), FUTEX_WAKE_PRIVATE, count, nullptr, nullptr, 0);
}

// Waiting threads sleep here: woken when a node they registered for
// completes and when work arrives in a pool they drain. Waiters are few (the
// main thread at its barriers, workers waiting inside their own pool), so one
// condition for all of them is enough. Built on first use and never
// destroyed, so pools destroyed at exit can still use it.
struct WaitHub {
  std::mutex mutex;
  std::condition_variable wake;
};

WaitHub& Hub() {
  alignas(WaitHub) static unsigned char storage[sizeof(WaitHub)];
  static WaitHub* hub = new (storage) WaitHub;
  return *hub;
}

void WakeWaiters() {
  WaitHub& hub = Hub();
  { std::lock_guard<std::mutex> lock(hub.mutex); }
  hub.wake.notify_all();
}

// The pool whose worker the current thread is, and its index there.
thread_local ThreadPool* tWorkerPool = nullptr;
thread_local int32_t tWorkerIndex = -1;

// How deep the current thread is in waits that run chains handed over by
// a pool's workers (a handed node that itself waits nests one deeper).
// Past kMaxHandDepth a wait only waits: each level holds a wait's and a
// node's frames on this thread's stack, and nothing needs this thread to
// help, since the workers run whatever it does not take.
thread_local int32_t tHandDepth = 0;
// This worker has worked on joinable work since it last slept for want of
// work: the job's next round likely follows within microseconds, and the
// worker keeps its processor for it while it spins (WorkerMain).
thread_local bool tAfterJoinable = false;
constexpr int32_t kMaxHandDepth = 4;

// A completing node takes its dependents out before it publishes its
// completion (it is not touched after that), yet keeps room for its links
// past the inline ones for its next round: a node linked to many every
// frame then links into room it already has instead of growing a new array
// every round and freeing it at completion. Up to kStackLinks dependents
// are copied to the completing thread's stack; more are swapped with this
// thread's scratch array, grown first to hold them, whose room the node
// keeps instead.
constexpr int32_t kStackLinks = 64;
struct LinkScratch {
  EngineArray links;  // CoreJobNode*
  bool busy = false;  // a completion on this thread is using it
  ~LinkScratch() { links.Free(); }
  // Room for `count` dependents, grown geometrically.
  bool Fit(int32_t count) {
    if (links.capacity >= count) return true;
    const int32_t doubled = links.capacity > INT32_MAX / 2 ? INT32_MAX : links.capacity * 2;
    return links.Reserve(count > doubled ? count : doubled, kPointerWord);
  }
};
thread_local LinkScratch tLinkScratch;

}  // namespace

namespace job_detail {

__thread int32_t tBuilderWord = kNoBuilderWordYet;
__thread uint32_t* tBuilderSections = nullptr;

int32_t ClaimBuilderWord() {
  tBuilderWord = kNoBuilderWord;
  // Without the barrier no node can be taken over, so none is held.
  if (!platform::EnableProcessBarriers()) return 0;
  const std::lock_guard<std::mutex> hold(gBuildersLock);
  for (int32_t i = 0; i < kBuilderRecords; ++i) {
    if (gBuilders[i].taken) continue;
    gBuilders[i].taken = true;
    tBuilderRelease.record = i;
    tBuilderSections = &gBuilders[i].sections;
    tBuilderWord = kFirstBuilderWord + i;
    return tBuilderWord;
  }
  return 0;
}

}  // namespace job_detail

struct ThreadPool::Impl {
  // What a worker thread is started with.
  struct WorkerStart {
    Impl* impl;
    int32_t index;
  };

  // One first-in first-out line of queued nodes. Nodes are put in under the
  // pool's push lock; they are taken without a lock, by claiming positions
  // with one compare-exchange of `head`: the idle workers that rush at a new
  // batch meet at one word, instead of queuing for a lock and each writing
  // the queue's line three times while the others read it. Positions only
  // grow (64 bits do not wrap), so a claim made on a stale view fails
  // rather than taking a node twice. The slots are a ring that a full lane
  // replaces by one twice its size; a replaced ring stays until the pool
  // goes, since a thread that read its address may still be reading it.
  struct Lane {
    struct Ring {
      int64_t capacity;
      // capacity - 1 when that is a power of two (every pool the engine
      // makes), else 0: a position's slot is then found with a mask rather
      // than a division, which takes tens of cycles, twice for every node
      // (queued and taken).
      uint64_t mask;
      CoreJobNode** slots;
      Ring* previous;

      CoreJobNode** Slot(uint64_t at) const {
        return &slots[mask != 0 ? at & mask : at % static_cast<uint64_t>(capacity)];
      }
    };

    alignas(64) std::atomic<uint64_t> head{0};  // the next position to take
    // The next position to fill, and the ring: written under the push lock.
    alignas(64) std::atomic<uint64_t> tail{0};
    std::atomic<Ring*> ring{nullptr};

    // Read head first: tail only grows, so it is never behind.
    int64_t Count() const {
      const uint64_t h = head.load();
      return static_cast<int64_t>(tail.load() - h);
    }
    int64_t Capacity() const {
      const Ring* r = ring.load(std::memory_order_acquire);
      return r != nullptr ? r->capacity : 0;
    }

    // A ring of `capacity` empty slots holding positions [from, to) of
    // `old` (null: none), which it keeps; null without memory.
    static Ring* NewRing(int64_t capacity, Ring* old, uint64_t from, uint64_t to) {
      auto* ring = static_cast<Ring*>(EngineAlloc(sizeof(Ring), alignof(Ring)));
      if (ring == nullptr) return nullptr;
      ring->slots = static_cast<CoreJobNode**>(EngineAlloc(sizeof(CoreJobNode*) * static_cast<size_t>(capacity)));
      if (ring->slots == nullptr) {
        EngineFree(ring);
        return nullptr;
      }
      std::memset(ring->slots, 0, sizeof(CoreJobNode*) * static_cast<size_t>(capacity));
      ring->capacity = capacity;
      ring->mask = (capacity & (capacity - 1)) == 0 ? static_cast<uint64_t>(capacity) - 1 : 0;
      ring->previous = old;
      for (uint64_t at = from; at < to; ++at) *ring->Slot(at) = __atomic_load_n(old->Slot(at), __ATOMIC_RELAXED);
      return ring;
    }

    // Under the push lock: stores `node` at position `at` (not yet
    // published), growing a full ring first. False when the lane is full and
    // cannot grow; `grewTo` is set when it grew.
    bool Put(uint64_t at, CoreJobNode* node, int64_t firstCapacity, int32_t* grewTo) {
      Ring* r = ring.load(std::memory_order_relaxed);
      if (r == nullptr || static_cast<int64_t>(at - head.load(std::memory_order_acquire)) >= r->capacity) {
        const int64_t capacity = r == nullptr ? firstCapacity : (r->capacity < 8 ? 16 : r->capacity * 2);
        if (capacity > kMaxQueueCapacity) return false;
        Ring* grown = NewRing(capacity, r, head.load(std::memory_order_acquire), at);
        if (grown == nullptr) return false;
        ring.store(grown, std::memory_order_release);
        if (r != nullptr) *grewTo = static_cast<int32_t>(capacity);
        r = grown;
      }
      __atomic_store_n(r->Slot(at), node, __ATOMIC_RELAXED);
      return true;
    }

    // Claims up to `most` nodes; returns how many. The ring is read after
    // the tail: a ring is published before the positions it alone holds.
    int32_t Take(CoreJobNode** out, int32_t most) {
      uint64_t h = head.load(std::memory_order_acquire);
      for (;;) {
        const uint64_t t = tail.load(std::memory_order_acquire);
        if (h >= t) return 0;
        const Ring* r = ring.load(std::memory_order_acquire);
        const int32_t n = t - h < static_cast<uint64_t>(most) ? static_cast<int32_t>(t - h) : most;
        if (r->mask != 0) {
          for (int32_t i = 0; i < n; ++i) {
            out[i] = __atomic_load_n(&r->slots[(h + static_cast<uint64_t>(i)) & r->mask], __ATOMIC_RELAXED);
          }
        } else {
          for (int32_t i = 0; i < n; ++i) {
            out[i] = __atomic_load_n(r->Slot(h + static_cast<uint64_t>(i)), __ATOMIC_RELAXED);
          }
        }
        // On a stale view the slots may hold later nodes; the claim then fails.
        if (head.compare_exchange_weak(h, h + static_cast<uint64_t>(n), std::memory_order_acq_rel,
                                       std::memory_order_acquire)) {
          return n;
        }
      }
    }

    void Free() {
      for (Ring* r = ring.load(); r != nullptr;) {
        Ring* previous = r->previous;
        EngineFree(r->slots);
        EngineFree(r);
        r = previous;
      }
      ring.store(nullptr);
    }
  };

  ThreadPool* owner = nullptr;
  char name[64] = {};
  // The queue: nodes of priority 1 or 2 in `urgent`, taken before the
  // others in `plain`. `plain` starts with the requested entries; `urgent`
  // is made by the first such node.
  Lane urgent;
  Lane plain;
  int64_t firstCapacity = 0;
  alignas(64) int32_t pushLock = 0;
  // Threads inside PushBatch: the destructor waits for them, since the node
  // they queued may have run (and the pool's owner may be destroying it)
  // before they are done waking the pool's threads.
  std::atomic<int32_t> pushers{0};
  std::atomic<int32_t> drainers{0};  // threads in WaitForNode that run this queue
  // Threads that are not workers of this pool, polling in WaitForNode for
  // a node of it, and the slot through which a worker hands them the next
  // node of the chain it runs (HandToWaiter). The builder of a chain, a
  // thread that linked and submitted it and then waits for its end, has
  // every node's line in its own cache: run there, a step costs what it
  // costs on one processor, where on a worker on another processor each
  // step waits for its line to come over (about ten times as long for a
  // short chain). On a line of its own: the workers read `waitingHelpers`
  // after every step of a chain, the waiters poll `handed`.
  alignas(64) std::atomic<int32_t> waitingHelpers{0};
  std::atomic<CoreJobNode*> handed{nullptr};
  // A node marked forReleaser that a worker took first and leaves for the
  // waiting threads a moment (JobRuntime::ParkForReleaser); the worker
  // runs it if it is still here after that. The waiters poll it.
  alignas(64) std::atomic<CoreJobNode*> parked{nullptr};
  // The pool whose queue a thread waiting on this one drains too.
  std::atomic<ThreadPool*> helped{nullptr};
  // Threads that are no pool's worker run this pool's queued nodes while
  // they wait on it (SetWaitersRunQueue).
  std::atomic<bool> waitersRunQueue{false};
  // The joinable work on offer (OfferJoinable): each place holds the work's
  // address in its low 48 bits and the threads inside a piece of it in the
  // high 16, so that a joiner counts itself in and reads the work in one
  // step, and a withdrawal clears the address and waits for the count. A
  // place is offered again only once it is all zero. `offerEpoch` moves at
  // every offer: the idle threads poll it to join new work.
  alignas(64) std::atomic<uint64_t> offers[kOfferPlaces] = {};
  std::atomic<uint32_t> offerEpoch{0};
  // Idle workers sleep on the futex word `wakeEpoch`, counted in
  // `sleepers`: the low half counts those not yet woken, the high half those
  // a pusher has woken that have not yet left their sleep. Their sum is the
  // workers between counting themselves in and out. A pusher wakes only
  // workers of the low half and moves them to the high half: on a loaded
  // machine a woken worker may wait milliseconds for a processor, and
  // every push of a wide release meanwhile would otherwise make a futex call
  // for workers already woken (a hundred calls a fan-out of 10,000 nodes,
  // on the thread releasing it).
  alignas(64) std::atomic<int32_t> wakeEpoch{0};
  std::atomic<uint64_t> sleepers{0};
  // Idle workers still looking for work: a push they will see wakes nobody.
  // On a line of its own: every idle worker counts itself in and out.
  alignas(64) std::atomic<int32_t> spinning{0};
  alignas(64) std::atomic<bool> stopping{false};
  // The processor the last thread that is no pool's worker ran on when it
  // released nodes to the pool, offered it work or polled for its offered
  // work (-1: none yet). Written only when it changes, on a line of its
  // own: the idle workers read it while they spin.
  alignas(64) std::atomic<int32_t> releaserCpu{-1};

  void NoteReleaserCpu() {
    const int32_t cpu = sched_getcpu();
    if (releaserCpu.load(std::memory_order_relaxed) != cpu) releaserCpu.store(cpu, std::memory_order_relaxed);
  }
  // Whether a thread doing this pool's work last ran on `cpu`: the
  // releasing or polling thread, or (`withWorkers`: a look at every
  // worker's line) another worker in joinable work.
  bool ProcessorTaken(int32_t cpu, int32_t self, bool withWorkers) const {
    if (cpu < 0) return false;
    if (releaserCpu.load(std::memory_order_relaxed) == cpu) return true;
    if (!withWorkers) return false;
    for (int32_t j = 0; j < heldCount; ++j) {
      if (j != self && held[j].joinableCpu.load(std::memory_order_relaxed) == cpu) return true;
    }
    return false;
  }
  alignas(64) int64_t idleSpinNanos = kIdleSpinNanos;
  int32_t shareDivisor = 2;  // twice the requested workers, set before they start
  int32_t workerCount = 0;
  // The priority and affinity the workers were started with or last given.
  int32_t priority = 0;
  int32_t affinity = 0;
  Thread** threads = nullptr;
  WorkerStart* starts = nullptr;

  // The nodes a worker has taken from the queue in one claim and not yet
  // started, where the other threads of the pool (and its waiters) take
  // them when their own queue runs dry. On a loaded machine a worker often
  // loses its processor for milliseconds in the middle of such a share: a
  // fan-out's join then waited for the nodes it still held while every other
  // thread stood idle. Filled only by its worker, and only when empty, so
  // the positions a claim may hold are never overwritten while it can
  // still succeed (they only grow, as in a lane).
  struct Held {
    alignas(64) std::atomic<uint64_t> head{0};
    std::atomic<uint64_t> tail{0};
    // The processor its worker took joinable work on (-1: none), until its
    // share, chain or pieces end, where the pool's idle workers that keep
    // their processors yield (ThreadPool::Impl::ProcessorTaken).
    std::atomic<int32_t> joinableCpu{-1};
    CoreJobNode* slots[kMaxTake] = {};

    void Fill(CoreJobNode* const* nodes, int32_t n) {
      const uint64_t t = tail.load(std::memory_order_relaxed);
      for (int32_t i = 0; i < n; ++i) {
        __atomic_store_n(&slots[(t + static_cast<uint64_t>(i)) % kMaxTake], nodes[i], __ATOMIC_RELAXED);
      }
      tail.store(t + static_cast<uint64_t>(n), std::memory_order_release);
    }
    bool Take(CoreJobNode** out) {
      uint64_t h = head.load(std::memory_order_acquire);
      for (;;) {
        if (h >= tail.load(std::memory_order_acquire)) return false;
        CoreJobNode* node = __atomic_load_n(&slots[h % kMaxTake], __ATOMIC_RELAXED);
        if (head.compare_exchange_weak(h, h + 1, std::memory_order_acq_rel, std::memory_order_acquire)) {
          *out = node;
          return true;
        }
      }
    }
    bool Empty() const { return head.load(std::memory_order_relaxed) >= tail.load(std::memory_order_relaxed); }
  };
  Held* held = nullptr;  // one per requested worker
  int32_t heldCount = 0;

  // The parked node, taken by a waiting thread, or null.
  CoreJobNode* TakeParked() {
    CoreJobNode* node = parked.load(std::memory_order_acquire);
    if (node == nullptr || !parked.compare_exchange_strong(node, nullptr, std::memory_order_acq_rel)) return nullptr;
    return node;
  }

  bool HeldWork() const {
    for (int32_t i = 0; i < heldCount; ++i) {
      if (!held[i].Empty()) return true;
    }
    return false;
  }
  // A node some worker holds (its own lane first for a worker), or false.
  bool TakeHeld(CoreJobNode** out, int32_t self) {
    if (self >= 0 && held[self].Take(out)) return true;
    for (int32_t i = 0; i < heldCount; ++i) {
      if (i != self && held[i].Take(out)) return true;
    }
    return false;
  }

  // The nodes queued and not yet taken. Threads about to sleep count
  // themselves and then look here; pushers publish their nodes and then
  // look at the counts (both sequentially consistent), so a push is never
  // missed by a thread that goes to sleep.
  int64_t Queued() const { return urgent.Count() + plain.Count(); }
  bool HasWork() const { return Queued() > 0; }

  // Under `pushLock`: queues `nodes`, returns how many went in (fewer when
  // the queue is full and cannot grow); `grewTo` is set when it grew.
  int32_t PushLocked(CoreJobNode* const* nodes, int32_t n, int32_t* grewTo) {
    uint64_t urgentTail = urgent.tail.load(std::memory_order_relaxed);
    uint64_t plainTail = plain.tail.load(std::memory_order_relaxed);
    const int64_t urgentFirst = firstCapacity < 64 ? firstCapacity : 64;
    // The room the plain ring has now, looked up once for the batch: the
    // nodes of a wide release go straight into their slots.
    Lane::Ring* plainRing = plain.ring.load(std::memory_order_relaxed);
    int64_t plainRoom =
        plainRing != nullptr
            ? plainRing->capacity - static_cast<int64_t>(plainTail - plain.head.load(std::memory_order_acquire))
            : 0;
    int32_t pushed = 0;
    // The usual batch, plain nodes into room the ring has, in a loop of its
    // own: the general one below keeps its positions in memory.
    if (plainRing != nullptr && plainRing->mask != 0) {
      CoreJobNode** const slots = plainRing->slots;
      const uint64_t mask = plainRing->mask;
      const int32_t fit = plainRoom < n ? static_cast<int32_t>(plainRoom) : n;
      uint64_t at = plainTail;
      while (pushed < fit && nodes[pushed]->priority == 0) {
        __atomic_store_n(&slots[at & mask], nodes[pushed], __ATOMIC_RELAXED);
        ++at;
        ++pushed;
      }
      plainRoom -= pushed;
      plainTail = at;
    }
    for (; pushed < n; ++pushed) {
      CoreJobNode* node = nodes[pushed];
      if (node->priority != 0) {
        if (!urgent.Put(urgentTail, node, urgentFirst, grewTo)) break;
        ++urgentTail;
      } else if (plainRoom > 0) {
        __atomic_store_n(plainRing->Slot(plainTail), node, __ATOMIC_RELAXED);
        --plainRoom;
        ++plainTail;
      } else {
        if (!plain.Put(plainTail, node, firstCapacity, grewTo)) break;
        ++plainTail;
        // Grown: the new ring's room, as above.
        plainRing = plain.ring.load(std::memory_order_relaxed);
        plainRoom = plainRing->capacity - static_cast<int64_t>(plainTail - plain.head.load(std::memory_order_acquire));
      }
    }
    // Published once per lane for the whole batch: the idle threads rush at
    // the nodes when they see them.
    if (urgentTail != urgent.tail.load(std::memory_order_relaxed)) urgent.tail.store(urgentTail);
    if (plainTail != plain.tail.load(std::memory_order_relaxed)) plain.tail.store(plainTail);
    return pushed;
  }

  // Takes up to `most` nodes, the urgent ones first; returns how many.
  int32_t Take(CoreJobNode** out, int32_t most) {
    const int32_t taken = urgent.Take(out, most);
    return taken > 0 ? taken : plain.Take(out, most);
  }
  // One node from the queue, else one a worker holds; `self` is the
  // calling worker's index (-1 for other threads).
  bool TakeOne(CoreJobNode** out, int32_t self) { return Take(out, 1) == 1 || TakeHeld(out, self); }
};

// The node machinery shared by the pools and the nodes.
struct JobRuntime {
  // A node's lock. Its word is 0 when free, 1 when taken, a builder's word
  // (core_job.h: held by that thread while the node is idle, a free lock
  // once it was submitted), or kTakingOverWord (taken, its taker waiting
  // for the builder). Uncontended, one exchange inline.
  static void LockNode(CoreJobNode* node) {
    int32_t word = __atomic_load_n(&node->lock_, __ATOMIC_RELAXED);
    if (word == 0) {
      if (__atomic_compare_exchange_n(&node->lock_, &word, 1, false, __ATOMIC_SEQ_CST, __ATOMIC_SEQ_CST))
          [[likely]] {
        return;
      }
    } else if (job_detail::IsBuilderWord(word) && TakeOverFrom(node, word, 1)) [[likely]] {
      return;  // the word a submission left (a completion), or a holder's
    }
    LockNodeSlow(node);
  }
  // LockNode for the completion of a node by the thread that ran it: such a
  // node stays running until that thread marks it done, so a builder's word
  // in its lock is the one its submission left, and is taken as a free lock
  // at once.
  static void LockRunNode(CoreJobNode* node) {
    int32_t word = __atomic_load_n(&node->lock_, __ATOMIC_RELAXED);
    if ((word == 0 || job_detail::IsBuilderWord(word)) &&
        __atomic_compare_exchange_n(&node->lock_, &word, 1, false, __ATOMIC_SEQ_CST, __ATOMIC_SEQ_CST))
        [[likely]] {
      return;
    }
    LockNodeSlow(node);
  }
  [[gnu::noinline]] static void LockNodeSlow(CoreJobNode* node) {
    int32_t spins = 0;
    for (;;) {
      int32_t word = __atomic_load_n(&node->lock_, __ATOMIC_RELAXED);
      if (job_detail::IsBuilderWord(word)) {
        if (TakeOverFrom(node, word, 1)) return;
        continue;
      }
      if (word == 0) {
        if (__atomic_compare_exchange_n(&node->lock_, &word, 1, false, __ATOMIC_SEQ_CST, __ATOMIC_SEQ_CST)) return;
        continue;
      }
      SpinWaitRound(&spins);  // taken, or being taken over
    }
  }
  // Takes the lock from a builder's word, through the taking-over mark
  // (false when the word moved meanwhile), and leaves it as `leaveAs` (1:
  // taken by this thread, 0: free). The word may be one a submission left
  // behind, or the same word on a node that was completed, reset and held
  // anew since it was read: so whether the node is held is asked only once
  // the mark is in. An idle node held by another thread is taken over:
  // nothing is done with it until its builder is outside its section, and
  // it is held by no one again.
  static bool TakeOverFrom(CoreJobNode* node, int32_t word, int32_t leaveAs) {
    if (!__atomic_compare_exchange_n(&node->lock_, &word, job_detail::kTakingOverWord, false, __ATOMIC_SEQ_CST,
                                     __ATOMIC_SEQ_CST)) {
      return false;
    }
    if (word != job_detail::tBuilderWord && LoadState(&node->control_) == StateIdle) [[unlikely]] {
      node->sharedBuild_ = 1;
      WaitOutBuilderWord(word);
    }
    __atomic_store_n(&node->lock_, leaveAs, __ATOMIC_RELEASE);
    return true;
  }
  // Before a count-off: an idle node whose count its builder may be storing
  // is taken over, or its taking over waited for.
  static void SettleBuilder(CoreJobNode* node) {
    const int32_t word = __atomic_load_n(&node->lock_, __ATOMIC_RELAXED);
    if (!job_detail::IsPlainLockWord(word) && word != job_detail::tBuilderWord &&
        LoadState(&node->control_) == StateIdle) [[unlikely]] {
      CoreJobNode::TakeOver(node);
    }
  }
  // TakeOver: without holding the lock when taking it over, and waiting
  // (without taking it) while another thread takes the node over, so that
  // a thread holding another node's lock never waits for this one's.
  [[gnu::noinline]] static void TakeOverIdle(CoreJobNode* node) {
    int32_t spins = 0;
    for (;;) {
      const int32_t word = __atomic_load_n(&node->lock_, __ATOMIC_RELAXED);
      if (job_detail::IsPlainLockWord(word) || word == job_detail::tBuilderWord ||
          LoadState(&node->control_) != StateIdle) {
        return;
      }
      if (word != job_detail::kTakingOverWord) {
        if (TakeOverFrom(node, word, 0)) return;
      } else {
        SpinWaitRound(&spins);
      }
    }
  }

  // Queues `nodes` (all released for `pool`) in one go; returns how many
  // went in. Wakes the threads that can run them.
  static int32_t PushBatch(ThreadPool* pool, CoreJobNode* const* nodes, int32_t n) {
    ThreadPool::Impl* impl = pool->impl_;
    if (impl == nullptr || n <= 0) return 0;
    int32_t grewTo = 0;
    // A node kept to one thread, queued alone by a thread that is no pool's
    // worker: its releaser means to run it (CoreJobNode::forReleaser). A
    // worker of another pool never takes a node left for the waiters
    // (ThreadPool::WaitForNode), so one it queues is not left. Marked
    // before it is published.
    if (n == 1 && nodes[0]->forReleaser != 0) nodes[0]->releasedOutside_ = tWorkerPool == nullptr ? 1 : 0;
    if (impl->workerCount > 0 && tWorkerPool == nullptr) impl->NoteReleaserCpu();
    impl->pushers.fetch_add(1);
    SpinLock(&impl->pushLock);
    const int32_t pushed = impl->PushLocked(nodes, n, &grewTo);
    SpinUnlock(&impl->pushLock);
    if (grewTo != 0) kQueueGrown.Log({impl->name, Number(grewTo).View()});
    if (pushed == 0) {
      impl->pushers.fetch_sub(1);
      return 0;
    }
    // Either a thread going to sleep sees the new nodes, or this sees it
    // counted. As many sleepers as there are new nodes beyond the
    // workers still looking for work are woken, all in one call: woken one
    // after another, each by the one before, the last of eight starts a
    // hundred microseconds after the first. A worker that takes work and
    // leaves some behind still wakes the next one (WorkerMain), so a wide
    // release costs the releasing thread one wake-up call at most.
    WakeIfIdle(impl, pushed);
    if (impl->drainers.load() > 0) WakeWaiters();
    impl->pushers.fetch_sub(1, std::memory_order_release);
    return pushed;
  }

  // Wakes up to `nodes` sleepers, fewer by the workers still looking.
  static void WakeIfIdle(ThreadPool::Impl* impl, int32_t nodes) {
    const int32_t wanted = nodes - impl->spinning.load();
    if (wanted <= 0) return;
    uint64_t word = impl->sleepers.load();
    int32_t wake = 0;
    for (;;) {
      const int32_t unwoken = static_cast<int32_t>(static_cast<uint32_t>(word));
      if (unwoken == 0) return;
      wake = wanted < unwoken ? wanted : unwoken;
      const uint64_t moved = static_cast<uint64_t>(static_cast<uint32_t>(wake));
      if (impl->sleepers.compare_exchange_weak(word, word - moved + (moved << 32))) break;
    }
    impl->wakeEpoch.fetch_add(1);
    FutexWake(&impl->wakeEpoch, wake);
  }

  // Collects released nodes per pool so that a fan-out takes each queue's
  // push lock once per batch rather than once per node. Nodes that no queue can
  // take are kept to be run by this thread once the releasing node has
  // published its completion (RunLeftovers).
  struct ReleaseBatch {
    ThreadPool* pool = nullptr;
    int32_t count = 0;
    CoreJobNode* nodes[kReleaseBatch];
    EngineArray leftovers;

    ~ReleaseBatch() {
      if (leftovers.items != nullptr) leftovers.Free();
    }

    void Add(CoreJobNode* node) {
      if (count == kReleaseBatch || (count > 0 && node->pool_ != pool)) Flush();
      pool = node->pool_;
      nodes[count++] = node;
    }
    // Counts off each of `n` dependents and gathers the released ones, the
    // first of `runner`'s into *next while that is empty (for the caller to
    // run): a wide release's loop, which keeps its place in registers
    // rather than in the batch.
    void ReleaseEach(CoreJobNode* const* dependents, int32_t n, ThreadPool* runner, CoreJobNode** next) {
      ThreadPool* at = pool;
      int32_t filled = count;
      const auto gather = [&](CoreJobNode* dependent, ThreadPool* to) {
        if (to != at || filled == kReleaseBatch) {
          pool = at;
          count = filled;
          Flush();
          filled = 0;
          at = to;
        }
        nodes[filled++] = dependent;
      };
      int32_t i = 0;
      if (*next == nullptr && runner != nullptr) {
        for (; i < n; ++i) {
          ThreadPool* to = CountOffToPool(dependents[i]);
          if (to == runner) {
            *next = dependents[i++];
            break;
          }
          if (to != nullptr) gather(dependents[i], to);
        }
      }
      for (; i < n; ++i) {
        if (ThreadPool* to = CountOffToPool(dependents[i])) gather(dependents[i], to);
      }
      pool = at;
      count = filled;
    }
    void Flush() {
      if (count == 0) return;
      for (int32_t i = PushBatch(pool, nodes, count); i < count; ++i) {
        LogRanInline(nodes[i]);
        if (leftovers.Grow(kPointerWord, &nodes[i]) == nullptr) RunChain(nullptr, nodes[i]);
      }
      count = 0;
    }
    void RunLeftovers() {
      for (int32_t i = 0; i < leftovers.count; ++i) RunChain(nullptr, ArrayAt<CoreJobNode*>(leftovers, i));
      leftovers.count = 0;
    }
  };

  // Submit's bookkeeping: true when the node was accepted, with *released
  // set when nothing holds it back any more.
  static bool StartRound(ThreadPool* pool, CoreJobNode* node, bool* released);

  // StartRound for a node that is not idle: refused while in flight; a
  // completed node starts a new round without links and without waiters.
  [[gnu::noinline]] static bool StartRoundLocked(ThreadPool* pool, CoreJobNode* node, bool* released) {
    LockNode(node);
    uint64_t control = __atomic_load_n(&node->control_, __ATOMIC_ACQUIRE);
    for (;;) {
      const int32_t state = StateOf(control);
      if (state >= StateSubmitted && state <= StateRunning) {
        SpinUnlock(&node->lock_);
        LogInFlight(node->name_, "submission");
        return false;
      }
      if (state == StateDone) {
        node->waiters_ = 0;
        // Marked by a push of the round before: this round's push marks
        // it again only when it queues the node alone.
        node->releasedOutside_ = 0;
        if (node->armed_) node->completion_->Reset();
      }
      node->pool_ = pool;
      node->submitted = 1;
      // A completed node's links were used up: it counts only its submission.
      const int32_t pending = state == StateDone ? 1 : PendingOf(control);
      if (__atomic_compare_exchange_n(&node->control_, &control, Control(StateSubmitted, pending - 1), false,
                                      __ATOMIC_SEQ_CST, __ATOMIC_ACQUIRE)) {
        SpinUnlock(&node->lock_);
        *released = pending == 1;
        return true;
      }
    }
  }

  // AddDependency's store of a link past the inline dependents when the
  // array has no room left; entered holding b's lock, with a's count
  // already raised.
  [[gnu::noinline]] static bool LinkBeyondInline(CoreJobNode* a, CoreJobNode* b) {
    EngineArray& more = b->moreDependents_;
    const bool stored = more.Grow(kPointerWord, &a) != nullptr;
    if (stored) __atomic_store_n(&b->dependentCount_, b->dependentCount_ + 1, __ATOMIC_RELEASE);
    SpinUnlock(&b->lock_);
    if (stored) return true;
    RefuseLink(a->name_, b->name_, "out of memory");
    if (CountOff(a)) ReleaseAlone(a);
    return false;
  }

  // AddDependency's refusals, out of line so that its path stays short.
  [[gnu::noinline, gnu::cold]] static bool RefuseBadPair(CoreJobNode* a, CoreJobNode* b) {
    if (a == nullptr || b == nullptr) {
      LogNullNode();
      return false;
    }
    return RefuseLink(a->name_, b->name_, "a node cannot wait for itself");
  }
  // Entered holding b's lock.
  [[gnu::noinline, gnu::cold]] static bool RefuseReleased(CoreJobNode* a, CoreJobNode* b) {
    SpinUnlock(&b->lock_);
    return RefuseLink(a->name_, b->name_, "the node was already released");
  }

  [[gnu::noinline, gnu::cold]] static void LogRanInline(CoreJobNode* node) {
    kRanInline.Log({node->pool_->GetName(), node->name_});
  }
  [[gnu::noinline, gnu::cold]] static void LogNoPool(CoreJobNode* node) { kNoPool.Log({node->name_}); }

  // One prerequisite (or the submission) has come in: true when that was
  // the last. The count is at least 1 before, so the state half is
  // untouched.
  static bool CountOff(CoreJobNode* node) {
    SettleBuilder(node);
    return PendingOf(__atomic_sub_fetch(&node->control_, 1, __ATOMIC_SEQ_CST)) == 0;
  }

  // The node's last prerequisite (or its submission) has come in.
  static bool MarkReleased(CoreJobNode* node) {
    if (node->pool_ == nullptr || LoadState(&node->control_) != StateSubmitted) [[unlikely]] {
      LogNoPool(node);
      return false;
    }
    StoreReleasedState(&node->control_, StateQueued);
    return true;
  }

  // Prerequisites of `node` have come in (one, or `arrivals`): true when
  // that released it (marked queued, for the caller to queue or run). The
  // word the count leaves tells a submitted node's release apart without
  // reading it again.
  static bool CountOffReleases(CoreJobNode* node, uint64_t arrivals = 1) {
    SettleBuilder(node);
    const uint64_t after = __atomic_sub_fetch(&node->control_, arrivals, __ATOMIC_SEQ_CST);
    if (after == Control(StateSubmitted, 0) && node->pool_ != nullptr) [[likely]] {
      StoreReleasedState(&node->control_, StateQueued);
      return true;
    }
    return PendingOf(after) == 0 && MarkReleased(node);
  }

  // One prerequisite of `node` has come in: the pool of the node when that
  // released it (marked queued), else null.
  static ThreadPool* CountOffToPool(CoreJobNode* node) {
    SettleBuilder(node);
    const uint64_t after = __atomic_sub_fetch(&node->control_, 1, __ATOMIC_SEQ_CST);
    if (after == Control(StateSubmitted, 0)) [[likely]] {
      if (ThreadPool* pool = node->pool_) {
        StoreReleasedState(&node->control_, StateQueued);
        return pool;
      }
    }
    return PendingOf(after) == 0 && MarkReleased(node) ? node->pool_ : nullptr;
  }

  [[gnu::noinline]] static void ReleaseAlone(CoreJobNode* node) {
    if (!MarkReleased(node)) return;
    ReleaseBatch batch;
    batch.Add(node);
    batch.Flush();
    batch.RunLeftovers();
  }

  // The first dependent of a node this thread has claimed and not yet run,
  // or null. Links may still come in meanwhile (AddDependency publishes the
  // count after the link), but the first one stays until the node is reset,
  // which cannot happen while it is in flight.
  static CoreJobNode* FirstDependent(const CoreJobNode* node) {
    if (__atomic_load_n(&node->dependentCount_, __ATOMIC_ACQUIRE) < 1) return nullptr;
    return __atomic_load_n(&node->dependents_[0], __ATOMIC_RELAXED);
  }

  // Count-offs this thread has left owed to one node (RunClaimed,
  // RunShare): each stands for a completed prerequisite of `to`, paid with
  // the count-off of the next completion on this thread, whose first
  // dependent is `to` too.
  struct Owed {
    CoreJobNode* to;
    int32_t count;
  };
  // The arrivals the count-off of `first`, the first dependent of the node
  // completing now, carries: its own and what is owed. Owed to another node
  // (which the claims rule out) they are paid on their own.
  static uint64_t ArrivalsWith(Owed owed, const CoreJobNode* first) {
    if (owed.count == 0) return 1;
    if (owed.to == first) return 1 + static_cast<uint64_t>(owed.count);
    PayApart(owed.to, owed.count);
    return 1;
  }
  [[gnu::noinline, gnu::cold]] static void PayApart(CoreJobNode* node, int32_t arrivals) {
    if (!CountOffReleases(node, static_cast<uint64_t>(arrivals))) return;
    ReleaseBatch batch;
    batch.Add(node);
    batch.Flush();
    batch.RunLeftovers();
  }

  // What a completing node needs after its lock is let go, as bits of one
  // word that the completing paths test at once.
  enum Finished : uint32_t { kFinishedPlain = 0, kWakeWaiters = 1, kDeleteNode = 2 };
  // Marks a node done and lets its lock go: the last touch of the node.
  // Entered holding its lock with its dependents taken.
  [[gnu::always_inline]] static inline Finished FinishLocked(CoreJobNode* node) {
    __atomic_store_n(&node->dependentCount_, 0, __ATOMIC_RELAXED);
    StoreReleasedState(&node->control_, StateDone);  // from now on new links count as satisfied
    const auto finished = static_cast<Finished>((node->waiters_ > 0 ? kWakeWaiters : 0u) |
                                                (node->deleteAfterRun != 0 ? kDeleteNode : 0u));
    if (node->armed_) node->completion_->Set();
    SpinUnlock(&node->lock_);
    return finished;
  }

  // Finishes a node that has run: publishes its completion, then releases
  // its dependents. The dependents are taken out of the node first, so the
  // node is not touched after its completion is published: whoever sees it
  // completed (a waiter, a dependent) may reset, resubmit or free it.
  // Returns a released dependent of `runner` (the pool whose queue the
  // calling thread is running) for the caller to run next, or null.
  //
  // Most nodes have one dependent or none (every step of a chain, every
  // leaf of a fan-out): those finish here without the release batch, whose
  // set-up and tear-down would be most of the work of such a step.
  static CoreJobNode* Complete(CoreJobNode* node, ThreadPool* runner) {
    LockRunNode(node);
    return CompleteLocked(node, runner, Owed{nullptr, 0});
  }
  // Complete entered holding the node's lock, paying what this thread owes
  // (RunClaimed, RunShare) with the count-off of its first dependent.
  static CoreJobNode* CompleteLocked(CoreJobNode* node, ThreadPool* runner, Owed owed) {
    const int32_t count = node->dependentCount_;
    if (count > 1) return CompleteMany(node, runner, count, owed);
    CoreJobNode* dependent = count == 1 ? node->dependents_[0] : nullptr;
    const Finished finished = FinishLocked(node);
    const uint64_t arrivals = ArrivalsWith(owed, dependent);
    CoreJobNode* next = nullptr;
    CoreJobNode* leftover = nullptr;
    if (dependent != nullptr && CountOffReleases(dependent, arrivals)) {
      if (runner != nullptr && dependent->pool_ == runner) {
        next = dependent;
      } else if (CoreJobNode* queued = dependent; PushBatch(dependent->pool_, &queued, 1) != 1) {
        leftover = dependent;
        LogRanInline(dependent);
      }
    }
    if (finished != kFinishedPlain || leftover != nullptr) [[unlikely]] {
      AfterCompletion(node, finished, leftover);
    }
    return next;
  }
  // Complete's rare last steps: the waiters woken, a node that could not be
  // queued run here, a node that deletes itself deleted (nobody else holds
  // it).
  [[gnu::noinline]] static void AfterCompletion(CoreJobNode* node, Finished finished, CoreJobNode* leftover) {
    if ((finished & kWakeWaiters) != 0) WakeWaiters();
    if (leftover != nullptr) RunChain(nullptr, leftover);
    if ((finished & kDeleteNode) != 0) delete node;
  }
  // Complete for a node of one dependent, entered holding its lock, whose
  // count-off is left owed (with what was owed before) to the next
  // completion on this thread: that dependent is the next node's first.
  [[gnu::always_inline]] static inline void CompleteOwing(CoreJobNode* node, Owed* owed) {
    CoreJobNode* const dependent = node->dependents_[0];
    const Finished finished = FinishLocked(node);
    owed->count = static_cast<int32_t>(ArrivalsWith(*owed, dependent));
    owed->to = dependent;
    if (finished != kFinishedPlain) [[unlikely]] AfterCompletion(node, finished, nullptr);
  }

  // Complete for a node with several dependents; entered holding its lock.
  [[gnu::noinline]] static CoreJobNode* CompleteMany(CoreJobNode* node, ThreadPool* runner, int32_t count,
                                                     Owed owed) {
    CoreJobNode* first[kStackLinks];
    const int32_t inlineCount = count < CoreJobNode::InlineDependents ? count : CoreJobNode::InlineDependents;
    for (int32_t i = 0; i < inlineCount; ++i) first[i] = node->dependents_[i];
    const int32_t beyond = count - inlineCount;
    CoreJobNode* const* more = first + inlineCount;
    LinkScratch& scratch = tLinkScratch;
    bool usesScratch = false;
    // The node's links with their storage, taken out only when they fit
    // neither the stack nor the scratch array (a completion nested in
    // another on this thread, or no memory to grow it).
    EngineArray taken;
    EngineArray& links = node->moreDependents_;
    if (beyond > 0 && count <= kStackLinks) {
      std::memcpy(first + inlineCount, links.items, sizeof(CoreJobNode*) * static_cast<size_t>(beyond));
      links.count = 0;
    } else if (beyond > 0 && !scratch.busy && scratch.Fit(beyond)) {
      // The links go to the scratch array and its room (as large) to the
      // node: nothing is copied.
      std::swap(links, scratch.links);
      links.count = 0;
      usesScratch = scratch.busy = true;
      more = ArrayItems<CoreJobNode*>(scratch.links);
    } else if (beyond > 0) {
      taken = links;
      links = EngineArray();
      more = ArrayItems<CoreJobNode*>(taken);
    }
    const Finished finished = FinishLocked(node);
    const bool waiters = (finished & kWakeWaiters) != 0;
    const bool deleteNode = (finished & kDeleteNode) != 0;

    const uint64_t firstArrivals = ArrivalsWith(owed, first[0]);
    CoreJobNode* next = nullptr;
    ReleaseBatch batch;
    if (CountOffReleases(first[0], firstArrivals)) {
      if (runner != nullptr && first[0]->pool_ == runner) {
        next = first[0];
      } else {
        batch.Add(first[0]);
      }
    }
    batch.ReleaseEach(first + 1, inlineCount - 1, runner, &next);
    batch.ReleaseEach(more, beyond, runner, &next);
    if (usesScratch) {
      scratch.links.count = 0;
      scratch.busy = false;
    }
    if (batch.count > 0) batch.Flush();
    if (taken.items != nullptr) taken.Free();
    if (waiters) WakeWaiters();
    if (batch.leftovers.count > 0) batch.RunLeftovers();
    // Nobody else holds a node that deletes itself.
    if (deleteNode) delete node;
    return next;
  }

  // Runs a released node and, while that releases work of `runner`, the
  // released nodes too.
  //
  // A chain's nodes mostly lie one after the other in an array: when the
  // next node sits a node's width from this one, the node that many widths
  // further on is asked for now, for writing, so that each step finds its
  // node's lines already here instead of waiting for them from memory (a
  // step's own work is far shorter than one such wait).
  static void RunChain(ThreadPool* runner, CoreJobNode* node) {
    // Only a worker of the pool hands its chain on: a waiting thread that
    // runs one keeps it until its own node is done.
    RunChainHanding(runner, node, runner != nullptr && tWorkerPool == runner ? runner->impl_ : nullptr);
  }
  // RunChain for a caller that knows whether it is a worker of `runner`
  // (`handTo` its pool's, else null): the threads that run a queue node
  // after node look that up once, not at every node (a thread-local of a
  // shared library costs a call to read).
  static void RunChainHanding(ThreadPool* runner, CoreJobNode* node, ThreadPool::Impl* handTo) {
    while (node != nullptr) {
      StoreReleasedState(&node->control_, StateRunning);
      node->Run();
      CoreJobNode* next = Complete(node, runner);
      if (next != nullptr && handTo != nullptr && handTo->waitingHelpers.load(std::memory_order_relaxed) > 0 &&
          HandToWaiter(handTo, next)) {
        return;
      }
      if (next != nullptr) PrefetchChainAhead(node, next);
      node = next;
    }
  }

  // Offers the released `node` to a thread waiting on the pool; true when
  // one has it or will take it. The slot is filled and then the waiters
  // counted again, while a waiter that stops waiting uncounts itself and
  // then empties the slot (both sequentially consistent): a node is never
  // left in the slot with nobody to take it, and the exchange on the slot
  // gives it to one thread only.
  static bool HandToWaiter(ThreadPool::Impl* impl, CoreJobNode* node) {
    CoreJobNode* empty = nullptr;
    if (!impl->handed.compare_exchange_strong(empty, node)) return false;  // one is still being taken
    if (impl->waitingHelpers.load() > 0) return true;
    CoreJobNode* mine = node;
    return !impl->handed.compare_exchange_strong(mine, nullptr);  // taken back: run here after all
  }

  // The node handed over for a waiter of the pool, or null.
  static CoreJobNode* TakeHanded(ThreadPool::Impl* impl) {
    CoreJobNode* node = impl->handed.load(std::memory_order_relaxed);
    if (node == nullptr || !impl->handed.compare_exchange_strong(node, nullptr)) return nullptr;
    return node;
  }

  // Queues a released node of `pool`, or runs it here when the queue is
  // full and cannot grow.
  // A node the waiting thread has just claimed, put back for the awake
  // workers when its release is wide (a fan-out's root): true when it went
  // back. Its links are read while this thread holds it.
  // A node meant for a worker goes back only while the workers looking for
  // work are enough for it and for every node still queued, so that each
  // is taken at once; otherwise this thread runs it, as it would any node.
  static bool LeaveToAwake(ThreadPool* pool, CoreJobNode* node) {
    ThreadPool::Impl* impl = pool->impl_;
    if (node->forWorkers != 0) {
      if (impl->spinning.load() < impl->Queued() + 1) return false;
    } else {
      if (__atomic_load_n(&node->dependentCount_, __ATOMIC_ACQUIRE) <= kWideRelease) return false;
      if (impl->spinning.load() == 0 && (impl->sleepers.load() >> 32) == 0) return false;
    }
    return PushBatch(pool, &node, 1) == 1;
  }

  static void PushOrRun(ThreadPool* pool, CoreJobNode* node) {
    if (PushBatch(pool, &node, 1) == 1) return;
    LogRanInline(node);
    RunChain(nullptr, node);
  }

  // A waiting thread runs a handed node and the chain it releases in this
  // pool, until the node it waits for is done: the rest goes back to the
  // workers through the queue, so that the waiter's return is not held up
  // by work it does not wait for. The caller counts itself one wait deeper
  // (tHandDepth) meanwhile, once for all the nodes it runs in a row.
  static void RunHanded(ThreadPool* pool, CoreJobNode* node, const CoreJobNode* awaited) {
    while (node != nullptr) {
      StoreReleasedState(&node->control_, StateRunning);
      node->Run();
      CoreJobNode* next = Complete(node, pool);
      if (next == nullptr) break;
      if (LoadState(&awaited->control_) == StateDone) {
        PushOrRun(pool, next);
        break;
      }
      PrefetchChainAhead(node, next);
      node = next;
    }
  }

  // How many of `impl`'s queued nodes one take claims: the queue's
  // `divisor`th part, at least one and at most `most`, so that a long queue
  // is shared out rather than met at its head by every thread for each node.
  static int32_t ShareOfQueue(ThreadPool::Impl* impl, int32_t divisor, int32_t most) {
    const int64_t share = impl->Queued() / divisor;
    return share < 1 ? 1 : (share > most ? most : static_cast<int32_t>(share));
  }

  // A waiting thread's claim of a few queued nodes of `impl` (at most
  // kMaxClaim, fewer from a short queue, one from a queue of a few), else
  // one a worker holds; returns how many. A frame's phases queue a few
  // nodes at a time, and the claimed ones that the waiter has not started
  // when its node is done go back to the queue, a push each.
  static int32_t ClaimShare(ThreadPool::Impl* impl, CoreJobNode** out) {
    const int32_t divisor = impl->shareDivisor < kClaimDivisor ? kClaimDivisor : impl->shareDivisor;
    const int32_t taken = impl->Take(out, ShareOfQueue(impl, divisor, kMaxClaim));
    if (taken > 0) return taken;
    if ((out[0] = impl->TakeParked()) != nullptr) return 1;
    return impl->TakeHeld(out, -1) ? 1 : 0;
  }

  // A worker that took `node` alone, a node its releaser outside the pool
  // means to run, parks it for the threads waiting on the pool until one
  // takes it or the moment is over: true when one took it, false when the
  // worker is to run it (the moment passed, or another node is parked).
  static bool ParkForReleaser(ThreadPool::Impl* impl, CoreJobNode* node) {
    CoreJobNode* empty = nullptr;
    if (!impl->parked.compare_exchange_strong(empty, node, std::memory_order_acq_rel)) return false;
    const int64_t until = platform::GetMonotonicTicks() + kLeaveForReleaserNanos;
    for (;;) {
      for (int32_t i = 0; i < 32; ++i) {
        if (impl->parked.load(std::memory_order_acquire) != node) return true;
        SpinPause();
      }
      if (platform::GetMonotonicTicks() >= until) break;
    }
    CoreJobNode* mine = node;
    return !impl->parked.compare_exchange_strong(mine, nullptr, std::memory_order_acq_rel);
  }

  // A waiting thread runs the `n` nodes it claimed in one go from `pool`'s
  // queue, in order, each with the chain it releases in the pool, while
  // `awaited` is not done; the chain's rest (with `stopChains`) and the
  // nodes not started then go back to the queue. Nobody else can start a
  // claimed node, so where one's only dependent is also the first dependent
  // of the next, its count-off is left owed and paid with the next one's:
  // that dependent cannot be released before the next has run anyway, and
  // a fan-out's join takes one locked step per claim instead of one per
  // leaf. Once something is owed, the next node runs whatever `awaited` does.
  [[gnu::noinline]] static void RunClaimed(ThreadPool* pool, CoreJobNode* const* nodes, int32_t n,
                                           const CoreJobNode* awaited, bool stopChains) {
    Owed owed{nullptr, 0};
    for (int32_t i = 0; i < n; ++i) {
      const bool goOn = LoadState(&awaited->control_) != StateDone;
      if (!goOn && owed.count == 0) {
        for (; i < n; ++i) PushOrRun(pool, nodes[i]);
        return;
      }
      CoreJobNode* node = nodes[i];
      const CoreJobNode* following = goOn && i + 1 < n ? nodes[i + 1] : nullptr;
      StoreReleasedState(&node->control_, StateRunning);
      node->Run();
      LockRunNode(node);
      if (following != nullptr && node->dependentCount_ == 1 && FirstDependent(following) == node->dependents_[0]) {
        // Owed: nothing is released, so nothing runs next but `following`.
        CompleteOwing(node, &owed);
        continue;
      }
      CoreJobNode* next = CompleteLocked(node, pool, owed);
      owed.count = 0;
      while (next != nullptr) {
        if (stopChains && LoadState(&awaited->control_) == StateDone) {
          PushOrRun(pool, next);
          break;
        }
        PrefetchChainAhead(node, next);
        node = next;
        StoreReleasedState(&node->control_, StateRunning);
        node->Run();
        next = Complete(node, pool);
      }
    }
  }

  // A worker runs the `n` nodes it took in one claim: the first now, the
  // rest left where the others can take them meanwhile (`mine`), each with
  // the chain it releases. Where two of them in a row have the same first
  // dependent (a fan-out's leaves and their join), which is looked up while
  // all are still this worker's, the first one's count-off is left owed and
  // paid with the second's, as in RunClaimed, provided the second is still
  // there to be taken when the first completes: a join's line then moves
  // between the workers' processors once a share rather than once a leaf.
  // Taken first, a node that then turns out not to be the next one of the
  // share goes back to the queue if the completion releases a chain, which
  // would otherwise hold it up.
  static void RunShare(ThreadPool::Impl* impl, CoreJobNode* const* taken, int32_t n, ThreadPool::Impl::Held& mine) {
    ThreadPool* const runner = impl->owner;
    uint32_t sameNext = 0;  // bit i: taken[i] and taken[i + 1] have the same first dependent
    CoreJobNode* firstOf = FirstDependent(taken[0]);
    for (int32_t i = 0; i + 1 < n; ++i) {
      CoreJobNode* const nextFirst = FirstDependent(taken[i + 1]);
      if (firstOf != nullptr && nextFirst == firstOf) sameNext |= 1u << i;
      firstOf = nextFirst;
    }
    if (n > 1) mine.Fill(taken + 1, n - 1);
    Owed owed{nullptr, 0};
    int32_t at = 0;  // where `node` lies in `taken`
    CoreJobNode* node = taken[0];
    for (;;) {
      StoreReleasedState(&node->control_, StateRunning);
      node->Run();
      LockRunNode(node);
      CoreJobNode* following = nullptr;
      if ((sameNext >> at & 1u) != 0 && node->dependentCount_ == 1 && mine.Take(&following) &&
          following == taken[at + 1]) {
        CompleteOwing(node, &owed);
        node = following;
        ++at;
        continue;
      }
      CoreJobNode* next = CompleteLocked(node, runner, owed);
      owed.count = 0;
      if (next != nullptr) {
        if (following != nullptr) {
          PushOrRun(runner, following);
          following = nullptr;
        }
        if (impl->waitingHelpers.load(std::memory_order_relaxed) == 0 || !HandToWaiter(impl, next)) {
          PrefetchChainAhead(node, next);
          RunChainHanding(runner, next, impl);
        }
      }
      if (following == nullptr && !mine.Take(&following)) return;
      // The share's nodes come out in their order; the ones before were
      // taken by other threads.
      do {
        ++at;
      } while (at < n && taken[at] != following);
      node = following;
    }
  }

  // Takes a few of the queued nodes (at most kMaxTake), leaving enough of
  // a long queue for the other workers, so that a wide fan-out does not
  // meet at the lane's head for every node; returns how many.
  static int32_t TakeShare(ThreadPool::Impl* impl, CoreJobNode** out) {
    return impl->Take(out, ShareOfQueue(impl, impl->shareDivisor, kMaxTake));
  }

  // A worker of `impl` in joinable work publishes its processor, so that
  // the pool's idle workers that keep theirs yield there; answers the mark
  // before, for a nested run to put back (ClearJoinableCpu).
  static int32_t MarkJoinableCpu(ThreadPool::Impl* impl) {
    if (tWorkerPool != impl->owner || tWorkerIndex < 0 || tWorkerIndex >= impl->heldCount) return -1;
    tAfterJoinable = true;
    return impl->held[tWorkerIndex].joinableCpu.exchange(sched_getcpu(), std::memory_order_relaxed);
  }
  static void ClearJoinableCpu(ThreadPool::Impl* impl, int32_t before = -1) {
    if (tWorkerPool != impl->owner || tWorkerIndex < 0 || tWorkerIndex >= impl->heldCount) return;
    std::atomic<int32_t>& cpu = impl->held[tWorkerIndex].joinableCpu;
    if (cpu.load(std::memory_order_relaxed) != before) cpu.store(before, std::memory_order_relaxed);
  }

  // Runs pieces of the work offered to `impl`'s threads while `goOn` holds;
  // true when it ran any. Counted one wait deeper meanwhile (tHandDepth):
  // a piece that waits nests in this thread's stack.
  template <class GoOn>
  static bool JoinOffered(ThreadPool::Impl* impl, GoOn goOn) {
    bool ran = false;
    for (int32_t i = 0; i < kOfferPlaces; ++i) {
      std::atomic<uint64_t>& place = impl->offers[i];
      if ((place.load(std::memory_order_relaxed) & kOfferAddress) == 0) continue;
      const uint64_t word = place.fetch_add(kOfferJoiner);
      if (auto* work = reinterpret_cast<JoinableWork*>(static_cast<uintptr_t>(word & kOfferAddress))) {
        ++tHandDepth;
        const int32_t markBefore = MarkJoinableCpu(impl);
        while (work->RunPiece()) {
          ran = true;
          if (!goOn()) break;
        }
        ClearJoinableCpu(impl, markBefore);
        --tHandDepth;
      }
      place.fetch_sub(kOfferJoiner, std::memory_order_release);
      if (ran && !goOn()) break;
    }
    return ran;
  }

  static void WorkerMain(void* argument) {
    auto* start = static_cast<ThreadPool::Impl::WorkerStart*>(argument);
    ThreadPool::Impl* impl = start->impl;
    tWorkerPool = impl->owner;
    tWorkerIndex = start->index;
    CoreJobNode* taken[kMaxTake];
    ThreadPool::Impl::Held& mine = impl->held[start->index];
    for (;;) {
      const int32_t n = TakeShare(impl, taken);
      if (n > 0) {
        if (n == 1 && taken[0]->releasedOutside_ != 0 && ParkForReleaser(impl, taken[0])) continue;
        if (impl->HasWork()) WakeIfIdle(impl, 1);
        // An instance of a job whose instances share their work out (only
        // the first of them offers it) marks its processor, as does an
        // offer made inside the share; the mark lasts until the share ends.
        if (taken[0]->forWorkers != 0) MarkJoinableCpu(impl);
        RunShare(impl, taken, n, mine);
        if (tAfterJoinable) ClearJoinableCpu(impl);
        continue;
      }
      CoreJobNode* other;
      if (impl->TakeHeld(&other, start->index)) {
        RunChainHanding(impl->owner, other, impl);
        continue;
      }
      if (impl->stopping.load()) break;
      // Work on offer is joined while no node waits in the queue; what was
      // on offer when it ran out is not looked at again until a new offer.
      const uint32_t offersSeen = impl->offerEpoch.load(std::memory_order_acquire);
      if (JoinOffered(impl, [impl] { return !impl->HasWork(); })) continue;
      if (tAfterJoinable) ClearJoinableCpu(impl);
      impl->spinning.fetch_add(1);
      // The held nodes are looked at now and then: each look reads every
      // worker's line, which that worker writes at every node it starts.
      int32_t polls = 0;
      // After joinable work the worker keeps its processor while it spins:
      // a yield on a crowded machine gives it away for a whole time slice
      // (milliseconds), and the next round, due within microseconds, would
      // find the worker waiting for a processor and run without it. It
      // still yields where the releasing thread or a worker in joinable
      // work last ran, which it would otherwise keep from its processor:
      // a woken thread is often put on its waker's.
      const int32_t self = start->index;
      int32_t looks = 0;
      const bool sawWork = SpinWhile(
          SpinFor(impl->idleSpinNanos), tAfterJoinable,
          [impl, &polls, offersSeen] {
            return !impl->HasWork() && ((++polls & 15) != 0 || !impl->HeldWork()) &&
                   impl->offerEpoch.load(std::memory_order_relaxed) == offersSeen &&
                   !impl->stopping.load(std::memory_order_relaxed);
          },
          [impl, self, &looks](int32_t cpu) { return impl->ProcessorTaken(cpu, self, (++looks & 7) == 0); });
      // Uncounted first, then looked again: a pusher that saw this worker
      // counted did not wake anyone. A worker that saw work and lost it to
      // another goes on looking: only a whole spin without work puts it to
      // sleep (it sleeping after each lost race left most workers asleep
      // at every batch, for the pusher to wake at great cost).
      impl->spinning.fetch_sub(1);
      if (sawWork || impl->HasWork() || impl->HeldWork() || impl->stopping.load() ||
          impl->offerEpoch.load() != offersSeen) {
        continue;
      }
      // Counted first, then the epoch read and the queue looked at: a pusher
      // either sees the count and moves the epoch (so the wait returns at
      // once), or its node is seen here.
      tAfterJoinable = false;
      impl->sleepers.fetch_add(1);
      const int32_t epoch = impl->wakeEpoch.load();
      if (!impl->HasWork() && !impl->stopping.load()) FutexWait(&impl->wakeEpoch, epoch);
      // Counted out of the woken half when a pusher woke some (whichever
      // thread its call reached: the sum stays right), else out of the
      // unwoken half.
      uint64_t word = impl->sleepers.load();
      while (!impl->sleepers.compare_exchange_weak(word, (word >> 32) != 0 ? word - (uint64_t{1} << 32) : word - 1)) {
      }
    }
    tWorkerPool = nullptr;
    tWorkerIndex = -1;
  }
};

// ---------------------------------------------------------------------------
// CoreJobNode

// Two lines: a chain or a fan-out moves every node it runs between cores
// twice a round (built on one, run on another).
static_assert(sizeof(CoreJobNode) <= 128, "a job node should span two cache lines");

CoreJobNode::CoreJobNode(const char* const* name, int32_t /*coreArgument*/)
    : name_(name != nullptr && *name != nullptr ? *name : "") {}

CoreJobNode::~CoreJobNode() {
  moreDependents_.Free();
  if (completion_ != nullptr) {
    completion_->~SyncEvent();
    EngineFree(completion_);
  }
}

void CoreJobNode::Run() {}

void CoreJobNode::Slot2(bool /*value*/) {}

// A node not seen done with its lock free: idle (its first round), in
// flight (refused), or done with a completer, linker or waiter still inside
// its lock.
void CoreJobNode::ResetLocked() {
  JobRuntime::LockNode(this);
  const int32_t state = LoadState(&control_);
  if (state >= StateSubmitted && state <= StateRunning) [[unlikely]] {
    SpinUnlock(&lock_);
    LogInFlight(name_, "reset");
    return;
  }
  ClearRoundAndPublish();
  __atomic_store_n(&lock_, BuilderWordForReset(), __ATOMIC_RELEASE);
}

bool CoreJobNode::LinkContended(CoreJobNode* a, CoreJobNode* b) {
  JobRuntime::LockNodeSlow(b);
  return LinkHeld(a, b);
}

void CoreJobNode::TakeOver(CoreJobNode* node) { JobRuntime::TakeOverIdle(node); }

bool CoreJobNode::RefuseBadPair(CoreJobNode* a, CoreJobNode* b) { return JobRuntime::RefuseBadPair(a, b); }

bool CoreJobNode::RefuseReleased(CoreJobNode* a, CoreJobNode* b) { return JobRuntime::RefuseReleased(a, b); }

bool CoreJobNode::LinkBeyondInline(CoreJobNode* a, CoreJobNode* b) { return JobRuntime::LinkBeyondInline(a, b); }

bool CoreJobNode::DependOnSubmitted(CoreJobNode* a, CoreJobNode* b) {
  if (a == nullptr) {
    kNullNode.Log();
    return false;
  }
  a->Reset();
  return AddDependency(a, b);
}

bool CoreJobNode::DependOnSubmitted(CoreJobNode* a, CoreJobNode* b, CoreJobNode* c) {
  const bool first = DependOnSubmitted(a, b);
  return AddDependency(a, c) && first;
}

bool CoreJobNode::DependOnSubmitted(CoreJobNode* a, CoreJobNode* b, CoreJobNode* c, CoreJobNode* d) {
  const bool first = DependOnSubmitted(a, b, c);
  return AddDependency(a, d) && first;
}

bool CoreJobNode::DependOnSubmitted(CoreJobNode* a, CoreJobNode* b, CoreJobNode* c, CoreJobNode* d,
                                    CoreJobNode* e) {
  const bool first = DependOnSubmitted(a, b, c, d);
  return AddDependency(a, e) && first;
}

SyncEvent* CoreJobNode::ArmCompletion() {
  if (completion_ == nullptr) {
    // Made outside the lock; the node's owner arms it, never two threads at
    // once, and the event is only read once armed_ is set under the lock.
    void* memory = EngineAlloc(sizeof(SyncEvent), alignof(SyncEvent));
    if (memory == nullptr) {
      kNoEvent.Log({name_});
      return nullptr;
    }
    completion_ = new (memory) SyncEvent(true, false);
  }
  JobRuntime::LockNode(this);
  armed_ = true;
  completion_->Reset();
  SpinUnlock(&lock_);
  return completion_;
}

bool CoreJobNode::IsCompleted() const {
  if (LoadState(&control_) != StateDone) return false;
  // The completer publishes done inside its locked section and still sets
  // the event and lets the lock go after: the caller may reset or free the
  // node once it is told so, hence the wait for the lock to be let go (a
  // few instructions of the completer's, or a linker's or waiter's look).
  while (AtomicLoad(&lock_) == 1) SpinPause();
  return true;
}

// ---------------------------------------------------------------------------
// ThreadPool

ThreadPool::ThreadPool(const char* name, uint32_t threads, int32_t priority, uint32_t queueEntries,
                       int32_t stackBytes, int32_t affinity, bool lowLatency)
    : impl_(nullptr) {
  const char* poolName = name != nullptr ? name : "";
  void* memory = EngineAlloc(sizeof(Impl), alignof(Impl));
  if (memory == nullptr) {
    kNoMemory.Log({poolName});
    return;
  }
  impl_ = new (memory) Impl;
  Impl* impl = impl_;
  impl->owner = this;
  std::snprintf(impl->name, sizeof(impl->name), "%s", poolName);
  impl->idleSpinNanos = lowLatency ? kLowLatencySpinNanos : kIdleSpinNanos;
  impl->priority = priority;
  impl->affinity = affinity;

  const uint32_t entries = queueEntries < 1 ? 1 : (queueEntries > kMaxQueueCapacity ? kMaxQueueCapacity : queueEntries);
  impl->firstCapacity = entries;
  // Without memory now, the first push makes a small ring.
  Impl::Lane::Ring* ring = Impl::Lane::NewRing(entries, nullptr, 0, 0);
  if (ring == nullptr) impl->firstCapacity = 16;
  impl->plain.ring.store(ring);

  if (threads == 0) return;
  impl->shareDivisor = threads > 1024 ? 2048 : static_cast<int32_t>(threads) * 2;
  impl->threads = static_cast<Thread**>(EngineAllocArray(threads, sizeof(Thread*)));
  impl->starts = static_cast<Impl::WorkerStart*>(EngineAllocArray(threads, sizeof(Impl::WorkerStart)));
  void* heldMemory = EngineAlloc(sizeof(Impl::Held) * threads, alignof(Impl::Held));
  if (heldMemory != nullptr) {
    impl->held = static_cast<Impl::Held*>(heldMemory);
    for (uint32_t i = 0; i < threads; ++i) new (&impl->held[i]) Impl::Held;
    impl->heldCount = static_cast<int32_t>(threads);
  }
  if (impl->threads == nullptr || impl->starts == nullptr || impl->held == nullptr) {
    kNoWorkers.Log({poolName});
    return;
  }
  for (uint32_t i = 0; i < threads; ++i) {
    Impl::WorkerStart* start = &impl->starts[impl->workerCount];
    start->impl = impl;
    start->index = impl->workerCount;
    char threadName[96];
    std::snprintf(threadName, sizeof(threadName), "%s %u", impl->name, i);
    ThreadStartOptions options;
    options.name = threadName;
    options.stackBytes = stackBytes;
    options.priority = priority;
    options.affinity = static_cast<uint32_t>(affinity);
    Thread* thread = Thread::Start(&JobRuntime::WorkerMain, start, options);
    if (thread == nullptr) {
      kThreadFailed.Log({poolName, Number(i).View()});
      continue;
    }
    impl->threads[impl->workerCount++] = thread;
  }
  if (impl->workerCount == 0) kNoWorkers.Log({poolName});
}

ThreadPool::~ThreadPool() {
  Impl* impl = impl_;
  if (impl == nullptr) return;
  impl->stopping.store(true);
  impl->wakeEpoch.fetch_add(1);
  FutexWake(&impl->wakeEpoch, INT32_MAX);
  for (int32_t i = 0; i < impl->workerCount; ++i) {
    Thread::Join(impl->threads[i]);
    Thread::Destroy(impl->threads[i]);
  }
  // Whatever is still queued (all of a 0-thread queue) runs here, also what
  // a thread of another pool is queuing right now.
  for (;;) {
    CoreJobNode* node;
    while (impl->TakeOne(&node, -1) || (node = JobRuntime::TakeHanded(impl)) != nullptr) {
      JobRuntime::RunChain(this, node);
    }
    if (impl->pushers.load(std::memory_order_acquire) == 0 && !impl->HasWork()) break;
    YieldThread();
  }
  EngineFree(impl->threads);
  EngineFree(impl->starts);
  if (impl->held != nullptr) {
    for (int32_t i = 0; i < impl->heldCount; ++i) impl->held[i].~Held();
    EngineFree(impl->held);
  }
  impl->urgent.Free();
  impl->plain.Free();
  impl->~Impl();
  EngineFree(impl);
  impl_ = nullptr;
}

inline bool JobRuntime::StartRound(ThreadPool* pool, CoreJobNode* node, bool* released) {
  if (node == nullptr) [[unlikely]] {
    LogNullNode();
    return false;
  }
  SettleBuilder(node);
  uint64_t control = __atomic_load_n(&node->control_, __ATOMIC_ACQUIRE);
  if (StateOf(control) != StateIdle) [[unlikely]] return StartRoundLocked(pool, node, released);
  // The usual round: reset, linked, submitted once by its owner. Links may
  // still come in meanwhile (the exchange is tried again).
  while (!node->SubmitIdle(pool, &control)) {
    if (StateOf(control) != StateIdle) return StartRoundLocked(pool, node, released);
  }
  *released = PendingOf(control) == 1;
  return true;
}

bool ThreadPool::SubmitRest(CoreJobNode* node) {
  bool released = false;
  if (!JobRuntime::StartRound(this, node, &released)) return false;
  if (released) JobRuntime::ReleaseAlone(node);
  return true;
}

int32_t ThreadPool::SubmitAll(CoreJobNode* const* nodes, int32_t count) {
  int32_t accepted = 0;
  JobRuntime::ReleaseBatch batch;
  for (int32_t i = 0; i < count; ++i) {
    bool released = false;
    if (!JobRuntime::StartRound(this, nodes[i], &released)) continue;
    ++accepted;
    if (released && JobRuntime::MarkReleased(nodes[i])) batch.Add(nodes[i]);
  }
  batch.Flush();
  batch.RunLeftovers();
  return accepted;
}

bool ThreadPool::Enqueue(CoreJobNode* node) { return Submit(node); }

void ThreadPool::SetHelpedPool(ThreadPool* other) {
  if (impl_ != nullptr) impl_->helped.store(other != this ? other : nullptr, std::memory_order_relaxed);
}

void ThreadPool::SetWaitersRunQueue(bool run) {
  if (impl_ != nullptr) impl_->waitersRunQueue.store(run, std::memory_order_relaxed);
}

bool ThreadPool::OfferJoinable(JoinableWork* work) {
  const auto address = static_cast<uint64_t>(reinterpret_cast<uintptr_t>(work));
  if (impl_ == nullptr || work == nullptr || (address & ~kOfferAddress) != 0) return false;
  // The offering thread runs its own share of the work now.
  if (tWorkerPool == this) {
    JobRuntime::MarkJoinableCpu(impl_);
  } else {
    impl_->NoteReleaserCpu();
  }
  for (int32_t i = 0; i < kOfferPlaces; ++i) {
    uint64_t empty = 0;
    if (impl_->offers[i].compare_exchange_strong(empty, address)) {
      impl_->offerEpoch.fetch_add(1, std::memory_order_release);
      return true;
    }
  }
  return false;
}

void ThreadPool::WithdrawJoinable(JoinableWork* work) {
  const auto address = static_cast<uint64_t>(reinterpret_cast<uintptr_t>(work));
  if (impl_ == nullptr || work == nullptr) return;
  for (int32_t i = 0; i < kOfferPlaces; ++i) {
    std::atomic<uint64_t>& place = impl_->offers[i];
    uint64_t word = place.load();
    while ((word & kOfferAddress) == address && !place.compare_exchange_weak(word, word & ~kOfferAddress)) {
    }
    if ((word & kOfferAddress) != address) continue;
    // Until the joiners are out: the place then reads all zero, or holds
    // some other offer (made only once it was all zero).
    int32_t spins = 0;
    for (word = place.load(); word != 0 && (word & kOfferAddress) == 0; word = place.load()) {
      if (++spins < 64) {
        SpinPause();
      } else {
        YieldThread();
      }
    }
  }
}

void ThreadPool::SetSpinBound(int64_t nanos) { gSpinBound.store(nanos > 0 ? nanos : 0, std::memory_order_relaxed); }

bool ThreadPool::WaitForNode(CoreJobNode* node, int32_t /*flags*/) {
  if (node == nullptr) {
    kNullNode.Log();
    return false;
  }
  Impl* impl = impl_;
  // Threads that would otherwise be the ones to run the queue help it.
  const bool helps = impl != nullptr && (impl->workerCount == 0 || tWorkerPool == this);
  // A node seen done without its lock may still be inside its completer's
  // locked section (which publishes done before it lets go): taking the
  // lock once waits that out, so the caller may free the node.
  auto doneAndReleased = [node] {
    JobRuntime::LockNode(node);
    SpinUnlock(&node->lock_);
    return true;
  };
  if (LoadState(&node->control_) == StateDone) return doneAndReleased();
  // Any other thread takes over the chains the workers run meanwhile
  // (JobRuntime::HandToWaiter), but only while it polls: asleep it would
  // hold them up.
  const bool takesHanded =
      !helps && impl != nullptr && impl->workerCount > 0 && tHandDepth < kMaxHandDepth;
  // While it polls, a thread that is no pool's worker also takes queued
  // nodes: those of the pool it waits on when that pool lets its waiters
  // (SetWaitersRunQueue), and those of the pool it helps (SetHelpedPool)
  // when it drains a pool without workers. It is on a processor, and runs
  // the work it waits for instead of waiting for a worker to get one. A
  // worker of some other pool does not: its own pool's work would wait
  // meanwhile.
  ThreadPool* takesFrom = nullptr;
  if (tWorkerPool == nullptr && tHandDepth < kMaxHandDepth) {
    if (takesHanded && impl->waitersRunQueue.load(std::memory_order_relaxed)) {
      takesFrom = this;
    } else if (helps && impl->workerCount == 0) {
      takesFrom = impl->helped.load(std::memory_order_relaxed);
    }
  }
  Impl* const takesFromImpl = takesFrom != nullptr ? takesFrom->impl_ : nullptr;
  // A worker of this pool waiting inside it runs the queue as it would
  // outside (handing chains on); the thread draining a 0-thread queue is
  // nobody's worker.
  Impl* const handTo = helps && tWorkerPool == this ? impl : nullptr;
  const int32_t self = GetCurrentWorkerIndex();
  // A wide node claimed first while workers are awake goes back to them, and
  // the queue is left to them until then (0: claimed at once); once a wait.
  // A node meant for a worker goes back from the helped pool too, each time
  // it is claimed first, until the workers once leave it lying past the
  // moment (they are then off their processors, and this thread runs the
  // queue); again once the queue was seen empty.
  bool mayLeave = takesFromImpl == impl && takesFromImpl != nullptr;
  bool mayLeaveForWorkers = takesFromImpl != nullptr;
  int64_t leaveUntil = 0;
  auto mayClaim = [&leaveUntil, &mayLeaveForWorkers, takesFromImpl] {
    if (leaveUntil == 0) return true;
    if (takesFromImpl->HasWork()) {
      if (platform::GetMonotonicTicks() < leaveUntil) return false;
      mayLeaveForWorkers = false;
    }
    leaveUntil = 0;
    return true;
  };
  // The pool whose offered work this thread joins while it polls: the one
  // whose queue it runs. Once an offer was run out, only a new one is
  // joined.
  Impl* const joins =
      tHandDepth >= kMaxHandDepth ? nullptr : (takesFromImpl != nullptr ? takesFromImpl : handTo);
  uint32_t joinedEpoch = joins != nullptr ? joins->offerEpoch.load(std::memory_order_acquire) - 1 : 0;
  const auto notDone = [node] { return LoadState(&node->control_) != StateDone; };
  for (bool polling = LoadState(&node->control_) != StateIdle; polling;) {
    polling = false;
    if (takesHanded) impl->waitingHelpers.fetch_add(1);
    // Most waits end within microseconds: poll (and help) a while before
    // sleeping, which is when the completion has to wake this thread.
    int64_t spinStart = platform::GetMonotonicTicks();
    int64_t lastLook = spinStart;
    YieldPacer pacer;
    bool done = false;
    for (;;) {
      const int32_t state = LoadState(&node->control_);
      if (state == StateDone) {
        done = true;
        break;
      }
      if (state == StateIdle) break;
      CoreJobNode* next;
      if (helps && handTo == nullptr) {
        // Draining a queue without workers: its nodes a few at a time while
        // its node is not done, the clock read once for the lot.
        CoreJobNode* claimed[kMaxClaim];
        int32_t n = JobRuntime::ClaimShare(impl, claimed);
        if (n > 0) {
          do {
            JobRuntime::RunClaimed(this, claimed, n, node, false);
          } while (LoadState(&node->control_) != StateDone && (n = JobRuntime::ClaimShare(impl, claimed)) > 0);
          spinStart = platform::GetMonotonicTicks();
          lastLook = spinStart;
          pacer = YieldPacer();
          continue;
        }
      } else if (helps && impl->TakeOne(&next, self)) {
        // The queued nodes one after the other while its node is not done,
        // the clock read once for the lot.
        do {
          JobRuntime::RunChainHanding(this, next, handTo);
        } while (LoadState(&node->control_) != StateDone && impl->TakeOne(&next, self));
        spinStart = platform::GetMonotonicTicks();
        lastLook = spinStart;
        pacer = YieldPacer();
        continue;
      }
      CoreJobNode* claimed[kMaxClaim];
      int32_t claims = 0;
      const bool handed = takesHanded && (next = JobRuntime::TakeHanded(impl)) != nullptr;
      if (!handed && takesFromImpl != nullptr && mayClaim()) {
        claims = JobRuntime::ClaimShare(takesFromImpl, claimed);
        if (claims == 0) mayLeaveForWorkers = true;
        const bool forWorkers = claims == 1 && claimed[0]->forWorkers != 0;
        if (claims == 1 && !forWorkers && mayLeave && Crowded(platform::GetMonotonicTicks())) mayLeave = false;
        if (claims == 1 && (forWorkers ? mayLeaveForWorkers : mayLeave)) {
          if (!forWorkers) mayLeave = false;
          if (JobRuntime::LeaveToAwake(takesFrom, claimed[0])) {
            leaveUntil = platform::GetMonotonicTicks() + (forWorkers ? kLeaveForWorkersNanos : kLeaveToAwakeNanos);
            claims = 0;
            continue;
          }
        }
      }
      if (handed || claims > 0) {
        // Uncounted while it runs the chain: a node handed on meanwhile
        // would wait for this chain's end. One handed on just before goes
        // back to the workers.
        if (takesHanded) {
          impl->waitingHelpers.fetch_sub(1);
          if (CoreJobNode* other = JobRuntime::TakeHanded(impl)) JobRuntime::PushOrRun(this, other);
        }
        // Then the queued nodes a few at a time while there are any and its
        // node is not done, counted back in and the clock read once for the
        // lot: in a fan-out this thread may run most of the nodes.
        ++tHandDepth;
        if (handed) JobRuntime::RunHanded(this, next, node);
        for (;;) {
          if (claims > 0) JobRuntime::RunClaimed(takesFrom, claimed, claims, node, true);
          if (takesFromImpl == nullptr || LoadState(&node->control_) == StateDone ||
              (claims = JobRuntime::ClaimShare(takesFromImpl, claimed)) == 0) {
            break;
          }
        }
        --tHandDepth;
        if (takesHanded) impl->waitingHelpers.fetch_add(1);
        spinStart = platform::GetMonotonicTicks();
        lastLook = spinStart;
        pacer = YieldPacer();
        continue;
      }
      if (joins != nullptr && joins->offerEpoch.load(std::memory_order_acquire) != joinedEpoch) {
        joinedEpoch = joins->offerEpoch.load(std::memory_order_acquire);
        if (JobRuntime::JoinOffered(joins, notDone)) {
          joinedEpoch -= 1;  // it may have more: looked at again
          spinStart = platform::GetMonotonicTicks();
          lastLook = spinStart;
          pacer = YieldPacer();
          continue;
        }
      }
      bool ended = false;
      for (int32_t i = 0; i < 32 && !ended; ++i) {
        SpinPause();
        ended = LoadState(&node->control_) == StateDone || (helps && impl->HasWork()) ||
                (joins != nullptr && joins->offerEpoch.load(std::memory_order_relaxed) != joinedEpoch) ||
                (takesHanded && impl->handed.load(std::memory_order_relaxed) != nullptr) ||
                (takesFromImpl != nullptr && (takesFromImpl->HasWork() ||
                                              takesFromImpl->parked.load(std::memory_order_relaxed) != nullptr));
        // What workers hold, once a round: each look reads every worker's line.
        if (i == 31 && !ended) {
          ended = (helps && impl->HeldWork()) || (takesFromImpl != nullptr && takesFromImpl->HeldWork());
        }
      }
      if (!ended) {
        const int64_t now = platform::GetMonotonicTicks();
        // Off its processor since the last look: the workers had better
        // sleep than spin (SpinWhile).
        if (now - lastLook > kDescheduledGapNanos) NoteGap(now);
        lastLook = now;
        // Where this thread polls, the idle workers of the pool whose queue
        // it runs yield rather than keep the processor (SpinWhile).
        if (takesFromImpl != nullptr) takesFromImpl->NoteReleaserCpu();
        const int64_t spent = now - spinStart;
        if (spent > SpinFor(kWaitSpinNanos)) break;
        pacer.Poll(spent);
      }
    }
    if (takesHanded) {
      // Uncounted first, then the slot emptied: a worker that handed a node
      // on after this looked last either sees the count gone or leaves the
      // node for this.
      impl->waitingHelpers.fetch_sub(1);
      if (CoreJobNode* next = JobRuntime::TakeHanded(impl)) {
        ++tHandDepth;
        JobRuntime::RunHanded(this, next, node);
        --tHandDepth;
        polling = !done;
      }
    }
    if (done) return doneAndReleased();
  }
  WaitHub& hub = Hub();
  std::unique_lock<std::mutex> hubLock(hub.mutex);
  if (helps) impl->drainers.fetch_add(1);
  bool registered = false;
  bool result = true;
  for (;;) {
    JobRuntime::LockNode(node);
    const int32_t state = LoadState(&node->control_);
    if (state == StateDone) {
      SpinUnlock(&node->lock_);
      break;
    }
    if (state == StateIdle) {
      SpinUnlock(&node->lock_);
      kNotSubmitted.Log({node->name_, GetName()});
      result = false;
      break;
    }
    if (!registered) {
      ++node->waiters_;
      registered = true;
    }
    SpinUnlock(&node->lock_);
    if (helps) {
      CoreJobNode* next;
      if (impl->TakeOne(&next, GetCurrentWorkerIndex())) {
        hubLock.unlock();
        JobRuntime::RunChain(this, next);
        hubLock.lock();
        continue;
      }
    }
    // Asleep, a worker in joinable work is on no processor: its mark is
    // put aside meanwhile, so that idle workers do not yield for it.
    int32_t markBefore = -1;
    if (handTo != nullptr && handTo->held != nullptr && self >= 0 && self < handTo->heldCount) {
      markBefore = handTo->held[self].joinableCpu.exchange(-1, std::memory_order_relaxed);
    }
    hub.wake.wait(hubLock);
    if (markBefore >= 0) handTo->held[self].joinableCpu.store(sched_getcpu(), std::memory_order_relaxed);
  }
  if (helps) impl->drainers.fetch_sub(1);
  return result;
}

bool ThreadPool::RunAndWait(CoreJobNode* node) {
  if (node == nullptr) {
    kNullNode.Log();
    return false;
  }
  node->Reset();
  if (!Enqueue(node)) return false;
  return WaitForNode(node, 0);
}

int32_t ThreadPool::GetWorkerCount() const { return impl_ != nullptr ? impl_->workerCount : 0; }

int32_t ThreadPool::GetPriority() const { return impl_ != nullptr ? impl_->priority : 0; }

int32_t ThreadPool::GetAffinity() const { return impl_ != nullptr ? impl_->affinity : 0; }

int32_t ThreadPool::SetPriority(int32_t priority) {
  if (impl_ == nullptr) return 0;
  const int32_t previous = impl_->priority;
  impl_->priority = priority;
  for (int32_t i = 0; i < impl_->workerCount; ++i) Thread::SetPriority(impl_->threads[i], priority);
  return previous;
}

int32_t ThreadPool::SetAffinity(int32_t affinity) {
  if (impl_ == nullptr) return 0;
  const int32_t previous = impl_->affinity;
  impl_->affinity = affinity;
  const uint64_t mask = static_cast<uint32_t>(affinity);
  for (int32_t i = 0; i < impl_->workerCount; ++i) Thread::SetAffinity(impl_->threads[i], mask);
  return previous;
}

int32_t ThreadPool::GetCurrentWorkerIndex() const { return tWorkerPool == this ? tWorkerIndex : -1; }

const char* ThreadPool::GetName() const { return impl_ != nullptr ? impl_->name : ""; }

int32_t ThreadPool::GetQueuedCount() const { return impl_ != nullptr ? static_cast<int32_t>(impl_->Queued()) : 0; }

int32_t ThreadPool::GetQueueCapacity() const {
  if (impl_ == nullptr) return 0;
  SpinLock(&impl_->pushLock);
  const int64_t capacity = impl_->plain.Capacity();
  SpinUnlock(&impl_->pushLock);
  return static_cast<int32_t>(capacity);
}

}  // namespace engine
