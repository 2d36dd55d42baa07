// What the reference says of the members a world script reaches, tried the
// way a script author tries them: scripts in a copy of the start world's
// folder, run by the program headless.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>

#include "core/globals/command_registry.h"
#include "core/globals/startup_globals.h"
#include "core/startup/program_entry.h"
#include "engine/log.h"
#include "engine/log_capture.h"
#include "gameobjects/world/start_world.h"
#include "gameobjects/world/world_manager.h"
#include "tests/gameobjects/script_world.h"

namespace engine {
namespace {

constexpr char Hello[] = R"(
local crate = SpawnObjectFromScript("Crate", DocumentTable.new(), "", {x = 4, y = 1, z = 6},
                                    {x = 0, y = 1, z = 0}, {x = 0, y = 0, z = 1}, {x = 1, y = 1, z = 1})
local motion = Motion.new()
motion:CreateEntity("mover")
motion.WorldSpaceVelocity = true
motion.linearVelocity = {x = 1, y = 0, z = 0}   -- metres a second
function OnWorldLoaded() return "hello: spawned " .. crate:Name() end
function OnWorldFrame(frame)
  if frame % 30 == 0 then print(string.format("%d %.1f", frame, motion.Entity:GetPosition().x)) end
end
)";

// The world's objects by name, and the names of those that stand somewhere.
constexpr char Find[] = R"(
local found = {}
for _, name in ipairs({"walker", "crate1", "level", "nobody"}) do
  local object = FindScriptObjectByName(name)
  found[#found + 1] = object and object:Name() or "nil"
end
local list = ListObjectNames()
function OnWorldLoaded() return "find " .. table.concat(found, ",") .. "; list " .. list end
)";

// Terminate between frames and inside a frame; a crate's model and bodies
// go with it.
constexpr char Terminate[] = R"(
local function spawn(x)
  return SpawnObjectFromScript("Crate", DocumentTable.new(), "", {x = x, y = 1, z = 8}, {x = 0, y = 1, z = 0},
                               {x = 0, y = 0, z = 1}, {x = 1, y = 1, z = 1})
end
local first, second = spawn(3), spawn(5)
local firstName, secondName = first:Name(), second:Name()
first:Terminate()
local gone = string.format("%s gone %s %s %s, handle %s", firstName, tostring(ObjectExists(firstName)),
                           tostring(FindScriptObjectByName(firstName)), tostring(ListObjectNames():find(firstName, 1, true)),
                           tostring(pcall(function() return first:Name() end)))
local inFrame, afterFrame = "", ""
function OnWorldFrame(frame)
  if frame == 2 then
    local ok, why = pcall(function() second:Terminate() end)
    inFrame = string.format("in frame %s %s, still %s %s", tostring(ok), tostring(why), second:Name(),
                            tostring(ObjectExists(secondName)))
  elseif frame == 3 then
    afterFrame = string.format("next frame %s %s", tostring(ObjectExists(secondName)),
                               tostring(FindScriptObjectByName(secondName)))
  end
end
function OnWorldEnded() return table.concat({gone, inFrame, afterFrame}, "; ") end
)";

// Scene queries hand out HitRecords that name what they hit.
constexpr char Query[] = R"(
local filter = QueryFilter.new()
local hit = QuerySphere({x = 1.5, y = 6, z = 1.5}, {x = 0, y = -1, z = 0}, 20, 0.2, filter)
local miss = QueryRay({x = 100, y = 6, z = 100}, {x = 0, y = 1, z = 0}, 2, filter)
local said = string.format("%s %s %s %.1f; miss %s %s", tostring(hit):match("^%a+"), tostring(hit:IsValid()),
                           hit:GetHitObject():Name(), hit:GetOrigin().y, tostring(miss:IsValid()),
                           tostring(miss:GetHitObject()))
function OnWorldLoaded() return said end
)";

// A ray down onto the level's floor names the surface the world gives it.
constexpr char Surface[] = R"(
local ground = QueryRay({x = 3, y = 5, z = 10}, {x = 0, y = -1, z = 0}, 10, QueryFilter.new())
local said = string.format("ground %s %s %s", tostring(ground:IsValid()), ground:GetNodeName(), ground:GetSurfaceName())
function OnWorldLoaded() return said end
)";

