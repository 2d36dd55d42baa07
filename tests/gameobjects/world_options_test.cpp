#include "gameobjects/world/world_options.h"

#include <gtest/gtest.h>

#include <set>
#include <thread>

namespace engine {
namespace {

TEST(WorldOptions, TypeIdsAreTakenOnceAndDiffer) {
  int32_t seen[2] = {};
  std::thread a([&] { seen[0] = GetStreamedContentOptionTypeId(); });
  std::thread b([&] { seen[1] = GetStreamedContentOptionTypeId(); });
  a.join();
  b.join();
  EXPECT_EQ(seen[0], seen[1]);
  EXPECT_EQ(GetStreamedContentOptionTypeId(), seen[0]);
  const std::set<int32_t> ids = {GetContentServiceTypeId(), GetFlagOptionTypeId(), GetManagerObjectsOptionTypeId(),
                                 GetStreamedContentOptionTypeId(), GetNameSetOptionTypeId()};
  EXPECT_EQ(ids.size(), 5u);
}

TEST(WorldOptions, StreamedContentOptionIsReplacedAndHeldOnlyByTheTable) {
  RefPairArray table;
  int first = 0, second = 0;
  ASSERT_TRUE(SetStreamedContentOption(table, &first));
  ASSERT_TRUE(SetStreamedContentOption(table, &second));
  EXPECT_EQ(table.count, 1);
  EXPECT_EQ(FindStreamedContentState(table), &second);
  EXPECT_EQ(table.Find(GetStreamedContentOptionTypeId())->RefCount(), 1);
  EXPECT_TRUE(table.SetByType(GetStreamedContentOptionTypeId(), nullptr));
  EXPECT_EQ(FindStreamedContentState(table), nullptr);
}

}  // namespace
}  // namespace engine
