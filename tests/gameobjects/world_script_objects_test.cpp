// World objects and queries as a script author meets them: spawns drawn
// and felt at their size, deferred queries that complete later; scripts
// in a copy of the start world's folder, run headless.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/globals/command_registry.h"
#include "core/globals/startup_globals.h"
#include "core/startup/program_entry.h"
#include "engine/log.h"
#include "gameobjects/world/start_world.h"
#include "gameobjects/world/world_manager.h"
#include "gameobjects/world/world_report.h"
#include "tests/gameobjects/script_world.h"

namespace engine {
namespace {

// Runs the world's scripts for `frames` frames; the scripts' texts.
const WorldScriptsResult& RunWorld(const testing::ScriptWorld& world, int frames) {
  StartWorldSetting.SetValue(world.World());
  EnsureStartupGlobals();
  SetStandardErrorLogging(false);
  static int instance;
  const std::string line = "--headless --frames " + std::to_string(frames);
  const int32_t code = ProgramEntry(&instance, nullptr, line.c_str(), 0);
  SetStandardErrorLogging(true);
  StartWorldSetting.SetValue("");
  EXPECT_EQ(code, ExitOk);
  return GetStartWorldResult().scripts;
}

// Crates of three sizes dropped side by side onto the floor: once they
// rest, a ray down onto each meets its top at its scaled height above the
// floor, and its model's box and lid are drawn at its scale.
constexpr char Scales[] = R"(
local sizes, crates, trackers = {1, 2, 0.5}, {}, {}
for i, s in ipairs(sizes) do
  crates[i] = SpawnObjectFromScript("Crate", DocumentTable.new(), "", {x = 3 * i - 1, y = 2.5, z = 9},
                                    {x = 0, y = 1, z = 0}, {x = 0, y = 0, z = 1}, {x = s, y = s, z = s})
  trackers[i] = {Tracker.new(), Tracker.new()}
  trackers[i][1]:AttachToNodeOfScriptObject(crates[i], "body")
  trackers[i][2]:AttachToNodeOfScriptObject(crates[i], "lid")
end
local function height(x)
  local hit = QueryRay({x = x, y = 8, z = 9}, {x = 0, y = -1, z = 0}, 20, QueryFilter.new())
  return hit:IsValid() and hit:GetOrigin().y or -100
end
function OnWorldEnded()
  local floor = height(10.5)
  local said = {}
  for i, s in ipairs(sizes) do
    said[#said + 1] = string.format("%.2f %.2f %.2f", (height(3 * i - 1) - floor) / s,
                                    trackers[i][1]:GetScale().y / s, trackers[i][2]:GetScale().x / s)
  end
  return table.concat(said, ", ")
end
)";

TEST(WorldScriptObjectsTest, ASpawnsScaleIsDrawnAndCollides) {
  testing::ScriptWorld world;
  ASSERT_TRUE(world.Ok());
  world.Write("scales.lua", Scales);
  const WorldScriptsResult& result = RunWorld(world, 100);
  EXPECT_EQ(result.failed, 0);
  // The top stands one crate size above the floor, whatever the size.
  EXPECT_EQ(result.saidAtEnd, "1.00 1.00 1.00, 1.00 1.00 1.00, 1.00 1.00 1.00");
}

// Deferred rays and spheres hand back a Future at once, which completes
// with the HitRecord in a later frame; a cancelled one is rejected.
constexpr char Deferred[] = R"(
local filter = QueryFilter.new()
local down = {x = 0, y = -1, z = 0}
local ray = DeferRay({x = 3, y = 5, z = 10}, down, 10, filter)
local sphere = DeferSphere({x = 3, y = 5, z = 10}, down, 10, 0.25, filter)
local miss = DeferRay({x = 100, y = 6, z = 100}, {x = 0, y = 1, z = 0}, 2, filter)
local dropped = DeferRay({x = 3, y = 5, z = 10}, down, 10, filter)
local at_once = string.format("%s %s %s", tostring(ray):match("^%a+"), tostring(ray:IsDone()),
                              tostring(ray:GetValue()))
local cancelled = string.format("cancel %s %s %s %d %s", tostring(dropped:Cancel()), tostring(dropped:IsDone()),
                                tostring(dropped:IsRejected()), dropped:GetCode(), tostring(dropped:Cancel()))
local seen = {}
local function look(name, future)
  if seen[name] == nil and future:IsDone() then
    local hit = future:GetValue()
    local valid = hit:IsValid()
    seen[name] = string.format("%s %s %s %s %.2f", name, tostring(future:IsResolved()), tostring(valid),
                               valid and hit:GetNodeName() or "-", valid and hit:GetOrigin().y or -1)
  end
end
function OnWorldFrame(frame)
  look("ray", ray)
  look("sphere", sphere)
  look("miss", miss)
end
function OnWorldEnded()
  return table.concat({at_once, cancelled, seen.ray or "ray pending", seen.sphere or "sphere pending",
                       seen.miss or "miss pending"}, "; ")
end
)";

