/*
 * Keeps windows, the cursor, key states and cursor images as plain in-memory records guarded by
 * locks or atomics. A message reaches the hooks through Deliver, either at once from SendMessage
 * or from the window's queue when DispatchMessages drains it. Hooks, cursor state and the game and
 * foreground windows live in one process-wide layer, while each window guards its own fields with
 * its own lock. The cursor's clip rectangle is a copy of the game window's area, so moving or
 * resizing that window takes effect on the cursor after RefreshCursorClip. Cursor images and key
 * states are separate from that layer and its lock.
 */
#include "platform/os/window.h"

#include <algorithm>
#include <atomic>
#include <mutex>
#include <vector>

namespace engine::platform {

namespace {

struct QueuedMessage {
  uint32_t message;
  uint64_t wParam;
  uint64_t lParam;
};

// Process-wide window layer state. Lock order: this lock before a window's.
struct WindowLayer {
  std::mutex lock;
  std::vector<WindowMessageHook> hooks;
  CursorState cursor;
  // Neither window pointer is owned; the Window destructor clears them.
  Window* gameWindow = nullptr;
  Window* foregroundWindow = nullptr;
};

// The layer is never deleted, so a Window with static lifetime can still take its lock while the
// program shuts down.
WindowLayer& Layer() {
  static WindowLayer* layer = new WindowLayer;  // kept until exit
  return *layer;
}

// Takes the layer lock itself, so it must not be called with that lock held.
bool HookRegistered(WindowLayer& layer, WindowMessageHook hook) {
  std::lock_guard<std::mutex> guard(layer.lock);
  return std::find(layer.hooks.begin(), layer.hooks.end(), hook) != layer.hooks.end();
}

void ClampToClip(CursorState& cursor) {
  if (!cursor.confined) return;
  const WindowRect& r = cursor.clipRect;
  // The right and bottom edges are exclusive: with left 100 and right 740, x 900 becomes 739. The
  // inner max keeps the upper bound from falling below the lower one, which std::clamp requires;
  // an area of zero width pins x to left.
  cursor.position.x = std::clamp(cursor.position.x, r.left, std::max(r.left, r.right - 1));
  cursor.position.y = std::clamp(cursor.position.y, r.top, std::max(r.top, r.bottom - 1));
}

// Requires the layer lock: confines the cursor to the game window's client
// area in screen coordinates, or releases it when there is no game window.
void ConfineToGameWindowLocked(WindowLayer& layer) {
  CursorState& cursor = layer.cursor;
  if (!layer.gameWindow) {
    cursor.confined = false;
    cursor.clipRect = WindowRect{};
    return;
  }
  // Position, Width and Height each take the window's lock, so a caller must not already hold it.
  // A 640 by 480 window at (100, 50) gives the rectangle 100, 50, 740, 530.
  WindowPoint origin = layer.gameWindow->Position();
  cursor.clipRect = WindowRect{origin.x, origin.y, origin.x + layer.gameWindow->Width(),
                               origin.y + layer.gameWindow->Height()};
  cursor.confined = true;
  ClampToClip(cursor);
}

}  // namespace

// A window's private state. The lock is mutable so that const getters can take it.
struct Window::Impl {
  mutable std::mutex lock;
  std::string title;
  int32_t width = 0;
  int32_t height = 0;
  int32_t x = 0;
  int32_t y = 0;
  bool visible = false;
  bool focused = false;
  uint32_t style = 0;
  std::vector<QueuedMessage> queue;
  // Counts messages handed to Deliver, even when no hook is registered.
  uint64_t delivered = 0;
};

Window::Window(std::string_view title, int32_t width, int32_t height) : impl_(new Impl) {
  impl_->title.assign(title.data(), title.size());
  impl_->width = std::max(0, width);
  impl_->height = std::max(0, height);
}

// Detaches the window from the layer before freeing its state, so that a later cursor refresh
// cannot reach a deleted window. Messages still queued are dropped without being delivered.
Window::~Window() {
  WindowLayer& layer = Layer();
  {
    std::lock_guard<std::mutex> guard(layer.lock);
    if (layer.gameWindow == this) {
      // Must be cleared before the call below, which then finds no game window and releases the
      // cursor.
      layer.gameWindow = nullptr;
      if (layer.cursor.confined) ConfineToGameWindowLocked(layer);
    }
    if (layer.foregroundWindow == this) layer.foregroundWindow = nullptr;
  }
  delete impl_;
}

void Window::SetTitle(std::string_view title) {
  std::lock_guard<std::mutex> guard(impl_->lock);
  impl_->title.assign(title.data(), title.size());
}

std::string Window::Title() const {
  std::lock_guard<std::mutex> guard(impl_->lock);
  return impl_->title;
}

// Only records the size: no Size message is posted, and a confined cursor keeps its old rectangle
// until the clip is computed again.
void Window::SetSize(int32_t width, int32_t height) {
  std::lock_guard<std::mutex> guard(impl_->lock);
  impl_->width = std::max(0, width);
  impl_->height = std::max(0, height);
}

int32_t Window::Width() const {
  std::lock_guard<std::mutex> guard(impl_->lock);
  return impl_->width;
}

int32_t Window::Height() const {
  std::lock_guard<std::mutex> guard(impl_->lock);
  return impl_->height;
}

void Window::SetPosition(int32_t x, int32_t y) {
  std::lock_guard<std::mutex> guard(impl_->lock);
  impl_->x = x;
  impl_->y = y;
}

WindowPoint Window::Position() const {
  std::lock_guard<std::mutex> guard(impl_->lock);
  return WindowPoint{impl_->x, impl_->y};
}

void Window::SetVisible(bool visible) {
  std::lock_guard<std::mutex> guard(impl_->lock);
  impl_->visible = visible;
}

bool Window::IsVisible() const {
  std::lock_guard<std::mutex> guard(impl_->lock);
  return impl_->visible;
}

void Window::SetStyle(uint32_t style) {
  std::lock_guard<std::mutex> guard(impl_->lock);
  impl_->style = style;
}

uint32_t Window::Style() const {
  std::lock_guard<std::mutex> guard(impl_->lock);
  return impl_->style;
}

// Sets this window's flag alone; the layer's foreground window is unchanged and no focus message
// is posted.
void Window::SetFocused(bool focused) {
  std::lock_guard<std::mutex> guard(impl_->lock);
  impl_->focused = focused;
}

bool Window::HasFocus() const {
  std::lock_guard<std::mutex> guard(impl_->lock);
  return impl_->focused;
}

bool Window::GetClientRect(WindowRect* out) const {
  if (!out) return false;
  std::lock_guard<std::mutex> guard(impl_->lock);
  *out = WindowRect{0, 0, impl_->width, impl_->height};
  return true;
}

bool Window::GetWindowRect(WindowRect* out) const {
  if (!out) return false;
  // Position takes the same non-recursive lock, so it has to run before the guard below or the
  // thread would block on itself.
  const WindowPoint at = Position();
  std::lock_guard<std::mutex> guard(impl_->lock);
  *out = WindowRect{at.x, at.y, at.x + impl_->width, at.y + impl_->height};
  return true;
}

// Subtracts the window's position in place: with the window at (100, 50), screen point (130, 60)
// becomes (30, 10). Points outside the client area are converted too, and may come out negative.
bool Window::ScreenToClient(WindowPoint* point) const {
  if (!point) return false;
  std::lock_guard<std::mutex> guard(impl_->lock);
  point->x -= impl_->x;
  point->y -= impl_->y;
  return true;
}

bool Window::ClientToScreen(WindowPoint* point) const {
  if (!point) return false;
  std::lock_guard<std::mutex> guard(impl_->lock);
  point->x += impl_->x;
  point->y += impl_->y;
  return true;
}

void Window::PostMessage(uint32_t message, uint64_t wParam, uint64_t lParam) {
  std::lock_guard<std::mutex> guard(impl_->lock);
  impl_->queue.push_back(QueuedMessage{message, wParam, lParam});
}

size_t Window::PendingMessageCount() const {
  std::lock_guard<std::mutex> guard(impl_->lock);
  return impl_->queue.size();
}

size_t Window::DispatchMessages() {
  std::vector<QueuedMessage> batch;
  {
    std::lock_guard<std::mutex> guard(impl_->lock);
    // Swapping empties the queue in one step and lets hooks post without blocking on this lock. If
    // three messages wait and a hook posts a fourth, this call returns 3 and the fourth stays
    // queued.
    batch.swap(impl_->queue);
  }
  // The window must outlive the whole batch, since each Deliver locks its state again.
  for (const QueuedMessage& m : batch) Deliver(m.message, m.wParam, m.lParam);
  return batch.size();
}

// Runs the hooks on the calling thread before returning, so the message overtakes those still
// queued.
void Window::SendMessage(uint32_t message, uint64_t wParam, uint64_t lParam) {
  Deliver(message, wParam, lParam);
}

uint64_t Window::DeliveredMessageCount() const {
  std::lock_guard<std::mutex> guard(impl_->lock);
  return impl_->delivered;
}

// Counts the message, copies the hook list, then calls the hooks from the copy. The window's lock
// is released before the layer's is taken; holding both here would reverse the lock order.
void Window::Deliver(uint32_t message, uint64_t wParam, uint64_t lParam) {
  {
    std::lock_guard<std::mutex> guard(impl_->lock);
    ++impl_->delivered;
  }
  WindowLayer& layer = Layer();
  std::vector<WindowMessageHook> hooks;
  {
    std::lock_guard<std::mutex> guard(layer.lock);
    // A copy is needed because a hook that adds or removes hooks changes the vector and would
    // invalidate a loop over it.
    hooks = layer.hooks;
  }
  // No lock is held while a hook runs, so hooks may post, send, add and
  // remove hooks.
  for (WindowMessageHook hook : hooks) {
    // Checked again just before each call: with hooks A, B and C, if A removes C and adds D, this
    // message still reaches B but neither C nor D.
    if (HookRegistered(layer, hook)) hook(this, message, wParam, lParam);
  }
}

bool Window::AddMessageHook(WindowMessageHook hook) {
  if (!hook) return false;
  WindowLayer& layer = Layer();
  std::lock_guard<std::mutex> guard(layer.lock);
  if (std::find(layer.hooks.begin(), layer.hooks.end(), hook) != layer.hooks.end()) return false;
  layer.hooks.push_back(hook);
  return true;
}

bool Window::RemoveMessageHook(WindowMessageHook hook) {
  WindowLayer& layer = Layer();
  std::lock_guard<std::mutex> guard(layer.lock);
  auto it = std::find(layer.hooks.begin(), layer.hooks.end(), hook);
  if (it == layer.hooks.end()) return false;
  // Erasing keeps the remaining hooks in the order they were added.
  layer.hooks.erase(it);
  return true;
}

size_t Window::MessageHookCount() {
  WindowLayer& layer = Layer();
  std::lock_guard<std::mutex> guard(layer.lock);
  return layer.hooks.size();
}

// Stores a plain flag, not a nesting count: after two hides a single show makes the cursor
// visible. The call counter rises even if the flag does not change.
void Window::ShowCursor(bool shown) {
  WindowLayer& layer = Layer();
  std::lock_guard<std::mutex> guard(layer.lock);
  layer.cursor.shown = shown;
  ++layer.cursor.showCalls;
}

void Window::NotifyInactive(bool inactive) {
  WindowLayer& layer = Layer();
  std::lock_guard<std::mutex> guard(layer.lock);
  layer.cursor.inactive = inactive;
  ++layer.cursor.inactiveCalls;
}

void Window::SetCursorClip(bool confine, uint32_t flags) {
  WindowLayer& layer = Layer();
  std::lock_guard<std::mutex> guard(layer.lock);
  // The call and its flags are recorded even when there is no game window and the cursor ends up
  // unconfined. The flags have no effect on the clipping.
  ++layer.cursor.clipCalls;
  layer.cursor.lastClipFlags = flags;
  if (confine) {
    ConfineToGameWindowLocked(layer);
  } else {
    layer.cursor.confined = false;
    layer.cursor.clipRect = WindowRect{};
  }
}

void Window::RefreshCursorClip() {
  WindowLayer& layer = Layer();
  std::lock_guard<std::mutex> guard(layer.lock);
  ++layer.cursor.refreshCalls;
  // Leaves an unconfined cursor free, though the call is still counted.
  if (layer.cursor.confined) ConfineToGameWindowLocked(layer);
}

CursorState Window::GetCursorState() {
  WindowLayer& layer = Layer();
  std::lock_guard<std::mutex> guard(layer.lock);
  return layer.cursor;
}

// Also zeroes the call counters and releases the cursor; hooks and the game and foreground windows
// stay as they are.
void Window::ResetCursorState() {
  WindowLayer& layer = Layer();
  std::lock_guard<std::mutex> guard(layer.lock);
  layer.cursor = CursorState{};
}

Window* GetGameWindow() {
  WindowLayer& layer = Layer();
  std::lock_guard<std::mutex> guard(layer.lock);
  return layer.gameWindow;
}

void SetGameWindow(Window* window) {
  WindowLayer& layer = Layer();
  std::lock_guard<std::mutex> guard(layer.lock);
  layer.gameWindow = window;
  // A confined cursor moves to the new window's area at once. Passing null releases it, and
  // setting a window later does not confine it again without SetCursorClip.
  if (layer.cursor.confined) ConfineToGameWindowLocked(layer);
}

Window* GetForegroundWindow() {
  WindowLayer& layer = Layer();
  std::lock_guard<std::mutex> guard(layer.lock);
  return layer.foregroundWindow;
}

void SetForegroundWindow(Window* window) {
  WindowLayer& layer = Layer();
  std::lock_guard<std::mutex> guard(layer.lock);
  layer.foregroundWindow = window;
}

bool GetCursorPosition(WindowPoint* out) {
  if (!out) return false;
  WindowLayer& layer = Layer();
  std::lock_guard<std::mutex> guard(layer.lock);
  *out = layer.cursor.position;
  return true;
}

void SetCursorPosition(WindowPoint position) {
  WindowLayer& layer = Layer();
  std::lock_guard<std::mutex> guard(layer.lock);
  layer.cursor.position = position;
  ClampToClip(layer.cursor);
}

namespace {

// Relaxed ordering is enough because each key is an independent flag and no other data is
// published through it.
std::atomic<uint8_t> g_keysDown[256];

}  // namespace

int16_t GetAsyncKeyState(int32_t virtualKey) {
  if (virtualKey < 0 || virtualKey >= 256) return 0;
  // The result is negative while the key is held, as 0x8000 is the sign bit of int16_t; testing
  // that bit or the sign both work.
  return g_keysDown[virtualKey].load(std::memory_order_relaxed) != 0 ? static_cast<int16_t>(0x8000) : 0;
}

void SetAsyncKeyDown(int32_t virtualKey, bool down) {
  if (virtualKey < 0 || virtualKey >= 256) return;
  g_keysDown[virtualKey].store(down ? 1 : 0, std::memory_order_relaxed);
}

void ResetAsyncKeyState() {
  // Keys are cleared one after another, so a concurrent reader may see some released before
  // others.
  for (auto& key : g_keysDown) key.store(0, std::memory_order_relaxed);
}

}  // namespace engine::platform

