/*
 * Checks small keyed containers through what a caller can see: bucket counts, places, reference
 * counts and who holds an array's items after a call. Hash maps come first, then a table of named
 * records, a set of counted references by type, a sorted array and linear searches. Each test
 * builds its own container and shares no state with the others.
 */
#include "gameobjects/keyed_containers.h"

#include <gtest/gtest.h>

namespace engine {
namespace {

EngineArray ArrayOf(int32_t value) {
  EngineArray a;
  a.Grow(ElementWordOf<int32_t>(), &value);
  return a;
}

TEST(U32EntryMapTest, GrowsFrom17To71AtTheNinthEntryAndDoublesPast10000) {
  U32EntryMap map;
  U32Entry entry;
  map.Insert(1, &entry);
  EXPECT_EQ(map.BucketCount(), 17u);
  for (uint32_t k = 2; k <= 8; ++k) map.Insert(k, &entry);
  EXPECT_EQ(map.BucketCount(), 17u);
  // Nine entries doubled are 18, past 17 buckets, while eight give 16 and still fit. 71 is the
  // first prime after 4 * 17 = 68.
  map.Insert(9, &entry);
  EXPECT_EQ(map.BucketCount(), 71u);

  U32EntryMap big;
  big.Insert(0, &entry);
  ASSERT_TRUE(big.Rehash(10007));
  EXPECT_EQ(big.BucketCount(), 10007u);
  // Runs until the insert that makes the map grow. Key 0 is already in, so keys 1 to 5003 bring
  // the count to 5004, and twice that, 10008, is the first to pass 10007.
  for (uint32_t k = 1; big.BucketCount() == 10007u; ++k) big.Insert(k, &entry);
  EXPECT_EQ(big.BucketCount(), NextPrime(2 * 10007));
  EXPECT_EQ(big.Count(), 5004);
}

TEST(U32EntryMapTest, RehashKeepsPrimesAndRoundsCompositesUp) {
  U32EntryMap map;
  ASSERT_TRUE(map.Rehash(31));
  EXPECT_EQ(map.BucketCount(), 31u);
  ASSERT_TRUE(map.Rehash(32));
  EXPECT_EQ(map.BucketCount(), 37u);
}

TEST(U32ArrayMapTest, AssignReplacesMovesAndClearReusesNodes) {
  U32ArrayMap map;
  EngineArray first = ArrayOf(1);
  EXPECT_FALSE(map.Assign(7, &first).existed);
  // The map has taken over the items, which leaves the caller's array empty and with nothing to
  // free.
  EXPECT_EQ(first.items, nullptr);
  EngineArray second = ArrayOf(2);
  const U32ArrayMap::AssignResult replaced = map.Assign(7, &second);
  EXPECT_TRUE(replaced.existed);
  EXPECT_EQ(replaced.it.node->key, 7u);
  EXPECT_EQ(map.Count(), 1);
  EXPECT_EQ(second.items, nullptr);
  EXPECT_EQ(ArrayAt<int32_t>(*map.Find(7), 0), 2);

  const int32_t blocks = map.Pool().ChunkCount();
  map.Clear();
  EXPECT_EQ(map.Count(), 0);
  EXPECT_EQ(map.BucketCount(), 0u);
  EngineArray third = ArrayOf(3);
  map.Assign(9, &third);
  EXPECT_EQ(map.BucketCount(), 17u);
  // Clear gives up the buckets but the pool keeps its chunks, so the new node needs no further
  // one.
  EXPECT_EQ(map.Pool().ChunkCount(), blocks);
  EXPECT_EQ(map.Find(7), nullptr);
}

struct NamedRecord {
  EngineString name;
  int32_t value = 0;
};

TEST(NamedRecordTableTest, GetOrAddInsertsAnEmptyArrayOnceAndClearDestroysTheRecords) {
  NamedRecordTable<NamedRecord> table;
  const EngineString name("a rather long record name");
  EngineArray* records = table.GetOrAdd(name);
  ASSERT_NE(records, nullptr);
  EXPECT_EQ(records->count, 0);
  EXPECT_EQ(table.Count(), 1);
  EXPECT_EQ(table.BucketCount(), 17u);
  // Grow hands out raw room for one record, so the record is constructed in place; the table
  // destroys it in Clear.
  auto* record = ::new (records->Grow(NamedRecordTable<NamedRecord>::RecordWord)) NamedRecord;
  record->name = "a heap-held record name, longer than inline";
  EXPECT_EQ(table.GetOrAdd(name), records);
  EXPECT_EQ(table.Count(), 1);
  EXPECT_EQ(table.Find("missing"), nullptr);
  table.Clear();  // the sanitizer build sees a record string left behind
  EXPECT_EQ(table.Count(), 0);
  EXPECT_EQ(table.Find(name.View()), nullptr);
}

struct Option : CountedObject {};

TEST(RefPairArrayTest, SetsReplacesRemovesAndRefusesASeventeenthType) {
  RefPairArray set;
  Option* options[17];
  for (Option*& o : options) o = new Option;
  EXPECT_TRUE(set.SetByType(5, nullptr));  // absent: nothing
  EXPECT_EQ(set.count, 0);
  for (int32_t t = 0; t < 3; ++t) set.SetByType(t, options[t]);
  // A null value removes the type. The last pair fills the gap, so types 0, 1, 2 become 2, 1 and
  // order is not kept.
  set.SetByType(0, nullptr);
  EXPECT_EQ(set.count, 2);
  EXPECT_EQ(set.pairs[0].typeId, 2);
  EXPECT_EQ(set.pairs[0].value.Get(), options[2]);
  EXPECT_EQ(options[0]->RefCount(), 1);
  set.SetByType(1, options[3]);  // replace keeps the place
  EXPECT_EQ(set.pairs[1].value.Get(), options[3]);
  EXPECT_EQ(options[1]->RefCount(), 1);
  // Two pairs are left, so types 10 to 23 fill the remaining fourteen of sixteen places, and 99 is
  // a type not yet in the set.
  for (int32_t t = 10; set.count < RefPairArray::Capacity; ++t) ASSERT_TRUE(set.SetByType(t, options[4]));
  EXPECT_FALSE(set.SetByType(99, options[5]));
  EXPECT_EQ(options[5]->RefCount(), 1);
  set.ReleaseAll();
  EXPECT_EQ(set.count, 0);
  for (Option* o : options) {
    EXPECT_EQ(o->RefCount(), 1);
    CountedObject::Release(o);
  }
}

TEST(SortedKeyArrayTest, UpsertModes) {
  SortedKeyArray<KeyStringEntry> array;
  KeyStringEntry e{4, EngineString("four")};
  EXPECT_EQ(array.Upsert(&e, 0), 0);
  KeyStringEntry low{1, EngineString("one")};
  EXPECT_EQ(array.Upsert(&low, 0), 0);
  // The rows build on one another. The array starts as keys 1, 4; offering key 4 again keeps four,
  // then puts other in its place, then changes nothing, then adds dup at 1 and pushes other to 2.
  struct Case {
    int32_t mode;
    int32_t result;
    const char* valueAt1;
    int32_t count;
  } cases[] = {
      {1, 1, "four", 2},     // Keep
      {0, 1, "other", 2},    // Replace
      {3, -1, "other", 2},   // unknown mode
      {2, 1, "dup", 3},      // InsertDuplicate goes before the match
  };
  const char* values[] = {"keep", "other", "three", "dup"};
  for (int32_t i = 0; i < 4; ++i) {
    KeyStringEntry entry{4, EngineString(values[i])};
    EXPECT_EQ(array.Upsert(&entry, cases[i].mode), cases[i].result) << i;
    EXPECT_EQ(array.At(1).value.View(), cases[i].valueAt1) << i;
    EXPECT_EQ(array.Count(), cases[i].count) << i;
  }
  EXPECT_EQ(array.Find(4), 1);
  EXPECT_EQ(array.Find(2), -1);
}

TEST(LinearSearchTest, FirstMatchOrMinusOne) {
  const float floats[] = {1.0f, 2.0f, 2.0f};
  const float two = 2.0f;
  EXPECT_EQ(FindFloatIndex(floats, 3, &two), 1);
  EXPECT_EQ(FindFloatIndex(floats, 0, &two), -1);
  struct Named {
    EngineString name;
  } records[] = {{EngineString("a")}, {EngineString("b")}};
  EXPECT_EQ(FindRecordByName(records, 2, EngineString("b")), 1);
  EXPECT_EQ(FindRecordByName(records, 0, EngineString("a")), -1);
  int x = 0;
  void* slots[] = {nullptr, &x, nullptr};
  const OccupiedSlot slot = FirstOccupiedSlot(slots, 3);
  EXPECT_EQ(slot.index, 1);
  EXPECT_EQ(slot.element, &x);
  void* empty[] = {nullptr, nullptr};
  // With no slot occupied, a null array marks the result as empty.
  EXPECT_EQ(FirstOccupiedSlot(empty, 2).array, nullptr);
}

}  // namespace
}  // namespace engine
