/*
 * Tests Thread, its ThreadInfo record and the processor count override against what the Linux
 * thread calls report. Most tests start Observe, which notes what the new thread sees of itself,
 * and read the notes after Join. Others cover threads the engine did not start, a record given up
 * while its thread still runs, and null arguments. The data handed to a thread lives on the test's
 * stack, so each test waits for the thread before returning.
 */
#include <gtest/gtest.h>

#include <pthread.h>
#include <sched.h>
#include <sys/resource.h>

#include <atomic>
#include <cstring>
#include <string>
#include <thread>

#include "engine/sync.h"
#include "engine/thread.h"

namespace engine {
namespace {

// What a started thread saw of itself.
struct Observed {
  // It starts out set, so by default the thread does not stop here. A test that needs a live
  // thread re-initialises it as unset and calls Set later.
  SyncEvent release{true, true};  // the thread waits for it before returning
  std::atomic<bool> ran{false};
  void* argument = nullptr;
  Thread* current = nullptr;
  uint64_t currentId = 0;
  // Linux limits thread names to 16 bytes including the terminator.
  char kernelName[16] = {};
  cpu_set_t affinity;
  int nice = 0;
};

void Observe(void* p) {
  auto* o = static_cast<Observed*>(p);
  o->argument = p;
  o->current = Thread::GetCurrent();
  o->currentId = Thread::GetCurrentId();
  pthread_getname_np(pthread_self(), o->kernelName, sizeof(o->kernelName));
  // Cleared first, so that a failed query leaves an empty set instead of indeterminate bits.
  CPU_ZERO(&o->affinity);
  pthread_getaffinity_np(pthread_self(), sizeof(o->affinity), &o->affinity);
  // On Linux the nice value belongs to the single thread, and getpriority accepts a kernel thread
  // id here. That needs GetCurrentId to be the kernel's id and not the pthread handle.
  o->nice = getpriority(PRIO_PROCESS, static_cast<id_t>(o->currentId));
  o->release.Wait(SyncEvent::Infinite);
  // Set as the very last step, so finding it true after Join shows that Join waited for the whole
  // entry function.
  o->ran = true;
}

TEST(ThreadTest, StartRunsEntryAndJoinWaitsForIt) {
  Observed o;
  Thread* thread = Thread::Start(Observe, &o, "observer");
  ASSERT_NE(thread, nullptr);
  EXPECT_TRUE(Thread::Join(thread));
  EXPECT_TRUE(Thread::Join(thread)) << "joining again answers at once";
  EXPECT_TRUE(o.ran);
  EXPECT_EQ(o.argument, &o);
  EXPECT_EQ(o.current, thread);
  EXPECT_EQ(o.currentId, Thread::GetId(thread));
  EXPECT_NE(o.currentId, Thread::GetCurrentId());
  EXPECT_STREQ(o.kernelName, "observer");
  ThreadInfo info;
  // The record stays readable after the thread has ended and been joined; only Destroy gives it
  // up.
  ASSERT_TRUE(Thread::GetInfo(thread, &info));
  EXPECT_TRUE(info.finished);
  EXPECT_TRUE(info.joined);
  EXPECT_FALSE(info.adopted);
  Thread::Destroy(thread);
}

TEST(ThreadTest, RecordsRequestedStackPriorityAffinityAndName) {
  Observed o;
  ThreadStartOptions options;
  options.name = "background-loader-thread";
  options.stackBytes = 262144;
  options.priority = 2;  // below normal: a thread may always lower its priority
  // The affinity is a bit mask with one bit per processor, so 0x1 asks for processor 0 alone.
  options.affinity = 0x1;
  Thread* thread = Thread::Start(Observe, &o, options);
  ASSERT_NE(thread, nullptr);
  ASSERT_TRUE(Thread::Join(thread));

  ThreadInfo info;
  ASSERT_TRUE(Thread::GetInfo(thread, &info));
  // The record keeps the full 24 characters although the kernel's copy is cut to 15.
  EXPECT_STREQ(info.name, "background-loader-thread");
  EXPECT_STREQ(o.kernelName, "background-load") << "the kernel keeps 15 bytes";
  EXPECT_EQ(info.requestedStackBytes, 262144);
  EXPECT_EQ(info.stackBytes, 262144);
  EXPECT_EQ(info.priority, 2);
  EXPECT_TRUE(info.priorityApplied);
  // Compares the nice value measured inside the thread with the one in the record, so the priority
  // must have been applied before the entry function looked.
  EXPECT_EQ(o.nice, info.niceValue);
  EXPECT_EQ(info.affinity, 0x1u);
  // The system may refuse the mask, for example where processor 0 is not available to this
  // process, so the thread's own view is checked only if the request was applied.
  if (info.affinityApplied) {
    EXPECT_EQ(CPU_COUNT(&o.affinity), 1);
    EXPECT_TRUE(CPU_ISSET(0, &o.affinity));
  }
  Thread::Destroy(thread);
}

TEST(ThreadTest, StackSizeRequests) {
  struct Case {
    int64_t requested;
    int64_t atLeast;
  };
  // Requests of -1, 0 and 1 must still give a usable stack of at least 16384 bytes. The record
  // keeps the request as it was made, next to the size really used.
  const Case cases[] = {
      {-1, 16384}, {0, 16384}, {1, 16384}, {131072, 131072}, {200000, 200000}, {0x100000, 0x100000},
  };
  for (const Case& c : cases) {
    Observed o;
    Thread* thread = Thread::Start(Observe, &o, "stack", c.requested);
    ASSERT_NE(thread, nullptr) << c.requested;
    ASSERT_TRUE(Thread::Join(thread));
    ThreadInfo info;
    ASSERT_TRUE(Thread::GetInfo(thread, &info));
    EXPECT_EQ(info.requestedStackBytes, c.requested);
    // At least, not equal: 200000 is no multiple of a 4096-byte page, so the real size may be
    // rounded up.
    EXPECT_GE(info.stackBytes, c.atLeast) << c.requested;
    EXPECT_TRUE(o.ran);
    Thread::Destroy(thread);
  }
  Observed o;
  // A stack of 2^50 bytes cannot be provided, and Start answers with null. Neither of these two
  // calls starts a thread, so there is nothing to join.
  EXPECT_EQ(Thread::Start(Observe, &o, "huge", int64_t{1} << 50), nullptr);
  EXPECT_EQ(Thread::Start(nullptr, &o, "no entry"), nullptr);
}

TEST(ThreadTest, SetPriorityAndAffinityReturnThePreviousRequest) {
  Observed o;
  // The event is now unset, which holds the thread in Observe while its settings are changed from
  // outside. This has to happen before Start.
  o.release.Init(true, false);
  Thread* thread = Thread::Start(Observe, &o, "settings");
  ASSERT_NE(thread, nullptr);

  // The setters return the request they replace: 0 for a thread started without one, then 1 when 6
  // is set.
  EXPECT_EQ(Thread::SetPriority(thread, 1), 0);
  EXPECT_EQ(Thread::SetPriority(thread, 6), 1);
  EXPECT_EQ(Thread::GetPriority(thread), 6);
  ThreadInfo info;
  ASSERT_TRUE(Thread::GetInfo(thread, &info));
  EXPECT_EQ(info.priority, 6) << "recorded even where the system refuses to raise it";

  EXPECT_EQ(Thread::SetAffinity(thread, 0x1), 0u);
  ASSERT_TRUE(Thread::GetInfo(thread, &info));
  EXPECT_EQ(info.affinity, 0x1u);
  const uint64_t unusable = uint64_t{1} << 63;  // beyond every processor of this machine
  // Bit 63 names the 64th processor, so the mask is unusable only on a machine with fewer than 64.
  // The request is recorded all the same, with affinityApplied false.
  if (GetLogicalProcessorCount() < 64) {
    EXPECT_EQ(Thread::SetAffinity(thread, unusable), 0x1u);
    ASSERT_TRUE(Thread::GetInfo(thread, &info));
    EXPECT_EQ(info.affinity, unusable);
    EXPECT_FALSE(info.affinityApplied);
  }
  Thread::SetAffinity(thread, 0);
  EXPECT_EQ(Thread::GetAffinity(thread), 0u);

  // A timeout of 0 only asks whether the thread has ended. This must come before Set, or the
  // answer would depend on timing.
  EXPECT_FALSE(Thread::Join(thread, 0)) << "still waiting for its release";
  o.release.Set();
  EXPECT_TRUE(Thread::Join(thread, Thread::InfiniteTimeout));
  EXPECT_TRUE(Thread::SetName(thread, "renamed after the end"));
  ASSERT_TRUE(Thread::GetInfo(thread, &info));
  EXPECT_STREQ(info.name, "renamed after the end");
  Thread::Destroy(thread);
}

TEST(ThreadTest, CurrentThreadIsAdoptedWhenNotStartedByTheEngine) {
  Thread* main = Thread::GetCurrent();
  ASSERT_NE(main, nullptr);
  // The first call creates the record and later calls on the same thread return that same one.
  EXPECT_EQ(Thread::GetCurrent(), main);
  EXPECT_EQ(Thread::GetId(main), Thread::GetCurrentId());
  ThreadInfo info;
  ASSERT_TRUE(Thread::GetInfo(main, &info));
  EXPECT_TRUE(info.adopted);
  EXPECT_GT(info.stackBytes, 0);
  EXPECT_FALSE(Thread::Join(main, 0)) << "a thread cannot join itself";
  Thread::Destroy(main);  // not the caller's to give up: nothing happens
  EXPECT_EQ(Thread::GetCurrent(), main);

  const int32_t before = Thread::GetPriority(main);
  EXPECT_EQ(Thread::SetPriority(main, 4), before);
  // Puts the old priority back, since the main thread goes on to run other tests.
  EXPECT_EQ(Thread::SetPriority(main, before), 4);

  Thread* foreign = nullptr;
  uint64_t foreignId = 0;
  bool foreignAdopted = false;
  std::thread other([&] {
    foreign = Thread::GetCurrent();
    foreignId = Thread::GetCurrentId();
    ThreadInfo i;
    // The record is examined inside the thread it belongs to; after the join the pointer is only
    // compared, never followed.
    foreignAdopted = Thread::GetInfo(foreign, &i) && i.adopted && i.id == foreignId;
  });
  other.join();
  EXPECT_NE(foreign, nullptr);
  EXPECT_NE(foreign, main);
  EXPECT_NE(foreignId, Thread::GetCurrentId());
  EXPECT_TRUE(foreignAdopted);
}

TEST(ThreadTest, DestroyBeforeJoinLeavesTheThreadRunning) {
  struct State {
    SyncEvent go{true, false};
    SyncEvent done{true, false};
    std::atomic<bool> sawItself{false};
  } state;
  Thread* thread = Thread::Start(
      [](void* p) {
        auto* s = static_cast<State*>(p);
        // Holds the thread until Destroy has been called, so the record is certainly given up
        // while the thread is running.
        s->go.Wait(SyncEvent::Infinite);
        ThreadInfo info;
        s->sawItself = Thread::GetInfo(Thread::GetCurrent(), &info) && !info.adopted;
        s->done.Set();
      },
      &state, "detached");
  ASSERT_NE(thread, nullptr);
  Thread::Destroy(thread);
  state.go.Set();
  // After Destroy the thread can no longer be joined, so this event takes the place of Join. It is
  // set after sawItself is stored, which makes the result ready to read.
  EXPECT_TRUE(state.done.Wait(SyncEvent::Infinite));
  EXPECT_TRUE(state.sawItself) << "the running thread keeps its own record";
}

TEST(ThreadTest, NullThreadsAreRefused) {
  EXPECT_FALSE(Thread::Join(nullptr));
  Thread::Destroy(nullptr);
  // With no thread there is no previous request, so the setters answer 0, and GetId gives 0 as
  // well.
  EXPECT_EQ(Thread::SetPriority(nullptr, 3), 0);
  EXPECT_EQ(Thread::SetAffinity(nullptr, 1), 0u);
  EXPECT_FALSE(Thread::SetName(nullptr, "x"));
  ThreadInfo info;
  EXPECT_FALSE(Thread::GetInfo(nullptr, &info));
  EXPECT_EQ(Thread::GetId(nullptr), 0u);
}

TEST(ProcessorCountTest, OverrideReplacesTheMachineCountUntilCleared) {
  const int32_t real = GetLogicalProcessorCount();
  EXPECT_GE(real, 1);
  EXPECT_EQ(real, platform::GetProcessorCount());
  for (int32_t count : {1, 2, 3, 8, 9, 32, 128}) {
    // Each override replaces the one before it, and both count functions must follow it, whatever
    // the machine really has.
    SetProcessorCountOverride(count);
    EXPECT_EQ(GetLogicalProcessorCount(), count);
    EXPECT_EQ(GetProcessorCount(), count);
  }
  // Zero removes the override. Left in place, it would change the count seen by later tests in the
  // same process.
  SetProcessorCountOverride(0);
  EXPECT_EQ(GetLogicalProcessorCount(), real);
}

}  // namespace
}  // namespace engine
