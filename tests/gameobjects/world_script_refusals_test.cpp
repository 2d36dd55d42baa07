// What a world script is told when a member refuses it, tried the way a
// script author tries it: a script in a copy of the start world's folder,
// run by the program headless. The error names the argument at fault; a
// class has its base class's members; a refusal the script catches is the
// script's, not a failure in the program's log; the lookups agree.
#include <gtest/gtest.h>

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

// Each case in a pcall, printed: "what: ok <result>" or "what: <error>".
constexpr char Refusals[] = R"(
local function try(what, call)
  local ok, why = pcall(call)
  print(what .. ': ' .. (ok and ('ok ' .. tostring(why)) or tostring(why)))
end
local filter = QueryFilter.new()
local start, down = {x = 1.5, y = 6, z = 1.5}, {x = 0, y = -1, z = 0}
try('ray text filter', function() return QueryRay(start, down, 10, 'filter') end)
try('ray nil filter', function() return QueryRay(start, down, 10, nil) end)
try('ray float length text filter', function() return QueryRay(start, down, 10.5, 'filter') end)
try('ray no direction', function() return QueryRay(start, {x = 0, y = 0, z = 0}, 10, filter) end)
try('ray negative length', function() return QueryRay(start, down, -1, filter) end)
try('sphere negative radius', function() return QuerySphere(start, down, 10, -0.5, filter) end)
try('sphere zero radius', function() return QuerySphere(start, down, 10, 0, filter):IsValid() end)
local label = UiLabel.new()
try('label hidden', function() label.visible = false return label.visible end)
try('label reads', function()
  return string.format('%s %s %s %s', type(label.visible), type(label.x), type(label.alpha), type(label.width))
end)
try('label method', function() label:SetPosition(40, 30, 0) return label.x end)
try('label unknown read', function() return label.visibel end)
try('label unknown write', function() label.visibel = true end)
try('gate', function()
  return tostring(ObjectExists('gate')) .. ' ' .. tostring(FindScriptObjectByName('gate') ~= nil) .. ' ' ..
         tostring(ObjectExists('nobody'))
end)
local gate = Tracker.new()
gate:AttachToNodeOfScriptObject(FindScriptObjectByName('gate'), '')
try('gate position', function() return gate:GetPosition() end)
local view = Tracker.new()
try('view 99', function() view:AttachToView(99) end)
try('view -1', function() view:AttachToView(-1) end)
try('view 0', function() view:AttachToView(0) return view:IsValid() end)
)";

TEST(WorldScriptRefusalsTest, ARefusalNamesItsArgumentAndIsTheScriptsOwn) {
  testing::ScriptWorld world;
  ASSERT_TRUE(world.Ok());
  world.Write("refusals.lua", Refusals);
  StartWorldSetting.SetValue(world.World());
  EnsureStartupGlobals();
  LogCapture log;
  SetStandardErrorLogging(false);
  static int instance;
  const int32_t code = ProgramEntry(&instance, nullptr, "--headless --frames 3", 0);
  SetStandardErrorLogging(true);
  StartWorldSetting.SetValue("");
  EXPECT_EQ(code, ExitOk);
  const StartWorldResult& result = GetStartWorldResult();
  EXPECT_EQ(result.scripts.failed, 0);

  const char* expected[] = {
      // The argument no kind of value fits, not the number before it.
      "ray text filter: refusals.lua:8: QueryRay: argument 4: QueryFilter expected, got string",
      "ray nil filter: refusals.lua:9: QueryRay: argument 4: QueryFilter expected, got nil",
      "ray float length text filter: refusals.lua:10: QueryRay: argument 4: QueryFilter expected, got string",
      // The reason reaches the script with the error.
      "ray no direction: refusals.lua:11: QueryRay: Invalid argument. Query direction is too short to normalise",
      "ray negative length: refusals.lua:12: QueryRay: Invalid argument. Query distance is not positive (-1)",
      "sphere negative radius: refusals.lua:13: QuerySphere: Invalid argument. Query radius is negative or not "
      "finite (-0.5)",
      "sphere zero radius: ok true",
      // The element's properties are the label's.
      "label hidden: ok false",
      "label reads: ok boolean number number number",
      "label method: ok 40.0",
      "label unknown read: refusals.lua:21: UiLabel has no property 'visibel'",
      "label unknown write: refusals.lua:22: UiLabel has no property 'visibel'",
      "gate: ok true true false",
      "gate position: refusals.lua:29: Tracker.GetPosition: transform link: invalid operation (GetPositionB: the "
      "link has no valid attachment)",
      "view 99: refusals.lua:31: Tracker.AttachToView: transform link: invalid operation (AttachToView: view slot "
      "99 is not one of 0 to 15)",
      "view -1: refusals.lua:32: Tracker.AttachToView: transform link: invalid operation (AttachToView: view slot "
      "-1 is not one of 0 to 15)",
      "view 0: ok true",
  };
  std::string printed;
  for (const LogEntry& entry : log.Entries()) {
    if (entry.text.find(": ") != std::string::npos && entry.level == 3) printed += entry.text + "\n";
  }
  for (const char* line : expected) EXPECT_TRUE(log.Contains(line)) << line << "\n" << printed;
  // Caught refusals are the script's: no program failure is logged for them.
  for (const LogEntry& entry : log.Entries()) {
    if (entry.level < 5) continue;
    for (const char* text : {"too short to normalise", "not positive", "radius", "no valid attachment",
                             "AttachToView", "visibel", "QueryRay"}) {
      EXPECT_EQ(entry.text.find(text), std::string::npos) << entry.text;
    }
  }
}

}  // namespace
}  // namespace engine
