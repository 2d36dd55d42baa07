// The module's sorted text and 16-bit key arrays: order, search and the
// rule for an equal key.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "anim/sorted_arrays.h"

namespace engine {
namespace {

// Copies the texts into owned strings so that a test can compare the whole order in one assertion.
// A null entry is shown as "<null>", which keeps it apart from the empty text and avoids building
// a std::string from null.
std::vector<std::string> Texts(const SortedCStringArray& array) {
  std::vector<std::string> out;
  for (int32_t i = 0; i < array.Count(); ++i) out.emplace_back(array.At(i) != nullptr ? array.At(i) : "<null>");
  return out;
}

TEST(AnimSortedTexts, KeepsUnsignedByteOrderAndFindsEveryText) {
  static const char high[] = "\xc3\xa9t\xc3\xa9";  // above every ASCII byte
  SortedCStringArray array;
  for (const char* text : {"walk", "run", high, "Run", "", "idle"}) {
    // Insert answers the position of the text, so a negative result means that nothing went in.
    ASSERT_GE(SortedCStringArray::Insert(array, text, KeepExisting), 0);
  }
  // 'R' (0x52) comes before 'i' (0x69), so case counts. The first byte of high is 0xc3; compared
  // as a signed char it would be negative and sort first instead of last.
  EXPECT_EQ(Texts(array), (std::vector<std::string>{"", "Run", "idle", "run", "walk", high}));
  for (int32_t i = 0; i < array.Count(); ++i) {
    const std::string copy = array.At(i);  // found by its text, not its pointer
    EXPECT_EQ(SortedCStringArray::Find(array, copy.c_str()), i);
  }
  EXPECT_EQ(SortedCStringArray::Find(array, "jump"), -1);
  EXPECT_EQ(SortedCStringArray::Find(SortedCStringArray(), "walk"), -1);
}

TEST(AnimSortedTexts, ANullEntryIsTheEmptyText) {
  SortedCStringArray array;
  SortedCStringArray::Insert(array, "b", KeepExisting);
  // Null compares as "", so it goes in front of "b", at 0.
  EXPECT_EQ(SortedCStringArray::Insert(array, nullptr, KeepExisting), 0);
  EXPECT_EQ(SortedCStringArray::Find(array, ""), 0);
  EXPECT_EQ(SortedCStringArray::Find(array, nullptr), 0);
  // The null entry already counts as equal to "", so KeepExisting answers its position and the
  // count stays at 2.
  EXPECT_EQ(SortedCStringArray::Insert(array, "", KeepExisting), 0);
  EXPECT_EQ(array.Count(), 2);
}

TEST(AnimSortedTexts, AnEqualTextFollowsTheMode) {
  struct Case {
    int32_t mode;
    int32_t result;
    int32_t count;
    bool newPointerAtResult;
  };
  // Each case starts from idle, run, walk, with the equal text at 1. Overwrite puts the new
  // pointer there, KeepExisting answers 1 but leaves the old pointer, and InsertDuplicate takes
  // position 1 and pushes the old entry to 2. A mode that is none of the three changes nothing and
  // answers -1.
  for (const Case& c : {Case{Overwrite, 1, 3, true}, Case{KeepExisting, 1, 3, false},
                        Case{InsertDuplicate, 1, 4, true}, Case{5, -1, 3, false}}) {
    SCOPED_TRACE(c.mode);
    static const char presentText[] = "run";
    // The array stores the pointer it is given, so this string is declared before the array and
    // outlives it.
    const std::string fresh = "run";  // equal text, another pointer
    SortedCStringArray array;
    for (const char* text : {"idle", presentText, "walk"}) SortedCStringArray::Insert(array, text, KeepExisting);
    EXPECT_EQ(SortedCStringArray::Insert(array, fresh.c_str(), c.mode), c.result);
    EXPECT_EQ(array.Count(), c.count);
    EXPECT_EQ(array.At(1) == fresh.c_str(), c.newPointerAtResult);
    if (c.mode == InsertDuplicate) {
      EXPECT_EQ(array.At(2), presentText);
    }
    EXPECT_EQ(Texts(array).back(), "walk");
  }
}

using Record = SortedU16Record<int32_t>;

// Builds a record that owns its values. The caller has to hand it to an Insert that takes the
// values over, or release them with FreeValues.
Record MakeRecord(uint16_t key, std::initializer_list<int32_t> values) {
  Record record;
  record.key = key;
  for (int32_t v : values) record.values.Grow(Record::ValueWord, &v);
  return record;
}

std::vector<int32_t> Values(const Record& record) {
  std::vector<int32_t> out;
  for (int32_t i = 0; i < record.values.count; ++i) out.push_back(ArrayAt<int32_t>(record.values, i));
  return out;
}

TEST(AnimSortedKeys, InsertMovesTheValuesInAndKeepsKeyOrder) {
  SortedU16Array<int32_t> array;
  for (uint16_t key : {40, 7, 65535, 0, 300}) {
    // key + 1 is computed as an int, so 65535 gives 65536 and does not wrap to 0.
    Record record = MakeRecord(key, {key, key + 1});
    ASSERT_GE((SortedU16Array<int32_t>::Insert(array, record, KeepExisting)), 0);
    EXPECT_EQ(record.values.count, 0);  // the array owns them now
    EXPECT_EQ(record.values.items, nullptr);
  }
  const std::vector<uint16_t> order = {0, 7, 40, 300, 65535};
  ASSERT_EQ(array.Count(), 5);
  for (int32_t i = 0; i < 5; ++i) {
    EXPECT_EQ(array.At(i).key, order[i]);
    EXPECT_EQ(Values(array.At(i)), (std::vector<int32_t>{order[i], order[i] + 1}));
    EXPECT_EQ(SortedU16Array<int32_t>::Find(array, order[i]), i);
  }
  // 8 would belong between 7 and 40; a missing key is answered with -1, not with that position.
  EXPECT_EQ(SortedU16Array<int32_t>::Find(array, 8), -1);
}

TEST(AnimSortedKeys, AnEqualKeyFollowsTheMode) {
  struct Case {
    int32_t mode;
    int32_t result;
    int32_t count;
    std::vector<int32_t> atResult;
    int32_t valuesLeftInRecord;
  };
  for (const Case& c : {Case{Overwrite, 1, 3, {9, 9, 9}, 0}, Case{KeepExisting, 1, 3, {5}, 3},
                        Case{InsertDuplicate, 1, 4, {9, 9, 9}, 0}, Case{7, -1, 3, {5}, 3}}) {
    SCOPED_TRACE(c.mode);
    SortedU16Array<int32_t> array;
    for (uint16_t key : {2, 5, 8}) {
      Record r = MakeRecord(key, {key});
      SortedU16Array<int32_t>::Insert(array, r, KeepExisting);
    }
    Record record = MakeRecord(5, {9, 9, 9});
    EXPECT_EQ((SortedU16Array<int32_t>::Insert(array, record, c.mode)), c.result);
    EXPECT_EQ(array.Count(), c.count);
    EXPECT_EQ(Values(array.At(1)), c.atResult);
    EXPECT_EQ(record.values.count, c.valuesLeftInRecord);
    if (c.mode == InsertDuplicate) {
      // The record that was present moved up by one and still has its own values.
      EXPECT_EQ(Values(array.At(2)), std::vector<int32_t>{5});
    }
    // After KeepExisting or an unknown mode the record still owns its three nines, so they are
    // released here. In the other two cases the array has taken them.
    record.FreeValues();
  }
}

}  // namespace
}  // namespace engine
