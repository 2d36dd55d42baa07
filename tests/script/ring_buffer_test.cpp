#include <gtest/gtest.h>

#include "script/shared/ring_buffer.h"

namespace engine {
namespace {

// Elements that start at -1, so constructed ones are told from moved ones.
struct Tagged {
  int32_t value = -1;
};

// A wrapped ring of size 8 holding head, head + 1, ... tail with their own
// indices as values.
RingBuffer<Tagged> Wrapped(int32_t head, int32_t tail) {
  RingBuffer<Tagged> ring(8);
  ring.head = head;
  ring.tail = tail;
  ring.count = 8 - head + tail + 1;
  for (int32_t k = 0; k < ring.count; ++k) ring.Live(k).value = (head + k) % 8;
  return ring;
}

TEST(RingBuffer, GrowthKeepsTheLiveElementsInRingOrder) {
  struct Case {
    int32_t head, tail;
    int32_t newHead, newTail;
  } cases[] = {
      {5, 1, 5, 9},   // the front part is shorter: it moves behind the old end
      {6, 3, 11, 3},  // the back part is shorter: it moves to the new end
  };
  for (const Case& c : cases) {
    RingBuffer<Tagged> ring = Wrapped(c.head, c.tail);
    const int32_t count = ring.count;
    ring.Grow(9);
    EXPECT_EQ(ring.Size(), 13);
    EXPECT_EQ(ring.head, c.newHead);
    EXPECT_EQ(ring.tail, c.newTail);
    ASSERT_EQ(ring.count, count);
    for (int32_t k = 0; k < count; ++k) EXPECT_EQ(ring.Live(k).value, (c.head + k) % 8) << c.head << " " << k;
    EXPECT_EQ((ring.head + count - 1) % ring.Size(), ring.tail);
  }

  // Not wrapped, empty, or asked for no more than it has: only the size
  // may change.
  RingBuffer<Tagged> plain(8);
  plain.head = 2;
  plain.tail = 4;
  plain.count = 3;
  plain.Grow(9);
  EXPECT_EQ(plain.Size(), 13);
  EXPECT_EQ(plain.head, 2);
  EXPECT_EQ(plain.tail, 4);
  EXPECT_EQ(plain.At(12).value, -1) << "new elements take the default state";
  plain.Grow(13);
  EXPECT_EQ(plain.Size(), 13);
  RingBuffer<Tagged> empty;
  empty.Grow(4);
  EXPECT_EQ(empty.Size(), 6);
  EXPECT_EQ(empty.head, 0);
  EXPECT_EQ(empty.count, 0);
}

// The rule over any vector of slots (the ribbon rings grow by it too).
TEST(RingBuffer, GrowRingByHalfOfTheRequestMovesTheShorterWrappedRun) {
  struct Case {
    int32_t size, head, tail, count, minimum;
    int32_t newSize, newHead, newTail;
  };
  const Case cases[] = {
      {4, 3, 1, 3, 5, 7, 6, 1},   // back run (slot 3) is shorter: it moves to 6
      {6, 1, 0, 6, 7, 10, 1, 6},  // front run (slot 0) is shorter: it moves behind
      {4, 0, 3, 4, 4, 4, 0, 3},   // not above the size: nothing
      {0, 0, 0, 0, 1, 1, 0, 0},   // 3 * 1 / 2 rounds to 1
  };
  for (const Case& c : cases) {
    std::vector<Tagged> slots(static_cast<size_t>(c.size));
    for (int32_t i = 0; i < c.size; ++i) slots[static_cast<size_t>(i)].value = i;
    int32_t head = c.head;
    int32_t tail = c.tail;
    auto live = [&](int32_t k) { return slots[static_cast<size_t>((head + k) % static_cast<int32_t>(slots.size()))].value; };
    std::vector<int32_t> before;
    for (int32_t k = 0; k < c.count; ++k) before.push_back(live(k));
    GrowRing(slots, c.minimum, &head, &tail, c.count);
    EXPECT_EQ(static_cast<int32_t>(slots.size()), c.newSize) << c.size << "->" << c.minimum;
    EXPECT_EQ(head, c.newHead) << c.size << "->" << c.minimum;
    EXPECT_EQ(tail, c.newTail) << c.size << "->" << c.minimum;
    for (int32_t k = 0; k < c.count; ++k) EXPECT_EQ(live(k), before[static_cast<size_t>(k)]);
  }
}

TEST(RingBuffer, PushStoresTheNewestAfterTheOldNewest) {
  RingBuffer<Tagged> ring;
  for (int32_t i = 0; i < 20; ++i) EXPECT_EQ(ring.Push(Tagged{i}).value, i);
  ASSERT_EQ(ring.count, 20);
  for (int32_t k = 0; k < 20; ++k) EXPECT_EQ(ring.Live(k).value, k);
  // Taking the oldest off and pushing again wraps the ring; growth then
  // keeps the order.
  for (int32_t i = 0; i < 5; ++i) {
    ring.head = (ring.head + 1) % ring.Size();
    --ring.count;
  }
  for (int32_t i = 20; i < 60; ++i) ring.Push(Tagged{i});
  ASSERT_EQ(ring.count, 55);
  for (int32_t k = 0; k < 55; ++k) EXPECT_EQ(ring.Live(k).value, k + 5) << k;
}

}  // namespace
}  // namespace engine
