#pragma once
// A small animation scene for the program's headless run: before the frames
// it writes a generated sample asset into a folder of its own, acquires it
// through the animation manager and makes one instance on a three-node
// model; every frame steps the instance, applies its pose and takes scratch
// memory from the thread arenas; after the frames it prints what the loader,
// the arenas and the manager did and what the module's script surface and
// descriptor forms give (animation_types_demo.h), then destroys the instance and releases
// the sample.
namespace engine {

class Application;

bool InstallAnimationDemo(Application& app);

}  // namespace engine
