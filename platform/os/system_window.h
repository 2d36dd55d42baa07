#pragma once
// The program's window on the desktop, through SDL2's video subsystem. The
// engine keeps talking to the headless Window model of window.h; the
// system window mirrors one model window: it opens at the model's size and
// title, and its events come back to the model as the model's messages (a
// size change resizes the model, focus comes and goes with the activation
// message, typed text becomes character messages, a close request posts
// the close message). The render device presents into it through a Vulkan
// surface made here.
//
// Everything runs on the main thread.
#include <cstdint>
#include <string>
#include <vector>

namespace engine::platform {

class Window;

// Opens the window for the model (at most one at a time). False, with the
// reason, when no display is reachable or the window cannot be made; the
// model is then left as it was.
bool OpenSystemWindow(Window* model, std::string* why);
void CloseSystemWindow();
bool SystemWindowOpen();
// The model the open window mirrors (null when none is open).
Window* SystemWindowModel();

// Takes the window's pending events into the model's messages and
// dispatches them. Call once a frame.
void PumpSystemWindow();
// While the game has the input, the mouse is the player's look: the
// pointer hidden and held in the window, its motion relative (so that it
// never stops at the window's or the screen's edge). Applied at once when
// the window has the focus, else at its next focus gain; let go while the
// focus is elsewhere.
void SetSystemWindowMouseGrab(bool grab);
bool SystemWindowMouseGrabbed();
// Whether the user asked the window to close since it opened (a window the
// display server destroyed counts as asked).
bool SystemWindowCloseRequested();
bool SystemWindowDestroyed();

// The size the window's surface has now, in pixels.
void SystemWindowDrawableSize(int32_t* width, int32_t* height);
// Called with the new size after each size change the pump takes in (null:
// nobody listens).
using SystemWindowResizeHook = void (*)(int32_t width, int32_t height);
void SetSystemWindowResizeHook(SystemWindowResizeHook hook);

// For a Vulkan device presenting into the window: the instance extensions
// the window needs, and a surface for an instance (a VkInstance and a
// VkSurfaceKHR, passed as untyped values so that this header needs no
// Vulkan header). False when no window is open or SDL refuses.
bool SystemWindowVulkanExtensions(std::vector<const char*>* out);
bool CreateSystemWindowSurface(void* instance, uint64_t* surface);

// What the pump took in since the window opened (the report and tests).
struct SystemWindowCounts {
  int32_t resizes = 0;
  int32_t focusChanges = 0;
  int32_t closeRequests = 0;
  int64_t events = 0;
};
SystemWindowCounts GetSystemWindowCounts();

}  // namespace engine::platform
