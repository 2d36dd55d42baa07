#pragma once
// The effects part of the program's headless run: a group of a mesh effect
// and a flare on a demo entity, advanced every frame; after the last frame
// the run prints the instances playing and the flare's visibility.
namespace engine {
class Application;
}

namespace engine::effects {

// Adds the demo's hooks to the run (BeforeFrames starts it, AfterFrames
// prints and stops it). False when a hook could not be added.
bool InstallEffectsDemo(Application& app);

// The same steps by hand; Stop returns the number of instances that were
// playing (0 without a demo).
bool StartEffectsDemo();
void StepEffectsDemo(float frameTime);
int StopEffectsDemo(bool print);

}  // namespace engine::effects
