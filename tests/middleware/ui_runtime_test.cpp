// The UI movie runtime's start-up state: identity transforms, numbered
// objects, the type references of its table records, the float rows and the
// constants.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "middleware/ui/ui_runtime_startup.h"

namespace engine::middleware {
namespace {

// Each row has four columns even when count is 3, so the fourth column of a three-row transform
// must be 0.
void ExpectIdentity(const float (*rows)[4], int32_t count) {
  for (int32_t r = 0; r < count; ++r)
    for (int32_t c = 0; c < 4; ++c) EXPECT_EQ(rows[r][c], r == c ? 1.0f : 0.0f) << r << "," << c;
}

TEST(UiRuntimeStartupTest, IdentityTransformsAreSet) {
  ExpectIdentity(UiIdentityRows3, 3);
  ExpectIdentity(UiIdentityRows4, 4);
  float junk[4][4];
  // Bytes of 0x7F make huge floats that are neither 0 nor 1, so an element left unwritten fails
  // the check.
  std::memset(junk, 0x7F, sizeof(junk));
  WriteIdentityRows(junk, 4);
  ExpectIdentity(junk, 4);
}

TEST(UiRuntimeStartupTest, NumberedObjectsAreBuiltInOrderWithTheirClasses) {
  // Indexed by build position: object 1 is built first and object 0 last. The classes below are
  // indexed by object number instead.
  const std::vector<int32_t> order = {1, 3, 9, 4, 10, 8, 6, 2, 7, 5, 0};
  // At least 11, not exactly, since the next test builds objects as well; the first 11 entries
  // must be those of start-up.
  ASSERT_GE(UiNumberedBuiltCount(), 11);
  for (int32_t k = 0; k < 11; ++k) EXPECT_EQ(UiNumberedBuiltAt(k), order[k]) << k;
  const int32_t classes[11] = {0, 0, 3, 3, 1, 3, 3, 3, 2, 0, 3};
  for (int32_t n = 0; n < UiNumberedObjectCount; ++n) {
    UiNumberedObject* object = UiNumberedObjects[n].Object();
    ASSERT_NE(object, nullptr) << n;
    EXPECT_EQ(object->Number(), n);
    EXPECT_EQ(object->ClassIndex(), classes[n]) << n;
  }
  EXPECT_EQ(SummarizeUiRuntime().numberedObjects, 11);
}

TEST(UiRuntimeStartupTest, NumberedObjectsAreDestroyedInReverseOrder) {
  AtExitList list;
  GlobalsRun run("test", &list);
  UiNumberedSlot slots[3];
  const int32_t numbers[3] = {4, 8, 2};
  for (int32_t k = 0; k < 3; ++k) ASSERT_TRUE(StartNumberedObject(run, slots[k], numbers[k]));
  EXPECT_FALSE(StartNumberedObject(run, slots[0], 4));  // built already
  UiNumberedSlot outside;
  // The numbers run from 0 to 10, so 11 is refused. Neither refusal registers a destruction, which
  // is why the list holds 3.
  EXPECT_FALSE(StartNumberedObject(run, outside, 11));
  EXPECT_EQ(list.Count(), 3);
  // Reading from this count onwards keeps earlier destructions out of the check. The objects were
  // built as 4, 8, 2 and must go as 2, 8, 4.
  const int32_t before = UiNumberedDestroyedCount();
  list.RunAll();
  ASSERT_EQ(UiNumberedDestroyedCount(), before + 3);
  EXPECT_EQ(UiNumberedDestroyedAt(before), 2);
  EXPECT_EQ(UiNumberedDestroyedAt(before + 1), 8);
  EXPECT_EQ(UiNumberedDestroyedAt(before + 2), 4);
  for (const UiNumberedSlot& slot : slots) EXPECT_FALSE(slot.built);
}

TEST(UiRuntimeStartupTest, RecordRunsFillTheirTypeReferences) {
  EXPECT_EQ(SummarizeUiRuntime().typedRecords, 303);
  int32_t second = 0;
  for (const auto& table : UiRecordTables)
    for (const UiTableRecord& record : table) second += record.typeRef == UiTypeReferences[1];
  EXPECT_EQ(second, 10);
  int32_t filled = 0, full = 0;
  for (const UiRecordRun& run : UiRecordRuns) {
    EXPECT_GE(run.count, 1);
    EXPECT_LE(run.count, 41);
    filled += run.count;
    full += run.full != 0;
    const UiTableRecord* table = UiRecordTables[run.table];
    // With first = 10 and count = 3, records 10, 12 and 14 are filled. The loop checks 10 to 13
    // and stops before the last filled record, because what follows it is not between two filled
    // ones.
    if (run.stride == 2) {
      // The records between the filled ones are left as they were.
      for (int32_t k = 0; k + 1 < run.count; ++k) {
        EXPECT_NE(table[run.first + 2 * k].typeRef, nullptr);
        EXPECT_EQ(table[run.first + 2 * k + 1].typeRef, nullptr);
      }
    }
  }
  EXPECT_EQ(filled, 303);
  EXPECT_EQ(full, 5);
}

TEST(UiRuntimeStartupTest, FullRunsWriteTheirFirstRecords) {
  UiTableRecord table[UiRecordTableSize] = {};
  table[0].word = 77;  // the first record's word is left as it was
  struct Case {
    uint8_t full;
    uint64_t secondWord;
    const void* thirdRef;
    uint64_t thirdWord;
  };
  const Case cases[] = {{1, 0x240, UiTypeReferences[0], 0x240}, {2, 0x3FFE00, nullptr, 0x10}};
  for (const Case& c : cases) {
    // Both cases run on the same table, so case 2 must write null over the type reference that
    // case 1 left in the third record; skipping the field would fail. That third record is written
    // although the run counts only two.
    FillRecordRun(table, {0, 0, 2, 1, 0, c.full});
    EXPECT_EQ(table[0].typeRef, UiTypeReferences[0]);
    EXPECT_EQ(table[0].word, 77u);
    EXPECT_EQ(table[1].word, c.secondWord);
    for (int32_t k = 0; k < 2; ++k) {
      EXPECT_EQ(table[k].zero, 0u);
      EXPECT_EQ(table[k].function, &UiRecordFunction);
      EXPECT_NE(table[k].data, nullptr);
      EXPECT_EQ(table[k].constant, &UiRecordConstant);
    }
    EXPECT_EQ(table[2].typeRef, c.thirdRef);
    EXPECT_EQ(table[2].word, c.thirdWord);
    EXPECT_EQ(table[2].function, nullptr);  // only its first three fields
  }
  // A run that would end past the table writes nothing.
  UiTableRecord small[UiRecordTableSize] = {};
  // The run is refused as a whole: even records at its start that would still fit must stay null.
  FillRecordRun(small, {0, 90, 10, 1, 0, 0});
  for (const UiTableRecord& record : small) EXPECT_EQ(record.typeRef, nullptr);
}

// The row index comes from the runtime's data: rows k and k + 1 are written
// only when both lie inside the table.
TEST(UiRuntimeStartupTest, FloatRowsAreCopiedOnlyInsideTheTable) {
  const float source[8] = {1, 2, 3, 4, 5, 6, 7, 8};
  struct Case {
    uint8_t k;
    bool written;
  };
  // The table has eight rows: k = 6 writes rows 6 and 7, while k = 7 writes nothing although row 7
  // exists. For 255, k + 1 must count as 256 and not wrap to 0 in a byte.
  const Case cases[] = {{0, true}, {6, true}, {7, false}, {8, false}, {255, false}};
  for (const Case& c : cases) {
    float rows[UiFloatRowCount][4] = {};
    EXPECT_EQ(CopyFloatRows(rows, UiFloatRowCount, c.k, source), c.written) << int{c.k};
    float sum = 0;
    for (const auto& row : rows)
      for (float v : row) sum += v;
    // The source adds up to 36 and the table starts at zero, so a missing or half-written row
    // changes the sum.
    EXPECT_EQ(sum, c.written ? 36.0f : 0.0f) << int{c.k};
    if (c.written) {
      EXPECT_EQ(rows[c.k + 1][3], 8.0f);
    }
  }
  const uint8_t k = UiGlyphEntries[0][0];
  EXPECT_EQ(std::memcmp(UiFloatRows[k], UiFloatRowSource, sizeof(UiFloatRowSource)), 0);
}

TEST(UiRuntimeStartupTest, ConstantsAndStartupCalls) {
  EXPECT_EQ(UiNumberStatics[0], UiFirstNumber());
  EXPECT_EQ(UiNumberStatics[1], UiSecondNumber());
  EXPECT_EQ(UiNumberStatics[2], UiThirdNumber());
  EXPECT_EQ(std::memcmp(UiBlockStatic, UiBlockConstant, 16), 0);
  EXPECT_EQ(UiAttachment.startups, 1);
  // The id kept at start-up must equal what the query returns now.
  EXPECT_EQ(UiAttachment.id, UiRuntimeQueryId());
  EXPECT_EQ(UiAttachment.object, &UiAttachTarget);
}

}  // namespace
}  // namespace engine::middleware
