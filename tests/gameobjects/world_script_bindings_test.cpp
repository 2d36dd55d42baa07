// The effect bindings a world script attaches to world objects, then the
// world unloaded with them still bound: the run ends as every run does.
#include <gtest/gtest.h>

#include <string>

#include "core/globals/command_registry.h"
#include "core/globals/startup_globals.h"
#include "core/startup/program_entry.h"
#include "engine/log.h"
#include "gameobjects/world/start_world.h"
#include "gameobjects/world/world_manager.h"
#include "tests/gameobjects/script_world.h"

namespace engine {
namespace {

// Every binding class a script can attach to a world object, bound to a
// crate of the world and to a spawned one; one spawned crate goes before
// the world does, its bindings still held and used.
constexpr char Bindings[] = R"(
local function spawn(x)
  return SpawnObjectFromScript("Crate", DocumentTable.new(), "", {x = x, y = 1, z = 8}, {x = 0, y = 1, z = 0},
                               {x = 0, y = 0, z = 1}, {x = 1, y = 1, z = 1})
end
local kept, gone = spawn(3), spawn(5)
local held = {}
for _, target in ipairs({FindScriptObjectByName("crate1"), kept, gone, FindScriptObjectByName("walker")}) do
  local outline, colour, effect, plane = Outline.new(), NodeColorBinding.new(), NodeEffectBinding.new(),
                                         NodePlaneComponent.new()
  outline:Bind(target)
  outline.Amount1 = 0.5
  outline:Start()
  colour:Bind(target)
  colour.intensity = 2
  colour:Start()
  effect:Bind(target)
  effect:Start()
  plane:Bind(target)
  plane.active = true
  held[#held + 1] = {outline, colour, effect, plane}
end
gone:Terminate()
local after = held[3]
after[1]:Stop()
after[2].intensity = 1
after[3]:Stop()
function OnWorldLoaded() return "bound " .. #held end
)";

TEST(WorldScriptBindingsTest, BindingsOnWorldObjectsOutliveTheWorldsUnload) {
  testing::ScriptWorld world;
  ASSERT_TRUE(world.Ok());
  world.Write("bindings.lua", Bindings);
  StartWorldSetting.SetValue(world.World());
  EnsureStartupGlobals();
  SetStandardErrorLogging(false);
  static int instance;
  const int32_t code = ProgramEntry(&instance, nullptr, "--headless --frames 8", 0);
  SetStandardErrorLogging(true);
  StartWorldSetting.SetValue("");
  EXPECT_EQ(code, ExitOk);
  const StartWorldResult& result = GetStartWorldResult();
  EXPECT_EQ(result.scripts.failed, 0);
  EXPECT_EQ(result.scripts.callbackErrors, 0);
  EXPECT_EQ(result.scripts.said, "bound 4");
}

}  // namespace
}  // namespace engine
