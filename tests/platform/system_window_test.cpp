#include "platform/os/system_window.h"

#include <SDL2/SDL.h>
#include <gtest/gtest.h>
// After the test framework: the X headers' macros would break its names.
#include <SDL2/SDL_syswm.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#undef None
#undef Bool
#undef Status

#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "platform/os/window.h"
#include "platform/render/vulkan/vulkan_device.h"
#include "platform/render/vulkan/window_presenter.h"
#include "tests/support/validated_device.h"

namespace engine::platform {
namespace {

std::vector<uint32_t> g_messages;
std::vector<std::pair<int32_t, int32_t>> g_resizes;

void Record(Window*, uint32_t message, uint64_t, uint64_t) { g_messages.push_back(message); }
void RecordResize(int32_t width, int32_t height) { g_resizes.emplace_back(width, height); }

// A real window: runs where a display is reachable (CTest runs it under a
// virtual X server); elsewhere it is skipped.
class SystemWindowTest : public ::testing::Test {
 protected:
  void SetUp() override {
    const char* display = std::getenv("DISPLAY");
    if (display == nullptr || display[0] == '\0') GTEST_SKIP() << "no display";
    g_messages.clear();
    g_resizes.clear();
    ASSERT_TRUE(Window::AddMessageHook(&Record));
    SetSystemWindowResizeHook(&RecordResize);
    std::string why;
    ASSERT_TRUE(OpenSystemWindow(&model, &why)) << why;
  }
  void TearDown() override {
    CloseSystemWindow();
    SetSystemWindowResizeHook(nullptr);
    Window::RemoveMessageHook(&Record);
  }
  void Push(SDL_Event event) { ASSERT_EQ(SDL_PushEvent(&event), 1) << SDL_GetError(); }

