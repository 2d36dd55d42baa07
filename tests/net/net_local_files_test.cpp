/*
 * Checks the network module's handling of local files: pruning old recordings, locating its data
 * folder, loading files into script objects and building link identities. Many tests call the
 * functions as a script does, by finding the row with a given hash in the thunk table and running
 * its thunk, which returns false on success. Files live in temporary folders, and XDG_DATA_HOME is
 * pointed there when the data folder is involved. Settings, the clock and registered classes are
 * shared by the whole process, so tests that change them put them back.
 */
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <optional>
#include <string>

#include "core/globals/command_registry.h"
#include "core/globals/config_variable.h"
#include "engine/files.h"
#include "net/support/script/net_file_objects.h"
#include "net/session/session_script_parts.h"
#include "net/support/script/net_global_functions.h"
#include "net/support/script/net_link_identity.h"
#include "net/support/script/net_local_files.h"
#include "net/replication/timed_fields.h"
#include "net/transport/transport_clock.h"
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
    // Names run against age: rec_4 is ten hours old and rec_0 six. Pruning that went by the order
    // of names would therefore keep the wrong files.
    const std::string path = folder.Path("rec_" + std::to_string(4 - i));
    ASSERT_TRUE(WriteWholeFile(path, "x", 1));
    // The times are set explicitly because files written this quickly could end up with equal
    // ones.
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
    // A new folder for each case, since pruning deletes the files that the next case needs.
    engine::testing::TempFolder folder("net-prune");
    MakeRecordings(folder);
    // The kind is given as a bare prefix: "rec" covers rec_0 to rec_4 and leaves "other" alone.
    // Keeping 3 of 5 returns 2, the number removed.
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
    // With 0 to keep, any file reached would be deleted. Seen from "inner", the pattern "../rec"
    // would lead to the five recordings, and so the count below would drop.
    EXPECT_EQ(PruneFilesIn(folder.Path("inner"), pattern, 0), 0) << pattern;
  }
  EXPECT_EQ(static_cast<int32_t>(FindFiles(folder.Path(), "rec*").size()), 5);
  // A wildcard does not make a name leave its folder, so it still counts as plain.
  EXPECT_TRUE(IsPlainName("rec_*"));
}

TEST(NetLocalFilesTest, TheDataFolderReplacesAPlainFileOfItsName) {
  engine::testing::TempFolder home("net-data");
  // Makes the data path resolve inside the temporary folder and not in the data of the user
  // running the tests.
  engine::testing::ScopedEnv data("XDG_DATA_HOME", home.Path().c_str());
  const std::string expected = MakeDataPath("network");
  // The parent must exist before a file can be written there; it may already be present, so either
  // answer will do.
  ASSERT_TRUE(MakeDirectory(GetDirectoryPart(expected)) || IsDirectory(GetDirectoryPart(expected)));
  // A plain file now occupies the place of the folder, and the next call has to replace it with a
  // directory.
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
  // Finds a function by its hash, or gives null. The cast on the last return is needed because
  // both returns of the lambda must have the same type.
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
  // A name that climbs out is no script error: the call succeeds and answers with an empty string.
  ScriptValue outside = ScriptValue::FromString("../session.rec");
  EXPECT_FALSE(thunk(0xff8f6229u)(&vm, nullptr, 1, &outside, &result));
  EXPECT_EQ(*result.AsString(), "");
}

// The replication settings' functions go to the settings the timed fields
// read: a script's buffer switch reaches the variable, the clock functions
// answer what the clock and the delay setting hold.
TEST(NetGlobalFunctionsTest, ClockAndBufferFunctionsReadAndWriteTheReplicationSettings) {
  int32_t count = 0;
  const FunctionThunkRow* rows = SessionFunctionThunks(&count);
  platform::ScriptVm vm;
  // Records whether the hash was found, so a missing function fails the test and is not mistaken
  // for an empty result.
  auto call = [&](uint32_t hash, int32_t argc, ScriptValue* argv) {
    ScriptValue result;
    bool found = false;
    for (int32_t i = 0; i < count; ++i)
      if (rows[i].hash == hash) {
        found = true;
        EXPECT_FALSE(rows[i].thunk(&vm, nullptr, argc, argv, &result)) << std::hex << hash;
      }
    EXPECT_TRUE(found) << std::hex << hash;
    return result;
  };
  namespace rs = replication_settings;
  // The settings and the clock are global; their old values are kept here and written back at the
  // end.
  const int32_t delay = rs::ClockDelayMs.Value();
  const bool doubled = rs::DoubleBuffer.Value();
  const int32_t clock = GetNetClock();
  rs::ClockDelayMs.SetValue(137);
  SetNetClock(4242);
  EXPECT_EQ(call(0xc78a9d06u, 0, nullptr).AsInt(), 137);
  EXPECT_EQ(call(0xcd32a98au, 0, nullptr).AsInt(), 4242);
  for (uint32_t hash : {0x46be4ce3u, 0x8abe91a1u}) EXPECT_TRUE(call(hash, 0, nullptr).AsBool()) << std::hex << hash;
  // Both directions are tried, so at least one pass changes the variable whatever it held before.
  for (bool on : {true, false}) {
    ScriptValue argument = ScriptValue::FromBool(on);
    call(0xd924c271u, 1, &argument);
    EXPECT_EQ(rs::DoubleBuffer.Value(), on);
    // Starts as the opposite of the expected value, so a read that stored nothing would be
    // noticed.
    bool stored = !on;
    EXPECT_TRUE(ReadBoolSetting(nullptr, rs::DoubleBuffer.Name().View(), stored));
    EXPECT_EQ(stored, on) << "the settings hold it under the variable's name";
  }
  rs::ClockDelayMs.SetValue(delay);
  rs::DoubleBuffer.SetValue(doubled);
  SetNetClock(clock);
}

