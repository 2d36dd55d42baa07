#pragma once
// A small input scene for the program's headless run: a virtual keyboard,
// mouse and pad, five channels in five actions, a key pressed and released
// and a stick pushed at fixed frames, and a game window in front and active.
// After the last frame the run prints the devices, channels and the frames
// in which the tap and the hold fired, then how often the input jobs ran
// and in how many frames the cursor was confined. Without input enabled it
// prints that input is off.
#include <cstdint>

namespace engine {

class Application;

// Configure fills the device stand-in (before the modules enumerate),
// BeforeFrames makes the actions, each frame start drives the virtual
// devices, AfterFrames prints and takes the scene down. False when a hook
// could not be added.
bool InstallInputDemo(Application& app);

}  // namespace engine
