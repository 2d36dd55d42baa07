/*
 * Checks the lookup tables: how cost entries sort, what the insert modes of keyed arrays do to the
 * values they hold, how linear finds step over elements, and how a hash map and keyed lists
 * behave. The arrays are local to their test, so no test builds on another's contents. An
 * EngineArray holds untyped elements, so the tests free the ones they fill by hand, with the
 * function that fits the element type.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <vector>

#include "core/objects/sorted_tables.h"

namespace engine {
namespace {

TEST(SortedTablesTest, CostEntriesOrderInvalidFirstThenFallingCost) {
  const float costs[] = {2.0f, -1.0f, 5.0f, NAN, 0.0f};
  std::vector<CostEntry> entries;
  for (float cost : costs) entries.push_back(CostEntry{nullptr, cost, 0});
  SortCostEntries(entries.data(), entries.data() + entries.size());
  // Written as a negated test because comparisons with NaN are false: both -1 and NaN pass, and
  // their order among themselves stays open.
  EXPECT_FALSE(entries[0].cost >= 0.0f);
  EXPECT_FALSE(entries[1].cost >= 0.0f);
  EXPECT_EQ(entries[2].cost, 5.0f);
  EXPECT_EQ(entries[3].cost, 2.0f);
  EXPECT_EQ(entries[4].cost, 0.0f);
  SortCostEntries(entries.data(), entries.data());  // an empty range is fine
}

TEST(SortedTablesTest, KeyedInsertModes) {
  EngineArray pairs;
  // The steps share one array and build on each other. The absent keys give the order 1, 5, 9.
  // Replacing and keeping leave 5 at index 1, then mode 2 puts a second 5 there and moves the
  // older one to 2 and 9 to 3.
  const struct {
    uint64_t key;
    uint64_t value;
    int32_t mode;
    int32_t index;
  } steps[] = {
      {5, 50, 0, 0}, {1, 10, 0, 0}, {9, 90, 3, 2},  // absent keys go in whatever the mode
      {5, 51, 0, 1},                                  // mode 0 replaces
      {5, 52, 1, 1},                                  // mode 1 keeps
      {5, 53, 2, 1},                                  // mode 2 goes before the found one
      {9, 91, 3, -1},                                 // other modes refuse a present key
  };
  for (const auto& s : steps) {
    const U64PairEntry entry{s.key, s.value};
    EXPECT_EQ(InsertU64PairEntry(&pairs, &entry, s.mode), s.index) << s.key << " mode " << s.mode;
  }
  // Three absent keys and the duplicate from mode 2 make four. Values 52 and 91 were never stored.
  ASSERT_EQ(pairs.count, 4);
  EXPECT_EQ(ArrayAt<U64PairEntry>(pairs, 1).value, 53u);
  EXPECT_EQ(ArrayAt<U64PairEntry>(pairs, 2).value, 51u);
  const uint64_t key = 9;
  EXPECT_EQ(BinarySearchU64(EngineArray{}, &key), -1);
  pairs.Free();

  // Array values are copied, not shared.
  EngineArray entries;
  Int16ArrayEntry entry;
  entry.key = -2;
  const uint64_t value = 7;
  entry.values.Grow(Int16ArrayEntry::ValueWord, &value);
  ASSERT_EQ(InsertInt16ArrayEntry(&entries, &entry, 0), 0);
  EXPECT_NE(ArrayAt<Int16ArrayEntry>(entries, 0).values.items, entry.values.items);
  const int16_t k = -2;
  EXPECT_EQ(BinarySearchInt16(entries, &k), 0);
  FreeInt16ArrayEntries(&entries);

  // Handle values are counted: a new entry holds one count of its own, a
  // replacement counts the new handle and lets the old one go, and a kept
  // entry counts nothing.
  static int32_t released = 0;
  // The static outlives the test body, so a repeated run in one process has to start again from
  // zero.
  released = 0;
  int objects[2] = {};
  auto release = [](void*) { ++released; };
  EngineArray handles;
  Int16HandleEntry first;
  first.key = 3;
  ASSERT_TRUE(first.handle.Assign(&objects[0], release));
  Int16HandleEntry second;
  second.key = 3;
  ASSERT_TRUE(second.handle.Assign(&objects[1], release));
  ASSERT_EQ(InsertInt16HandleEntry(&handles, &first, 0), 0);
  // One count is the local entry's and one is the table's.
  EXPECT_EQ(first.handle.Count(), 2);
  EXPECT_EQ(InsertInt16HandleEntry(&handles, &second, 1), 0);
  EXPECT_EQ(second.handle.Count(), 1) << "kept: nothing counted";
  EXPECT_EQ(InsertInt16HandleEntry(&handles, &second, 0), 0);
  EXPECT_EQ(second.handle.Count(), 2);
  EXPECT_EQ(first.handle.Count(), 1) << "the replaced handle let go";
  // This reference points into the array's storage, so it must not be used once the entries are
  // freed.
  const VmHandle& held = ArrayAt<Int16HandleEntry>(handles, 0).handle;
  EXPECT_EQ(held.table->TargetOf(held.index), &objects[1]);
  FreeInt16HandleEntries(&handles);
  EXPECT_EQ(second.handle.Count(), 1);
  first.handle.Reset();
  second.handle.Reset();
  EXPECT_EQ(released, 2);
  // The table freed only its own copy, so this buffer is still the local entry's to free.
  entry.values.Free();
}

TEST(SortedTablesTest, LinearFindsCompareTheLeadingWordOfEachElementSize) {
  int a = 0, b = 0, c = 0;
  void* const keys[] = {&a, &b, &c};
  // Elements of 16, 80 and 96 bytes led by the key word; the first match wins.
  struct Finder {
    int32_t size;
    int32_t (*find)(const void*, int32_t, const void* const*);
  } finders[] = {{16, &FindEntryIndex16}, {80, &FindEntryIndex80}, {96, &FindEntryIndex96}};
  for (const Finder& f : finders) {
    SCOPED_TRACE(f.size);
    // The filler matches no key, so a find that steps by the wrong size reads it and misses.
    std::vector<unsigned char> bytes(static_cast<size_t>(f.size) * 4, 0xab);
    void* const leading[] = {&a, &b, &a, &c};
    for (size_t i = 0; i < 4; ++i) std::memcpy(bytes.data() + i * static_cast<size_t>(f.size), &leading[i], 8);
    EXPECT_EQ(f.find(bytes.data(), 4, &keys[0]), 0);
    EXPECT_EQ(f.find(bytes.data(), 4, &keys[2]), 3);
    // The third key sits at index 3, so a count of 3 has to stop just before it.
    EXPECT_EQ(f.find(bytes.data(), 3, &keys[2]), -1) << "past the count";
    EXPECT_EQ(f.find(bytes.data(), 0, &keys[0]), -1);
  }
  void* const pointers[] = {&b, &c, &b};
  EXPECT_EQ(FindPointerIndex(pointers, 3, &keys[1]), 0);
  EXPECT_EQ(FindPointerIndex(pointers, 3, &keys[0]), -1);
  EXPECT_EQ(FindPointerIndex(pointers, -1, &keys[1]), -1);
}

TEST(SortedTablesTest, FindsHashMapAndKeyedLists) {
  const uint32_t words[] = {0x0000ffffu, 0x00000003u};
  const int16_t minusOne = -1;
  const int32_t big = 0xffff;
  // The short -1 and the int 0xffff share their low 16 bits, yet only the int matches the first
  // word. Sign extension makes the short 0xffffffff, which differs from 0x0000ffff.
  EXPECT_EQ(FindU16IndexShort(words, 2, &minusOne), -1);
  EXPECT_EQ(FindU16IndexInt(words, 2, &big), 0);

  Int16HashNode node{nullptr, -5};
  Int16HashNode* buckets[7] = {};
  Int16HashMap map{buckets, 7};
  // The node is linked by hand, so its bucket must come from the same hash and the same count of 7
  // that the map uses.
  buckets[Int16HashMap::Hash(-5) % 7] = &node;
  const int16_t present = -5;
  const int16_t absent = 5;
  EXPECT_EQ(map.Find(&present).node, &node);
  EXPECT_EQ(map.Find(&absent).node, nullptr);
  EXPECT_EQ(Int16HashMap{}.Find(&present).map, nullptr);

  EngineArray from;
  EngineArray to;
  KeyedList list{InternedString::FromCString("tint"), {}};
  list.values.Resize(3, 0x8000008u);
  from.Grow(0x8000018u, &list);
  MirrorKeyedLists(from, to);
  ASSERT_EQ(to.count, 1);
  EXPECT_EQ(ArrayAt<KeyedList>(to, 0).key, list.key);
  // Mirroring carries over the key and the room but not the values: a source count of 3 gives a
  // capacity of at least 3 and a count of 0.
  EXPECT_GE(ArrayAt<KeyedList>(to, 0).values.capacity, 3);
  EXPECT_EQ(ArrayAt<KeyedList>(to, 0).values.count, 0);
  MirrorKeyedLists(EngineArray{}, to);
  EXPECT_EQ(to.count, 0);
  FreeKeyedLists(from);
  FreeKeyedLists(to);
}

}  // namespace
}  // namespace engine