class NetFileObjectsTest : public testing_support::ScriptFixture {};

TEST_F(NetFileObjectsTest, FilesLoadWholeAndWhatCannotBeReadGivesNoObject) {
  engine::testing::TempFolder folder("net-file-object");
  // The zero in the middle shows that loading goes by the file's length and does not stop at a
  // null byte.
  const uint8_t bytes[] = {1, 2, 0, 255, 7};
  ASSERT_TRUE(WriteWholeFile(folder.Path("key"), bytes, sizeof(bytes)));
  ASSERT_TRUE(WriteWholeFile(folder.Path("empty"), bytes, 0));
  EXPECT_EQ(LoadFileObject(folder.Path("key")).Get(), nullptr);  // the class is not loaded yet

  ByteArrayScript::Register(Class("Bytes").Get());
  const ScriptRef key = LoadFileObject(folder.Path("key"));
  ASSERT_NE(BytesOfFileObject(key.Get()), nullptr);
  EXPECT_EQ(*BytesOfFileObject(key.Get()), std::vector<uint8_t>(std::begin(bytes), std::end(bytes)));
  // An empty file still gives an object, one with no bytes; null is kept for what could not be
  // read.
  const ScriptRef empty = LoadFileObject(folder.Path("empty"));
  ASSERT_NE(BytesOfFileObject(empty.Get()), nullptr);
  EXPECT_TRUE(BytesOfFileObject(empty.Get())->empty());
  // A missing file and a path that names a folder both count as unreadable.
  for (const std::string& path : {folder.Path("missing"), folder.Path()}) {
    EXPECT_EQ(LoadFileObject(path).Get(), nullptr) << path;
  }
  EXPECT_EQ(BytesOfFileObject(Object(Class("Other")).Get()), nullptr);
  // Gives the class up again, so that another test can start as this one did, with no byte class
  // loaded.
  ByteArrayScript::Release(nullptr);
}

// The script's file function reads the module's own folder only: a plain
// name or the path the data-file function gave loads, a path elsewhere or
// one that climbs out gives no object, though the file is there.
TEST_F(NetFileObjectsTest, AScriptLoadsFilesOfTheNetworkDataFolderOnly) {
  testing::TempFolder home("net-data");
  testing::ScopedEnv data("XDG_DATA_HOME", home.Path().c_str());
  MakeDirectory(GetDirectoryPart(MakeDataPath("network")));
  const std::string folder = GetNetworkDataFolder();
  ASSERT_TRUE(WriteWholeFile(JoinPath(folder, "key"), "abc", 3));
  // Lies inside the temporary home but outside the network folder. The file exists, so a null
  // result for it means a refusal and not a missing file.
  ASSERT_TRUE(WriteWholeFile(home.Path("secret"), "xyz", 3));
  ByteArrayScript::Register(Class("Bytes").Get());
  int32_t count = 0;
  const FunctionThunkRow* rows = SessionFunctionThunks(&count);
  auto load = [&](const std::string& path) {
    ScriptValue argv = ScriptValue::FromString(path.c_str());
    ScriptValue result;
    for (int32_t i = 0; i < count; ++i) {
      if (rows[i].hash == 0x264d057du) {
        EXPECT_FALSE(rows[i].thunk(&vm_, nullptr, 1, &argv, &result));
      }
    }
    // A refused path is reported through a null object while the thunk itself still succeeds. The
    // two loads expected to work also prove that the hash is in the table.
    return BytesOfFileObject(result.AsObject()) != nullptr;
  };
  EXPECT_TRUE(load("key"));
  EXPECT_TRUE(load(JoinPath(folder, "key")));
  for (const std::string& path : {home.Path("secret"), std::string("../secret"), std::string("../../secret"),
                                  JoinPath(folder, "../../secret"), std::string("/etc/hostname")}) {
    EXPECT_FALSE(load(path)) << path;
  }
  ByteArrayScript::Release(nullptr);
}

