#pragma once
// A small scene for the program's headless run: a few parent chains of
// entities in the default world whose roots turn every frame, so each frame
// carries transform updates down every chain. After the last frame the run
// prints how many entities it had and how many transform updates they got.
#include <cstdint>

namespace engine {

class Application;
class Entity;

// Adds the scene's hooks to the run: BeforeFrames builds the scene (and the
// entity worlds, when no one has made them), AfterFrames prints the count
// and takes the scene down again. False when a hook could not be added.
bool InstallEntityDemo(Application& app, int32_t chains = 4, int32_t depth = 3);

// The same steps by hand. Start needs the job system to be running for the
// worlds to have workers; Stop returns the transform updates counted and
// does nothing (0) without a scene.
bool StartEntityDemo(int32_t chains, int32_t depth);
int64_t StopEntityDemo();
// Entities of the running scene (0 without one).
int32_t EntityDemoEntityCount();
// Entity `index` of the running scene, chain after chain from each root
// down; null without a scene or out of range.
Entity* EntityDemoEntity(int32_t index);

}  // namespace engine
