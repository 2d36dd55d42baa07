#pragma once
// The decal part of the program's headless run: a ground and a moving
// entity; every few frames a ray is cast at the ground and a decal placed
// at its hit, and another rides on the entity. After the last frame the run
// prints the decals alive.
namespace engine {
class Application;
}

namespace engine {

bool InstallDecalDemo(Application& app);
bool StartDecalDemo();
void StepDecalDemo(float frameTime);
// Prints (when asked) and stops; the static decals alive.
int StopDecalDemo(bool print);

}  // namespace engine