TEST_F(NetFileObjectsTest, LinkIdentitiesComeFromTheSettingOrFromLeadingBytesOfFileObjects) {
  ByteArrayScript::Register(Class("Bytes").Get());
  LinkIdentityScript::Register(Class("LinkIdentity").Get());
  int32_t count = 0;
  const FunctionThunkRow* rows = SessionFunctionThunks(&count);
  auto call = [&](uint32_t hash, int32_t argc, ScriptValue* argv) {
    ScriptValue result;
    for (int32_t i = 0; i < count; ++i)
      if (rows[i].hash == hash) {
        EXPECT_FALSE(rows[i].thunk(&vm_, nullptr, argc, argv, &result));
      }
    const SecureLinkRecord* record = LinkIdentityScript::NativeOf(result.AsObject());
    // The record is copied out because the result that holds the object ends with this call, and a
    // pointer into it would be left dangling.
    return record != nullptr ? std::optional<SecureLinkRecord>(*record) : std::nullopt;
  };

  // The bytes are laid out lowest first: the pattern gives 1, 2 up to 8 and then starts over, so
  // byte 9 is 2 and byte 31 is 8. The value below gives 0x0a to 0x0d in the same way.
  DefaultLinkPatternSetting().SetValue(int64_t{0x0807060504030201});
  DefaultLinkValueSetting().SetValue(0x0d0c0b0a);
  const auto standard = call(0xf1745160u, 0, nullptr);
  // Reset before the first assertion, since a failed ASSERT leaves the test at once and would
  // leave the settings changed.
  DefaultLinkPatternSetting().SetValue(int64_t{0});
  DefaultLinkValueSetting().SetValue(0);
  ASSERT_TRUE(standard.has_value());
  EXPECT_EQ(standard->first[0], 1);
  EXPECT_EQ(standard->first[9], 2);  // the pattern repeats
  EXPECT_EQ(standard->second[31], 8);
  EXPECT_EQ(standard->tail[7], 8);
  EXPECT_EQ(standard->small[0], 0x0a);
  EXPECT_EQ(standard->small[3], 0x0d);
  EXPECT_TRUE(standard->text.Empty());

  engine::testing::TempFolder folder("net-link-identity");
  std::vector<uint8_t> bytes(40);
  // Byte k holds k + 1, so a value read back tells its own offset: first[31] has to be 32.
  for (size_t i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<uint8_t>(i + 1);
  ASSERT_TRUE(WriteWholeFile(folder.Path("long"), bytes.data(), bytes.size()));
  ASSERT_TRUE(WriteWholeFile(folder.Path("short"), bytes.data(), 6));
  const ScriptRef longer = LoadFileObject(folder.Path("long"));
  const ScriptRef shorter = LoadFileObject(folder.Path("short"));
  // In order, the sources for first, second, small and tail, then the text. The six-byte object is
  // enough for small, which takes its leading four bytes.
  ScriptValue argv[5] = {ScriptValue::FromObject(longer.Get()), ScriptValue::FromObject(longer.Get()),
                         ScriptValue::FromObject(shorter.Get()), ScriptValue::FromObject(longer.Get()),
                         ScriptValue::FromString("peer")};
  const auto made = call(0xd25116b0u, 5, argv);
  ASSERT_TRUE(made.has_value());
  EXPECT_EQ(made->first[31], 32);
  EXPECT_EQ(made->second[0], 1);
  EXPECT_EQ(made->small[3], 4);
  EXPECT_EQ(made->tail[7], 8);
  EXPECT_EQ(made->text.View(), "peer");
  EXPECT_EQ(made->value, 0);
  // A block the object is too short for, or no file object: none.
  argv[1] = ScriptValue::FromObject(shorter.Get());
  EXPECT_FALSE(call(0xd25116b0u, 5, argv).has_value());
  argv[1] = ScriptValue::FromObject(nullptr);
  EXPECT_FALSE(call(0xd25116b0u, 5, argv).has_value());
  LinkIdentityScript::Release(nullptr);
  ByteArrayScript::Release(nullptr);
}

}  // namespace
}  // namespace engine
