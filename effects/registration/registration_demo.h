#pragma once
// The effect classes' part of the program's headless run: before the
// frames, a script binds a node light and a plane component to a demo
// entity and, with the test bench (`testBench`), flashes the view; the
// frames run the plane job; after them the
// run prints one line with the extension records made and the view effects
// pushed, and everything is let go.
namespace engine {
class Application;
}

namespace engine {

// False when a hook could not be added.
bool InstallEffectClassesDemo(Application& app);

// The same steps by hand; Stop returns the number of extension records on
// the demo entity (0 without a demo).
bool StartEffectClassesDemo();
int StopEffectClassesDemo(bool print);

}  // namespace engine
