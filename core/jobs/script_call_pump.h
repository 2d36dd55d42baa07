#pragma once
// The program's delivery of deferred script calls. Code anywhere in the
// frame (workers included) submits calls to the installed script VM's event
// queue; once a frame, after the frame graph, the frame function pumps that
// queue on the main thread, which is the script thread. Each call's handler
// delivers it to its target when the target is alive and otherwise drops it,
// releasing what it held. So a call submitted during frame N runs by the end
// of frame N + 1, and the queue holds at most about two frames' calls.
#include <cstdint>

namespace engine {

struct ScriptCallPumpStats {
  int64_t pumps = 0;       // frames that pumped (with a VM installed)
  int64_t delivered = 0;   // calls run (delivered or dropped by their handlers)
  int32_t mostPending = 0; // the most calls one pump found waiting
};

// Pumps the installed VM's queue once; returns how many calls ran (0 with
// no VM installed). Main thread.
int32_t PumpScriptCalls();
ScriptCallPumpStats GetScriptCallPumpStats();
void ResetScriptCallPumpStats();

}  // namespace engine
