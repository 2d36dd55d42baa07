/*
 * Builds the engine's locks and event on pthread objects. The mutex adds an owner id and a depth
 * to a recursive pthread mutex, so it can refuse an unlock from a thread that does not hold it.
 * The event keeps a flag under its own mutex, and its condition only wakes threads to look at that
 * flag again.
 */
#include "engine/sync.h"

#include <errno.h>
#include <time.h>

#include "platform/os/thread.h"
#include "platform/os/time.h"

namespace engine {

namespace {
uint64_t Self() { return platform::GetCurrentThreadId(); }
}  // namespace

// ---------------------------------------------------------------------------
// Mutex

void Mutex::Init() { __atomic_store_n(&destroyed_, false, __ATOMIC_RELEASE); }

void Mutex::Destroy() { __atomic_store_n(&destroyed_, true, __ATOMIC_RELEASE); }

bool Mutex::IsInitialized() const { return !__atomic_load_n(&destroyed_, __ATOMIC_ACQUIRE); }

void Mutex::Lock(const char* /*site*/) {
  pthread_mutex_lock(&mutex_);
  // Only the outermost lock records the owner: locking twice takes the depth to 1, then 2, and
  // stores the id once. The depth changes only while the pthread lock is held, so it needs no
  // atomics.
  if (depth_++ == 0) __atomic_store_n(&owner_, Self(), __ATOMIC_RELAXED);
}

bool Mutex::TryLock() {
  if (pthread_mutex_trylock(&mutex_) != 0) return false;
  if (depth_++ == 0) __atomic_store_n(&owner_, Self(), __ATOMIC_RELAXED);
  return true;
}

bool Mutex::Unlock() {
  // The owner test comes first so that depth_ is read only by the holder. Relaxed order is enough,
  // as a thread finds its own id here only if it stored it itself.
  if (__atomic_load_n(&owner_, __ATOMIC_RELAXED) != Self() || depth_ == 0) return false;
  // Cleared before the pthread unlock; afterwards the next holder may have stored its id, and this
  // zero would wipe it.
  if (--depth_ == 0) __atomic_store_n(&owner_, uint64_t{0}, __ATOMIC_RELAXED);
  pthread_mutex_unlock(&mutex_);
  return true;
}

bool Mutex::IsHeldByCurrentThread() const {
  return __atomic_load_n(&owner_, __ATOMIC_RELAXED) == Self();
}

uint32_t Mutex::LockDepth() const { return IsHeldByCurrentThread() ? depth_ : 0; }

// ---------------------------------------------------------------------------
// ReadWriteLock

void ReadWriteLock::Init() { __atomic_store_n(&destroyed_, false, __ATOMIC_RELEASE); }
void ReadWriteLock::Destroy() { __atomic_store_n(&destroyed_, true, __ATOMIC_RELEASE); }
void ReadWriteLock::LockShared() { pthread_rwlock_rdlock(&lock_); }
bool ReadWriteLock::TryLockShared() { return pthread_rwlock_tryrdlock(&lock_) == 0; }
void ReadWriteLock::UnlockShared() { pthread_rwlock_unlock(&lock_); }
void ReadWriteLock::LockExclusive() { pthread_rwlock_wrlock(&lock_); }
bool ReadWriteLock::TryLockExclusive() { return pthread_rwlock_trywrlock(&lock_) == 0; }
void ReadWriteLock::UnlockExclusive() { pthread_rwlock_unlock(&lock_); }

// ---------------------------------------------------------------------------
// SyncEvent

SyncEvent::SyncEvent(bool manualReset, bool initialState) noexcept
    : manualReset_(manualReset), signaled_(initialState) {}

void SyncEvent::Init(bool manualReset, bool initialState) {
  pthread_mutex_lock(&mutex_);
  manualReset_ = manualReset;
  signaled_ = initialState;
  destroyed_ = false;
  if (initialState) pthread_cond_broadcast(&condition_);
  pthread_mutex_unlock(&mutex_);
}

void SyncEvent::Destroy() {
  pthread_mutex_lock(&mutex_);
  destroyed_ = true;
  pthread_mutex_unlock(&mutex_);
}

void SyncEvent::Set() {
  pthread_mutex_lock(&mutex_);
  // Setting twice before a waiter runs counts once, as the flag keeps no number.
  signaled_ = true;
  if (manualReset_) {
    pthread_cond_broadcast(&condition_);
  } else {
    pthread_cond_signal(&condition_);
  }
  pthread_mutex_unlock(&mutex_);
}

void SyncEvent::Reset() {
  pthread_mutex_lock(&mutex_);
  signaled_ = false;
  pthread_mutex_unlock(&mutex_);
}

bool SyncEvent::Wait(uint32_t timeoutMs) {
  pthread_mutex_lock(&mutex_);
  if (!signaled_ && timeoutMs != 0) {
    if (timeoutMs == Infinite) {
      while (!signaled_) pthread_cond_wait(&condition_, &mutex_);
    } else {
      timespec deadline;
      // Fixed once as an absolute time, so wakeups that find the flag clear do not lengthen the
      // wait.
      platform::MakeMonotonicDeadline(timeoutMs, &deadline);
      while (!signaled_) {
        if (pthread_cond_clockwait(&condition_, &mutex_, CLOCK_MONOTONIC, &deadline) == ETIMEDOUT) break;
      }
    }
  }
  // Read again after a timeout, so a Set that came in right at the deadline still counts.
  const bool wasSet = signaled_;
  if (wasSet && !manualReset_) signaled_ = false;
  pthread_mutex_unlock(&mutex_);
  return wasSet;
}

bool SyncEvent::IsManualReset() const { return __atomic_load_n(&manualReset_, __ATOMIC_RELAXED); }

}  // namespace engine