// A tracker on a world object follows its model; its array of components.
constexpr char Places[] = R"(
local walker = Tracker.new()
walker:AttachToNodeOfScriptObject(FindScriptObjectByName("walker"), "")
local crate = Tracker.new()
crate:AttachToNodeOfScriptObject(FindScriptObjectByName("crate1"), "")
local components = FindScriptObjectByName("crate1"):GetComponentScripts()
local nowhere = Tracker.new()
nowhere:AttachToNodeOfScriptObject(FindScriptObjectByName("gate"), "")
local _, why = pcall(function() return nowhere:GetPosition() end)
function OnWorldLoaded()
  return string.format("tracker %s %.1f; components %s %d; gate %s %s", tostring(crate:IsValid()),
                       crate:GetPosition().y, tostring(components):match("^%a+"), #components,
                       tostring(nowhere:IsValid()), why)
end
function OnWorldEnded()
  local at = walker:GetPosition()
  return string.format("walker %.2f %.2f", at.x, at.z)
end
)";

// A UI element made from a symbol the movie does not have.
constexpr char Ui[] = R"(
local label = UiLabel.new()
local said = ""
function OnWorldFrame(frame)
  if frame == 2 then
    local ok, why = pcall(function() UiElement.Attach(label, "NoSuchSymbol") end)
    local known = pcall(function() UiElement.Attach(label, "Welcome") end)
    said = string.format("unknown %s (%s), known %s", tostring(ok), tostring(why), tostring(known))
  end
end
function OnWorldEnded() return said end
)";

TEST(WorldScriptMembersTest, EachMemberDoesWhatTheReferenceSays) {
  testing::ScriptWorld world;
  ASSERT_TRUE(world.Ok());
  world.Write("1_hello.lua", Hello);
  world.Write("2_find.lua", Find);
  world.Write("3_terminate.lua", Terminate);
  world.Write("4_query.lua", Query);
  world.Write("5_places.lua", Places);
  world.Write("6_ui.lua", Ui);
  world.Write("7_surface.lua", Surface);
  StartWorldSetting.SetValue(world.World());
  EnsureStartupGlobals();
  GetSettings()->Execute(TextRef("set UiDemoMovie " GAME_SOURCE_DIR "/run/ui/demo"), false);
  LogCapture log;
  SetStandardErrorLogging(false);
  static int instance;
  const int32_t code = ProgramEntry(&instance, nullptr, "--headless --frames 30", 0);
  SetStandardErrorLogging(true);
  GetSettings()->Execute(TextRef("set UiDemoMovie \"\""), false);
  StartWorldSetting.SetValue("");
  EXPECT_EQ(code, ExitOk);
  const StartWorldResult& result = GetStartWorldResult();
  EXPECT_EQ(result.scripts.failed, 0);

  // The reference's own example, as it shows it.
  EXPECT_TRUE(log.Contains("script: 30 1.0"));
  EXPECT_EQ(result.scripts.said.substr(0, result.scripts.said.find(';')), "hello: spawned Crate");

  EXPECT_NE(result.scripts.said.find("find walker,crate1,level,nil; list walker,level,fire1,lamp1,crate2,crate1,Crate;"),
            std::string::npos)
      << result.scripts.said;
  EXPECT_NE(result.scripts.said.find("HitRecord true walker 1.8; miss false nil"), std::string::npos)
      << result.scripts.said;
  EXPECT_NE(result.scripts.said.find("ground true level stone"), std::string::npos) << result.scripts.said;
  // A trigger volume stands nowhere: the tracker follows nothing, and the
  // error of asking it names the script's file and line, and no line
  // without them is logged.
  EXPECT_NE(result.scripts.said.find("tracker true 1.5; components Array 0; gate false "
                                     "5_places.lua:9: Tracker.GetPosition: transform link: invalid operation"),
            std::string::npos)
      << result.scripts.said;
  EXPECT_FALSE(log.Contains("script error: transform link"));

  EXPECT_NE(result.scripts.saidAtEnd.find("Crate#2 gone false nil nil, handle false; "
                                          "in frame true nil, still Crate#3 true; next frame false nil"),
            std::string::npos)
      << result.scripts.saidAtEnd;
  EXPECT_EQ(result.crates, 3) << "the world's two and hello's; the terminated crates' bodies went";
  EXPECT_EQ(result.modelInstances, 12) << "the world's eleven (five of them its walls) and hello's crate";
  char walker[64];
  std::snprintf(walker, sizeof(walker), "walker %.2f %.2f", static_cast<double>(result.position.x),
                static_cast<double>(result.position.z));
  EXPECT_NE(result.scripts.saidAtEnd.find(walker), std::string::npos) << result.scripts.saidAtEnd;

  // The error names the script's file and line.
  EXPECT_NE(result.scripts.saidAtEnd.find(
                "unknown false (6_ui.lua:6: UiElement.Attach: the movie has no symbol 'NoSuchSymbol'), known true"),
            std::string::npos)
      << result.scripts.saidAtEnd;
}

}  // namespace
}  // namespace engine
