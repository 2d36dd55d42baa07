#include "render/scenedraw/window_frames.h"

#include <SDL2/SDL.h>
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

#include "core/events/engine_hooks.h"
#include "platform/os/system_window.h"
#include "platform/os/window.h"
#include "platform/render/render_device.h"
// After the test framework: the X headers' macros would break its names.
#include <SDL2/SDL_syswm.h>
#include <X11/Xlib.h>
#undef None
#undef Bool
#undef Status

namespace engine {
namespace {

int g_outputChanges = 0;
void CountOutputChange() { ++g_outputChanges; }

// A window resized from outside resets the recording device to its size
// and tells the output's listeners. Runs where a display is reachable
// (CTest runs it under a virtual X server); elsewhere it is skipped.
TEST(WindowFramesTest, AResizedWindowResetsTheDeviceToItsSize) {
  const char* display = std::getenv("DISPLAY");
  if (display == nullptr || display[0] == '\0') GTEST_SKIP() << "no display";
  platform::Window model("window frames test", 320, 200);
  std::string why;
  ASSERT_TRUE(platform::OpenSystemWindow(&model, &why)) << why;
  platform::RenderDevice recorder(640, 360);
  ASSERT_TRUE(StartWindowFrames(&recorder));
  EXPECT_TRUE(WindowFrames().presenting) << WindowFrames().presenter;
  EXPECT_EQ(recorder.BackBufferWidth(), 320) << "the window's size is the output's from the start";
  EXPECT_EQ(recorder.BackBufferHeight(), 200);
  ASSERT_TRUE(AppendPlainFunction(OutputChangedFunctions(), &CountOutputChange));
  g_outputChanges = 0;

  SDL_Window* window = nullptr;
  for (uint32_t id = 1; id < 16 && window == nullptr; ++id) window = SDL_GetWindowFromID(id);
  ASSERT_NE(window, nullptr);
  SDL_SysWMinfo info;
  SDL_VERSION(&info.version);
  ASSERT_TRUE(SDL_GetWindowWMInfo(window, &info));
  XResizeWindow(info.info.x11.display, info.info.x11.window, 400, 240);
  XFlush(info.info.x11.display);
  // Bounded: the server's answer arrives within a few rounds.
  for (int32_t i = 0; i < 200 && WindowFrames().resizes == 0; ++i) {
    platform::PumpSystemWindow();
    if (WindowFrames().resizes == 0) SDL_WaitEventTimeout(nullptr, 10);
  }
  EXPECT_EQ(WindowFrames().resizes, 1);
  EXPECT_EQ(recorder.BackBufferWidth(), 400);
  EXPECT_EQ(recorder.BackBufferHeight(), 240);
  EXPECT_EQ(g_outputChanges, 1);
  RemoveFirstPlainFunction(OutputChangedFunctions(), &CountOutputChange);
  StopWindowFrames();
  platform::CloseSystemWindow();
}

TEST(WindowFramesStartTest, WithoutAWindowThereIsNothingToPresent) {
  platform::RenderDevice recorder(64, 64);
  EXPECT_FALSE(StartWindowFrames(&recorder));
  EXPECT_FALSE(WindowFrames().presenting);
  StopWindowFrames();
}

}  // namespace
}  // namespace engine
