#pragma once
// Locks and events. All three are ready as soon as they are constructed
// (also as globals, before any initializer runs) and need no resources of
// their own, so Init and Destroy only mark the object's life for the callers
// that pair them explicitly; a destroyed lock keeps working.
#include <pthread.h>

#include <cstdint>

namespace engine {

// A re-entrant mutex: the holding thread may lock it again and must unlock
// it as often.
class Mutex {
 public:
  constexpr Mutex() noexcept = default;
  Mutex(const Mutex&) = delete;
  Mutex& operator=(const Mutex&) = delete;

  void Init();
  void Destroy();
  bool IsInitialized() const;

  // `site` names the caller for diagnostics; it may be null or empty.
  void Lock(const char* site = nullptr);
  bool TryLock();
  // False (nothing changes) when the calling thread does not hold it.
  bool Unlock();

  bool IsHeldByCurrentThread() const;
  // How often the holding thread has locked it; 0 when free. Meaningful to
  // the holding thread.
  uint32_t LockDepth() const;

 private:
  pthread_mutex_t mutex_ = PTHREAD_RECURSIVE_MUTEX_INITIALIZER_NP;
  uint64_t owner_ = 0;  // kernel id of the holder, 0 when free
  uint32_t depth_ = 0;  // written only by the holder
  bool destroyed_ = false;
};

// Holds a Mutex for a scope.
class MutexLock {
 public:
  explicit MutexLock(Mutex& mutex, const char* site = nullptr) : mutex_(mutex) { mutex_.Lock(site); }
  ~MutexLock() { mutex_.Unlock(); }
  MutexLock(const MutexLock&) = delete;
  MutexLock& operator=(const MutexLock&) = delete;

 private:
  Mutex& mutex_;
};

// A reader/writer lock: many shared holders or one exclusive holder. Waiting
// writers go before new readers, so writers are not starved; for the same
// reason it is not re-entrant (a reader that locks again while a writer
// waits would wait forever).
class ReadWriteLock {
 public:
  constexpr ReadWriteLock() noexcept = default;
  ReadWriteLock(const ReadWriteLock&) = delete;
  ReadWriteLock& operator=(const ReadWriteLock&) = delete;

  void Init();
  void Destroy();

  void LockShared();
  bool TryLockShared();
  void UnlockShared();
  void LockExclusive();
  bool TryLockExclusive();
  void UnlockExclusive();

 private:
  pthread_rwlock_t lock_ = PTHREAD_RWLOCK_WRITER_NONRECURSIVE_INITIALIZER_NP;
  bool destroyed_ = false;
};
using AuxiliaryMutex = ReadWriteLock;

// A waitable event. A manual-reset event stays set until Reset and releases
// every waiter; an auto-reset event releases one waiter per Set and is reset
// by the wait that it releases.
class SyncEvent {
 public:
  static constexpr uint32_t Infinite = 0xffffffffu;

  constexpr SyncEvent() noexcept = default;  // auto-reset, not set
  SyncEvent(bool manualReset, bool initialState) noexcept;
  SyncEvent(const SyncEvent&) = delete;
  SyncEvent& operator=(const SyncEvent&) = delete;

  void Init(bool manualReset, bool initialState);
  void Destroy();

  void Set();
  void Reset();
  // True when the event was set (for an auto-reset event the wait takes the
  // signal). timeoutMs 0 polls; Infinite (also -1) waits without limit.
  bool Wait(uint32_t timeoutMs = Infinite);
  bool IsManualReset() const;

 private:
  pthread_mutex_t mutex_ = PTHREAD_MUTEX_INITIALIZER;
  pthread_cond_t condition_ = PTHREAD_COND_INITIALIZER;
  bool manualReset_ = false;
  bool signaled_ = false;
  bool destroyed_ = false;
};

}  // namespace engine
