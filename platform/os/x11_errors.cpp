/*
 * Counts the X errors handed to a process-wide callback and raises a flag when one says the
 * watched window is gone. The watch call stores the window's id and installs the callback if
 * needed. Callback and queries share only atomics, so callers learn of a loss by polling.
 */
#include "platform/os/x11_errors.h"

#include <SDL2/SDL.h>
#include <SDL2/SDL_syswm.h>
#include <X11/Xlib.h>
#include <dlfcn.h>

#include <atomic>

namespace engine::platform {

namespace {

std::atomic<uint64_t> g_watched{0};
std::atomic<bool> g_gone{false};
std::atomic<int64_t> g_errors{0};
std::atomic<bool> g_installed{false};

int OnXError(Display*, XErrorEvent* error) {
  g_errors.fetch_add(1, std::memory_order_relaxed);
  const uint64_t watched = g_watched.load(std::memory_order_relaxed);
  // Zero means nothing is watched. A BadWindow about another window is counted but leaves the flag
  // alone.
  if (error != nullptr && watched != 0 && error->error_code == BadWindow && error->resourceid == watched) {
    g_gone.store(true, std::memory_order_relaxed);
  }
  return 0;  // taken: the request failed, the program goes on
}

}  // namespace

bool WatchX11Window(void* sdlWindow) {
  SDL_SysWMinfo info;
  // SDL checks this version before filling the struct, so it must be set first.
  SDL_VERSION(&info.version);
  if (sdlWindow == nullptr || SDL_GetWindowWMInfo(static_cast<SDL_Window*>(sdlWindow), &info) != SDL_TRUE ||
      info.subsystem != SDL_SYSWM_X11) {
    return false;
  }
  const uint64_t window = static_cast<uint64_t>(info.info.x11.window);
  g_gone.store(false, std::memory_order_relaxed);
  g_watched.store(window, std::memory_order_relaxed);
  if (g_installed.load()) return true;
  // The library SDL loaded, without loading one of our own.
  void* library = dlopen("libX11.so.6", RTLD_NOW | RTLD_NOLOAD);
  // RTLD_NOLOAD yields null when libX11 is not already in the process.
  if (library == nullptr) return false;
  using SetHandler = XErrorHandler (*)(XErrorHandler);
  auto set = reinterpret_cast<SetHandler>(dlsym(library, "XSetErrorHandler"));
  if (set != nullptr) {
    set(&OnXError);
    g_installed.store(true);
  }
  // Only the count this took: SDL's handle keeps the library loaded.
  dlclose(library);
  return set != nullptr;
}

// The loss flag keeps its value until the next successful window lookup, and errors are still
// counted.
void UnwatchX11Window() { g_watched.store(0, std::memory_order_relaxed); }

bool X11WindowGone() { return g_gone.load(std::memory_order_relaxed); }

int64_t X11ErrorsTaken() { return g_errors.load(std::memory_order_relaxed); }

}  // namespace engine::platform
