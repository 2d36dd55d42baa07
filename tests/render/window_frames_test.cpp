#include "render/scenedraw/window_frames.h"

#include <SDL2/SDL.h>
#include <gtest/gtest.h>

#include <cstdlib>
#include <memory>
#include <string>
#include <utility>

#include "core/events/engine_hooks.h"
#include "platform/os/system_window.h"
#include "platform/os/window.h"
#include "platform/render/vulkan/vulkan_device.h"
#include "tests/support/validated_device.h"
// After the test framework: the X headers' macros would break its names.
#include <SDL2/SDL_syswm.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#undef None
#undef Bool
#undef Status

namespace engine {
namespace {

int g_outputChanges = 0;
void CountOutputChange() { ++g_outputChanges; }

// A window resized from outside hands its size to the front end's output
// size (the size listener) and tells the output's listeners once it was
// taken; the recorder is not on the way. Runs where a display is reachable
// (CTest runs it under a virtual X server); elsewhere it is skipped.
TEST(WindowFramesTest, AResizedWindowHandsItsSizeToTheOutput) {
  const char* display = std::getenv("DISPLAY");
  if (display == nullptr || display[0] == '\0') GTEST_SKIP() << "no display";
  platform::Window model("window frames test", 320, 200);
  std::string why;
  ASSERT_TRUE(platform::OpenSystemWindow(&model, &why)) << why;
  std::unique_ptr<platform::gpu::Device> device = testing::MakeValidatedDevice();
  ASSERT_NE(device, nullptr);
  std::pair<int32_t, int32_t> heard{0, 0};
  bool take = true;
  ASSERT_TRUE(StartWindowFrames(device.get(), [&heard, &take](int32_t w, int32_t h) {
    if (take) heard = {w, h};
    return take;
  }));
  EXPECT_TRUE(WindowFrames().presenting) << WindowFrames().presenter;
  EXPECT_EQ(heard, std::make_pair(320, 200)) << "the window's size is the output's from the start";
  ASSERT_TRUE(AppendPlainFunction(OutputChangedFunctions(), &CountOutputChange));
  g_outputChanges = 0;

  SDL_Window* window = nullptr;
  for (uint32_t id = 1; id < 16 && window == nullptr; ++id) window = SDL_GetWindowFromID(id);
  ASSERT_NE(window, nullptr);
  SDL_SysWMinfo info;
  SDL_VERSION(&info.version);
  ASSERT_TRUE(SDL_GetWindowWMInfo(window, &info));
  // Taken, then refused by the output: its listeners hear only of the first.
  struct Case {
    int32_t width, height;
    bool taken;
    std::pair<int32_t, int32_t> heard;
    int32_t changes;
  };
  const Case cases[] = {{400, 240, true, {400, 240}, 1}, {360, 220, false, {400, 240}, 1}};
  for (const Case& c : cases) {
    take = c.taken;
    const int32_t resizes = WindowFrames().resizes;
    XResizeWindow(info.info.x11.display, info.info.x11.window, c.width, c.height);
    XSync(info.info.x11.display, False);
    // Bounded: the server's answer arrives within a few rounds.
    for (int32_t i = 0; i < 200 && WindowFrames().resizes == resizes; ++i) {
      platform::PumpSystemWindow();
      if (WindowFrames().resizes == resizes) SDL_WaitEventTimeout(nullptr, 10);
    }
    EXPECT_EQ(WindowFrames().resizes, resizes + 1) << c.width;
    EXPECT_EQ(heard, c.heard) << c.width;
    EXPECT_EQ(g_outputChanges, c.changes) << c.width;
  }
  RemoveFirstPlainFunction(OutputChangedFunctions(), &CountOutputChange);
  StopWindowFrames();
  platform::CloseSystemWindow();
  testing::ExpectNoValidationMessages(device.get());
}

// What the X server shows at a point of the window: red and blue.
std::pair<int, int> RedBlueAt(SDL_Window* window, int x, int y) {
  SDL_SysWMinfo info;
  SDL_VERSION(&info.version);
  if (!SDL_GetWindowWMInfo(window, &info)) return {-1, -1};
  XSync(info.info.x11.display, 0);
  XImage* image = XGetImage(info.info.x11.display, info.info.x11.window, x, y, 1, 1, AllPlanes, ZPixmap);
  if (image == nullptr) return {-1, -1};
  const unsigned long pixel = XGetPixel(image, 0, 0);
  XDestroyImage(image);
  return {static_cast<int>((pixel >> 16) & 0xff), static_cast<int>(pixel & 0xff)};
}

// A frame the drawing device draws reaches the window through that device
// alone: a pass clears the output, the present is the frame's last work,
// and the window shows the colour once the frame has ended. Another
// device's frame is not shown.
TEST(WindowFramesTest, TheDrawingDevicesFrameIsWhatTheWindowShows) {
  const char* display = std::getenv("DISPLAY");
  if (display == nullptr || display[0] == '\0') GTEST_SKIP() << "no display";
  platform::Window model("window frames test", 256, 128);
  std::string why;
  ASSERT_TRUE(platform::OpenSystemWindow(&model, &why)) << why;
  std::unique_ptr<platform::gpu::Device> device = testing::MakeValidatedDevice();
  std::unique_ptr<platform::gpu::Device> other = testing::MakeValidatedDevice();
  ASSERT_TRUE(device != nullptr && other != nullptr);
  ASSERT_TRUE(StartWindowFrames(device.get()));
  ASSERT_TRUE(WindowFrames().presenting) << WindowFrames().presenter;
  SDL_Window* window = nullptr;
  for (uint32_t id = 1; id < 16 && window == nullptr; ++id) window = SDL_GetWindowFromID(id);
  ASSERT_NE(window, nullptr);

  struct Case {
    platform::gpu::Device* by;
    float red, blue;
    int64_t shownAfter;
  };
  // Blue-ish, then red-ish from the other device (not shown), then red-ish.
  const Case cases[] = {{device.get(), 0.1f, 0.8f, 1}, {other.get(), 0.9f, 0.1f, 1}, {device.get(), 0.9f, 0.1f, 2}};
  for (const Case& c : cases) {
    platform::gpu::Image* output =
        c.by->CreateImage(platform::gpu::Format::Rgba8, 128, 64, 1, platform::gpu::Sampled | platform::gpu::ColourTarget);
    ASSERT_NE(output, nullptr);
    ASSERT_TRUE(c.by->BeginFrame());
    platform::gpu::PassDesc pass;
    pass.colours[0] = output;
    pass.colourCount = 1;
    pass.clearColour = true;
    pass.clearValue[0] = c.red, pass.clearValue[1] = 0.2f, pass.clearValue[2] = c.blue, pass.clearValue[3] = 1.0f;
    ASSERT_TRUE(c.by->BeginPass(pass));
    c.by->EndPass();
    PresentWindowFrame(c.by, output);
    ASSERT_TRUE(c.by->EndFrame());
    EXPECT_EQ(WindowFrames().presented, c.shownAfter);
    c.by->DestroyImage(output);
  }
  // The last frame the drawing device showed, over the whole window.
  for (const auto& [x, y] : {std::pair{10, 10}, std::pair{250, 120}}) {
    const auto [red, blue] = RedBlueAt(window, x, y);
    EXPECT_NEAR(red, 230, 3) << x << "," << y;
    EXPECT_NEAR(blue, 26, 3) << x << "," << y;
  }
  EXPECT_EQ(WindowFrames().width, 256);
  StopWindowFrames();
  platform::CloseSystemWindow();
  testing::ExpectNoValidationMessages(device.get());
  testing::ExpectNoValidationMessages(other.get());
}

TEST(WindowFramesStartTest, WithoutAWindowThereIsNothingToPresent) {
  EXPECT_FALSE(StartWindowFrames(nullptr));
  EXPECT_FALSE(WindowFrames().presenting);
  StopWindowFrames();
}

}  // namespace
}  // namespace engine
