#pragma once
// A headless model of the program's desktop window and the cursor. Nothing
// appears on screen: a Window keeps its title, size, position, visibility
// and focus; messages posted to it wait in its queue until DispatchMessages
// hands them, in posting order, to the process-wide message hooks. The
// cursor's visibility, confinement and position are process-wide records.
// Everything asked of the model can be read back, so tests can inject
// messages and check what reached the window layer.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace engine::platform {

// Message numbers the engine reacts to (the desktop's own numbering).
namespace WindowMessage {
constexpr uint32_t Size = 0x0005;
constexpr uint32_t SetFocus = 0x0007;
constexpr uint32_t KillFocus = 0x0008;
constexpr uint32_t Close = 0x0010;
constexpr uint32_t ActivateApp = 0x001C;
constexpr uint32_t KeyDown = 0x0100;
constexpr uint32_t SysKeyDown = 0x0104;
constexpr uint32_t KeyUp = 0x0101;
constexpr uint32_t Char = 0x0102;
constexpr uint32_t MouseMove = 0x0200;
constexpr uint32_t MouseWheel = 0x020A;  // wParam: the turn, 120 a notch (signed)
}  // namespace WindowMessage

struct WindowPoint {
  int32_t x = 0, y = 0;
};

struct WindowRect {
  int32_t left = 0, top = 0, right = 0, bottom = 0;
};

class Window;
using WindowMessageHook = void (*)(Window* window, uint32_t message, uint64_t wParam, uint64_t lParam);

struct CursorState {
  bool shown = true;
  bool confined = false;    // held inside clipRect
  bool inactive = false;    // the last NotifyInactive value
  WindowRect clipRect;      // screen coordinates, while confined
  WindowPoint position;     // screen coordinates
  uint32_t lastClipFlags = 0;
  uint32_t showCalls = 0;
  uint32_t clipCalls = 0;
  uint32_t refreshCalls = 0;
  uint32_t inactiveCalls = 0;
};

class Window {
 public:
  explicit Window(std::string_view title = {}, int32_t width = 1280, int32_t height = 720);
  ~Window();  // also stops being the game or foreground window
  Window(const Window&) = delete;
  Window& operator=(const Window&) = delete;

  void SetTitle(std::string_view title);
  std::string Title() const;
  // The client area's size (negative values count as 0) and the screen
  // position of its top-left corner.
  void SetSize(int32_t width, int32_t height);
  int32_t Width() const;
  int32_t Height() const;
  void SetPosition(int32_t x, int32_t y);
  WindowPoint Position() const;
  void SetVisible(bool visible);
  bool IsVisible() const;
  void SetFocused(bool focused);
  bool HasFocus() const;
  // The desktop's style bits of the window (0 at creation): kept and read
  // back, nothing is drawn differently.
  void SetStyle(uint32_t style);
  uint32_t Style() const;

  // {0, 0, width, height}.
  bool GetClientRect(WindowRect* out) const;
  // The whole window in screen coordinates: its position and its size.
  bool GetWindowRect(WindowRect* out) const;
  bool ScreenToClient(WindowPoint* point) const;
  bool ClientToScreen(WindowPoint* point) const;

  // Queues a message; any thread may post.
  void PostMessage(uint32_t message, uint64_t wParam, uint64_t lParam);
  size_t PendingMessageCount() const;
  // Delivers the messages queued before the call, in posting order, and
  // returns how many; messages posted meanwhile wait for the next call.
  size_t DispatchMessages();
  // Delivers one message at once, bypassing the queue.
  void SendMessage(uint32_t message, uint64_t wParam, uint64_t lParam);
  // Messages delivered so far (dispatched or sent).
  uint64_t DeliveredMessageCount() const;

  // Process-wide hooks, called for every message a window delivers, in the
  // order they were added. A hook is held once: adding it again, or adding
  // null, returns false. A hook removed while a message is being delivered
  // is not called for it any more; one added then first sees the next one.
  static bool AddMessageHook(WindowMessageHook hook);
  static bool RemoveMessageHook(WindowMessageHook hook);
  static size_t MessageHookCount();

  // The cursor. SetCursorClip (true) confines the cursor to the game
  // window's client area (nothing to confine to without a game window);
  // RefreshCursorClip re-reads that area after a size or position change.
  static void ShowCursor(bool shown);
  static void NotifyInactive(bool inactive);
  static void SetCursorClip(bool confine, uint32_t flags);
  static void RefreshCursorClip();
  static CursorState GetCursorState();
  static void ResetCursorState();

 private:
  void Deliver(uint32_t message, uint64_t wParam, uint64_t lParam);
  struct Impl;
  Impl* impl_;
};

// The game window (null until set) and the window that has the desktop's
// foreground (null when another program has it).
Window* GetGameWindow();
void SetGameWindow(Window* window);
Window* GetForegroundWindow();
void SetForegroundWindow(Window* window);

// The cursor position in screen coordinates; a confined cursor is kept inside
// its clip rectangle.
bool GetCursorPosition(WindowPoint* out);
void SetCursorPosition(WindowPoint position);

// The asynchronous key state of virtual keys 0..255: bit 0x8000 while the
// key is held. Tests hold and release keys with SetAsyncKeyDown; keys out of
// range read 0.
int16_t GetAsyncKeyState(int32_t virtualKey);
void SetAsyncKeyDown(int32_t virtualKey, bool down);
void ResetAsyncKeyState();

// The desktop's setting that swaps the left and right mouse buttons.
bool MouseButtonsSwapped();
void SetMouseButtonsSwapped(bool swapped);

// Cursor images by name. A load gives a new handle above 0 (0 for an empty
// name); ApplyCursor shows one (0 is the system arrow) and returns the one
// shown before; loads are counted for tests.
uint64_t LoadCursorImage(std::string_view name);
uint64_t ApplyCursor(uint64_t handle);
void DestroyCursorImage(uint64_t handle);
uint64_t AppliedCursor();
std::string CursorImageName(uint64_t handle);
uint32_t CursorImageLoads();

}  // namespace engine::platform
