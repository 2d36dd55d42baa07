/*
 * Tests an untyped growable array whose element size and alignment travel as one packed word in
 * the calls that need them. The tests build arrays, grow, insert, resize, append, assign and
 * remove, then read back items, count and capacity. Two themes recur: a source pointer may lie
 * inside the array being changed, and a refused or failed call must leave the array as it was.
 * Plain EngineArray objects are freed by hand, while IntArray does it for the int tests.
 */
#include "engine/array.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <vector>

#include "engine/memory.h"

namespace engine {
namespace {

// Alignment 8 in the top byte and size 4 below it: 8 << 24 | 4.
constexpr uint32_t IntWord = 0x8000004;

// Returns a copy, so a snapshot taken before an operation can be compared with the array
// afterwards.
std::vector<int32_t> Contents(const EngineArray& array) {
  const int32_t* items = ArrayItems<int32_t>(array);
  return std::vector<int32_t>(items, items + array.count);
}

// An int array holding `values`, freed at the end of the scope.
struct IntArray {
  EngineArray array;
  // An empty list passes count 0, for which a null data pointer is accepted. EXPECT is used
  // because gtest's ASSERT macros return from the function and cannot be used in a constructor.
  explicit IntArray(std::vector<int32_t> values = {}) {
    EXPECT_TRUE(array.ConstructFrom(static_cast<int32_t>(values.size()), IntWord, values.data()));
  }
  ~IntArray() { array.Free(8); }
};

// Allocation hook that answers true for each request, which makes the allocation fail.
bool FailAll(size_t, void*) { return true; }

TEST(EngineArrayTest, ElementWords) {
  struct Case {
    uint32_t size, alignment, word;
  };
  // The word is alignment << 24 | size. For size 0x20 and alignment 16 that gives 0x10000000 +
  // 0x20 = 0x10000020.
  const Case cases[] = {
      {16, 8, 0x8000010}, {2, 8, 0x8000002},   {4, 8, 0x8000004},
      {1, 8, 0x8000001},  {0x318, 8, 0x8000318}, {0x20, 16, 0x10000020},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(MakeElementWord(c.size, c.alignment), c.word);
    EXPECT_EQ(ElementSizeOf(c.word), c.size);
    EXPECT_EQ(ElementAlignmentOf(c.word), c.alignment);
  }
  static_assert(ElementWordOf<uint64_t>() == 0x8000008);
  // ElementWordOf uses the type's own alignment, so uint16_t gives 2 << 24 | 2 and not the
  // alignment 8 of the {2, 8} row above.
  static_assert(ElementWordOf<uint16_t>() == 0x2000002);
}

TEST(EngineArrayTest, ConstructionForms) {
  EngineArray sized;
  ASSERT_TRUE(sized.ConstructSized(50, 0x8000008));
  EXPECT_EQ(sized.count, 50);
  for (int i = 0; i < 50; ++i) EXPECT_EQ(ArrayAt<void*>(sized, i), nullptr);
  sized.Free(8);

  // Despite its name the fill byte is 0x5a, so an array that was merely zeroed would fail the
  // check.
  const uint8_t zero = 0x5a;
  EngineArray filled;
  ASSERT_TRUE(filled.ConstructFilled(1000, 0x8000001, &zero));
  EXPECT_EQ(filled.count, 1000);
  for (int i = 0; i < 1000; ++i) ASSERT_EQ(ArrayAt<uint8_t>(filled, i), 0x5a);
  filled.Free(8);

  const uint8_t table[9] = {1, 2, 3, 4, 5, 6, 7, 8, 9};
  EngineArray from;
  ASSERT_TRUE(from.ConstructFrom(9, 0x8000001, table));
  EXPECT_EQ(std::memcmp(from.items, table, 9), 0);
  from.Free();

  EngineArray empty;
  // A null source is fine when there is nothing to copy; with a count of 3 it is refused below.
  EXPECT_TRUE(empty.ConstructFrom(0, 0x8000004, nullptr));
  EXPECT_EQ(empty.items, nullptr);
  EXPECT_EQ(empty.capacity, 0);

  // Refusals leave the array empty.
  EngineArray refused;
  EXPECT_FALSE(refused.ConstructFrom(3, 0x8000004, nullptr));
  EXPECT_FALSE(refused.ConstructSized(-1, 0x8000004));
  EXPECT_FALSE(refused.ConstructSized(4, 0x8000000));   // size 0
  EXPECT_FALSE(refused.ConstructSized(4, 0x3000004));   // alignment 3
  EXPECT_EQ(refused.items, nullptr);
  EXPECT_EQ(refused.count, 0);
}

TEST(EngineArrayTest, GrowAppendsGeometricallyAndHonoursAlignment) {
  EngineArray array;
  int reallocations = 0;
  void* last = nullptr;
  for (int32_t i = 0; i < 10000; ++i) {
    auto* slot = static_cast<int64_t*>(array.Grow(MakeElementWord(8, 64)));
    ASSERT_NE(slot, nullptr);
    EXPECT_EQ(*slot, 0);  // new slots start zeroed
    *slot = i;
    // Counts changes of the buffer address, the first allocation included.
    if (array.items != last) {
      ++reallocations;
      last = array.items;
      EXPECT_EQ(reinterpret_cast<uintptr_t>(array.items) % 64, 0u);
    }
  }
  EXPECT_EQ(array.count, 10000);
  EXPECT_GE(array.capacity, array.count);
  // Doubling from 1 reaches 16384 after 15 allocations, whereas growing by a fixed step would need
  // far more than 20.
  EXPECT_LE(reallocations, 20);
  for (int32_t i = 0; i < 10000; ++i) ASSERT_EQ(ArrayAt<int64_t>(array, i), i);
  array.Free(8);
}

TEST(EngineArrayTest, GrowCopiesAValueThatLivesInTheArrayItself) {
  IntArray a({1, 2, 3, 4});
  ASSERT_EQ(a.array.count, a.array.capacity);  // the next Grow must move the buffer
  // The source pointer aims into the buffer that this call replaces, so the value 3 must be copied
  // before the old storage is released.
  auto* slot = static_cast<int32_t*>(a.array.Grow(IntWord, &ArrayAt<int32_t>(a.array, 2)));
  ASSERT_NE(slot, nullptr);
  EXPECT_EQ(Contents(a.array), (std::vector<int32_t>{1, 2, 3, 4, 3}));
}

TEST(EngineArrayTest, InsertAt) {
  IntArray a({1, 2, 3});
  const int32_t values[] = {8, 9};
  auto* at = static_cast<int32_t*>(a.array.InsertAt(1, 2, values, IntWord));
  ASSERT_NE(at, nullptr);
  EXPECT_EQ(at, &ArrayAt<int32_t>(a.array, 1));
  EXPECT_EQ(Contents(a.array), (std::vector<int32_t>{1, 8, 9, 2, 3}));

  ASSERT_NE(a.array.InsertAt(0, 1, nullptr, IntWord), nullptr);  // zero-filled
  // An index equal to count is valid and appends; count + 1 is refused further down.
  ASSERT_NE(a.array.InsertAt(a.array.count, 1, values, IntWord), nullptr);  // at the end
  EXPECT_EQ(Contents(a.array), (std::vector<int32_t>{0, 1, 8, 9, 2, 3, 8}));

  // Elements of the array itself, inserted before their own position.
  ASSERT_NE(a.array.InsertAt(1, 3, &ArrayAt<int32_t>(a.array, 1), IntWord), nullptr);
  // The source 1, 8, 9 sits at indexes 1 to 3, just where the gap opens, and the shift moves it to
  // 4 to 6. The copy must deliver the values from before the shift, not whatever then lies at the
  // old address.
  EXPECT_EQ(Contents(a.array), (std::vector<int32_t>{0, 1, 8, 9, 1, 8, 9, 2, 3, 8}));

  const std::vector<int32_t> before = Contents(a.array);
  EXPECT_EQ(a.array.InsertAt(-1, 1, values, IntWord), nullptr);
  EXPECT_EQ(a.array.InsertAt(a.array.count + 1, 1, values, IntWord), nullptr);
  EXPECT_EQ(a.array.InsertAt(0, -1, values, IntWord), nullptr);
  EXPECT_EQ(Contents(a.array), before);
}

TEST(EngineArrayTest, ResizeZeroFillsNewElementsAndKeepsCapacityOnShrink) {
  IntArray a({1, 2, 3, 4, 5});
  ASSERT_TRUE(a.array.Resize(2, IntWord));
  const int32_t capacity = a.array.capacity;
  EXPECT_EQ(capacity, 5);
  // The shrink to 2 left 3 and 4 in the spare storage; growing back within capacity must overwrite
  // them with zeros.
  ASSERT_TRUE(a.array.Resize(4, IntWord));
  EXPECT_EQ(a.array.capacity, capacity);
  EXPECT_EQ(Contents(a.array), (std::vector<int32_t>{1, 2, 0, 0}));

  // Seven elements exceed the capacity of 5, so the buffer has to move while the fill value, the 2
  // at index 1, still lives in it.
  ASSERT_TRUE(a.array.ResizeFilled(7, IntWord, &ArrayAt<int32_t>(a.array, 1)));
  EXPECT_EQ(Contents(a.array), (std::vector<int32_t>{1, 2, 0, 0, 2, 2, 2}));
  ASSERT_TRUE(a.array.Resize(0, IntWord));
  EXPECT_TRUE(a.array.Empty());
  EXPECT_FALSE(a.array.Resize(-1, IntWord));

  EngineArray buckets;
  void* null = nullptr;
  ASSERT_TRUE(buckets.ResizeFilled(17, 0x8000008, &null));
  EXPECT_EQ(buckets.count, 17);
  for (int i = 0; i < 17; ++i) EXPECT_EQ(ArrayAt<void*>(buckets, i), nullptr);
  buckets.Free(8);
}

TEST(EngineArrayTest, ReserveAndEnsureCapacityRaiseToExactlyTheRequest) {
  EngineArray array;
  ASSERT_TRUE(array.Reserve(1000, 0x8000318));
  EXPECT_EQ(array.capacity, 1000);
  EXPECT_EQ(array.count, 0);
  // A request below the current capacity succeeds and does not shrink the storage. One above it
  // gives precisely that number, without the spare room that Grow adds.
  ASSERT_TRUE(array.EnsureCapacity(10, 0x8000318));
  EXPECT_EQ(array.capacity, 1000);
  ASSERT_TRUE(array.EnsureCapacity(1001, 0x8000318));
  EXPECT_EQ(array.capacity, 1001);
  EXPECT_FALSE(array.Reserve(-1, 0x8000318));
  array.Free(8);
}

TEST(EngineArrayTest, AppendRange) {
  struct Case {
    int32_t first, count;
    std::vector<int32_t> expected;
  };
  const Case cases[] = {
      {0, -1, {9, 1, 2, 3, 4}},  // to the end
      {1, 2, {9, 2, 3}},
      {3, -1, {9, 4}},
      {2, 10, {9, 3, 4}},  // cut at the end of the source
      {4, -1, {9}},        // nothing left
      {7, -1, {9}},        // negative remainder counts as 0
  };
  IntArray source({1, 2, 3, 4});
  for (const Case& c : cases) {
    IntArray destination({9});
    EXPECT_TRUE(destination.array.AppendRange(source.array, c.first, c.count, IntWord));
    EXPECT_EQ(Contents(destination.array), c.expected) << c.first << "," << c.count;
  }
  IntArray destination({9});
  // A negative start is an error, unlike a start past the end, which succeeds and appends nothing.
  EXPECT_FALSE(destination.array.AppendRange(source.array, -1, 2, IntWord));

  // Appending an array to itself, through the reallocation that makes room.
  IntArray self({1, 2, 3});
  // The length to append, 3, must be fixed before count changes, and the source address taken
  // again after the buffer moves. The next call starts at index 4 of the six elements and adds the
  // last two, 2 and 3.
  ASSERT_TRUE(self.array.AppendRange(self.array, 0, -1, IntWord));
  ASSERT_TRUE(self.array.AppendRange(self.array, 4, -1, IntWord));
  EXPECT_EQ(Contents(self.array), (std::vector<int32_t>{1, 2, 3, 1, 2, 3, 2, 3}));
}

TEST(EngineArrayTest, AssignFromAndRemoveAt) {
  IntArray source({5, 6, 7, 8});
  IntArray small({1});
  ASSERT_TRUE(small.array.AssignFrom(source.array, IntWord));
  EXPECT_EQ(Contents(small.array), Contents(source.array));
  // The copy has storage of its own; sharing it would free the same block twice at the end of the
  // scope.
  EXPECT_NE(small.array.items, source.array.items);

  IntArray large({1, 2, 3, 4, 5, 6});
  void* storage = large.array.items;
  ASSERT_TRUE(large.array.AssignFrom(source.array, IntWord));
  EXPECT_EQ(large.array.items, storage);  // enough room: the storage is reused
  EXPECT_EQ(Contents(large.array), Contents(source.array));

  ASSERT_TRUE(source.array.AssignFrom(source.array, IntWord));  // same array: nothing
  EXPECT_EQ(Contents(source.array), (std::vector<int32_t>{5, 6, 7, 8}));

  ASSERT_TRUE(source.array.RemoveAt(1, 2, IntWord));
  EXPECT_EQ(Contents(source.array), (std::vector<int32_t>{5, 8}));
  // Two elements remain, so a range from 1 of length 2 would end at 3. It is refused outright
  // rather than cut, in contrast to AppendRange.
  EXPECT_FALSE(source.array.RemoveAt(1, 2, IntWord));
  EXPECT_FALSE(source.array.RemoveAt(-1, 1, IntWord));
  // Removing nothing at index count is a valid no-op.
  EXPECT_TRUE(source.array.RemoveAt(2, 0, IntWord));
  EXPECT_EQ(Contents(source.array), (std::vector<int32_t>{5, 8}));
}

TEST(EngineArrayTest, CountsBeyondInt32AreRefusedWithoutTouchingTheArray) {
  // A full array at the largest count (its buffer is a stand-in: every
  // operation below must refuse before it reads or writes elements).
  int32_t standIn[4] = {};
  EngineArray full;
  // Points at a local array, so this object must not be freed.
  full.items = standIn;
  full.count = INT32_MAX;
  full.capacity = INT32_MAX;
  const int32_t one = 1;
  IntArray source({1, 2});

  EXPECT_EQ(full.Grow(IntWord), nullptr);
  EXPECT_EQ(full.Grow(IntWord, &one), nullptr);
  EXPECT_EQ(full.InsertAt(0, 1, &one, IntWord), nullptr);
  EXPECT_FALSE(full.AppendRange(source.array, 0, -1, IntWord));
  EXPECT_EQ(full.items, standIn);
  EXPECT_EQ(full.count, INT32_MAX);
  EXPECT_EQ(full.capacity, INT32_MAX);

  IntArray a({1, 2, 3});
  // 3 + (INT32_MAX - 1) passes the int32 limit by 2, so the sum has to be checked before it is
  // used as a count.
  EXPECT_EQ(a.array.InsertAt(1, INT32_MAX - 1, nullptr, IntWord), nullptr);
  EXPECT_EQ(Contents(a.array), (std::vector<int32_t>{1, 2, 3}));
}

TEST(EngineArrayTest, AllocationFailureLeavesTheArrayAsItWas) {
  IntArray a({1, 2, 3, 4});
  IntArray big({1, 2, 3, 4, 5, 6, 7, 8});
  // Copies the three fields and not the elements, so it can show later that the buffer itself was
  // not replaced.
  const EngineArray before = a.array;
  const int32_t value = 7;
  // Both arrays are built before the hook goes in. Up to its removal the checks are EXPECT, since
  // a failed ASSERT would leave the test with the hook still set for later allocations.
  SetAllocationFailureHook(&FailAll, nullptr);
  EXPECT_EQ(a.array.Grow(IntWord, &value), nullptr);
  EXPECT_EQ(a.array.InsertAt(0, 1, &ArrayAt<int32_t>(a.array, 0), IntWord), nullptr);
  // The array is full at 4 elements, so each of these calls needs new storage and reaches the
  // failing allocation.
  EXPECT_FALSE(a.array.Resize(100, IntWord));
  EXPECT_FALSE(a.array.Reserve(100, IntWord));
  EXPECT_FALSE(a.array.AssignFrom(big.array, IntWord));
  SetAllocationFailureHook(nullptr, nullptr);
  EXPECT_EQ(a.array.items, before.items);
  EXPECT_EQ(a.array.count, before.count);
  EXPECT_EQ(a.array.capacity, before.capacity);
  EXPECT_EQ(Contents(a.array), (std::vector<int32_t>{1, 2, 3, 4}));
}

TEST(EngineArrayTest, FreeReleasesTheStorage) {
  // Compared as a difference, because other blocks may already be live when the test starts.
  const int64_t before = GetAllocationStats().liveBlocks;
  EngineArray array;
  ASSERT_TRUE(array.ConstructSized(64, 0x8000010));
  EXPECT_EQ(GetAllocationStats().liveBlocks, before + 1);
  array.Free(8);
  EXPECT_EQ(array.items, nullptr);
  EXPECT_EQ(array.count, 0);
  EXPECT_EQ(array.capacity, 0);
  EXPECT_EQ(GetAllocationStats().liveBlocks, before);
  array.Free(8);  // freeing an empty array is harmless
}

}  // namespace
}  // namespace engine
