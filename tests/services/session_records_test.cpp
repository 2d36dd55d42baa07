/*
 * Checks the default values of the session records and the copying of record arrays, which has to
 * yield separate storage of exactly the needed size.
 */
#include "services/session/session_records.h"

#include <gtest/gtest.h>

#include "services/session/group_session.h"

namespace engine {
namespace {

TEST(SessionRecords, DefaultsAndArrayCopies) {
  const DetailRecord detail;
  EXPECT_EQ(detail.numberA, -1);
  EXPECT_EQ(detail.numberB, 3);
  EXPECT_NE(&detail.dataA, &detail.dataB);
  EXPECT_FALSE(detail.flagA || detail.flagB);
  const EntryRecord entry;
  EXPECT_EQ(MemberDocument::GetType(&entry.data), MemberType::Null);
  const SessionRequest request;
  EXPECT_EQ(request.id, -1);
  EXPECT_TRUE(request.text.View().empty());
  EXPECT_EQ(request.value, 0);

  EngineArray source;
  // Reserve gives storage without records, so both are constructed in place before use and count
  // is set by hand only once they exist.
  ASSERT_TRUE(source.Reserve(2, EntryRecordWord));
  auto* records = static_cast<EntryRecord*>(source.items);
  ::new (&records[0]) EntryRecord();
  ::new (&records[1]) EntryRecord();
  records[1].first.Assign("name");
  records[1].data = MemberDocument::FromInt(4);
  source.count = 2;
  EngineArray copy;
  ASSERT_TRUE(CopyEntryRecordArray(&copy, source));
  EXPECT_EQ(copy.capacity, 2);  // exactly the source's count
  EXPECT_EQ(static_cast<EntryRecord*>(copy.items)[1].first.View(), "name");
  EXPECT_EQ(MemberDocument::GetInt(&static_cast<EntryRecord*>(copy.items)[1].data), 4);
  DestroyEntryRecordArray(&source);
  DestroyEntryRecordArray(&copy);
  // Destroying also clears the items pointer, after the source and the copy were each destroyed on
  // their own.
  EXPECT_EQ(copy.items, nullptr);

  EngineArray empty;
  EngineArray emptyCopy;
  // Copying an empty array succeeds and leaves the items pointer null.
  ASSERT_TRUE(CopyDetailRecordArray(&emptyCopy, empty));
  EXPECT_EQ(emptyCopy.items, nullptr);
}

}  // namespace
}  // namespace engine
