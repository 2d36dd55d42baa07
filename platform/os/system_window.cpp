/*
 * Keeps one SDL window in step with a model window, holding both in a single static state that is
 * used without a lock. Opening fills that state, the per-frame pump turns SDL's queued events into
 * changes and posted messages on the model and then dispatches them, and closing clears it again.
 * Mouse grab follows from two stored facts, the caller's wish and the focus, and is worked out
 * again when either changes. The resize hook is the one setting that outlives a window. The Vulkan
 * calls need an open window.
 */
#include "platform/os/system_window.h"

#include <SDL2/SDL.h>
#include <SDL2/SDL_vulkan.h>

#include <cstdlib>
#include <cstring>

#include "engine/log.h"
#include "platform/os/window.h"
#include "platform/os/x11_errors.h"

namespace engine::platform {

namespace {

struct SystemWindow {
  SDL_Window* window = nullptr;
  Window* model = nullptr;
  bool closeRequested = false;
  bool destroyed = false;  // by the display server
  // The caller's wish, kept apart from SDL's actual mode so that a grab dropped on focus loss
  // comes back on the next gain.
  bool grabWanted = false;
  bool focused = false;
  SystemWindowResizeHook resizeHook = nullptr;
  SystemWindowCounts counts;
};

SystemWindow& State() {
  static SystemWindow state;
  return state;
}

void ApplyGrab(SystemWindow& s) {
  const bool grab = s.window != nullptr && s.grabWanted && s.focused;
  // Compared with SDL's own mode, not a remembered one: repeated calls change nothing, and a
  // switch that SDL refused is tried again next time.
  if ((SDL_GetRelativeMouseMode() == SDL_TRUE) != grab) SDL_SetRelativeMouseMode(grab ? SDL_TRUE : SDL_FALSE);
}

void OnWindowEvent(SystemWindow& s, const SDL_WindowEvent& event) {
  // Events still queued for an earlier window carry another id and must not reach the present
  // model.
  if (s.window == nullptr || event.windowID != SDL_GetWindowID(s.window)) return;
  switch (event.event) {
    case SDL_WINDOWEVENT_SIZE_CHANGED: {
      int32_t width = 0, height = 0;
      // Event data is in window units, which differ from pixels on a high-DPI display, so the size
      // is read from the window. Several queued size events thus collapse: the first takes the
      // latest size, the rest find the model equal and neither count nor call the hook.
      SDL_Vulkan_GetDrawableSize(s.window, &width, &height);
      if (width == s.model->Width() && height == s.model->Height()) break;
      ++s.counts.resizes;
      s.model->SetSize(width, height);  // sends the model's size message
      if (s.resizeHook != nullptr) s.resizeHook(width, height);
      break;
    }
    case SDL_WINDOWEVENT_MOVED:
      s.model->SetPosition(event.data1, event.data2);
      break;
    case SDL_WINDOWEVENT_FOCUS_GAINED:
    case SDL_WINDOWEVENT_FOCUS_LOST: {
      const bool focused = event.event == SDL_WINDOWEVENT_FOCUS_GAINED;
      ++s.counts.focusChanges;
      // Must be stored before ApplyGrab, which reads it.
      s.focused = focused;
      ApplyGrab(s);
      s.model->SetFocused(focused);
      SetForegroundWindow(focused ? s.model : nullptr);
      s.model->PostMessage(focused ? WindowMessage::SetFocus : WindowMessage::KillFocus, 0, 0);
      // The activation message carries a second value so that the input
      // system takes it as a real change of the application's state.
      s.model->PostMessage(WindowMessage::ActivateApp, focused ? 1 : 0, 1);
      break;
    }
    case SDL_WINDOWEVENT_CLOSE:
      ++s.counts.closeRequests;
      s.closeRequested = true;
      s.model->PostMessage(WindowMessage::Close, 0, 0);
      break;
    default:
      break;
  }
}

}  // namespace

bool OpenSystemWindow(Window* model, std::string* why) {
  SystemWindow& s = State();
  if (model == nullptr) {
    if (why != nullptr) *why = "no window to show";
    return false;
  }
  if (s.window != nullptr) {
    if (why != nullptr) *why = "a window is open already";
    return false;
  }
  const char* x11 = std::getenv("DISPLAY");
  const char* wayland = std::getenv("WAYLAND_DISPLAY");
  const char* driver = std::getenv("SDL_VIDEODRIVER");
  const bool chosen = driver != nullptr && driver[0] != '\0';
  // An explicitly chosen driver such as "offscreen" needs no display, so it skips this test. An
  // empty variable counts as unset.
  if (!chosen && (x11 == nullptr || x11[0] == '\0') && (wayland == nullptr || wayland[0] == '\0')) {
    if (why != nullptr) *why = "neither DISPLAY nor WAYLAND_DISPLAY is set";
    return false;
  }
  // The video subsystem starts once and stays for the process: started
  // again after a stop, SDL does not always find the display it found
  // before.
  static bool videoUp = false;
  if (!videoUp) {
    if (SDL_InitSubSystem(SDL_INIT_VIDEO | SDL_INIT_EVENTS) != 0) {
      if (why != nullptr) *why = SDL_GetError();
      return false;
    }
    // SDL falls back to drivers that show nothing; a window nobody sees is
    // no window, unless someone chose that driver.
    const char* current = SDL_GetCurrentVideoDriver();
    if (!chosen && current != nullptr &&
        (std::strcmp(current, "offscreen") == 0 || std::strcmp(current, "dummy") == 0)) {
      if (why != nullptr) *why = std::string("only the '") + current + "' video driver started";
      // videoUp is still false here, so the start is undone and a later attempt initializes
      // afresh.
      SDL_QuitSubSystem(SDL_INIT_VIDEO | SDL_INIT_EVENTS);
      return false;
    }
    videoUp = true;
  }
  const uint32_t flags = SDL_WINDOW_RESIZABLE | SDL_WINDOW_VULKAN | SDL_WINDOW_ALLOW_HIGHDPI;
  SDL_Window* window = SDL_CreateWindow(model->Title().c_str(), SDL_WINDOWPOS_CENTERED, SDL_WINDOWPOS_CENTERED,
                                        model->Width() > 0 ? model->Width() : 1280,
                                        model->Height() > 0 ? model->Height() : 720, flags);
  if (window == nullptr) {
    if (why != nullptr) *why = SDL_GetError();
    return false;
  }
  const SystemWindowResizeHook hook = s.resizeHook;  // set before the window opened
  // Counts, close request, focus and grab wish start anew, so a grab asked for before opening is
  // forgotten and has to be requested again.
  s = SystemWindow{};
  s.resizeHook = hook;
  s.window = window;
  s.model = model;
  // The surface's size in pixels is what the model holds from now on.
  int32_t width = 0, height = 0;
  SDL_Vulkan_GetDrawableSize(window, &width, &height);
  // The model may have asked for 0 by 0 and got 1280 by 720, or the desktop may have chosen
  // another size. The resize hook is not called for this first size.
  model->SetSize(width, height);
  model->SetVisible(true);
  SDL_StartTextInput();
  // On X, a window the display server destroys shows only as errors on the
  // requests that follow.
  WatchX11Window(window);
  return true;
}

void CloseSystemWindow() {
  SystemWindow& s = State();
  if (s.window == nullptr) return;
  SDL_StopTextInput();
  // Released directly because ApplyGrab would still see a window, and with wish and focus set
  // would keep the grab.
  if (SDL_GetRelativeMouseMode() == SDL_TRUE) SDL_SetRelativeMouseMode(SDL_FALSE);
  SDL_DestroyWindow(s.window);
  UnwatchX11Window();
  const SystemWindowResizeHook hook = s.resizeHook;
  // Clears the model pointer along with the close and destroyed flags, so those have to be read
  // before closing.
  s = SystemWindow{};
  s.resizeHook = hook;
}

bool SystemWindowOpen() { return State().window != nullptr; }

Window* SystemWindowModel() { return State().model; }

void PumpSystemWindow() {
  SystemWindow& s = State();
  if (s.window == nullptr) return;
  SDL_PumpEvents();
  SDL_Event events[32];
  // The window's own events and the quit request; keys, the mouse and the
  // devices are the input devices' (system_input.h).
  struct Range {
    uint32_t first, last;
  };
  // Ranges are drained in this order, so a quit is posted ahead of window events that arrived
  // earlier. Events outside them stay in SDL's queue for the input devices; text editing and
  // system events inside them are removed and counted, but not acted on.
  static constexpr Range Ranges[] = {{SDL_QUIT, SDL_QUIT},
                                     {SDL_WINDOWEVENT, SDL_SYSWMEVENT},
                                     {SDL_TEXTEDITING, SDL_TEXTINPUT}};
  for (const Range& range : Ranges) {
    for (;;) {
      // Repeats until the queue has no more of this range: 40 waiting events come as 32, then 8,
      // then 0. A negative count is an error and ends the range too.
      const int32_t count = SDL_PeepEvents(events, 32, SDL_GETEVENT, range.first, range.last);
      if (count <= 0) break;
      s.counts.events += count;
      for (int32_t i = 0; i < count; ++i) {
        const SDL_Event& event = events[i];
        if (event.type == SDL_WINDOWEVENT) {
          OnWindowEvent(s, event.window);
        } else if (event.type == SDL_QUIT) {
          // SDL by default also sends a quit after its last window's close event, so one click can
          // be counted here and in OnWindowEvent.
          ++s.counts.closeRequests;
          s.closeRequested = true;
          s.model->PostMessage(WindowMessage::Close, 0, 0);
        } else if (event.type == SDL_TEXTINPUT) {
          // UTF-8 into code points, one character message each.
          const auto* text = reinterpret_cast<const unsigned char*>(event.text.text);
          for (size_t k = 0; text[k] != 0 && k < sizeof(event.text.text);) {
            uint32_t c = text[k];
            // The lead byte tells how many continuation bytes follow. For C3 A9, extra is 1 and c
            // becomes 3; the next byte adds 0x29, giving (3 << 6) | 0x29 = 0xE9.
            int32_t extra = c >= 0xF0 ? 3 : c >= 0xE0 ? 2 : c >= 0xC0 ? 1 : 0;
            c &= extra == 3 ? 0x07u : extra == 2 ? 0x0Fu : extra == 1 ? 0x1Fu : 0x7Fu;
            ++k;
            // A byte that is no continuation is left unread, so it starts the next character.
            for (; extra > 0 && k < sizeof(event.text.text) && (text[k] & 0xC0u) == 0x80u; --extra, ++k) {
              c = (c << 6) | (text[k] & 0x3Fu);
            }
            // A sequence cut short leaves extra above 0 and sends no message.
            if (extra == 0) s.model->PostMessage(WindowMessage::Char, c, 0);
          }
        }
      }
      // Once the window is closed the model pointer is null as well, and the code below would go
      // through it.
      if (s.window == nullptr) return;
    }
  }
  // Destroyed by the display server: the run ends as at a close request.
  if (!s.destroyed && X11WindowGone()) {
    // Latched so that later pumps do not log and post the close again.
    s.destroyed = true;
    ++s.counts.closeRequests;
    s.closeRequested = true;
    LogDirect(0, 3, "window", "PumpSystemWindow", "the display server destroyed the window; the run ends");
    s.model->PostMessage(WindowMessage::Close, 0, 0);
  }
  // Runs after all ranges are drained, so handlers see the model with this frame's size and focus
  // already applied.
  s.model->DispatchMessages();
}

bool SystemWindowDestroyed() { return State().destroyed; }

void SetSystemWindowMouseGrab(bool grab) {
  SystemWindow& s = State();
  s.grabWanted = grab;
  ApplyGrab(s);
}

bool SystemWindowMouseGrabbed() { return State().window != nullptr && SDL_GetRelativeMouseMode() == SDL_TRUE; }

bool SystemWindowCloseRequested() { return State().closeRequested; }

void SystemWindowDrawableSize(int32_t* width, int32_t* height) {
  SystemWindow& s = State();
  int32_t w = 0, h = 0;
  if (s.window != nullptr) SDL_Vulkan_GetDrawableSize(s.window, &w, &h);
  if (width != nullptr) *width = w;
  if (height != nullptr) *height = h;
}

void SetSystemWindowResizeHook(SystemWindowResizeHook hook) { State().resizeHook = hook; }

bool SystemWindowVulkanExtensions(std::vector<const char*>* out) {
  SystemWindow& s = State();
  if (s.window == nullptr || out == nullptr) return false;
  unsigned count = 0;
  // The first call only asks for the number, the second fills the names. The caller's vector is
  // replaced only once both succeed.
  if (SDL_Vulkan_GetInstanceExtensions(s.window, &count, nullptr) != SDL_TRUE) return false;
  std::vector<const char*> names(count);
  if (SDL_Vulkan_GetInstanceExtensions(s.window, &count, names.data()) != SDL_TRUE) return false;
  names.resize(count);
  *out = std::move(names);
  return true;
}

bool CreateSystemWindowSurface(void* instance, uint64_t* surface) {
  SystemWindow& s = State();
  if (s.window == nullptr || instance == nullptr || surface == nullptr) return false;
  VkSurfaceKHR made{};
  // The instance must have been created with the extensions listed by
  // SystemWindowVulkanExtensions. The surface is not recorded here and CloseSystemWindow does not
  // destroy it, so it belongs to the caller.
  if (SDL_Vulkan_CreateSurface(s.window, static_cast<VkInstance>(instance), &made) != SDL_TRUE) return false;
  *surface = reinterpret_cast<uint64_t>(made);
  return true;
}

SystemWindowCounts GetSystemWindowCounts() { return State().counts; }

}  // namespace engine::platform