  Window model{"system window test", 320, 200};
};

TEST_F(SystemWindowTest, OpensAtTheModelsSizeAndMirrorsResizesTextAndClose) {
  int32_t width = 0, height = 0;
  SystemWindowDrawableSize(&width, &height);
  EXPECT_EQ(width, 320);
  EXPECT_EQ(height, 200);
  EXPECT_EQ(SystemWindowModel(), &model);
  std::vector<const char*> extensions;
  EXPECT_TRUE(SystemWindowVulkanExtensions(&extensions));
  EXPECT_FALSE(extensions.empty()) << "a surface extension at least";

  SDL_Window* window = nullptr;
  for (uint32_t id = 1; id < 16 && window == nullptr; ++id) window = SDL_GetWindowFromID(id);
  ASSERT_NE(window, nullptr);
  // Resized from outside, as a window manager does: the server tells the
  // window of its new size and the pump takes it in (bounded: a server
  // that never answers fails the test).
  SDL_SysWMinfo info;
  SDL_VERSION(&info.version);
  ASSERT_TRUE(SDL_GetWindowWMInfo(window, &info));
  ASSERT_EQ(info.subsystem, SDL_SYSWM_X11);
  XResizeWindow(info.info.x11.display, info.info.x11.window, 400, 300);
  XSync(info.info.x11.display, False);
  for (int32_t i = 0; i < 200 && g_resizes.empty(); ++i) {
    PumpSystemWindow();
    if (g_resizes.empty()) SDL_WaitEventTimeout(nullptr, 10);
  }
  ASSERT_FALSE(g_resizes.empty());
  EXPECT_EQ(g_resizes.back(), std::make_pair(400, 300));
  EXPECT_EQ(model.Width(), 400);
  EXPECT_EQ(model.Height(), 300);
  EXPECT_EQ(GetSystemWindowCounts().resizes, 1);

  SDL_Event text{};
  text.type = SDL_TEXTINPUT;
  text.text.windowID = SDL_GetWindowID(window);
  std::strcpy(text.text.text, "h\xc3\xa9");  // h, e acute
  Push(text);
  g_messages.clear();
  PumpSystemWindow();
  std::vector<uint32_t> chars;
  for (uint32_t m : g_messages) {
    if (m == WindowMessage::Char) chars.push_back(m);
  }
  EXPECT_EQ(chars.size(), 2u) << "one character message per code point";

  EXPECT_FALSE(SystemWindowCloseRequested());
  SDL_Event close{};
  close.type = SDL_WINDOWEVENT;
  close.window.event = SDL_WINDOWEVENT_CLOSE;
  close.window.windowID = SDL_GetWindowID(window);
  Push(close);
  g_messages.clear();
  PumpSystemWindow();
  EXPECT_TRUE(SystemWindowCloseRequested());
  ASSERT_FALSE(g_messages.empty());
  EXPECT_EQ(g_messages.back(), WindowMessage::Close);
}

// What the X server shows at a point of the window, as RGB.
struct Shown {
  int r, g, b;
};
Shown PixelAt(SDL_Window* window, int x, int y) {
  SDL_SysWMinfo info;
  SDL_VERSION(&info.version);
  if (!SDL_GetWindowWMInfo(window, &info)) return {-1, -1, -1};
  XSync(info.info.x11.display, 0);
  XImage* image = XGetImage(info.info.x11.display, info.info.x11.window, x, y, 1, 1, AllPlanes, ZPixmap);
  if (image == nullptr) return {-1, -1, -1};
  const unsigned long pixel = XGetPixel(image, 0, 0);
  XDestroyImage(image);
  return {static_cast<int>((pixel >> 16) & 0xff), static_cast<int>((pixel >> 8) & 0xff), static_cast<int>(pixel & 0xff)};
}

// One frame of the drawing device through its own swapchain: `image`
// presented as the frame's last work.
bool PresentFrame(gpu::Device* device, gpu::WindowPresenter* presenter, gpu::Image* image) {
  if (!device->BeginFrame()) return false;
  const bool shown = presenter->Present(image);
  return device->EndFrame() && shown;
}

TEST_F(SystemWindowTest, TheDrawingDevicesSwapchainShowsItsImageScaledToTheWindow) {
  std::unique_ptr<gpu::Device> device = engine::testing::MakeValidatedDevice();
  ASSERT_NE(device, nullptr);
  {
    std::string why;
    auto presenter = gpu::WindowPresenter::Create(device.get(), &why);
    ASSERT_NE(presenter, nullptr) << why;
    EXPECT_EQ(presenter->Width(), 320);
    EXPECT_EQ(presenter->Height(), 200);
    // An image of half the window's size: red on the left, blue on the right.
    const int32_t w = 160, h = 100;
    std::vector<uint8_t> pixels(static_cast<size_t>(w * h * 4));
    for (int32_t y = 0; y < h; ++y) {
      for (int32_t x = 0; x < w; ++x) {
        uint8_t* p = &pixels[static_cast<size_t>((y * w + x) * 4)];
        p[0] = x < w / 2 ? 230 : 10;
        p[1] = 20;
        p[2] = x < w / 2 ? 10 : 200;
        p[3] = 255;
      }
    }
    gpu::Image* image = device->CreateImage(gpu::Format::Rgba8, w, h, 1, gpu::Sampled | gpu::ColourTarget);
    ASSERT_NE(image, nullptr);
    ASSERT_TRUE(device->UploadImage(image, 0, pixels.data(), pixels.size()));

    // Only between a frame's passes, once a frame.
    EXPECT_FALSE(presenter->Present(image)) << "outside a frame";
    ASSERT_TRUE(device->BeginFrame());
    EXPECT_TRUE(presenter->Present(image)) << presenter->LastError();
    EXPECT_FALSE(presenter->Present(image)) << "a second image in one frame";
    EXPECT_EQ(presenter->Presented(), 0) << "shown at the frame's end";
    ASSERT_TRUE(device->EndFrame());
    EXPECT_EQ(presenter->Presented(), 1);

    SDL_Window* window = nullptr;
    for (uint32_t id = 1; id < 16 && window == nullptr; ++id) window = SDL_GetWindowFromID(id);
    ASSERT_NE(window, nullptr);
    const Shown left = PixelAt(window, 40, 100);
    const Shown right = PixelAt(window, 280, 100);
    EXPECT_NEAR(left.r, 230, 3);
    EXPECT_NEAR(left.b, 10, 3);
    EXPECT_NEAR(right.r, 10, 3);
    EXPECT_NEAR(right.b, 200, 3);
    // The image stays the device's to sample and read back.
    std::vector<uint8_t> back;
    ASSERT_TRUE(device->ReadPixels(image, &back));
    EXPECT_EQ(back, pixels);

    // A resize from outside: the next present makes the swapchain anew at
    // the new size and scales the image onto it.
    SDL_SysWMinfo info;
    SDL_VERSION(&info.version);
    ASSERT_TRUE(SDL_GetWindowWMInfo(window, &info));
    XResizeWindow(info.info.x11.display, info.info.x11.window, 480, 240);
    XSync(info.info.x11.display, False);
    for (int32_t i = 0; i < 200 && g_resizes.empty(); ++i) {
      PumpSystemWindow();
      if (g_resizes.empty()) SDL_WaitEventTimeout(nullptr, 10);
    }
    ASSERT_FALSE(g_resizes.empty());
    presenter->Resize();
    ASSERT_TRUE(PresentFrame(device.get(), presenter.get(), image)) << presenter->LastError();
    EXPECT_EQ(presenter->Width(), 480);
    EXPECT_EQ(presenter->Height(), 240);
    EXPECT_EQ(presenter->SwapchainsMade(), 2);
    EXPECT_NEAR(PixelAt(window, 400, 200).b, 200, 3) << "the right half reaches the new right edge";
    EXPECT_NEAR(PixelAt(window, 200, 200).r, 230, 3);
    // More frames than the swapchain has images: each image's semaphore
    // is signalled again only after its own present.
    for (int32_t i = 0; i < 6; ++i) ASSERT_TRUE(PresentFrame(device.get(), presenter.get(), image)) << i;
    EXPECT_EQ(presenter->Presented(), 8);
    device->DestroyImage(image);
  }
  engine::testing::ExpectNoValidationMessages(device.get());
}

TEST(SystemWindowRefusalTest, WithoutADisplayTheWindowIsRefusedWithTheReason) {
  const char* saved = std::getenv("DISPLAY");
  const std::string display = saved != nullptr ? saved : "";
  const char* savedWayland = std::getenv("WAYLAND_DISPLAY");
  const std::string wayland = savedWayland != nullptr ? savedWayland : "";
  unsetenv("DISPLAY");
  unsetenv("WAYLAND_DISPLAY");
  Window model("refused", 64, 64);
  std::string why;
  EXPECT_FALSE(OpenSystemWindow(&model, &why));
  EXPECT_NE(why.find("DISPLAY"), std::string::npos) << why;
  EXPECT_FALSE(SystemWindowOpen());
  EXPECT_FALSE(OpenSystemWindow(nullptr, &why));
  if (!display.empty()) setenv("DISPLAY", display.c_str(), 1);
  if (!wayland.empty()) setenv("WAYLAND_DISPLAY", wayland.c_str(), 1);
}

}  // namespace
}  // namespace engine::platform
