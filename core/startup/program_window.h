#pragma once
// The program's window: with `--window` on the command line or the setting
// `window.mode` at `window`, the run opens a window on the desktop (the
// game window the engine talks to, mirrored by the system window of
// platform/os/system_window.h) at the settings' size before the modules
// start, takes its events at every frame start, and ends through its
// normal shutdown when the window is closed. Without a reachable display
// it says so in one line and runs headless.
#include <string_view>

namespace engine {

class Application;

// Whether the settings ask for a window ("window.mode" is "window").
bool WindowModeWanted();
// Opens the window when `wanted`; on failure the application runs headless.
// True when a window is open afterwards.
bool OpenProgramWindow(Application& app, bool wanted);
// Closes it (after the frames) and reports what it did.
void CloseProgramWindow();

}  // namespace engine
