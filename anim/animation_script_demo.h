#pragma once
// The script side of one animated entity in the program's run: on a VM of
// its own, a float handle is given a value before it has a component, a
// trigger handle fires, and two listeners hear the event of one step.
#include <cstdint>
#include <string>

namespace engine {

struct AnimationScriptDemoResult {
  bool pendingAppliedOnce = false;
  bool triggerFired = false;
  int32_t events = 0;     // events of the step that reached a listener
  int32_t listeners = 0;  // listeners told
};

// Writes its asset into `folder` (the primary asset folder) and removes it
// again. Runs while the animation module is up.
AnimationScriptDemoResult RunAnimationScriptDemo(const std::string& folder);

}  // namespace engine
