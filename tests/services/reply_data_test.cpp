/*
 * Checks reply bytes held behind counted handles: copies share one array, and the table slot is
 * given back with the last release. It also covers input that yields no bytes, such as a missing
 * pointer, a size above the limit or a handle to something else.
 */
#include "services/documents/reply_data.h"

#include <gtest/gtest.h>

#include <cstring>

#include "script/values/promise.h"

namespace engine {
namespace {

TEST(ReplyDataTest, SharedHandlesFreeTheBytesOnceWithTheLastRelease) {
  const uint8_t bytes[] = {1, 2, 3, 4};
  ByteArrayRef first = MakeByteArrayRef(bytes, sizeof(bytes));
  ASSERT_FALSE(first.IsNull());
  // Taken while the array is in the table, so one less is expected after the last release.
  const int32_t inUse = GetVmHandleTable()->InUseCount();
  ByteArrayRef second = first;
  EXPECT_EQ(first.Count(), 2);
  const EngineArray* held = ByteArrayOf(second);
  ASSERT_NE(held, nullptr);
  ASSERT_EQ(held->count, 4);
  EXPECT_EQ(std::memcmp(held->items, bytes, 4), 0);

  first.Reset();  // only lowers the count
  EXPECT_EQ(second.Count(), 1);
  EXPECT_EQ(ByteArrayOf(second), held);
  second.Reset();
  EXPECT_EQ(GetVmHandleTable()->InUseCount(), inUse - 1);
  EXPECT_EQ(ByteArrayOf(second), nullptr);
}

TEST(ReplyDataTest, OversizedRepliesAndOtherHandlesGiveNothing) {
  EXPECT_TRUE(MakeByteArrayRef(nullptr, 3).IsNull());
  const uint8_t byte = 7;
  // Only one byte exists here, so the size must be refused before anything is copied.
  EXPECT_TRUE(MakeByteArrayRef(&byte, ReplyDataMaxBytes + 1).IsNull());
  ByteArrayRef empty = MakeByteArrayRef(nullptr, 0);
  ASSERT_NE(ByteArrayOf(empty), nullptr);
  EXPECT_EQ(ByteArrayOf(empty)->count, 0);
  // A promise's handle is not read as bytes.
  const VmTableRef promise = Promise::Create();
  EXPECT_EQ(ByteArrayOf(promise), nullptr);
}

}  // namespace
}  // namespace engine
