#pragma once
// The front end's locks and its counted preparation task. Neither belongs
// to a device: the front end's journal holds the render, job and device
// locks (render/frame/frame_journal.h), and the renderer makes its
// preparation task itself.
#include <cstdint>

#include "engine/sync.h"

namespace engine::platform {

// A counted task (the front end's preparation, a load or a build). It has
// no background work: a wait completes one step per second of its time-out
// (at least one); Wait (0) only polls.
class DeviceTask {
 public:
  // A task of `total` steps with one reference (null without memory).
  static DeviceTask* Create(int32_t total);
  explicit DeviceTask(int32_t total) : total_(total > 0 ? total : 0) {}
  void AddRef() { __atomic_add_fetch(&count_, 1, __ATOMIC_ACQ_REL); }
  // Deletes the task at zero; returns the new count.
  int32_t Release();
  bool Wait(uint32_t milliseconds);
  void Progress(int32_t* done, int32_t* total) const;
  // One step of work; true when the task is done.
  bool Step();

 private:
  int32_t count_ = 1;
  int32_t total_;
  int32_t done_ = 0;
};

// A lock with a name, which a wait under it notes.
class NamedLock {
 public:
  explicit NamedLock(const char* name) : name_(name) {}
  void Lock();
  void Unlock();
  bool IsHeld() const { return mutex_.IsHeldByCurrentThread(); }
  // Waits for `event` while holding the lock; `text` names the wait.
  bool WaitForEvent(SyncEvent* event, const char* text);
  const char* Name() const { return name_; }
  const char* lastWait = nullptr;

 private:
  const char* name_;
  Mutex mutex_;
};

}  // namespace engine::platform
