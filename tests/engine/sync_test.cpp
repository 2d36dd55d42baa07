/*
 * Tests the engine's mutex, read-write lock and event from several engine threads. Small helpers
 * run a function on a new thread and wait for it, which lets a test ask what another thread would
 * see while the current one holds a lock. The event tests share a state object in which waiters
 * count their wake-ups before they signal back. Each thread is joined before it is destroyed and
 * before the locals it uses go out of scope.
 */
#include <gtest/gtest.h>

#include <atomic>

#include "engine/sync.h"
#include "engine/thread.h"

namespace engine {
namespace {

// Globals must be usable before any initializer runs.
constinit Mutex gGlobalMutex;
// constinit makes the build fail if the constructor cannot run at compile time.
constinit SyncEvent gGlobalEvent;

// Runs fn(context) on a fresh engine thread and waits for it.
template <class Fn>
void RunOnOtherThread(Fn fn) {
  // The thread entry is a lambda without captures that receives one pointer, so fn travels inside
  // this box. The box and whatever fn refers to may live on the stack, because Join waits for the
  // thread before this function returns.
  struct Box {
    Fn* fn;
  } box{&fn};
  Thread* thread = Thread::Start([](void* p) { (*static_cast<Box*>(p)->fn)(); }, &box, "sync-test");
  ASSERT_NE(thread, nullptr);
  ASSERT_TRUE(Thread::Join(thread));
  Thread::Destroy(thread);
}

bool TryLockElsewhere(Mutex& mutex) {
  bool locked = false;
  RunOnOtherThread([&] {
    // The mutex belongs to the thread that locked it, so the unlock has to happen on this same
    // thread.
    locked = mutex.TryLock();
    if (locked) mutex.Unlock();
  });
  return locked;
}

TEST(MutexTest, ReentrantLockIsReleasedOnlyByTheLastUnlock) {
  Mutex mutex;
  mutex.Init();
  mutex.Lock();
  EXPECT_TRUE(mutex.TryLock());
  mutex.Lock("site");
  EXPECT_EQ(mutex.LockDepth(), 3u);
  EXPECT_TRUE(mutex.IsHeldByCurrentThread());
  EXPECT_FALSE(TryLockElsewhere(mutex));

  // Starts as true so that the check also fails if the other thread never ran.
  bool foreignUnlock = true;
  RunOnOtherThread([&] { foreignUnlock = mutex.Unlock(); });
  EXPECT_FALSE(foreignUnlock) << "a thread that does not hold the mutex must not release it";

  EXPECT_TRUE(mutex.Unlock());
  EXPECT_TRUE(mutex.Unlock());
  // Three locks and two unlocks leave a depth of 1, so other threads are still kept out.
  EXPECT_FALSE(TryLockElsewhere(mutex));
  EXPECT_TRUE(mutex.Unlock());
  EXPECT_EQ(mutex.LockDepth(), 0u);
  EXPECT_FALSE(mutex.IsHeldByCurrentThread());
  EXPECT_FALSE(mutex.Unlock()) << "unlocking a free mutex";
  EXPECT_TRUE(TryLockElsewhere(mutex));
  mutex.Destroy();
}

TEST(MutexTest, GlobalWorksAcrossDestroyAndInit) {
  {
    MutexLock guard(gGlobalMutex);
    EXPECT_TRUE(gGlobalMutex.IsHeldByCurrentThread());
  }
  EXPECT_FALSE(gGlobalMutex.IsHeldByCurrentThread());
  gGlobalMutex.Destroy();
  EXPECT_FALSE(gGlobalMutex.IsInitialized());
  // Exit-time code may still lock a destroyed global.
  gGlobalMutex.Lock();
  // Destroy must leave the mutex able to exclude other threads, not just accept a Lock call.
  EXPECT_FALSE(TryLockElsewhere(gGlobalMutex));
  gGlobalMutex.Unlock();
  gGlobalMutex.Init();
  EXPECT_TRUE(gGlobalMutex.IsInitialized());
  EXPECT_TRUE(TryLockElsewhere(gGlobalMutex));
}

TEST(MutexTest, GuardsConcurrentUpdates) {
  struct Shared {
    Mutex mutex;
    int64_t counter = 0;
  } shared;
  constexpr int ThreadCount = 4;
  constexpr int Increments = 20000;
  Thread* threads[ThreadCount];
  for (Thread*& t : threads) {
    t = Thread::Start(
        [](void* p) {
          auto* s = static_cast<Shared*>(p);
          for (int i = 0; i < Increments; ++i) {
            MutexLock outer(s->mutex);
            MutexLock inner(s->mutex);  // re-entered on every step
            // The counter is not atomic, so a failing lock would lose updates and leave the total
            // below 4 * 20000 = 80000.
            s->counter = s->counter + 1;
          }
        },
        &shared, "counter");
    ASSERT_NE(t, nullptr);
  }
  for (Thread* t : threads) {
    EXPECT_TRUE(Thread::Join(t));
    Thread::Destroy(t);
  }
  EXPECT_EQ(shared.counter, int64_t{ThreadCount} * Increments);
}

TEST(ReadWriteLockTest, SharedHoldersExcludeWritersAndWritersExcludeAll) {
  ReadWriteLock lock;
  lock.Init();
  lock.LockShared();
  // Both start as the opposite of what the first checks expect, so a callback that did not run is
  // noticed.
  bool otherShared = false, otherExclusive = true;
  RunOnOtherThread([&] {
    otherShared = lock.TryLockShared();
    if (otherShared) lock.UnlockShared();
    otherExclusive = lock.TryLockExclusive();
  });
  EXPECT_TRUE(otherShared);
  EXPECT_FALSE(otherExclusive);
  lock.UnlockShared();

  lock.LockExclusive();
  RunOnOtherThread([&] {
    otherShared = lock.TryLockShared();
    otherExclusive = lock.TryLockExclusive();
  });
  EXPECT_FALSE(otherShared);
  EXPECT_FALSE(otherExclusive);
  lock.UnlockExclusive();

  // Succeeds only if the earlier shared and exclusive holds, including those of the other thread,
  // were all given back.
  EXPECT_TRUE(lock.TryLockExclusive());
  lock.UnlockExclusive();
  lock.Destroy();
}

TEST(SyncEventTest, ManualResetStaysSetUntilReset) {
  SyncEvent event;
  event.Init(true, false);
  EXPECT_TRUE(event.IsManualReset());
  EXPECT_FALSE(event.Wait(0));
  event.Set();
  EXPECT_TRUE(event.Wait(0));
  EXPECT_TRUE(event.Wait(0));
  EXPECT_TRUE(event.Wait(60000)) << "a set event answers a timed wait at once";
  event.Reset();
  EXPECT_FALSE(event.Wait(0));

  // The second argument is the initial state: the event starts set and needs no Set call.
  event.Init(true, true);
  EXPECT_TRUE(event.Wait(0));
  EXPECT_TRUE(event.Wait(0));
  event.Destroy();
}

TEST(SyncEventTest, AutoResetIsTakenByOneWait) {
  gGlobalEvent.Init(false, false);
  EXPECT_FALSE(gGlobalEvent.IsManualReset());
  EXPECT_FALSE(gGlobalEvent.Wait(0));
  gGlobalEvent.Set();
  gGlobalEvent.Set();  // setting a set event changes nothing
  EXPECT_TRUE(gGlobalEvent.Wait(0));
  EXPECT_FALSE(gGlobalEvent.Wait(0));

  gGlobalEvent.Init(false, true);
  // The event starts set, so even the largest timeout value returns at once, and this wait takes
  // the signal.
  EXPECT_TRUE(gGlobalEvent.Wait(static_cast<uint32_t>(-1)));
  EXPECT_FALSE(gGlobalEvent.Wait(0));
  gGlobalEvent.Destroy();
}

struct WaiterState {
  SyncEvent go;
  SyncEvent released{false, false};
  std::atomic<int> wokenCount{0};
  uint32_t timeoutMs = SyncEvent::Infinite;
  std::atomic<int> successes{0};
};

void WaitAndReport(void* p) {
  auto* s = static_cast<WaiterState*>(p);
  // The order matters: both counters are updated before released is set, so a test that wakes on
  // released sees them up to date.
  if (s->go.Wait(s->timeoutMs)) s->successes.fetch_add(1);
  s->wokenCount.fetch_add(1);
  s->released.Set();
}

TEST(SyncEventTest, AutoResetSetReleasesExactlyOneWaiter) {
  WaiterState state;
  state.go.Init(false, false);
  Thread* a = Thread::Start(WaitAndReport, &state, "waiter-a");
  Thread* b = Thread::Start(WaitAndReport, &state, "waiter-b");
  ASSERT_NE(a, nullptr);
  ASSERT_NE(b, nullptr);

  // It does not matter whether the threads are waiting yet, because the event stays set until one
  // wait takes it.
  state.go.Set();
  EXPECT_TRUE(state.released.Wait(SyncEvent::Infinite));
  EXPECT_EQ(state.wokenCount.load(), 1) << "one Set of an auto-reset event released two waiters";
  EXPECT_FALSE(state.go.Wait(0)) << "the released waiter took the signal";

  // The second Set is for the waiter that is still blocked. released is auto-reset too, so the
  // wait below needs a new signal and cannot return on the first one.
  state.go.Set();
  EXPECT_TRUE(state.released.Wait(SyncEvent::Infinite));
  EXPECT_TRUE(Thread::Join(a));
  EXPECT_TRUE(Thread::Join(b));
  EXPECT_EQ(state.successes.load(), 2);
  Thread::Destroy(a);
  Thread::Destroy(b);
}

TEST(SyncEventTest, ManualResetSetReleasesEveryWaiter) {
  // Runs the waiters once without a time limit and once with a limit, so both kinds of wait are
  // covered.
  for (uint32_t timeout : {SyncEvent::Infinite, uint32_t{600000}}) {
    WaiterState state;
    state.go.Init(true, false);
    state.timeoutMs = timeout;
    Thread* threads[3];
    for (Thread*& t : threads) {
      t = Thread::Start(WaitAndReport, &state, "waiter");
      ASSERT_NE(t, nullptr);
    }
    state.go.Set();
    for (Thread* t : threads) {
      EXPECT_TRUE(Thread::Join(t));
      Thread::Destroy(t);
    }
    EXPECT_EQ(state.successes.load(), 3) << "timeout " << timeout;
    // Three successful waits have not used up the signal of a manual-reset event.
    EXPECT_TRUE(state.go.Wait(0));
  }
}

}  // namespace
}  // namespace engine
