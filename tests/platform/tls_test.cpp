#include <gtest/gtest.h>
#include <pthread.h>
#include <sys/resource.h>

#include <atomic>
#include <mutex>
#include <thread>

#include "platform/os/thread.h"

namespace engine::platform {
namespace {

TEST(TlsSlotTest, ValuesArePerThreadAndSlotsCanBeFreed) {
  const uint32_t before = GetAllocatedTlsSlotCount();
  const uint32_t slot = AllocTlsSlot();
  ASSERT_NE(slot, InvalidTlsSlot);
  const uint32_t second = AllocTlsSlot();
  ASSERT_NE(second, InvalidTlsSlot);
  EXPECT_NE(slot, second);
  EXPECT_EQ(GetAllocatedTlsSlotCount(), before + 2);

  int mine = 1, theirs = 2;
  EXPECT_EQ(GetTlsValue(slot), nullptr) << "null until set";
  EXPECT_TRUE(SetTlsValue(slot, &mine));
  void* seenBefore = &theirs;
  void* seenAfter = nullptr;
  std::thread other([&] {
    seenBefore = GetTlsValue(slot);
    SetTlsValue(slot, &theirs);
    seenAfter = GetTlsValue(slot);
  });
  other.join();
  EXPECT_EQ(seenBefore, nullptr);
  EXPECT_EQ(seenAfter, &theirs);
  EXPECT_EQ(GetTlsValue(slot), &mine);
  EXPECT_EQ(GetTlsValue(second), nullptr);

  EXPECT_TRUE(FreeTlsSlot(slot));
  EXPECT_FALSE(FreeTlsSlot(slot)) << "freed twice";
  EXPECT_EQ(GetTlsValue(slot), nullptr);
  EXPECT_FALSE(SetTlsValue(slot, &mine));
  EXPECT_TRUE(FreeTlsSlot(second));
  EXPECT_EQ(GetAllocatedTlsSlotCount(), before);

  EXPECT_FALSE(SetTlsValue(InvalidTlsSlot, &mine));
  EXPECT_EQ(GetTlsValue(InvalidTlsSlot), nullptr);
  EXPECT_FALSE(FreeTlsSlot(InvalidTlsSlot));
}

TEST(OsThreadTest, ForeignThreadRecordReportsItsOwnId) {
  OsThreadRecord record;
  uint64_t id = 0;
  bool ok = false;
  std::thread other([&] {
    OsThread* self = GetCurrentThread();
    id = GetCurrentThreadId();
    ok = self == GetCurrentThread() && GetThreadRecord(self, &record);
  });
  other.join();
  ASSERT_TRUE(ok);
  EXPECT_TRUE(record.adopted);
  EXPECT_EQ(record.id, id);
  EXPECT_EQ(record.requestedStackBytes, -1);
  EXPECT_GE(GetProcessorCount(), 1);
}

// A thread held at a gate the test opens, reporting what it sees of itself
// once through it.
struct Gated {
  std::mutex gate;
  std::atomic<bool> done{false};
  uint64_t id = 0;
  int nice = 0;
  char kernelName[16] = {};
};

void PassGate(void* p) {
  auto* g = static_cast<Gated*>(p);
  { std::lock_guard<std::mutex> through(g->gate); }
  g->id = GetCurrentThreadId();
  g->nice = getpriority(PRIO_PROCESS, static_cast<id_t>(g->id));
  pthread_getname_np(pthread_self(), g->kernelName, sizeof(g->kernelName));
  g->done = true;
}

// A start that does not wait for the thread to run must still apply the
// name and priority set through the handle before the thread got going, and
// join and release must work on a thread that may not have run yet.
TEST(OsThreadTest, StartWithoutWaitingAppliesEarlySettings) {
  EXPECT_EQ(CreateThreadWithoutWaiting(nullptr, nullptr, {}), nullptr);

  Gated g;
  std::unique_lock<std::mutex> closed(g.gate);
  OsThreadOptions options;
  options.name = "unwaited";
  OsThread* thread = CreateThreadWithoutWaiting(PassGate, &g, options);
  ASSERT_NE(thread, nullptr);
  EXPECT_TRUE(SetThreadName(thread, "renamed"));
  EXPECT_EQ(SetThreadPriority(thread, ThreadPriorityBelowNormal), ThreadPriorityDefault);
  closed.unlock();
  ASSERT_TRUE(JoinThread(thread));
  OsThreadRecord record;
  ASSERT_TRUE(GetThreadRecord(thread, &record));
  EXPECT_TRUE(g.done);
  EXPECT_EQ(record.id, g.id);
  EXPECT_TRUE(record.finished);
  EXPECT_STREQ(record.name, "renamed");
  EXPECT_STREQ(g.kernelName, "renamed");
  EXPECT_EQ(record.priority, ThreadPriorityBelowNormal);
  EXPECT_TRUE(record.priorityApplied);
  EXPECT_EQ(g.nice, record.niceValue);
  ReleaseThread(thread);

  Gated released;
  OsThread* detached = CreateThreadWithoutWaiting(PassGate, &released, {});
  ASSERT_NE(detached, nullptr);
  ReleaseThread(detached);  // gives the handle up at once: the thread still runs
  while (!released.done) YieldThread();
}

}  // namespace
}  // namespace engine::platform