TEST(WorldScriptObjectsTest, DeferredQueriesCompleteWithTheirHitRecords) {
  testing::ScriptWorld world;
  ASSERT_TRUE(world.Ok());
  world.Write("deferred.lua", Deferred);
  // With the run's UI scene, which makes promises of its own.
  GetSettings()->Execute(TextRef("set UiDemoMovie " GAME_SOURCE_DIR "/run/ui/demo"), false);
  const WorldScriptsResult& result = RunWorld(world, 6);
  GetSettings()->Execute(TextRef("set UiDemoMovie \"\""), false);
  EXPECT_EQ(result.failed, 0);
  EXPECT_EQ(result.saidAtEnd,
            "Future false nil; cancel true true true 0 false; ray true true level 0.00; "
            "sphere true true level 0.00; miss true false - -1.00");
}

// A reload gives the object a new type from the document, in place: the
// document's placement is not read, the handle and the name stay.
constexpr char Reload[] = R"(
local crate = FindScriptObjectByName("crate1")
local tracker = Tracker.new()
tracker:AttachToNodeOfScriptObject(crate, "")
local before = tracker:GetPosition()
local result = ReloadObjectFromDocumentText("crate1",
  '{"transform": [1,0,0,0, 0,1,0,0, 0,0,1,0, 2,1,2,1], "fields": {"colour": 3}}', "")
function OnWorldEnded()
  local at = tracker:GetPosition()
  local moved = math.sqrt((at.x - before.x) ^ 2 + (at.z - before.z) ^ 2)
  return string.format("reload %s, %s %s, still near its place %s", tostring(result), crate:Name(),
                       tostring(ObjectExists("crate1")), tostring(moved < 1))
end
)";

TEST(WorldScriptObjectsTest, AReloadRetypesTheObjectWhereItStands) {
  testing::ScriptWorld world;
  ASSERT_TRUE(world.Ok());
  world.Write("reload.lua", Reload);
  const WorldScriptsResult& result = RunWorld(world, 6);
  EXPECT_EQ(result.failed, 0);
  EXPECT_EQ(result.saidAtEnd, "reload nil, crate1 true, still near its place true");
}

// Crates spawned into the rim's corners, sunk into both walls below their
// tops, are out of them in the first steps and on the floor; one spawned
// level with the rim's top over a corner stands on the two walls' tops
// (its middle lies within what they hold up), as a box would.
constexpr char Corners[] = R"lua(
local places = {{11.8, 0.6, 0.2}, {0.2, 0.6, 11.8}, {11.8, 1, 11.8}}
local trackers = {}
for i, p in ipairs(places) do
  local crate = SpawnObjectFromScript("Crate", DocumentTable.new(), "", {x = p[1], y = p[2], z = p[3]},
                                      {x = 0, y = 1, z = 0}, {x = 0, y = 0, z = 1}, {x = 1, y = 1, z = 1})
  trackers[i] = Tracker.new()
  trackers[i]:AttachToNodeOfScriptObject(crate, "")
end
local seen = {}
function OnWorldFrame(frame)
  if frame ~= 2 and frame ~= 30 then return end
  local at = {}
  for i, tracker in ipairs(trackers) do
    local p = tracker:GetPosition()
    at[#at + 1] = string.format("(%.1f %.1f %.1f)", p.x, p.y, p.z)
  end
  seen[#seen + 1] = frame .. ": " .. table.concat(at, " ")
end
function OnWorldEnded() return table.concat(seen, "; ") end
)lua";

TEST(WorldScriptObjectsTest, ACrateSpawnedIntoAWallCornerIsOutInTheFirstSteps) {
  testing::ScriptWorld world;
  ASSERT_TRUE(world.Ok());
  world.Write("corners.lua", Corners);
  const WorldScriptsResult& result = RunWorld(world, 31);
  EXPECT_EQ(result.failed, 0);
  EXPECT_EQ(result.saidAtEnd, "2: (11.5 0.6 0.5) (0.5 0.6 11.5) (11.8 1.0 11.8); "
                              "30: (11.5 0.5 0.5) (0.5 0.5 11.5) (11.8 1.0 11.8)");
}

// A crate spawned off the floor falls below the world: it is removed with
// its object, and the run's report says so; one on the floor stays.
constexpr char OffTheFloor[] = R"(
local off = SpawnObjectFromScript("Crate", DocumentTable.new(), "", {x = 15, y = 1, z = 6}, {x = 0, y = 1, z = 0},
                                  {x = 0, y = 0, z = 1}, {x = 1, y = 1, z = 1})
local name = off:Name()
function OnWorldEnded()
  return string.format("%s exists %s, found %s; crate1 exists %s", name, tostring(ObjectExists(name)),
                       tostring(FindScriptObjectByName(name)), tostring(ObjectExists("crate1")))
end
)";

TEST(WorldScriptObjectsTest, ACrateBelowTheWorldIsRemovedAndReported) {
  testing::ScriptWorld world;
  ASSERT_TRUE(world.Ok());
  world.Write("off.lua", OffTheFloor);
  const WorldScriptsResult& result = RunWorld(world, 40);
  EXPECT_EQ(result.failed, 0);
  EXPECT_EQ(result.saidAtEnd, "Crate exists false, found nil; crate1 exists true");
  EXPECT_EQ(GetStartWorldResult().fellOut, 1);
  std::vector<std::string> lines;
  CollectWorldReport(&lines);
  bool said = false;
  for (const std::string& line : lines) {
    said = said || line.find("1 crate fell below the world and was removed") != std::string::npos;
  }
  EXPECT_TRUE(said);
}

}  // namespace
}  // namespace engine
