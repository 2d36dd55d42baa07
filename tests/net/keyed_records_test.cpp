/*
 * Exercises lookups and storage that work by key or index: searches over runs of equal keys, a
 * table of at most 64 keyed records, sorting of indices, and gathering of array elements. The
 * tests build small arrays by hand and compare the index a call returns, where -1 means not found
 * or refused. Item storage passes from caller to table on a successful insert, so a test frees
 * whatever stayed with it. The last test needs script objects and runs on the script fixture.
 */
#include "net/session/keyed_records.h"

#include <gtest/gtest.h>

#include <vector>

namespace engine {
namespace {

// Keys are stored in the order given, so callers pass equal keys side by side; both bit words
// start at zero.
std::vector<KeyedBitRecord> Records(std::initializer_list<uint32_t> keys) {
  std::vector<KeyedBitRecord> out;
  for (uint32_t k : keys) out.push_back(KeyedBitRecord{k, 0, 0, {0, 0}});
  return out;
}

TEST(KeyedBitRecordsTest, FirstLastAndFirstClearOfARunOfEqualKeys) {
  std::vector<KeyedBitRecord> r = Records({1, 2, 2, 2, 3});
  EXPECT_EQ(FindFirstKeyed(r.data(), 5, 2), 1);
  EXPECT_EQ(FindLastKeyed(r.data(), 5, 2), 3);
  EXPECT_EQ(FindFirstKeyed(r.data(), 5, 4), -1);
  EXPECT_EQ(FindFirstKeyed(r.data(), 0, 1), -1);
  // The array borrows the vector's storage, so it must not be freed here.
  EngineArray asArray;
  asArray.items = r.data();
  asArray.count = 5;
  EXPECT_EQ(FindFirstKeyed(asArray, 2), 1);  // the array form reads the same records
  // The word is 40 / 32 = 1 and the position in it 40 % 32 = 8.
  r[1].bits[1] = 1u << 8;  // bit 40
  r[2].bits[1] = 1u << 8;
  EXPECT_EQ(FindFirstKeyedClear(r.data(), 5, 2, 40), 3);
  r[3].bits[1] = 1u << 8;
  // Key 3 at index 4 still has bit 40 clear, but the search ends with the run of key 2.
  EXPECT_EQ(FindFirstKeyedClear(r.data(), 5, 2, 40), -1);
  EXPECT_EQ(FindFirstKeyedClear(r.data(), 5, 7, 0), -1);
}

TEST(KeyedRecordArrayTest, InsertFollowsItsPolicyAndRefusesPastSixtyFour) {
  constexpr uint32_t kWord = ElementWordOf<int32_t>();
  KeyedRecordArray64 table(kWord);
  auto recordWith = [&](int32_t key, int32_t item) {
    KeyedRecordArray64::Record r;
    r.key = key;
    *static_cast<int32_t*>(r.items.Grow(kWord)) = item;
    return r;
  };
  KeyedRecordArray64::Record a = recordWith(5, 50), b = recordWith(3, 30);
  EXPECT_EQ(table.Insert(&a, 0), 0);
  // Key 3 sorts before key 5, so it takes index 0 as well and pushes key 5 to index 1.
  EXPECT_EQ(table.Insert(&b, 0), 0);
  EXPECT_EQ(a.items.count, 0);  // moved in
  // {policy, returns, count after, first item of key 5}
  const struct {
    int32_t policy, index, count, item;
  } cases[] = {{1, 1, 2, 50}, {0, 1, 2, 51}, {2, 1, 3, 51}, {7, -1, 3, 51}};
  // The cases build on one another, so their order matters. Policies 1 and 0 find key 5 at index 1
  // and leave two records, policy 2 adds a second record of the same key, and policy 7 is refused
  // with the count still 3.
  for (const auto& c : cases) {
    KeyedRecordArray64::Record again = recordWith(5, 51);
    EXPECT_EQ(table.Insert(&again, c.policy), c.index) << c.policy;
    EXPECT_EQ(table.Count(), c.count) << c.policy;
    // Releases whatever the insert left with the caller, the refused case included.
    again.items.Free(kWord);
  }
  EXPECT_EQ(table.Find(3), 0);
  EXPECT_EQ(table.Find(4), -1);
  // Keys 100 to 160 take the table from 3 records to 64.
  for (int32_t key = 100; table.Count() < KeyedRecordArray64::kCapacity; ++key) {
    KeyedRecordArray64::Record r = recordWith(key, key);
    ASSERT_GE(table.Insert(&r, 0), 0);
  }
  KeyedRecordArray64::Record extra = recordWith(1, 1);
  EXPECT_EQ(table.Insert(&extra, 2), -1);
  EXPECT_EQ(table.Count(), 64);
  EXPECT_EQ(extra.items.count, 1);  // still the caller's
  extra.items.Free(kWord);
  EXPECT_EQ(table.OpenGap(0, nullptr, 1), nullptr);
  // Cleared, the full array has room again and keeps no items.
  table.Clear();
  EXPECT_EQ(table.Count(), 0);
  EXPECT_EQ(table.At(0).items.items, nullptr);
  EXPECT_EQ(table.At(63).items.count, 0);
  KeyedRecordArray64::Record after = recordWith(9, 90);
  EXPECT_EQ(table.Insert(&after, 2), 0);
  EXPECT_EQ(table.Find(9), 0);
}

TEST(KeyedRecordArrayTest, OpenGapMovesAPointerIntoTheRangeWithItsRecord) {
  KeyedRecordArray64 table(ElementWordOf<int32_t>());
  for (int32_t key : {1, 2, 3}) {
    KeyedRecordArray64::Record r;
    r.key = key;
    table.Insert(&r, 0);
  }
  auto* second = const_cast<KeyedRecordArray64::Record*>(&table.At(1));
  auto* first = const_cast<KeyedRecordArray64::Record*>(&table.At(0));
  // Opening two slots at index 1 shifts key 2 from index 1 to 3. The pointer passed in would then
  // name the gap, so the call returns where its record went.
  KeyedRecordArray64::Record* moved = table.OpenGap(1, second, 2);
  EXPECT_EQ(moved->key, 2);
  EXPECT_EQ(moved, &table.At(3));
  EXPECT_EQ(table.OpenGap(0, first, 0), first);
  EXPECT_EQ(table.Count(), 5);
}

TEST(KeyedRecordArrayTest, IndicesSortByTheirKeysAndPairsGiveSignedValues) {
  const uint32_t keys[] = {3, 1, 2};
  int32_t indices[] = {0, 1, 2};
  SortIndicesByKey(indices, 3, keys);
  EXPECT_EQ(indices[0], 1);
  EXPECT_EQ(indices[1], 2);
  EXPECT_EQ(indices[2], 0);
  std::vector<uint32_t> many(40);
  std::vector<int32_t> order(40);
  for (int32_t i = 0; i < 40; ++i) {
    // 7 and 40 share no factor, so (i * 7) % 40 takes each value from 0 to 39 once and the keys
    // are distinct. For i = 1 the key is 0xfffffff0 - 21 = 0xffffffdb, beyond the range of
    // int32_t.
    many[static_cast<size_t>(i)] = 0xfffffff0u - static_cast<uint32_t>((i * 7) % 40) * 3u;
    order[static_cast<size_t>(i)] = i;
  }
  SortIndicesByKey(order.data(), 40, many.data());
  for (int32_t i = 1; i < 40; ++i) EXPECT_LE(many[static_cast<size_t>(order[i - 1])], many[static_cast<size_t>(order[i])]);
  EXPECT_EQ((SignedPair{0, 5}.Value()), -5);
  EXPECT_EQ((SignedPair{1, 5}.Value()), 5);
}

}  // namespace
}  // namespace engine

