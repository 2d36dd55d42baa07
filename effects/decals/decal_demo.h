#pragma once
// The decal part of the program's headless run: every few frames a ray is
// cast at the ground round the lamp's foot and a scorch placed at its hit,
// which fades and goes by its fade curve; with the effects' test bench
// another rides on an unseen moving entity. After the last frame the run
// prints the decals alive.
#include <cstdint>

namespace engine {
class Application;
}

namespace engine {

// A scorch every this many seconds of the decal clock, whole for the hold
// and gone at the lifetime: at most lifetime / seconds apart + 1 alive.
inline constexpr float DecalDemoSecondsApart = 0.25f;
inline constexpr float DecalDemoHoldSeconds = 3.0f;
inline constexpr float DecalDemoLifetimeSeconds = 5.0f;
// How far from the lamp's foot the scorches land.
inline constexpr float DecalDemoReach = 1.5f;

bool InstallDecalDemo(Application& app);
bool StartDecalDemo();
void StepDecalDemo(float frameTime);
// Prints (when asked) and stops; the static decals alive.
int StopDecalDemo(bool print);

}  // namespace engine
