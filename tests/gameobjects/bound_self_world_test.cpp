/*
 * Runs the whole program headless for five frames on a temporary copy of the start world, with an
 * added script that calls class members with wrong selves and arguments, and one with a right
 * self. The folder and script must be in place before the start world setting points at them, and
 * the log capture must be live before the program is entered. Afterwards the exit code, the two
 * strings the script returned, the captured log and the world's counts are compared.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "core/globals/startup_globals.h"
#include "core/startup/program_entry.h"
#include "engine/log.h"
#include "engine/log_capture.h"
#include "gameobjects/world/start_world.h"
#include "gameobjects/world/world_manager.h"
#include "tests/support/test_files.h"

namespace engine {
namespace {

// A world script that hands a spawned crate (a game object the world owns)
// to members of other classes as their self: each call is a script error
// naming the class, the member and the self (as is an argument of a wrong
// type), a pcall catches it, and the run goes on to its end with the crate
// whole.
TEST(BoundSelfWorldTest, ACrateAsTheSelfOfAnotherClassesMemberIsAScriptErrorAndTheRunGoesOn) {
  testing::TempFolder folder("bound-self-world");
  ASSERT_TRUE(folder.Ok());
  std::filesystem::create_directories(folder.Path("worlds"));
  std::filesystem::create_directories(folder.Path("scripts"));
  std::filesystem::copy_file(GAME_SOURCE_DIR "/data/worlds/start.wld", folder.Path("worlds/start.wld"));
  // Everything but the two folders made above is linked, not copied. Those two must be real
  // folders: through a linked scripts folder, wrong.lua would be written into the source tree.
  for (const auto& entry : std::filesystem::directory_iterator(GAME_SOURCE_DIR "/data")) {
    const std::string name = entry.path().filename().string();
    if (name != "worlds" && name != "scripts") std::filesystem::create_symlink(entry.path(), folder.Path(name));
  }
  // The stream is a temporary that is closed at the end of this statement, so the script is
  // complete on disk before the program reads it.
  std::ofstream(folder.Path("scripts/wrong.lua")) << R"(
    local crate = SpawnObjectFromScript("Crate", DocumentTable.new(), "", {x = 3, y = 1, z = 4},
                                        {x = 0, y = 1, z = 0}, {x = 0, y = 0, z = 1}, {x = 1, y = 1, z = 1})
    local refused = 0
    local function try(call, ...)
      local ok, why = pcall(call, ...)
      if not ok then
        refused = refused + 1
        print('refused: ' .. why)
      end
    end
    try(ModelObject.SetScale, crate, 2.0)
    try(ModelObject.SetScale, crate, {x = 2, y = 2, z = 2})
    try(ModelObject.SetScale, Motion.new(), 2.0)
    try(UiElement.SetPosition, crate, 1, 2, 3)
    try(GameObject.Name, Motion.new())
    try(GameObject.Name, nil)
    try(GameObject.Name, 7)
    try(Motion.CreateEntity, Motion.new(), 5)
    -- A label is an element's self, as the start world's UI script has it.
    local label, placed = UiLabel.new(), 'not placed'
    function OnWorldFrame(frame)
      if frame == 2 then placed = pcall(UiElement.SetPosition, label, 40, 30, 0) and 'placed' or 'refused' end
    end
    function OnWorldLoaded() return refused .. ' refused, ' .. crate:Name() .. ' whole' end
    function OnWorldEnded() return 'label ' .. placed end
  )";
  // The setting takes the world's path without the .wld ending of the copied file.
  StartWorldSetting.SetValue(folder.Path("worlds/start"));
  LogCapture log;
  SetStandardErrorLogging(false);
  static int instance;
  const int32_t code = ProgramEntry(&instance, nullptr, "--headless --frames 5", 0);
  SetStandardErrorLogging(true);
  StartWorldSetting.SetValue("");
  EXPECT_EQ(code, ExitOk);
  const StartWorldResult& result = GetStartWorldResult();
  EXPECT_EQ(result.scripts.said, "8 refused, Crate whole");
  // The first text stands twice because two calls fail alike. One log line would satisfy both
  // lookups, so the number of refusals rests on the "8 refused" checked above.
  for (const char* refusal : {"refused: ModelObject.SetScale: self: ModelObject expected, got GameObject",
                              "refused: ModelObject.SetScale: self: ModelObject expected, got GameObject",
                              "refused: ModelObject.SetScale: self: ModelObject expected, got Motion",
                              "refused: UiElement.SetPosition: self: UiElement expected, got GameObject",
                              "refused: GameObject.Name: self: GameObject expected, got Motion",
                              "refused: GameObject.Name: self: GameObject expected, got nil",
                              "refused: GameObject.Name: self is a number, not an object",
                              "refused: Motion.CreateEntity: argument 1: string expected, got number"}) {
    EXPECT_TRUE(log.Contains(refusal)) << refusal;
  }
  // The counterpart to the refusals: the same UiElement.SetPosition takes a label as its self in
  // frame 2.
  EXPECT_EQ(result.scripts.saidAtEnd, "label placed");
  EXPECT_EQ(result.scripts.failed, 0);
  EXPECT_EQ(result.frames, 5);
  EXPECT_EQ(result.crates, 3) << "the world's two and the spawned one";
}

}  // namespace
}  // namespace engine
