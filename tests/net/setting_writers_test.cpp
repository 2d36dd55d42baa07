#include <gtest/gtest.h>

#include "core/globals/config_variable.h"
#include "engine/array.h"
#include "net/support/setting_writers.h"

namespace engine {
namespace {

TEST(SettingWritersTest, IntArraysMakeTheirPathAndPathsThroughNonObjectsChangeNothing) {
  EngineArray values;
  const int32_t numbers[] = {3, -1, 7};
  ASSERT_TRUE(values.ConstructFrom(3, Int32ElementWord, numbers));
  ASSERT_TRUE(WriteGlobalSettingIntArray(nullptr, "test.netWriters.deep.list", values));
  EngineArray read;
  ASSERT_TRUE(ReadIntListSetting(nullptr, "test.netWriters.deep.list", read));
  ASSERT_EQ(read.count, 3);
  EXPECT_EQ(ArrayAt<int32_t>(read, 1), -1);
  EXPECT_FALSE(GetSettings()->WrittenSettings()->Contains("test.netWriters.deep.list")) << "not recorded";

  EngineArray empty;
  ASSERT_TRUE(WriteSettingIntArray(nullptr, "test.netWriters.empty", empty));
  EngineArray none;
  ASSERT_TRUE(ReadIntListSetting(nullptr, "test.netWriters.empty", none));
  EXPECT_EQ(none.count, 0);

  EXPECT_FALSE(WriteSettingIntArray(nullptr, "test.netWriters.deep.list.inner", values));
  EXPECT_FALSE(WriteSettingIntArray(nullptr, "", values));
  ASSERT_TRUE(ReadIntListSetting(nullptr, "test.netWriters.deep.list", read));
  EXPECT_EQ(read.count, 3);
  values.Free();
  read.Free();
  none.Free();
  empty.Free();
}

TEST(SettingWritersTest, ABoolWithoutItsParentIsRecordedButNotStored) {
  const uint8_t on = 1;
  EXPECT_FALSE(WriteGlobalSettingBool("test.netWritersMissing.flag", &on));
  EXPECT_TRUE(GetSettings()->WrittenSettings()->Contains("test.netWritersMissing.flag"));
  EXPECT_FALSE(WriteSettingBoolQuiet(nullptr, "test.netWritersMissing.quiet", &on));
  EXPECT_FALSE(GetSettings()->WrittenSettings()->Contains("test.netWritersMissing.quiet"));
}

}  // namespace
}  // namespace engine
