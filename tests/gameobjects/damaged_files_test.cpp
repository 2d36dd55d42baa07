// Each way a world script or the game object type document can be damaged
// gives an error that names the file; a world script that cannot run counts
// as failed.
#include <gtest/gtest.h>

#include <string>

#include "engine/log_capture.h"
#include "engine/script/script_environment.h"
#include "gameobjects/objects_demo.h"
#include "gameobjects/world/world_scripts.h"
#include "platform/scriptvm/script_vm.h"
#include "support/file_corruptions.h"
#include "support/test_files.h"

namespace engine {
namespace {

using testing::Corruption;
using testing::LoggedErrorNaming;

TEST(DamagedGameObjectFiles, EachDamagedWorldScriptFailsByName) {
  // The intact file is the base for each kind of damage. If it were missing or empty, the failures
  // below would prove nothing.
  const std::vector<uint8_t> good = testing::ReadBytes(std::string(GAME_SOURCE_DIR) + "/data/scripts/world.lua");
  ASSERT_FALSE(good.empty());
  for (Corruption kind : testing::AllCorruptions) {
    testing::TempFolder folder("world-scripts");
    ASSERT_TRUE(folder.Ok());
    const std::string path = folder.Path("world.lua");
    testing::PutCorruption(path, good, kind);
    // This second, intact script shows that a failed one does not end the run: both are counted,
    // one fails, and the text returned here is what said holds.
    const std::string after = "function OnWorldLoaded() return 'the next one ran' end";
    testing::WriteBytes(folder.Path("zz.lua"), std::vector<uint8_t>(after.begin(), after.end()));
    ScriptVm vm;
    ScriptEnvironment environment(&vm);
    ScriptEnvironment* previous = SetScriptEnvironment(&environment);
    LogCapture capture;
    WorldScriptsResult result = testing::ReadDamaged(kind, path, [&] { return RunWorldScripts(folder.Path(), 0); });
    // The scripts are ended while their environment is still set. The previous one is restored
    // before the local vm and environment are destroyed at the end of the pass.
    EndWorldScripts(&result);
    SetScriptEnvironment(previous);
    EXPECT_EQ(result.scripts, 2) << testing::CorruptionName(kind);
    EXPECT_EQ(result.failed, 1) << testing::CorruptionName(kind);
    EXPECT_EQ(result.said, "the next one ran") << testing::CorruptionName(kind);
    EXPECT_TRUE(LoggedErrorNaming(capture, "world.lua")) << testing::CorruptionName(kind);
  }
}

TEST(DamagedGameObjectFiles, EachDamagedTypeDocumentIsNamed) {
  testing::TempFolder folder("type-document");
  ASSERT_TRUE(folder.Ok());
  const std::vector<uint8_t> good = testing::ReadBytes(std::string(GAME_SOURCE_DIR) + "/data/types/objects.json");
  ASSERT_FALSE(good.empty());
  const std::string path = folder.Path("objects.json");
  for (Corruption kind : testing::AllCorruptions) {
    // The same path is reused, but it is rewritten from the intact bytes each time, so one kind of
    // damage does not add to another.
    testing::PutCorruption(path, good, kind);
    // A new capture for each kind keeps an error logged for an earlier one from satisfying the
    // check below.
    LogCapture capture;
    const GameObjectsDemoResult result = testing::ReadDamaged(kind, path, [&] { return RunGameObjectsDemo(path); });
    EXPECT_FALSE(result.loaded) << testing::CorruptionName(kind);
    EXPECT_TRUE(LoggedErrorNaming(capture, path)) << testing::CorruptionName(kind);
  }
}

}  // namespace
}  // namespace engine
