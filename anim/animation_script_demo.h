#pragma once
// The script side of one animated entity in the program's run: on a VM of
// its own, a float handle is given a value before it has a component, a
// trigger handle fires, two listeners hear the event of one step, and a
// driver feeds a ramp value source into the float parameter.
#include <cstdint>
#include <string>

namespace engine {

struct AnimationScriptDemoResult {
  bool pendingAppliedOnce = false;
  bool triggerFired = false;
  int32_t events = 0;     // events of the step that reached a listener
  int32_t listeners = 0;  // listeners told
  // A driver fed from a ramp source: its steps, the parameter's last value
  // and whether it rose each step until the ramp's end.
  int32_t driverSteps = 0;
  float drivenValue = 0.0f;
  bool driverRose = false;
};

// Writes its asset into `folder` (the primary asset folder) and removes it
// again. Runs while the animation module is up.
AnimationScriptDemoResult RunAnimationScriptDemo(const std::string& folder);

}  // namespace engine
