#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <string>

#include "core/globals/config_variable.h"
#include "engine/files.h"
#include "net/support/script/net_file_objects.h"
#include "net/support/script/net_global_functions.h"
#include "net/support/script/net_local_files.h"
#include "platform/scriptvm/script_vm.h"
#include "tests/net/script_fixture.h"
#include "tests/support/test_files.h"

namespace engine {
namespace {

using namespace net_script;
namespace fs = std::filesystem;

// Five "rec" files, the oldest first, and one of another kind.
void MakeRecordings(const engine::testing::TempFolder& folder) {
  const auto now = fs::file_time_type::clock::now();
  for (int32_t i = 0; i < 5; ++i) {
    const std::string path = folder.Path("rec_" + std::to_string(4 - i));
    ASSERT_TRUE(WriteWholeFile(path, "x", 1));
    fs::last_write_time(path, now - std::chrono::hours(10 - i));
  }
  ASSERT_TRUE(WriteWholeFile(folder.Path("other"), "y", 1));
}

TEST(NetLocalFilesTest, PruningKeepsTheNewestOfAKindOnly) {
  struct Case {
    int32_t keep;
    int32_t removed;
  };
  for (const Case& c : {Case{0, 5}, Case{3, 2}, Case{5, 0}}) {
    SCOPED_TRACE(c.keep);
    engine::testing::TempFolder folder("net-prune");
    MakeRecordings(folder);
    EXPECT_EQ(PruneFilesIn(folder.Path(), "rec", c.keep), c.removed);
    EXPECT_TRUE(FileExists(folder.Path("other")));
    EXPECT_EQ(static_cast<int32_t>(FindFiles(folder.Path(), "rec*").size()), 5 - c.removed);
    if (c.keep == 3) {
      // The two oldest went.
      EXPECT_FALSE(FileExists(folder.Path("rec_4")));
      EXPECT_FALSE(FileExists(folder.Path("rec_3")));
      EXPECT_TRUE(FileExists(folder.Path("rec_0")));
    }
  }
}

TEST(NetLocalFilesTest, PatternsThatLeaveTheFolderRemoveNothing) {
  engine::testing::TempFolder folder("net-prune");
  MakeRecordings(folder);
  for (const char* pattern : {"../rec", "sub/rec", "", ".."}) {
    EXPECT_EQ(PruneFilesIn(folder.Path("inner"), pattern, 0), 0) << pattern;
  }
  EXPECT_EQ(static_cast<int32_t>(FindFiles(folder.Path(), "rec*").size()), 5);
  EXPECT_TRUE(IsPlainName("rec_*"));
}

TEST(NetLocalFilesTest, TheDataFolderReplacesAPlainFileOfItsName) {
  engine::testing::TempFolder home("net-data");
  engine::testing::ScopedEnv data("XDG_DATA_HOME", home.Path().c_str());
  const std::string expected = MakeDataPath("network");
  ASSERT_TRUE(MakeDirectory(GetDirectoryPart(expected)) || IsDirectory(GetDirectoryPart(expected)));
  ASSERT_TRUE(WriteWholeFile(expected, "z", 1));
  EXPECT_EQ(GetNetworkDataFolder(), expected);
  EXPECT_TRUE(IsDirectory(expected));
  ASSERT_TRUE(WriteWholeFile(JoinPath(expected, "kept"), "k", 1));
  GetNetworkDataFolder();
  EXPECT_TRUE(FileExists(JoinPath(expected, "kept"))) << "an existing folder is kept";
}

TEST(NetGlobalFunctionsTest, ConstantsAndDataFileNamesThatStayInTheFolder) {
  testing::TempFolder home("net-data");
  testing::ScopedEnv data("XDG_DATA_HOME", home.Path().c_str());
  MakeDirectory(GetDirectoryPart(MakeDataPath("network")));
  int32_t count = 0;
  const FunctionThunkRow* rows = SessionFunctionThunks(&count);
  auto thunk = [&](uint32_t hash) {
    for (int32_t i = 0; i < count; ++i)
      if (rows[i].hash == hash) return rows[i].thunk;
    return static_cast<ScriptMethodThunk>(nullptr);
  };
  platform::ScriptVm vm;
  ScriptValue result;
  ASSERT_NE(thunk(0x371d0c4eu), nullptr);
  EXPECT_FALSE(thunk(0x371d0c4eu)(&vm, nullptr, 0, nullptr, &result));
  EXPECT_EQ(result.AsInt(), -1);
  ScriptValue name = ScriptValue::FromString("session.rec");
  EXPECT_FALSE(thunk(0xff8f6229u)(&vm, nullptr, 1, &name, &result));
  EXPECT_EQ(*result.AsString(), JoinPath(MakeDataPath("network"), "session.rec"));
  ScriptValue outside = ScriptValue::FromString("../session.rec");
  EXPECT_FALSE(thunk(0xff8f6229u)(&vm, nullptr, 1, &outside, &result));
  EXPECT_EQ(*result.AsString(), "");
}

class NetFileObjectsTest : public testing_support::ScriptFixture {};

TEST_F(NetFileObjectsTest, FilesLoadWholeAndWhatCannotBeReadGivesNoObject) {
  engine::testing::TempFolder folder("net-file-object");
  const uint8_t bytes[] = {1, 2, 0, 255, 7};
  ASSERT_TRUE(WriteWholeFile(folder.Path("key"), bytes, sizeof(bytes)));
  ASSERT_TRUE(WriteWholeFile(folder.Path("empty"), bytes, 0));
  EXPECT_EQ(LoadFileObject(folder.Path("key")).Get(), nullptr);  // the class is not loaded yet

  ByteArrayScript::Register(Class("Bytes").Get());
  const ScriptRef key = LoadFileObject(folder.Path("key"));
  ASSERT_NE(BytesOfFileObject(key.Get()), nullptr);
  EXPECT_EQ(*BytesOfFileObject(key.Get()), std::vector<uint8_t>(std::begin(bytes), std::end(bytes)));
  const ScriptRef empty = LoadFileObject(folder.Path("empty"));
  ASSERT_NE(BytesOfFileObject(empty.Get()), nullptr);
  EXPECT_TRUE(BytesOfFileObject(empty.Get())->empty());
  for (const std::string& path : {folder.Path("missing"), folder.Path()}) {
    EXPECT_EQ(LoadFileObject(path).Get(), nullptr) << path;
  }
  EXPECT_EQ(BytesOfFileObject(Object(Class("Other")).Get()), nullptr);
  ByteArrayScript::Release(nullptr);
}

}  // namespace
}  // namespace engine
