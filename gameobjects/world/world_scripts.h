#pragma once
// The world's scripts: every `.lua` file of a folder, run in name order as
// the start world loads, on the process-wide script environment's VM (on a
// VM of their own when the run has no environment), with the folder as
// the scripts' root for `require`. A script may define
// `OnWorldLoaded(objects)`; what it returns (a text) says what it did.
// What happens later reaches it through three more functions it may
// define, each kept for that script alone (the next script defines its
// own): `OnWorldFrame(frame)` runs in every frame of the world (from 1),
// `OnTriggerEntered(volume)` each time the character enters a trigger
// volume (its name) and `OnWorldEnded()` after the last frame, whose text
// says what the script saw over the run. A function that fails is logged
// and not called again. Each script runs in a script space of its own
// (script_vm.h), over libraries no script can change: a global its top
// level sets is shared with the scripts after it unless a shared global
// has the name already (so no script replaces `require` or a class for
// the next one); after the end functions the globals the scripts shared
// are dropped and their spaces let go, so what they hold goes with the
// world (other code's globals stay). On the
// process-wide environment the scripts also get a loopback session's
// connection as `Connection` (world_session.h); its connections step after
// each frame's functions, so what they send goes out in that frame.
//
// Vectors: a script passes a vector as a table {x = , y = , z = }; when
// no module handed over a class of the vector hash (the slot empty or
// holding another class), the scripts' calls run with one of the class
// hash the bound members expect.
#include <cstdint>
#include <string>
#include <string_view>

namespace engine {

struct WorldScriptsResult {
  int32_t scripts = 0;  // sources run
  // Scripts that failed: did not compile, failed at their top level or in
  // OnWorldLoaded, and after EndWorldScripts also those whose frame,
  // trigger or end function failed.
  int32_t failed = 0;
  bool sharedEnvironment = false;  // ran on the process-wide environment's VM
  std::string said;     // the OnWorldLoaded texts, joined by "; "
  int32_t frames = 0;   // frames the world's frame functions ran in
  int32_t triggerCalls = 0;  // trigger-volume entries handed to scripts
  int32_t failedLater = 0;   // frame, trigger and end functions that failed
  // Script errors while the world ran that none of those functions
  // answered for: callbacks native code called (timers, followers,
  // deferred calls) failing.
  int32_t callbackErrors = 0;
  std::string saidAtEnd;     // the OnWorldEnded texts, joined by "; "
};

// The folder a world's scripts come from: `scripts` beside the folder of
// its worlds ("data/worlds/start" gives "data/scripts").
std::string WorldScriptsFolderOf(std::string_view worldSetting);
// Folders holding more than this many scripts run the first ones only.
inline constexpr int32_t MaxWorldScripts = 64;

// Runs the folder's scripts; the scripts' later functions stay installed
// until EndWorldScripts (a second run ends the first).
WorldScriptsResult RunWorldScripts(std::string_view folder, int32_t worldObjects);
// The world's frame `frame` ran (main thread).
void RunWorldScriptFrame(int32_t frame);
// The character entered the named trigger volume.
void RunWorldScriptTrigger(std::string_view volume);
// After the last frame: the end functions run, their texts and the counts
// go into `result` (may be null), the world's session ends, and then the
// functions are let go.
void EndWorldScripts(WorldScriptsResult* result);

}  // namespace engine
