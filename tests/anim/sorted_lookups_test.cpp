/*
 * Drives sorted arrays that are static functions over a plain EngineArray through insertion,
 * lookup and the rule for an equal key. The modes are passed as numbers: 0 overwrites the equal
 * entry, 1 keeps it, 2 inserts a duplicate in front of it, and the others tried here, 3 and 5, are
 * answered with -1. One array lives through all steps of a test, so an expectation depends on what
 * the earlier calls left behind.
 */
#include "anim/sorted_lookups.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace engine {
namespace {

// Reads the elements as bare text pointers, so it fits only arrays filled by SortedCStringArray.
std::vector<std::string> Texts(const EngineArray& array) {
  std::vector<std::string> out;
  for (int32_t i = 0; i < array.count; ++i) {
    const char* t = ArrayAt<const char*>(array, i);
    out.emplace_back(t != nullptr ? t : "<null>");
  }
  return out;
}

TEST(SortedCStringArrayTest, InsertsInByteOrderAndActsOnEqualTextsByMode) {
  EngineArray array;
  // Unsigned byte order: the 0xe9 byte sorts after every ASCII letter.
  for (const char* t : {"walk", "\xe9t\xe9", "idle", "run"}) ASSERT_GE(SortedCStringArray::Insert(&array, t, 1), 0);
  EXPECT_EQ(Texts(array), (std::vector<std::string>{"idle", "run", "walk", "\xe9t\xe9"}));

  // The array keeps this pointer after an overwrite or a duplicate, so the string has to live
  // until the last look at the texts.
  const std::string again = "run";  // equal text, another pointer
  struct Case {
    int32_t mode;
    int32_t result;
    int32_t count;
    bool newPointerAtResult;
  };
  // The cases share one array, so their order matters. Keep and the unknown mode run while the
  // first "run" literal is still at 1; after the overwrite that entry already holds the new
  // pointer, and the keep case would no longer find the old one.
  for (const Case& c : {Case{1, 1, 4, false}, Case{5, -1, 4, false}, Case{0, 1, 4, true}, Case{2, 1, 5, true}}) {
    EXPECT_EQ(SortedCStringArray::Insert(&array, again.c_str(), c.mode), c.result) << c.mode;
    ASSERT_EQ(array.count, c.count) << c.mode;
    if (c.result >= 0) {
      EXPECT_EQ(ArrayAt<const char*>(array, c.result) == again.c_str(), c.newPointerAtResult) << c.mode;
    }
  }
  // The duplicate stands in front of the overwritten entry, both equal.
  EXPECT_EQ(Texts(array), (std::vector<std::string>{"idle", "run", "run", "walk", "\xe9t\xe9"}));
  // The duplicate at 1 pushed "walk" from 2 to 3.
  EXPECT_EQ(SortedCStringArray::Find(array, "walk"), 3);
  EXPECT_EQ(SortedCStringArray::Find(array, "jump"), -1);
  array.Free(SortedCStringArray::ElementWord);
}

TEST(SortedCStringArrayTest, ANullEntryIsTheEmptyText) {
  EngineArray array;
  ASSERT_EQ(SortedCStringArray::Insert(&array, "b", 1), 0);
  ASSERT_EQ(SortedCStringArray::Insert(&array, nullptr, 1), 0);
  EXPECT_EQ(SortedCStringArray::Find(array, ""), 0);
  EXPECT_EQ(SortedCStringArray::Insert(&array, "", 1), 0);
  EXPECT_EQ(array.count, 2);
  EXPECT_EQ(SortedCStringArray::Find(EngineArray{}, "b"), -1);
  array.Free(SortedCStringArray::ElementWord);
}

// The returned record owns its values until an Insert takes them over.
U16ValuesRecord Record(uint16_t key, std::initializer_list<uint64_t> values) {
  U16ValuesRecord r;
  r.key = key;
  for (uint64_t v : values) r.values.Grow(U16ValuesRecord::ValueWord, &v);
  return r;
}

std::vector<uint64_t> Values(const U16ValuesRecord& r) {
  std::vector<uint64_t> out;
  for (int32_t i = 0; i < r.values.count; ++i) out.push_back(ArrayAt<uint64_t>(r.values, i));
  return out;
}

TEST(SortedU16ArrayTest, KeysCompareUnsignedAndValuesMoveIn) {
  EngineArray array;
  // As signed 16-bit numbers 0x8000 and 0xffff would be negative and sort before 7; unsigned, they
  // come last.
  for (uint16_t key : {0x8000, 7, 0xffff, 300}) {
    U16ValuesRecord r = Record(key, {key});
    ASSERT_GE(SortedU16Array::Insert(&array, &r, 1), 0);
    EXPECT_EQ(r.values.count, 0);
    EXPECT_EQ(r.values.items, nullptr);
  }
  ASSERT_EQ(array.count, 4);
  const uint16_t order[] = {7, 300, 0x8000, 0xffff};
  for (int32_t i = 0; i < 4; ++i) {
    EXPECT_EQ(ArrayAt<U16ValuesRecord>(array, i).key, order[i]);
    EXPECT_EQ(SortedU16Array::Find(array, order[i]), i);
  }
  EXPECT_EQ(SortedU16Array::Find(array, 8), -1);

  // Keep: nothing changes and the record keeps its values.
  U16ValuesRecord kept = Record(300, {1, 2});
  // With 7 at 0, the key 300 is at 1, and that position is the answer although nothing is stored.
  EXPECT_EQ(SortedU16Array::Insert(&array, &kept, 1), 1);
  EXPECT_EQ(Values(kept), (std::vector<uint64_t>{1, 2}));
  EXPECT_EQ(Values(ArrayAt<U16ValuesRecord>(array, 1)), (std::vector<uint64_t>{300}));
  // Unknown mode: the same, answered -1.
  EXPECT_EQ(SortedU16Array::Insert(&array, &kept, 3), -1);
  EXPECT_EQ(array.count, 4);
  // Overwrite: the present record takes the new values, the record is left
  // empty (its former values freed).
  EXPECT_EQ(SortedU16Array::Insert(&array, &kept, 0), 1);
  EXPECT_EQ(Values(ArrayAt<U16ValuesRecord>(array, 1)), (std::vector<uint64_t>{1, 2}));
  EXPECT_EQ(kept.values.count, 0);
  EXPECT_EQ(kept.values.items, nullptr);
  // Duplicate: a second record of the key in front of the first.
  U16ValuesRecord twin = Record(300, {9});
  EXPECT_EQ(SortedU16Array::Insert(&array, &twin, 2), 1);
  ASSERT_EQ(array.count, 5);
  EXPECT_EQ(Values(ArrayAt<U16ValuesRecord>(array, 1)), (std::vector<uint64_t>{9}));
  EXPECT_EQ(Values(ArrayAt<U16ValuesRecord>(array, 2)), (std::vector<uint64_t>{1, 2}));
  // The records have value arrays of their own, so this goes through the sorted array's Free and
  // not through the plain array.Free that the text arrays use.
  SortedU16Array::Free(&array);
  EXPECT_EQ(array.count, 0);
}

}  // namespace
}  // namespace engine