namespace engine::platform {

namespace {

// The desktop's mouse settings and cursor images.
struct CursorImages {
  std::mutex lock;
  bool buttonsSwapped = false;
  // Starts at 1 and only grows, so 0 stays free to mean no image and a destroyed handle is not
  // given out again.
  uint64_t nextHandle = 1;
  uint64_t applied = 0;
  uint32_t loads = 0;
  std::vector<std::pair<uint64_t, std::string>> images;
};

CursorImages& Images() {
  static CursorImages* images = new CursorImages();
  return *images;
}

}  // namespace

bool MouseButtonsSwapped() {
  CursorImages& c = Images();
  std::lock_guard<std::mutex> guard(c.lock);
  return c.buttonsSwapped;
}

void SetMouseButtonsSwapped(bool swapped) {
  CursorImages& c = Images();
  std::lock_guard<std::mutex> guard(c.lock);
  c.buttonsSwapped = swapped;
}

uint64_t LoadCursorImage(std::string_view name) {
  CursorImages& c = Images();
  std::lock_guard<std::mutex> guard(c.lock);
  // The limit is on images held at one time, so destroying one makes room again. A refused load
  // returns 0 and is not counted.
  if (name.empty() || c.images.size() >= 1024) return 0;
  ++c.loads;
  // Names are not shared: loading the same name twice gives two handles, for example 1 and 2, each
  // destroyed separately.
  c.images.emplace_back(c.nextHandle, std::string(name));
  return c.nextHandle++;
}

uint64_t ApplyCursor(uint64_t handle) {
  CursorImages& c = Images();
  std::lock_guard<std::mutex> guard(c.lock);
  const uint64_t previous = c.applied;
  // The handle is stored without being looked up among the loaded images.
  c.applied = handle;
  return previous;
}

void DestroyCursorImage(uint64_t handle) {
  CursorImages& c = Images();
  std::lock_guard<std::mutex> guard(c.lock);
  for (auto it = c.images.begin(); it != c.images.end(); ++it) {
    if (it->first == handle) {
      c.images.erase(it);
      // Handles are unique, so the search can end here; it also must, because erase invalidates
      // the iterator.
      break;
    }
  }
  // Destroying the image being shown falls back to 0, so the applied handle does not refer to a
  // removed image.
  if (c.applied == handle) c.applied = 0;
}

uint64_t AppliedCursor() {
  CursorImages& c = Images();
  std::lock_guard<std::mutex> guard(c.lock);
  return c.applied;
}

std::string CursorImageName(uint64_t handle) {
  CursorImages& c = Images();
  std::lock_guard<std::mutex> guard(c.lock);
  for (const auto& image : c.images) {
    if (image.first == handle) return image.second;
  }
  // An empty name means the handle is not loaded, since empty names are refused at load.
  return std::string();
}

uint32_t CursorImageLoads() {
  CursorImages& c = Images();
  std::lock_guard<std::mutex> guard(c.lock);
  // A running total of successful loads; destroying images does not lower it.
  return c.loads;
}

}  // namespace engine::platform
