#pragma once
// A small animation scene for the program's headless run: before the frames
// it writes a generated sample asset into a folder of its own and loads it
// through the animation system; every frame takes scratch memory from the
// thread arenas; after the frames it prints what the loader and the arenas
// did and unloads the sample.
namespace engine {

class Application;

bool InstallAnimationDemo(Application& app);

}  // namespace engine
