#include "core/startup/program_window.h"

#include <SDL2/SDL.h>
#include <gtest/gtest.h>

#include <cstdlib>

#include "core/jobs/frame_tick.h"
#include "engine/application.h"
#include "platform/os/window.h"

namespace engine {
namespace {

bool InBackground() { return (EngineStateFlags & EngineStateCheckWindow) != 0; }

// The program's window in the background paces at the background frame
// rate: each frame's start tells the frame pacing whether the window has the
// focus. Runs where a display is reachable (CTest runs it under a virtual X
// server); elsewhere it is skipped.
TEST(ProgramWindowTest, AWindowWithoutTheFocusPacesAsABackgroundWindow) {
  const char* display = std::getenv("DISPLAY");
  if (display == nullptr || display[0] == '\0') GTEST_SKIP() << "no display";
  Application app;
  ASSERT_TRUE(OpenProgramWindow(app, true));
  platform::Window* window = platform::GetGameWindow();
  ASSERT_NE(window, nullptr);
  SDL_Window* system = nullptr;
  for (uint32_t id = 1; id < 16 && system == nullptr; ++id) system = SDL_GetWindowFromID(id);
  ASSERT_NE(system, nullptr);
  // The display server may send focus events of its own; after every frame
  // start the flag is what the window's focus is, and each state is seen.
  bool sawBackground = false;
  bool sawForeground = false;
  for (int32_t i = 0; i < 20 && !(sawBackground && sawForeground); ++i) {
    SDL_Event event{};
    event.type = SDL_WINDOWEVENT;
    event.window.event = i % 2 == 0 ? SDL_WINDOWEVENT_FOCUS_LOST : SDL_WINDOWEVENT_FOCUS_GAINED;
    event.window.windowID = SDL_GetWindowID(system);
    ASSERT_EQ(SDL_PushEvent(&event), 1) << SDL_GetError();
    app.FrameBeginCallbacks().Invoke(app);  // what each frame of the run starts with
    EXPECT_EQ(InBackground(), !window->HasFocus());
    (window->HasFocus() ? sawForeground : sawBackground) = true;
  }
  EXPECT_TRUE(sawBackground);
  EXPECT_TRUE(sawForeground);
  SDL_Event lost{};
  lost.type = SDL_WINDOWEVENT;
  lost.window.event = SDL_WINDOWEVENT_FOCUS_LOST;
  lost.window.windowID = SDL_GetWindowID(system);
  SDL_PushEvent(&lost);
  app.FrameBeginCallbacks().Invoke(app);
  CloseProgramWindow();
  EXPECT_FALSE(InBackground()) << "a closed window leaves the pacing as it was";
}

}  // namespace
}  // namespace engine
