/*
 * Presents the platform layer's threads as engine handles. A Thread is not an object of its own:
 * its pointer is an OsThread pointer under another type, cast back on the way into each platform
 * call. The only state kept here is the processor count override.
 */
#include "engine/thread.h"

#include <atomic>

namespace engine {

namespace {
platform::OsThread* ToOs(Thread* thread) { return reinterpret_cast<platform::OsThread*>(thread); }
const platform::OsThread* ToOs(const Thread* thread) {
  return reinterpret_cast<const platform::OsThread*>(thread);
}
Thread* FromOs(platform::OsThread* thread) { return reinterpret_cast<Thread*>(thread); }

// 0 means no override. The number guards no other data, so relaxed order is enough.
std::atomic<int32_t> gProcessorCountOverride{0};
}  // namespace

Thread* Thread::Start(ThreadEntry entry, void* argument, const char* name, int64_t stackBytes) {
  ThreadStartOptions options;
  options.name = name;
  options.stackBytes = stackBytes;
  // Priority and affinity keep their defaults of 0: the inherited level and any processor.
  return Start(entry, argument, options);
}

Thread* Thread::Start(ThreadEntry entry, void* argument, const ThreadStartOptions& options) {
  // Copied field by field, so an option added to ThreadStartOptions has no effect until it is
  // passed on here too.
  platform::OsThreadOptions os;
  os.name = options.name;
  os.stackBytes = options.stackBytes;
  os.priority = options.priority;
  os.affinity = options.affinity;
  // The cast keeps null as null, so a failed start reaches the caller as such.
  return FromOs(platform::CreateThread(entry, argument, os));
}

bool Thread::Join(Thread* thread, uint32_t timeoutMs) { return platform::JoinThread(ToOs(thread), timeoutMs); }

void Thread::Destroy(Thread* thread) { platform::ReleaseThread(ToOs(thread)); }

Thread* Thread::GetCurrent() { return FromOs(platform::GetCurrentThread()); }

uint64_t Thread::GetCurrentId() { return platform::GetCurrentThreadId(); }

uint64_t Thread::GetId(const Thread* thread) { return platform::GetThreadId(ToOs(thread)); }

int32_t Thread::SetPriority(Thread* thread, int32_t priority) {
  return platform::SetThreadPriority(ToOs(thread), priority);
}

uint64_t Thread::SetAffinity(Thread* thread, uint64_t mask) {
  return platform::SetThreadAffinity(ToOs(thread), mask);
}

int32_t Thread::GetPriority(const Thread* thread) { return platform::GetThreadPriority(ToOs(thread)); }

uint64_t Thread::GetAffinity(const Thread* thread) { return platform::GetThreadAffinity(ToOs(thread)); }

bool Thread::SetName(Thread* thread, const char* name) { return platform::SetThreadName(ToOs(thread), name); }

bool Thread::GetInfo(const Thread* thread, ThreadInfo* out) {
  // ThreadInfo is the platform's record under another name, so it is passed straight through
  // without conversion.
  return platform::GetThreadRecord(ToOs(thread), out);
}

int32_t GetLogicalProcessorCount() {
  const int32_t forced = gProcessorCountOverride.load(std::memory_order_relaxed);
  // An override of 4 gives 4 on a machine with 16 processors; negative values are returned as they
  // are too.
  return forced != 0 ? forced : platform::GetProcessorCount();
}

void SetProcessorCountOverride(int32_t count) { gProcessorCountOverride.store(count, std::memory_order_relaxed); }

void SleepMilliseconds(uint32_t milliseconds) { platform::SleepMilliseconds(milliseconds); }

void YieldThread() { platform::YieldThread(); }

}  // namespace engine
