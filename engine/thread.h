#pragma once
// Engine threads. A Thread* is a handle: Start hands one out, Join waits for
// the thread, Destroy gives the handle up (a thread not joined by then keeps
// running detached). GetCurrent also answers on threads the engine did not
// start. Priority levels run 0 (leave as inherited) and 1 lowest .. 3 normal
// .. 6 time-critical; affinity masks have bit n for processor n, 0 for any.
// Requests are always recorded and applied where the system allows it.
#include <cstdint>

#include "platform/os/thread.h"

namespace engine {

using ThreadEntry = void (*)(void* argument);
using ThreadInfo = platform::OsThreadRecord;

struct ThreadStartOptions {
  const char* name = nullptr;
  int64_t stackBytes = -1;  // -1 (or 0): the default stack
  int32_t priority = 0;
  uint64_t affinity = 0;
};

class Thread {
 public:
  static constexpr int64_t DefaultStackSize = -1;
  static constexpr uint32_t InfiniteTimeout = 0xffffffffu;

  // The thread, or null when it could not be started (no entry, a stack the
  // system cannot give).
  static Thread* Start(ThreadEntry entry, void* argument, const char* name,
                       int64_t stackBytes = DefaultStackSize);
  static Thread* Start(ThreadEntry entry, void* argument, const ThreadStartOptions& options);
  // True once the thread has ended and been joined; 0 polls. False for a
  // null thread, the calling thread itself, or threads the engine did not
  // start.
  static bool Join(Thread* thread, uint32_t timeoutMs = InfiniteTimeout);
  static void Destroy(Thread* thread);

  static Thread* GetCurrent();
  static uint64_t GetCurrentId();
  static uint64_t GetId(const Thread* thread);

  // Both return the previously requested value.
  static int32_t SetPriority(Thread* thread, int32_t priority);
  static uint64_t SetAffinity(Thread* thread, uint64_t mask);
  static int32_t GetPriority(const Thread* thread);
  static uint64_t GetAffinity(const Thread* thread);
  static bool SetName(Thread* thread, const char* name);
  // Everything the thread was asked for, and what took effect.
  static bool GetInfo(const Thread* thread, ThreadInfo* out);

  Thread() = delete;  // handles only
};

// Logical processors available to the program. While an override is set
// (any value but 0) it is returned instead, so sizing decisions can be tested
// for any machine; 0 clears it.
int32_t GetLogicalProcessorCount();
inline int32_t GetProcessorCount() { return GetLogicalProcessorCount(); }
void SetProcessorCountOverride(int32_t count);

void SleepMilliseconds(uint32_t milliseconds);
void YieldThread();

}  // namespace engine
