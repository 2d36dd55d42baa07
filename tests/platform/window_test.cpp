/*
 * Exercises the window's message queue and hooks, its geometry, and the cursor confinement that
 * follows the game window. The hooks, the cursor state and the game and foreground windows belong
 * to the process and not to one window, so the fixture puts them back around each test. Hooks
 * write what they receive into one global list, which the tests compare with the expected
 * deliveries in order.
 */
#include <gtest/gtest.h>

#include <memory>
#include <vector>

#include "platform/os/window.h"

namespace engine::platform {
namespace {

// One delivery to one hook; the defaulted comparison lets whole lists be checked at once.
struct Call {
  int hook;
  Window* window;
  uint32_t message;
  uint64_t wParam;
  uint64_t lParam;
  bool operator==(const Call&) const = default;
};

// Global because a hook is a plain function and receives no pointer to the test's own data.
std::vector<Call> gCalls;

void HookA(Window* w, uint32_t m, uint64_t wp, uint64_t lp) { gCalls.push_back({1, w, m, wp, lp}); }
void HookB(Window* w, uint32_t m, uint64_t wp, uint64_t lp) { gCalls.push_back({2, w, m, wp, lp}); }
void HookC(Window* w, uint32_t m, uint64_t wp, uint64_t lp) { gCalls.push_back({3, w, m, wp, lp}); }
// Removes HookC when it sees a Close message, and posts a follow-up message.
void HookRemovingC(Window* w, uint32_t m, uint64_t wp, uint64_t lp) {
  gCalls.push_back({4, w, m, wp, lp});
  if (m == WindowMessage::Close) {
    // HookC is added after this hook, so at this moment it is still due to receive the same Close
    // message.
    Window::RemoveMessageHook(HookC);
    w->PostMessage(WindowMessage::KeyUp, 7, 0);
  }
}

class WindowTest : public ::testing::Test {
 protected:
  void SetUp() override {
    gCalls.clear();
    Window::ResetCursorState();
  }
  void TearDown() override {
    // Removes the four hooks whether or not the test added them; removing one that is not held
    // just returns false.
    for (WindowMessageHook h : {HookA, HookB, HookC, HookRemovingC}) Window::RemoveMessageHook(h);
    SetGameWindow(nullptr);
    SetForegroundWindow(nullptr);
    Window::ResetCursorState();
  }
};

TEST_F(WindowTest, HooksSeeQueuedMessagesInOrder) {
  Window window("Game", 800, 600);
  ASSERT_TRUE(Window::AddMessageHook(HookA));
  ASSERT_TRUE(Window::AddMessageHook(HookB));
  EXPECT_FALSE(Window::AddMessageHook(HookA)) << "a hook is held once";
  EXPECT_FALSE(Window::AddMessageHook(nullptr));
  EXPECT_EQ(Window::MessageHookCount(), 2u);

  window.PostMessage(WindowMessage::ActivateApp, 1, 0);
  window.PostMessage(WindowMessage::KeyDown, 0x1B, 0x10001);
  EXPECT_EQ(window.PendingMessageCount(), 2u);
  EXPECT_TRUE(gCalls.empty()) << "nothing is delivered before dispatch";
  EXPECT_EQ(window.DispatchMessages(), 2u);
  // One message goes to both hooks, in the order they were added, before the next message is
  // taken.
  const std::vector<Call> expected = {
      {1, &window, WindowMessage::ActivateApp, 1, 0},
      {2, &window, WindowMessage::ActivateApp, 1, 0},
      {1, &window, WindowMessage::KeyDown, 0x1B, 0x10001},
      {2, &window, WindowMessage::KeyDown, 0x1B, 0x10001},
  };
  EXPECT_EQ(gCalls, expected);
  EXPECT_EQ(window.PendingMessageCount(), 0u);
  EXPECT_EQ(window.DispatchMessages(), 0u);

  gCalls.clear();
  EXPECT_TRUE(Window::RemoveMessageHook(HookA));
  EXPECT_FALSE(Window::RemoveMessageHook(HookA));
  // Sent, not posted: the hook is called without a dispatch.
  window.SendMessage(WindowMessage::Char, 'a', 0);
  EXPECT_EQ(gCalls, (std::vector<Call>{{2, &window, WindowMessage::Char, 'a', 0}}));
  // Counts messages and not hook calls: two dispatched and one sent make 3, although the hooks ran
  // five times.
  EXPECT_EQ(window.DeliveredMessageCount(), 3u);
}

TEST_F(WindowTest, HookRemovedDuringDeliveryIsNotCalledAndNewPostsWait) {
  Window window;
  ASSERT_TRUE(Window::AddMessageHook(HookRemovingC));
  ASSERT_TRUE(Window::AddMessageHook(HookC));
  window.PostMessage(WindowMessage::Close, 0, 0);
  window.PostMessage(WindowMessage::KeyDown, 5, 0);
  // Close and KeyDown only; the KeyUp posted while Close was being delivered is not counted here.
  EXPECT_EQ(window.DispatchMessages(), 2u);
  EXPECT_EQ(gCalls, (std::vector<Call>{{4, &window, WindowMessage::Close, 0, 0},
                                       {4, &window, WindowMessage::KeyDown, 5, 0}}));
  EXPECT_EQ(window.PendingMessageCount(), 1u) << "posted during dispatch: waits for the next one";
  gCalls.clear();
  EXPECT_EQ(window.DispatchMessages(), 1u);
  EXPECT_EQ(gCalls, (std::vector<Call>{{4, &window, WindowMessage::KeyUp, 7, 0}}));
}

TEST_F(WindowTest, GeometryAndCoordinates) {
  Window window("Title", 640, 480);
  EXPECT_EQ(window.Title(), "Title");
  window.SetTitle("Other");
  EXPECT_EQ(window.Title(), "Other");
  window.SetPosition(100, 50);
  WindowRect rect;
  // The client rectangle starts at the window's own origin, so the position set above does not
  // shift it.
  ASSERT_TRUE(window.GetClientRect(&rect));
  EXPECT_EQ(rect.right, 640);
  EXPECT_EQ(rect.bottom, 480);
  WindowPoint p{110, 70};
  ASSERT_TRUE(window.ScreenToClient(&p));
  // 110 - 100 = 10 and 70 - 50 = 20; the conversion back restores the point.
  EXPECT_EQ(p.x, 10);
  EXPECT_EQ(p.y, 20);
  ASSERT_TRUE(window.ClientToScreen(&p));
  EXPECT_EQ(p.x, 110);
  EXPECT_EQ(p.y, 70);
  EXPECT_FALSE(window.ScreenToClient(nullptr));
  // A negative width becomes 0.
  window.SetSize(-5, 10);
  EXPECT_EQ(window.Width(), 0);
  EXPECT_FALSE(window.IsVisible());
  window.SetVisible(true);
  window.SetFocused(true);
  EXPECT_TRUE(window.IsVisible());
  EXPECT_TRUE(window.HasFocus());
}

TEST_F(WindowTest, CursorClipFollowsTheGameWindow) {
  // Nothing is confined, yet the call still counts in clipCalls below.
  Window::SetCursorClip(true, 0);
  EXPECT_FALSE(Window::GetCursorState().confined) << "no game window to confine to";

  auto window = std::make_unique<Window>("Game", 200, 100);
  window->SetPosition(10, 20);
  SetGameWindow(window.get());
  EXPECT_EQ(GetGameWindow(), window.get());
  // Puts the cursor outside the coming clip rectangle, so that confining has to move it.
  SetCursorPosition({0, 0});
  Window::SetCursorClip(true, 0);
  CursorState state = Window::GetCursorState();
  EXPECT_TRUE(state.confined);
  EXPECT_EQ(state.clipRect.left, 10);
  EXPECT_EQ(state.clipRect.top, 20);
  // The clip is in screen coordinates: 10 + 200 = 210 across and 20 + 100 = 120 down.
  EXPECT_EQ(state.clipRect.right, 210);
  EXPECT_EQ(state.clipRect.bottom, 120);
  EXPECT_EQ(state.position.x, 10) << "a confined cursor is moved inside";
  EXPECT_EQ(state.position.y, 20);
  SetCursorPosition({500, 500});
  WindowPoint p;
  ASSERT_TRUE(GetCursorPosition(&p));
  // The right and bottom edges are exclusive, so a cursor sent to 500, 500 stops at 210 - 1 and
  // 120 - 1.
  EXPECT_EQ(p.x, 209);
  EXPECT_EQ(p.y, 119);

  window->SetPosition(0, 0);
  window->SetSize(50, 40);
  EXPECT_EQ(Window::GetCursorState().clipRect.right, 210) << "kept until refreshed";
  // Recomputes the rectangle from the window's present place and size, and pulls the cursor in
  // again: x goes from 209 to 50 - 1 = 49.
  Window::RefreshCursorClip();
  state = Window::GetCursorState();
  EXPECT_EQ(state.clipRect.right, 50);
  EXPECT_EQ(state.clipRect.bottom, 40);
  EXPECT_EQ(state.position.x, 49);

  Window::ShowCursor(false);
  Window::NotifyInactive(true);
  Window::SetCursorClip(false, 3);
  state = Window::GetCursorState();
  EXPECT_FALSE(state.shown);
  EXPECT_TRUE(state.inactive);
  EXPECT_FALSE(state.confined);
  EXPECT_EQ(state.lastClipFlags, 3u);
  // Three calls of SetCursorClip, the one without a game window included; the refresh has its own
  // counter.
  EXPECT_EQ(state.clipCalls, 3u);
  EXPECT_EQ(state.refreshCalls, 1u);
  EXPECT_EQ(state.showCalls, 1u);
  EXPECT_EQ(state.inactiveCalls, 1u);

  SetForegroundWindow(window.get());
  EXPECT_EQ(GetForegroundWindow(), window.get());
  // Destroys the window while it is both the game and the foreground window; a pointer kept in
  // either role would dangle.
  window.reset();
  EXPECT_EQ(GetGameWindow(), nullptr) << "a destroyed window is no longer the game window";
  EXPECT_EQ(GetForegroundWindow(), nullptr);
}

}  // namespace
}  // namespace engine::platform
