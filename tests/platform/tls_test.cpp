#include <gtest/gtest.h>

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

}  // namespace
}  // namespace engine::platform
