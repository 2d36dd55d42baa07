#pragma once
// The effect module types' part of the program's headless run: a colour
// fade on a demo mesh, and an object whose animation drives timed triggers
// of its effect list, and a ballistic arc previewed every frame. After the
// last frame the run prints two lines: the module types registered, the
// fade's colour word and the triggers fired in the last frame; the arc's
// path points and hit state in the last frame.
#include <cstdint>

namespace engine {
class Application;
}

namespace engine {

// Adds the demo's hooks to the run (BeforeFrames starts it, AfterFrames
// prints and stops it). False when a hook could not be added.
bool InstallEffectModulesDemo(Application& app);

// The same steps by hand.
bool StartEffectModulesDemo();
void StepEffectModulesDemo(float frameTime);
// The line's values; Stop takes the demo down (false without one).
struct EffectModulesDemoResult {
  int32_t typesRegistered = 0;
  uint32_t colour = 0;
  int32_t triggersFired = 0;
  int64_t triggersFiredInAll = 0;
  int32_t arcPathPoints = 0;  // of the arc's last simulation
  bool arcHitActive = false;
};
EffectModulesDemoResult EffectModulesDemoState();
bool StopEffectModulesDemo(bool print);

// The module types of this subsystem that are registered (of nine).
int32_t CountEffectModuleTypes();

}  // namespace engine
