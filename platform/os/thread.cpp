#include "platform/os/thread.h"
#include "platform/os/time.h"

#include <errno.h>
#include <limits.h>
#include <linux/membarrier.h>
#include <pthread.h>
#include <sched.h>
#include <sys/resource.h>
#include <sys/syscall.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <new>

namespace engine::platform {

struct OsThread {
  std::atomic<int32_t> references{1};
  std::mutex lock;      // guards the record and every use of the handle
  std::mutex joinLock;  // one joiner at a time
  std::condition_variable started;
  pthread_t handle{};
  bool created = false;  // the handle came from pthread_create
  bool detached = false;
  int32_t baseNice = 0;  // the nice value the thread started with
  OsThreadEntry entry = nullptr;
  void* argument = nullptr;
  OsThreadRecord record;
};

namespace {

// The smallest stack a thread is given. Sanitized builds grow every frame
// and run their own start-up code on the new thread's stack, which does not
// fit in the system's minimum: there the floor is larger.
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
#define ENGINE_SANITIZED_STACKS 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer) || __has_feature(thread_sanitizer)
#define ENGINE_SANITIZED_STACKS 1
#endif
#endif
uint64_t SmallestStackBytes() {
#ifdef ENGINE_SANITIZED_STACKS
  return std::max<uint64_t>(PTHREAD_STACK_MIN, 256 * 1024);
#else
  return PTHREAD_STACK_MIN;
#endif
}

thread_local OsThread* tCurrent = nullptr;

void Unref(OsThread* thread) {
  if (thread->references.fetch_sub(1, std::memory_order_acq_rel) == 1) delete thread;
}

// Releases the record of an adopted thread when that thread ends.
struct AdoptedThreadRelease {
  OsThread* thread = nullptr;
  ~AdoptedThreadRelease() {
    if (!thread) return;
    if (tCurrent == thread) tCurrent = nullptr;
    {
      std::lock_guard<std::mutex> guard(thread->lock);
      thread->record.finished = true;
    }
    Unref(thread);
    thread = nullptr;
  }
};
thread_local AdoptedThreadRelease tAdopted;

uint64_t KernelThreadId() { return static_cast<uint64_t>(gettid()); }

// The processors the process may use, captured once when the library loads
// (before anyone narrows the main thread's mask).
struct ProcessorSet {
  cpu_set_t set;
  int32_t count;
};

const ProcessorSet& AllowedProcessors() {
  static const ProcessorSet processors = [] {
    ProcessorSet p;
    CPU_ZERO(&p.set);
    if (sched_getaffinity(0, sizeof(p.set), &p.set) != 0 || CPU_COUNT(&p.set) == 0) {
      CPU_ZERO(&p.set);
      long online = sysconf(_SC_NPROCESSORS_ONLN);
      if (online < 1) online = 1;
      for (long i = 0; i < online && i < CPU_SETSIZE; ++i) CPU_SET(static_cast<int>(i), &p.set);
    }
    p.count = std::max(1, CPU_COUNT(&p.set));
    return p;
  }();
  return processors;
}
[[maybe_unused]] const ProcessorSet& gProcessorsAtLoad = AllowedProcessors();

// The allowed processors that the mask names; a mask of 0 names them all.
// False when none of the named processors may be used.
bool EffectiveProcessorSet(uint64_t mask, cpu_set_t* out) {
  const ProcessorSet& allowed = AllowedProcessors();
  if (mask == 0) {
    *out = allowed.set;
    return true;
  }
  CPU_ZERO(out);
  for (int i = 0; i < 64; ++i) {
    if ((mask >> i) & 1u) {
      if (CPU_ISSET(i, &allowed.set)) CPU_SET(i, out);
    }
  }
  return CPU_COUNT(out) > 0;
}

// Nice offsets of the priority levels relative to the thread's starting
// nice value; level 0 (and 3) keeps it.
int32_t NiceOffset(int32_t level) {
  static constexpr int32_t offsets[7] = {0, 10, 5, 0, -2, -5, -10};
  return offsets[std::clamp(level, 0, 6)];
}

int32_t ReadNice(uint64_t tid, int32_t fallback) {
  errno = 0;
  int value = getpriority(PRIO_PROCESS, static_cast<id_t>(tid));
  return errno == 0 ? value : fallback;
}

// Requires the thread's lock, a known kernel id and a running thread.
void ApplyPriorityLocked(OsThread* thread) {
  OsThreadRecord& r = thread->record;
  const int32_t target = std::clamp(thread->baseNice + NiceOffset(r.priority), -20, 19);
  const int32_t current = ReadNice(r.id, thread->baseNice);
  bool applied = current == target;
  if (!applied) applied = setpriority(PRIO_PROCESS, static_cast<id_t>(r.id), target) == 0;
  r.priorityApplied = applied;
  r.niceValue = ReadNice(r.id, current);
}

// Copies a name into a buffer of `capacity` bytes, cut at a UTF-8 character
// boundary, and returns its length.
size_t CopyName(char* out, size_t capacity, const char* name) {
  size_t length = name ? std::strlen(name) : 0;
  if (length >= capacity) {
    length = capacity - 1;
    while (length > 0 && (static_cast<unsigned char>(name[length]) & 0xC0) == 0x80) --length;
  }
  if (length) std::memcpy(out, name, length);
  out[length] = '\0';
  return length;
}

void ApplyNameLocked(OsThread* thread) {
  if (thread->record.name[0] == '\0') return;
  char kernelName[16];
  CopyName(kernelName, sizeof(kernelName), thread->record.name);
  pthread_setname_np(thread->handle, kernelName);
}

void* ThreadMain(void* argument) {
  auto* thread = static_cast<OsThread*>(argument);
  tCurrent = thread;
  {
    std::lock_guard<std::mutex> guard(thread->lock);
    thread->record.id = KernelThreadId();
    thread->baseNice = ReadNice(thread->record.id, 0);
    if (thread->record.priority != ThreadPriorityDefault) {
      ApplyPriorityLocked(thread);
    } else {
      thread->record.niceValue = thread->baseNice;
      thread->record.priorityApplied = true;
    }
    ApplyNameLocked(thread);
  }
  thread->started.notify_all();
  thread->entry(thread->argument);
  tCurrent = nullptr;
  {
    std::lock_guard<std::mutex> guard(thread->lock);
    thread->record.finished = true;
  }
  Unref(thread);
  return nullptr;
}

}  // namespace

namespace {

OsThread* StartThread(OsThreadEntry entry, void* argument, const OsThreadOptions& options, bool waitUntilRunning) {
  if (!entry) return nullptr;
  auto* thread = new (std::nothrow) OsThread;
  if (!thread) return nullptr;
  thread->entry = entry;
  thread->argument = argument;
  OsThreadRecord& r = thread->record;
  CopyName(r.name, sizeof(r.name), options.name);
  r.requestedStackBytes = options.stackBytes;
  r.priority = options.priority;
  r.affinity = options.affinity;

  pthread_attr_t attr;
  if (pthread_attr_init(&attr) != 0) {
    delete thread;
    return nullptr;
  }
  bool ok = true;
  if (options.stackBytes > 0) {
    const uint64_t page = static_cast<uint64_t>(std::max(4096L, sysconf(_SC_PAGESIZE)));
    uint64_t size = std::max<uint64_t>(static_cast<uint64_t>(options.stackBytes), SmallestStackBytes());
    if (size > (uint64_t{1} << 40)) {
      ok = false;  // no address space for that
    } else {
      size = (size + page - 1) / page * page;
      ok = pthread_attr_setstacksize(&attr, static_cast<size_t>(size)) == 0;
    }
  }
  size_t stackSize = 0;
  if (ok && pthread_attr_getstacksize(&attr, &stackSize) == 0) r.stackBytes = static_cast<int64_t>(stackSize);
  if (ok && options.affinity != 0) {
    cpu_set_t set;
    if (EffectiveProcessorSet(options.affinity, &set)) {
      r.affinityApplied = pthread_attr_setaffinity_np(&attr, sizeof(set), &set) == 0;
    }
  }
  if (ok) {
    thread->created = true;
    thread->references.store(2, std::memory_order_relaxed);  // the owner and the thread
    // The lock is held until the handle is stored: the new thread names
    // itself through the handle under the same lock.
    std::unique_lock<std::mutex> guard(thread->lock);
    ok = pthread_create(&thread->handle, &attr, ThreadMain, thread) == 0;
    // Wait until the thread has published its id and applied its settings,
    // so that every query answers for a running thread.
    if (ok && waitUntilRunning) thread->started.wait(guard, [thread] { return thread->record.id != 0; });
  }
  pthread_attr_destroy(&attr);
  if (!ok) {
    delete thread;
    return nullptr;
  }
  return thread;
}

}  // namespace

OsThread* CreateThread(OsThreadEntry entry, void* argument, const OsThreadOptions& options) {
  return StartThread(entry, argument, options, true);
}

OsThread* CreateThreadWithoutWaiting(OsThreadEntry entry, void* argument, const OsThreadOptions& options) {
  return StartThread(entry, argument, options, false);
}

bool JoinThread(OsThread* thread, uint32_t timeoutMs) {
  if (!thread || !thread->created || thread == tCurrent) return false;
  std::unique_lock<std::mutex> joinGuard(thread->joinLock, std::defer_lock);
  if (timeoutMs == InfiniteTimeout) {
    joinGuard.lock();
  } else if (!joinGuard.try_lock()) {
    return false;  // another thread is joining it
  }
  {
    std::lock_guard<std::mutex> guard(thread->lock);
    if (thread->record.joined) return true;
    if (thread->detached) return false;
  }
  int result;
  if (timeoutMs == InfiniteTimeout) {
    result = pthread_join(thread->handle, nullptr);
  } else if (timeoutMs == 0) {
    result = pthread_tryjoin_np(thread->handle, nullptr);
  } else {
    timespec deadline;
    MakeMonotonicDeadline(timeoutMs, &deadline);
    result = pthread_clockjoin_np(thread->handle, nullptr, CLOCK_MONOTONIC, &deadline);
  }
  if (result != 0) return false;
  std::lock_guard<std::mutex> guard(thread->lock);
  thread->record.joined = true;
  thread->record.finished = true;
  return true;
}

void ReleaseThread(OsThread* thread) {
  if (!thread || !thread->created) return;
  {
    std::lock_guard<std::mutex> guard(thread->lock);
    if (!thread->record.joined && !thread->detached) {
      pthread_detach(thread->handle);
      thread->detached = true;
    }
  }
  Unref(thread);
}

OsThread* GetCurrentThread() {
  if (tCurrent) return tCurrent;
  auto* thread = new (std::nothrow) OsThread;
  if (!thread) return nullptr;
  thread->handle = pthread_self();
  OsThreadRecord& r = thread->record;
  r.adopted = true;
  r.id = KernelThreadId();
  thread->baseNice = ReadNice(r.id, 0);
  r.niceValue = thread->baseNice;
  r.priorityApplied = true;
  char name[16] = {};
  if (pthread_getname_np(thread->handle, name, sizeof(name)) == 0) CopyName(r.name, sizeof(r.name), name);
  pthread_attr_t attr;
  if (pthread_getattr_np(thread->handle, &attr) == 0) {
    size_t size = 0;
    if (pthread_attr_getstacksize(&attr, &size) == 0) r.stackBytes = static_cast<int64_t>(size);
    pthread_attr_destroy(&attr);
  }
  tCurrent = thread;
  tAdopted.thread = thread;
  return thread;
}

constinit thread_local uint64_t tCurrentThreadId __attribute__((tls_model("initial-exec"))) = 0;

// A kernel thread id is never 0, so 0 marks an empty slot.
uint64_t FillCurrentThreadId() {
  tCurrentThreadId = KernelThreadId();
  return tCurrentThreadId;
}

uint64_t GetThreadId(const OsThread* thread) {
  if (!thread) return 0;
  std::lock_guard<std::mutex> guard(const_cast<OsThread*>(thread)->lock);
  return thread->record.id;
}

int32_t SetThreadPriority(OsThread* thread, int32_t priority) {
  if (!thread) return 0;
  std::lock_guard<std::mutex> guard(thread->lock);
  const int32_t previous = thread->record.priority;
  thread->record.priority = priority;
  if (thread->record.id != 0 && !thread->record.finished) ApplyPriorityLocked(thread);
  return previous;
}

uint64_t SetThreadAffinity(OsThread* thread, uint64_t mask) {
  if (!thread) return 0;
  std::lock_guard<std::mutex> guard(thread->lock);
  const uint64_t previous = thread->record.affinity;
  thread->record.affinity = mask;
  bool applied = false;
  if (!thread->record.finished) {
    cpu_set_t set;
    applied = EffectiveProcessorSet(mask, &set) &&
              pthread_setaffinity_np(thread->handle, sizeof(set), &set) == 0;
  }
  thread->record.affinityApplied = applied;
  return previous;
}

int32_t GetThreadPriority(const OsThread* thread) {
  if (!thread) return 0;
  std::lock_guard<std::mutex> guard(const_cast<OsThread*>(thread)->lock);
  return thread->record.priority;
}

uint64_t GetThreadAffinity(const OsThread* thread) {
  if (!thread) return 0;
  std::lock_guard<std::mutex> guard(const_cast<OsThread*>(thread)->lock);
  return thread->record.affinity;
}

bool SetThreadName(OsThread* thread, const char* name) {
  if (!thread) return false;
  std::lock_guard<std::mutex> guard(thread->lock);
  CopyName(thread->record.name, sizeof(thread->record.name), name);
  if (!thread->record.finished) ApplyNameLocked(thread);
  return true;
}

bool GetThreadRecord(const OsThread* thread, OsThreadRecord* out) {
  if (!thread || !out) return false;
  std::lock_guard<std::mutex> guard(const_cast<OsThread*>(thread)->lock);
  *out = thread->record;
  return true;
}

int32_t GetProcessorCount() { return AllowedProcessors().count; }

void SleepMilliseconds(uint32_t milliseconds) {
  timespec remaining;
  remaining.tv_sec = milliseconds / 1000;
  remaining.tv_nsec = static_cast<long>(milliseconds % 1000) * 1000000L;
  while (nanosleep(&remaining, &remaining) != 0 && errno == EINTR) {
  }
}

void YieldThread() { sched_yield(); }

// Linux's membarrier: the private expedited form interrupts only the
// processors running this process's threads, and has to be registered for
// before it is used.
namespace {
long Membarrier(int command) {
#ifdef SYS_membarrier
  return syscall(SYS_membarrier, command, 0, 0);
#else
  (void)command;
  errno = ENOSYS;
  return -1;
#endif
}
}  // namespace

bool EnableProcessBarriers() {
  static const bool enabled = [] {
    const long commands = Membarrier(MEMBARRIER_CMD_QUERY);
    return commands >= 0 && (commands & MEMBARRIER_CMD_PRIVATE_EXPEDITED) != 0 &&
           Membarrier(MEMBARRIER_CMD_REGISTER_PRIVATE_EXPEDITED) == 0;
  }();
  return enabled;
}

void ProcessBarrier() {
  if (Membarrier(MEMBARRIER_CMD_PRIVATE_EXPEDITED) == 0) return;
  // Should a process find itself unregistered (a system that does not keep
  // the registration across a fork), register it and try again; failing
  // that, the slower barrier that needs no registration. A caller relies on
  // the barrier for its data, so going on without one is no choice.
  if (Membarrier(MEMBARRIER_CMD_REGISTER_PRIVATE_EXPEDITED) == 0 &&
      Membarrier(MEMBARRIER_CMD_PRIVATE_EXPEDITED) == 0) {
    return;
  }
  if (Membarrier(MEMBARRIER_CMD_GLOBAL) == 0) return;
  std::fputs("process-wide memory barrier failed\n", stderr);
  std::abort();
}

// ---------------------------------------------------------------------------
// Thread-local storage slots. pthread keys are plain indices below
// PTHREAD_KEYS_MAX; a bitmap of the keys handed out here lets reads and writes
// of slots that were never allocated (or already freed) fail cleanly.

namespace {
constexpr uint32_t MaxTlsSlots = PTHREAD_KEYS_MAX;
std::atomic<uint64_t> gTlsSlotBits[(MaxTlsSlots + 63) / 64];
std::atomic<uint32_t> gTlsSlotCount{0};

bool IsTlsSlotAllocated(uint32_t slot) {
  if (slot >= MaxTlsSlots) return false;
  return (gTlsSlotBits[slot / 64].load(std::memory_order_acquire) >> (slot % 64)) & 1u;
}
}  // namespace

uint32_t AllocTlsSlot() {
  pthread_key_t key;
  if (pthread_key_create(&key, nullptr) != 0) return InvalidTlsSlot;
  if (key >= MaxTlsSlots) {
    pthread_key_delete(key);
    return InvalidTlsSlot;
  }
  gTlsSlotBits[key / 64].fetch_or(uint64_t{1} << (key % 64), std::memory_order_acq_rel);
  gTlsSlotCount.fetch_add(1, std::memory_order_relaxed);
  return static_cast<uint32_t>(key);
}

bool FreeTlsSlot(uint32_t slot) {
  if (slot >= MaxTlsSlots) return false;
  const uint64_t bit = uint64_t{1} << (slot % 64);
  if (!(gTlsSlotBits[slot / 64].fetch_and(~bit, std::memory_order_acq_rel) & bit)) return false;
  pthread_key_delete(static_cast<pthread_key_t>(slot));
  gTlsSlotCount.fetch_sub(1, std::memory_order_relaxed);
  return true;
}

void* GetTlsValue(uint32_t slot) {
  if (!IsTlsSlotAllocated(slot)) return nullptr;
  return pthread_getspecific(static_cast<pthread_key_t>(slot));
}

bool SetTlsValue(uint32_t slot, void* value) {
  if (!IsTlsSlotAllocated(slot)) return false;
  return pthread_setspecific(static_cast<pthread_key_t>(slot), value) == 0;
}

uint32_t GetAllocatedTlsSlotCount() { return gTlsSlotCount.load(std::memory_order_relaxed); }

}  // namespace engine::platform
