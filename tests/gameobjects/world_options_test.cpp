/*
 * Exercises the typed options kept in a RefPairArray, where an option is stored and found by a
 * type id handed out at run time. The ids are checked first, since a shared id would make one
 * option overwrite another. The later tests set an option twice through its setter, read it back
 * through its finder, and check that the table keeps one entry and holds the sole reference.
 */
#include "gameobjects/world/world_options.h"

#include <gtest/gtest.h>

#include <set>
#include <thread>

namespace engine {
namespace {

TEST(WorldOptions, TypeIdsAreTakenOnceAndDiffer) {
  int32_t seen[2] = {};
  // Each thread writes its own element and both are joined before the reads, so the test adds no
  // data race of its own.
  std::thread a([&] { seen[0] = GetStreamedContentOptionTypeId(); });
  std::thread b([&] { seen[1] = GetStreamedContentOptionTypeId(); });
  a.join();
  b.join();
  EXPECT_EQ(seen[0], seen[1]);
  EXPECT_EQ(GetStreamedContentOptionTypeId(), seen[0]);
  const std::set<int32_t> ids = {GetContentServiceTypeId(), GetFlagOptionTypeId(), GetManagerObjectsOptionTypeId(),
                                 GetStreamedContentOptionTypeId(), GetNameSetOptionTypeId(),
                                 GetPathQueryOptionTypeId()};
  // A set drops duplicates, so two equal ids would leave five or fewer.
  EXPECT_EQ(ids.size(), 6u);
}

TEST(WorldOptions, StreamedContentOptionIsReplacedAndHeldOnlyByTheTable) {
  RefPairArray table;
  int first = 0, second = 0;
  ASSERT_TRUE(SetStreamedContentOption(table, &first));
  ASSERT_TRUE(SetStreamedContentOption(table, &second));
  EXPECT_EQ(table.count, 1);
  // The finder returns the caller's own address, so the pointed-to state must outlive its use
  // through the table.
  EXPECT_EQ(FindStreamedContentState(table), &second);
  EXPECT_EQ(table.Find(GetStreamedContentOptionTypeId())->RefCount(), 1);
  EXPECT_TRUE(table.SetByType(GetStreamedContentOptionTypeId(), nullptr));
  EXPECT_EQ(FindStreamedContentState(table), nullptr);
}

// The table keeps a copy of the settings: later changes to the caller's
// record do not reach it, and a second set replaces the first.
TEST(WorldOptions, PathQueryOptionsHoldACopyOfTheSettings) {
  RefPairArray table;
  EXPECT_EQ(FindPathQueryOptions(table), nullptr);
  script::HostSettingsRecord settings;
  settings.flags[0] = 1;
  settings.flags[3] = 1;
  settings.entries.push_back({EngineString("data"), EngineString("packs"), 1});
  settings.pairs.push_back({EngineString("key"), StringPairValue{EngineString("value"), 1, 0}});
  settings.first = EngineString("first");
  ASSERT_TRUE(SetPathQueryOptions(table, settings));
  settings.flags[0] = 0;
  settings.entries.clear();
  const script::HostSettingsRecord* held = FindPathQueryOptions(table);
  ASSERT_NE(held, nullptr);
  EXPECT_EQ(held->flags[0], 1);
  EXPECT_EQ(held->flags[3], 1);
  ASSERT_EQ(held->entries.size(), 1u);
  EXPECT_EQ(held->entries[0].second.View(), "packs");
  ASSERT_EQ(held->pairs.size(), 1u);
  EXPECT_EQ(held->pairs[0].second.text.View(), "value");
  EXPECT_EQ(held->first.View(), "first");
  EXPECT_EQ(table.Find(GetPathQueryOptionTypeId())->RefCount(), 1);

  // The caller's record now has flag 0 cleared and no entries, which tells the new copy from the
  // old.
  ASSERT_TRUE(SetPathQueryOptions(table, settings));
  EXPECT_EQ(table.count, 1);
  EXPECT_EQ(FindPathQueryOptions(table)->flags[0], 0);
  EXPECT_TRUE(FindPathQueryOptions(table)->entries.empty());
}

}  // namespace
}  // namespace engine
