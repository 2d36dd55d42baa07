/*
 * Advances a reference-counted task through the waits made on it, and wraps a mutex with a name.
 * Wait drives Step, and Progress reads the same counters, so a task that is neither waited on nor
 * stepped stays where it is.
 */
#include "platform/render/render_sync.h"

#include <new>

#include "engine/memory.h"

namespace engine::platform {

DeviceTask* DeviceTask::Create(int32_t total) {
  void* memory = EngineAlloc(sizeof(DeviceTask), alignof(DeviceTask));
  return memory != nullptr ? ::new (memory) DeviceTask(total) : nullptr;
}

int32_t DeviceTask::Release() {
  const int32_t count = __atomic_sub_fetch(&count_, 1, __ATOMIC_ACQ_REL);
  // Create builds the task in EngineAlloc memory, so the destructor is run by hand before
  // EngineFree; the caller must not touch the task after a return of 0.
  if (count == 0) {
    this->~DeviceTask();
    EngineFree(this);
  }
  return count;
}

bool DeviceTask::Step() {
  int32_t done = __atomic_load_n(&done_, __ATOMIC_ACQUIRE);
  if (done < total_) __atomic_store_n(&done_, done + 1, __ATOMIC_RELEASE);
  return __atomic_load_n(&done_, __ATOMIC_ACQUIRE) >= total_;
}

bool DeviceTask::Wait(uint32_t milliseconds) {
  // The stand-in's work is simulated: every second of waiting (at least
  // one step for any wait) completes one step.
  if (milliseconds != 0) {
    // 2500 ms gives 2 steps and 10 ms gives 1; the loop ends early once Step reports completion.
    const uint32_t steps = milliseconds >= 1000 ? milliseconds / 1000 : 1;
    for (uint32_t i = 0; i < steps && !Step(); ++i) {
    }
  }
  return __atomic_load_n(&done_, __ATOMIC_ACQUIRE) >= total_;
}

void DeviceTask::Progress(int32_t* done, int32_t* total) const {
  if (done != nullptr) *done = __atomic_load_n(&done_, __ATOMIC_ACQUIRE);
  if (total != nullptr) *total = total_;
}

void NamedLock::Lock() { mutex_.Lock(name_); }
void NamedLock::Unlock() { mutex_.Unlock(); }

bool NamedLock::WaitForEvent(SyncEvent* event, const char* text) {
  lastWait = text;
  if (event == nullptr) return false;
  mutex_.Lock(name_);
  const bool set = event->Wait(SyncEvent::Infinite);
  mutex_.Unlock();
  return set;
}

}  // namespace engine::platform
