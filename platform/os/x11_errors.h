#pragma once
// The X server's errors about the program's window. Xlib's own handler
// ends the process at the first error (without the program's shutdown), and
// a window the display server destroyed (`xdotool windowclose`, a killed
// window manager's frame) makes every later request on it one: this
// handler takes the errors instead, and notes the window's loss so that
// the window's pump ends the run through its shutdown.
//
// The handler is process-wide (Xlib keeps one); installed once, it stays.
#include <cstdint>

namespace engine::platform {

// Installs the handler (through the X library SDL loaded, so that the
// program needs no X library of its own) and watches the SDL window's X
// window. False when the window is not on X.
bool WatchX11Window(void* sdlWindow);
void UnwatchX11Window();
// Whether the watched window was found gone since it was watched, and the
// X errors taken since the process began.
bool X11WindowGone();
int64_t X11ErrorsTaken();

}  // namespace engine::platform