#include "tests/net/script_fixture.h"

namespace engine {
namespace {

TEST(ArrayUtilitiesTest, GatherFollowsTheIndicesAndRefusesOnesOutsideTheArray) {
  constexpr uint32_t kWord = ElementWordOf<uint32_t>();
  constexpr uint32_t kIndex = ElementWordOf<int32_t>();
  EngineArray values;
  for (uint32_t v : {10u, 20u, 30u}) values.Grow(kWord, &v);
  EngineArray indices;
  for (int32_t i : {2, 0, 2}) indices.Grow(kIndex, &i);
  // Indices 2, 0, 2 turn 10, 20, 30 into 30, 10, 30: an index may repeat. The index array is
  // emptied on success and on refusal, which lets the test refill it.
  ASSERT_TRUE(GatherU32(&values, &indices));
  ASSERT_EQ(values.count, 3);
  EXPECT_EQ(static_cast<uint32_t*>(values.items)[0], 30u);
  EXPECT_EQ(static_cast<uint32_t*>(values.items)[1], 10u);
  EXPECT_EQ(indices.count, 0);
  for (int32_t i : {1, 3}) indices.Grow(kIndex, &i);
  EXPECT_FALSE(GatherU32(&values, &indices));
  EXPECT_EQ(values.count, 3);
  EXPECT_EQ(indices.count, 0);
  values.Free(kWord);

  EngineArray paths;
  FieldPath a, b;
  a.Push(2);
  b.Push(2);
  b.Push(5);
  paths.Grow(ElementWordOf<FieldPath>(), &a);
  paths.Grow(ElementWordOf<FieldPath>(), &b);
  for (int32_t i : {1}) indices.Grow(kIndex, &i);
  ASSERT_TRUE(GatherPaths(&paths, &indices));
  ASSERT_EQ(paths.count, 1);
  // Path a is a prefix of b, so comparing only the shared part would wrongly match them.
  EXPECT_TRUE(SamePath(static_cast<FieldPath*>(paths.items)[0], b));
  EXPECT_FALSE(SamePath(a, b));
  const FieldPath both[] = {a, b};
  EXPECT_EQ(IndexOfPath(both, 2, b), 1);
  paths.Free(ElementWordOf<FieldPath>());
  EXPECT_EQ(GetNetworkTypeId(), GetNetworkTypeId());
}

class ScriptRefSearchTest : public testing_support::ScriptFixture {};

TEST_F(ScriptRefSearchTest, AnEmptyReferenceMatchesADestroyedObject) {
  ClassRef c = Class("Thing");
  ScriptRef live = Object(c), doomed = Object(c);
  const ScriptRef refs[] = {live, ScriptRef(), doomed};
  EXPECT_EQ(IndexOfScriptRef(refs, 3, doomed), 2);
  doomed->flags |= ScriptObject::DestroyedFlag;
  // Once flagged, the object counts as empty, so the empty reference at index 1 matches before the
  // object's own entry at 2.
  EXPECT_EQ(IndexOfScriptRef(refs, 3, doomed), 1);
  EXPECT_EQ(IndexOfScriptRef(refs, 3, live), 0);
  doomed->flags &= static_cast<uint16_t>(~ScriptObject::DestroyedFlag);
}

}  // namespace
}  // namespace engine
