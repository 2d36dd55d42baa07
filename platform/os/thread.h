#pragma once
// Operating-system threads, thread-local storage slots and processor queries.
//
// Threads carry the engine's abstract priority levels (0 leaves the inherited
// scheduling alone, 1 lowest .. 3 normal .. 6 time-critical) and a processor
// mask (bit n = processor n, 0 = any processor). Without privileges Linux
// lets a thread lower its priority but not raise it, so a level is always
// recorded and applied as a nice value only where the system allows it; the
// record says what was asked and what took effect.
#include <cstddef>
#include <cstdint>

namespace engine::platform {

struct OsThread;  // opaque; shared by its owner and the running thread
using OsThreadEntry = void (*)(void* argument);

constexpr uint32_t InfiniteTimeout = 0xffffffffu;

enum ThreadPriority : int32_t {
  ThreadPriorityDefault = 0,
  ThreadPriorityLowest = 1,
  ThreadPriorityBelowNormal = 2,
  ThreadPriorityNormal = 3,
  ThreadPriorityAboveNormal = 4,
  ThreadPriorityHighest = 5,
  ThreadPriorityTimeCritical = 6,
};

struct OsThreadOptions {
  const char* name = nullptr;
  int64_t stackBytes = -1;  // -1 or 0: the system default
  int32_t priority = ThreadPriorityDefault;
  uint64_t affinity = 0;  // 0: any processor
};

// What a thread was asked for and what of it took effect.
struct OsThreadRecord {
  static constexpr size_t MaxName = 64;
  char name[MaxName] = {};           // as requested (the kernel keeps 15 bytes)
  uint64_t id = 0;                   // kernel thread id; 0 until the thread runs
  int64_t requestedStackBytes = -1;  // as passed at creation
  int64_t stackBytes = 0;            // the stack the thread was created with
  int32_t priority = 0;              // the last requested level
  int32_t niceValue = 0;             // the thread's nice value after the last request
  bool priorityApplied = false;      // the last request changed the nice value as asked
  uint64_t affinity = 0;             // the last requested mask
  bool affinityApplied = false;      // the last non-zero mask took effect
  bool adopted = false;              // not created here (main thread, foreign threads)
  bool finished = false;             // the entry returned
  bool joined = false;
};

// Starts a thread running entry(argument). Returns null when the system
// refuses (for example an impossible stack size). The caller owns one
// reference and gives it up with ReleaseThread.
OsThread* CreateThread(OsThreadEntry entry, void* argument, const OsThreadOptions& options);
// As CreateThread, but returns as soon as the system has the thread instead
// of waiting until it runs: a caller starting many short-lived workers in a
// row does not sleep once per start. Until the thread runs, its record has
// id 0 and settings made through the handle are recorded and applied by the
// thread when it starts; join and release work at once.
OsThread* CreateThreadWithoutWaiting(OsThreadEntry entry, void* argument, const OsThreadOptions& options);
// Waits for the thread to finish: timeoutMs 0 polls, InfiniteTimeout waits
// without limit. True once the thread has been joined (also on repeat calls).
// False for adopted threads, for a thread joining itself and on time-out.
bool JoinThread(OsThread* thread, uint32_t timeoutMs = InfiniteTimeout);
// Gives up the owner's reference; a thread not joined yet is detached and
// keeps running. Null is ignored; adopted threads are not affected.
void ReleaseThread(OsThread* thread);

// The calling thread; threads not created by CreateThread are adopted on
// first use and stay valid until they end.
OsThread* GetCurrentThread();
// The calling thread's id. Every lock and unlock asks for it, so it is read
// inline from a constant-initialised, initial-exec thread slot (one load off
// the thread pointer); the first call on a thread fills the slot.
extern constinit thread_local uint64_t tCurrentThreadId __attribute__((tls_model("initial-exec")));
uint64_t FillCurrentThreadId();
inline uint64_t GetCurrentThreadId() {
  const uint64_t id = tCurrentThreadId;
  return id != 0 ? id : FillCurrentThreadId();
}
uint64_t GetThreadId(const OsThread* thread);

// Both return the previous requested value (0 for a null thread).
int32_t SetThreadPriority(OsThread* thread, int32_t priority);
uint64_t SetThreadAffinity(OsThread* thread, uint64_t mask);
int32_t GetThreadPriority(const OsThread* thread);
uint64_t GetThreadAffinity(const OsThread* thread);
bool SetThreadName(OsThread* thread, const char* name);
bool GetThreadRecord(const OsThread* thread, OsThreadRecord* out);

// Logical processors this process may run on (at least 1).
int32_t GetProcessorCount();
void SleepMilliseconds(uint32_t milliseconds);
void YieldThread();

// A memory barrier run on every thread of this process at once: when
// ProcessBarrier returns, each thread that was running has passed a full
// barrier, and every other one passes one before it runs again. It lets a
// thread that is the only one to write some data most of the time write it
// without a barrier of its own, paid instead by the rare thread that takes
// the data over (tens of microseconds). EnableProcessBarriers asks the
// system for it once (false where there is none); ProcessBarrier must only
// be called once that succeeded.
bool EnableProcessBarriers();
void ProcessBarrier();

// Thread-local storage slots: each slot holds one pointer per thread, null
// until set. AllocTlsSlot returns InvalidTlsSlot when none is left.
constexpr uint32_t InvalidTlsSlot = 0xffffffffu;
uint32_t AllocTlsSlot();
bool FreeTlsSlot(uint32_t slot);
void* GetTlsValue(uint32_t slot);  // null for a slot that is not allocated
bool SetTlsValue(uint32_t slot, void* value);
uint32_t GetAllocatedTlsSlotCount();

}  // namespace engine::platform
