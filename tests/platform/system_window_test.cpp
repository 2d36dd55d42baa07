#include "platform/os/system_window.h"

#include <SDL2/SDL.h>
#include <gtest/gtest.h>
// After the test framework: the X headers' macros would break its names.
#include <SDL2/SDL_syswm.h>
#include <X11/Xlib.h>
#undef None
#undef Bool
#undef Status

#include <cstdlib>
#include <cstring>
#include <vector>

#include "platform/os/window.h"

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
  XFlush(info.info.x11.display);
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
