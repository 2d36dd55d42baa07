#pragma once
// The world's scripts: every `.lua` file of a folder, run in name order as
// the start world loads, on the process-wide script environment's VM (on a
// VM of their own when the run has no environment), with the folder as
// the scripts' root for `require`. A script may define
// `OnWorldLoaded(objects)`; what it returns (a text) says what it did.
#include <cstdint>
#include <string>
#include <string_view>

namespace engine {

struct WorldScriptsResult {
  int32_t scripts = 0;  // sources run
  int32_t failed = 0;   // sources that did not compile or failed at their top level
  bool sharedEnvironment = false;  // ran on the process-wide environment's VM
  std::string said;     // the OnWorldLoaded texts, joined by "; "
};

// The folder a world's scripts come from: `scripts` beside the folder of
// its worlds ("data/worlds/start" gives "data/scripts").
std::string WorldScriptsFolderOf(std::string_view worldSetting);
// Folders holding more than this many scripts run the first ones only.
inline constexpr int32_t MaxWorldScripts = 64;

WorldScriptsResult RunWorldScripts(std::string_view folder, int32_t worldObjects);

}  // namespace engine
