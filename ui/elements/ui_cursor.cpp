/*
 * Turns the polled mouse position, two buttons and wheel of the system into events for the UI
 * movie, the script object and native listeners. Update drives it: it reads the window position,
 * converts and clamps it to the viewport, compares the buttons with the previous pass, then posts
 * and sends what changed. The same conversions run backwards when the UI moves the system cursor
 * and forwards when the position is asked for. Enabling, suspending and custom cursor images all
 * go through SetEnabled, which sets the display flag and tells the enable listeners. The filter,
 * the hook and the listener lists are shared by all cursors.
 */
#include "ui/elements/ui_cursor.h"

#include <algorithm>
#include <cmath>

#include "core/globals/config_variable.h"
#include "engine/math.h"
#include "platform/os/window.h"
#include "platform/scriptvm/script_vm.h"
#include "engine/script/binding_table.h"
#include "script/events/script_events.h"
#include "script/values/script_containers.h"
#include "ui/elements/ui_cursor_area.h"
#include "ui/ui_manager.h"

namespace engine {

UiCursor::InputFilter UiCursor::inputFilter;
UiCursor::SystemCursorHook UiCursor::systemCursorHook;
std::vector<UiCursor::EnableListener> UiCursor::enableListeners;
std::vector<UiCursor::ButtonListener> UiCursor::buttonListeners;

namespace {

BoolVariable g_requireForeground(InlineRegistered, "UiRequireForegroundWindow", false);

// The point used when the cursor position cannot be read.
constexpr float DefaultPoint[2] = {0, 0};
// The client size assumed when the window has none.
constexpr float DefaultClientSize[2] = {1280, 720};

constexpr int32_t LeftButtonKey = 1, RightButtonKey = 2, MiddleButtonKey = 4;

// Tests only the high bit, which says the key is down now; the low bit of the result is ignored.
bool KeyDown(int32_t key) { return (platform::GetAsyncKeyState(key) & 0x8000) != 0; }

// Scans the binding table for a member entry with this hash and gives InvalidMemberHandle when
// there is none.
uint32_t HandleOf(uint32_t member) {
  ScriptBindingTable* table = GetUiCursorTable();
  for (int32_t i = 0; i < table->EntryCount(); ++i) {
    const ScriptBindingEntry* entry = table->EntryAt(i);
    if (entry->Kind() == ScriptEntryKind::Member && entry->MemberHash() == member) {
      return table->HandleAt(entry->SlotOffset());
    }
  }
  return InvalidMemberHandle;
}

// v from [0, a1] to [b0, b1] (the ends swap when a1 is negative).
float ClampRemap(float v, float a1, float b0, float b1) {
  // With a1 = 100, b0 = 0 and b1 = 50, a v of 25 gives 12.5. With a1 = -100 the range becomes
  // [-100, 0] and the ends swap, so -25 also gives 12.5, and 0 still maps to b0. Values past
  // either end stick to that end.
  float lo = 0, hi = a1, start = b0, end = b1;
  if (a1 < 0) {
    lo = a1;
    hi = 0;
    std::swap(start, end);
  }
  if (v <= lo) return start;
  if (v >= hi) return end;
  const float r = hi - lo;
  // A range narrower than the epsilon gives the start value, which avoids dividing by almost
  // nothing.
  return r >= UiCursor::MovementEpsilon ? (v - lo) * (end - start) / r + start : start;
}

}  // namespace

bool UiRequireForegroundWindow() { return g_requireForeground.Value(); }
void SetUiRequireForegroundWindow(bool require) { g_requireForeground.SetValue(require); }

void UiCursor::NotifyMouseButtonListeners(uint32_t button, bool down, float x, float y, float dx, float dy) {
  // Iterates over a copy, so a listener that adds another one during the call can't invalidate the
  // loop; the new one is first called at the next notification.
  const std::vector<ButtonListener> listeners = buttonListeners;
  for (const ButtonListener& listener : listeners) {
    if (listener) listener(button, static_cast<uint8_t>(down) != 0, x, y, dx, dy);
  }
}

UiCursor::UiCursor() {
  buttonsSwapped = platform::MouseButtonsSwapped();
  if (primary_ == nullptr) primary_ = this;
}

UiCursor::~UiCursor() {
  // Only the primary cursor's own destruction clears it.
  if (primary_ == this) primary_ = nullptr;
  SetEnabled(false);
  SetEnabled(false);
  // The image goes back before the object does. With the cursor disabled, the hook and the
  // platform are then told to show the system cursor again.
  if (customCursorActive) {
    ReleaseCursorImage();
    if (!enabled) {
      if (systemCursorHook) systemCursorHook(true);
      platform::Window::ShowCursor(true);
    }
  }
  graphicValue.Release();
  movieVariable.Release();
}

// Does nothing while suspended, so neither the state nor the listeners change then. A custom image
// keeps the movie's own cursor hidden, and the hook gets the enabled state instead. For an enabled
// cursor with hideOutside set, the listeners receive false and false; for a disabled one, true and
// true.
void UiCursor::SetEnabled(bool enable) {
  if (suspended) return;
  enabled = enable;
  SetDisplayFlag(customCursorActive ? false : enable);
  if (customCursorActive && systemCursorHook) systemCursorHook(enable);
  const std::vector<EnableListener> listeners = enableListeners;
  for (const EnableListener& listener : listeners) {
    if (listener) listener(!enable, !enable || !hideOutside);
  }
}

void AddCursorEnableListener(UiCursor::EnableListener listener) {
  UiCursor::enableListeners.push_back(static_cast<UiCursor::EnableListener&&>(listener));
}

void AddMouseButtonListener(UiCursor::ButtonListener listener) {
  UiCursor::buttonListeners.push_back(static_cast<UiCursor::ButtonListener&&>(listener));
}

void SetCursorInputFilter(UiCursor::InputFilter filter) {
  UiCursor::inputFilter = static_cast<UiCursor::InputFilter&&>(filter);
}

void SetSystemCursorHook(UiCursor::SystemCursorHook hook) {
  UiCursor::systemCursorHook = static_cast<UiCursor::SystemCursorHook&&>(hook);
}

// Returns the primary cursor's wheelDelta as it stands after the addition, or 0 when there is no
// primary cursor.
float UiCursorWheelInput(int32_t delta) {
  UiCursor* cursor = UiCursor::Primary();
  if (cursor == nullptr) return 0;
  cursor->AddWheel(static_cast<float>(delta) / UiWheelUnitsPerLine);
  return cursor->wheelDelta;
}

void UiCursorSuspendInput(bool suspend) {
  if (UiCursor* cursor = UiCursor::Primary()) cursor->Suspend(suspend);
}

void UiCursor::Suspend(bool suspend) {
  savedEnabled = enabled;
  suspended = suspend;
  SetEnabled(suspend ? false : savedEnabled);
}

// Button 0 is the primary, 1 the secondary and 2 the middle one; another number leaves the key at
// 0 and reports false. The key state is that of the physical buttons, so the user's swap setting
// has to be applied here.
bool UiCursor::IsButtonDown(int32_t button) const {
  int32_t key = 0;
  if (button == 0) key = buttonsSwapped ? RightButtonKey : LeftButtonKey;
  if (button == 1) key = buttonsSwapped ? LeftButtonKey : RightButtonKey;
  if (button == 2) key = MiddleButtonKey;
  return key != 0 && KeyDown(key);
}

// Without areas every point is accepted. The left and top edges belong to an area and the right
// and bottom ones do not: in 0, 0, 100, 50 an x of 99 is inside and 100 is outside. An area that
// can't be read is skipped.
bool UiCursor::IsInInputArea(float x, float y) const {
  const ScriptArrayPayload* array = GetScriptArray(areas);
  if (array == nullptr || array->Count() == 0) return true;
  for (int32_t i = 0; i < array->Count(); ++i) {
    float rect[4];
    if (ReadUiCursorArea(ScriptRef(array->At(i).AsObject()), rect) && x >= rect[0] && y >= rect[1] && x < rect[2] &&
        y < rect[3]) {
      return true;
    }
  }
  return false;
}

namespace {

// The sizes the cursor's coordinate spaces are made of: the game window's
// client size (a fixed default without one), the manager's UI size and the
// context's viewport; false without a manager or context.
struct CursorSpaces {
  float client[2] = {DefaultClientSize[0], DefaultClientSize[1]};
  int32_t uiSize[2] = {0, 0};
  int32_t size[2] = {0, 0};
  int32_t origin[2] = {0, 0};
  int32_t extent[2] = {0, 0};

  bool Read(const UiView* context) {
    UiManager* manager = GetUiManager();
    if (manager == nullptr || context == nullptr) return false;
    platform::WindowRect rect;
    if (platform::Window* window = platform::GetGameWindow(); window != nullptr && window->GetClientRect(&rect)) {
      client[0] = static_cast<float>(rect.right);
      client[1] = static_cast<float>(rect.bottom);
    }
    manager->GetViewSize(uiSize);
    manager->GetReferenceSize(extent);
    context->GetViewport(size, origin);
    return true;
  }
};

}  // namespace

// Scales by the UI size and then subtracts the viewport origin. With a client width of 1280, a UI
// width of 1920 and an origin of 240, x = 640 becomes 960 and then 720. An axis without a positive
// client size, or a failed read, leaves the value as it was.
void UiCursor::WindowToUi(float (&point)[2]) const {
  CursorSpaces spaces;
  if (!spaces.Read(GetDisplayContext())) return;
  for (int i = 0; i < 2; ++i) {
    if (spaces.client[i] > 0) {
      point[i] = point[i] / spaces.client[i] * static_cast<float>(spaces.uiSize[i]) - static_cast<float>(spaces.origin[i]);
    }
  }
}

// The inverse of WindowToUi, adding the origin before scaling: 720 plus 240 is 960, and 960 / 1920
// * 1280 is 640 again.
void UiCursor::UiToWindow(float (&point)[2]) const {
  CursorSpaces spaces;
  if (!spaces.Read(GetDisplayContext())) return;
  for (int i = 0; i < 2; ++i) {
    if (spaces.uiSize[i] > 0) {
      point[i] = (static_cast<float>(spaces.origin[i]) + point[i]) / static_cast<float>(spaces.uiSize[i]) * spaces.client[i];
    }
  }
}

// Queues the event for the script object instead of calling it here, unlike SendMouse, which hands
// its event to the movie directly.
void UiCursor::Post(uint32_t member) {
  ScriptVm* vm = GetScriptVm();
  if (vm == nullptr) return;
  PostScriptEvent(&vm->EventQueue(), weakSelf.GetAs<ScriptObject>(), HandleOf(member));
}

void UiCursor::SendMouse(uint32_t kind, float x, float y, float value, int32_t button) {
  UiView* context = GetDisplayContext();
  if (context == nullptr || context->Movie() == nullptr) return;
  UiKeyEvent event;
  event.kind = kind;
  event.x = x;
  event.y = y;
  // The wheel value is the script's line count times the turn: a count near
  // the int range goes past it, where a plain conversion is undefined.
  event.wheel = SaturatingTrunc(value);
  event.button = button;
  context->Movie()->HandleEvent(event);
}

void UiCursor::Update() {
  // Clearing armed makes the first pass after the filter lets input through again treat a held
  // primary button as old.
  if (inputFilter && !inputFilter()) {
    armed = false;
    return;
  }
  if (UiRequireForegroundWindow() && platform::GetForegroundWindow() != platform::GetGameWindow()) return;
  if (suspended || !enabled) return;
  const bool primary = KeyDown(buttonsSwapped ? RightButtonKey : LeftButtonKey);
  const bool secondary = KeyDown(buttonsSwapped ? LeftButtonKey : RightButtonKey);
  bool suppress = false;
  // On the first armed pass a primary button already down suppresses the movie and listener events
  // and the wheel, while the script events are still posted. The state is stored below, so that
  // press isn't sent to the movie later either.
  if (!armed) {
    armed = true;
    suppress = primary;
  }
  UiManager* manager = GetUiManager();
  UiView* context = GetDisplayContext();
  platform::Window* window = platform::GetGameWindow();
  platform::WindowPoint screen;
  float point[2] = {DefaultPoint[0], DefaultPoint[1]};
  if (platform::GetCursorPosition(&screen) && window != nullptr && window->ScreenToClient(&screen)) {
    point[0] = static_cast<float>(screen.x);
    point[1] = static_cast<float>(screen.y);
  }
  windowPosition[0] = point[0];
  windowPosition[1] = point[1];
  WindowToUi(point);
  int32_t size[2] = {0, 0}, origin[2] = {0, 0};
  if (context != nullptr) context->GetViewport(size, origin);
  const float w = static_cast<float>(size[0]), h = static_cast<float>(size[1]);
  const bool testOff = manager != nullptr && manager->cursorOutsideTestOff != 0;
  // The test uses the unclamped point, so it must come before the clamp. A point exactly on the
  // right or bottom edge still counts as inside. The display flag is set only on a change, the
  // hook on each pass.
  if (hideOutside && !testOff && window != nullptr && !customCursorActive) {
    const bool out = point[0] < 0 || point[0] > w || point[1] < 0 || point[1] > h;
    if (out != outside) {
      outside = out;
      SetDisplayFlag(!out);
    }
    if (systemCursorHook) systemCursorHook(outside);
  }
  // The min and max keep the bounds in order even for a negative size, because std::clamp requires
  // low <= high.
  point[0] = std::clamp(point[0], std::min(0.0f, w), std::max(0.0f, w));
  point[1] = std::clamp(point[1], std::min(0.0f, h), std::max(0.0f, h));
  const float x = point[0], y = point[1];
  // An inactive cursor still tracks position and buttons, so changes made meanwhile aren't
  // reported as new once it becomes active.
  if (!IsActive()) {
    prevPosition[0] = x;
    prevPosition[1] = y;
    prevPrimaryDown = primary;
    prevSecondaryDown = secondary;
    return;
  }
  // The input areas are tested in movie coordinates, so the clamped point goes back to the window
  // and from there through ScreenToMovie.
  float stage[2] = {x, y};
  UiToWindow(stage);
  windowPosition[0] = stage[0];
  windowPosition[1] = stage[1];
  if (context != nullptr) context->ScreenToMovie(stage);
  // Leaves the previous state untouched. A button pressed outside and still held on entering an
  // area is therefore reported there, while a press and release entirely outside goes unreported.
  if (!IsInInputArea(stage[0], stage[1])) return;
  if (primary != prevPrimaryDown) Post(primary ? PrimaryDownMember : PrimaryUpMember);
  if (secondary != prevSecondaryDown) Post(secondary ? SecondaryDownMember : SecondaryUpMember);
  if (!suppress) {
    if (std::fabs(prevPosition[0] - x) >= MovementEpsilon || std::fabs(prevPosition[1] - y) >= MovementEpsilon) {
      SendMouse(MoveEvent, x, y, 0, 0);
    }
    if (primary != prevPrimaryDown) {
      SendMouse(primary ? ButtonDownEvent : ButtonUpEvent, x, y, 0, 0);
      NotifyMouseButtonListeners(0, primary, x, y, x - prevPosition[0], y - prevPosition[1]);
    }
    if (secondary != prevSecondaryDown) {
      SendMouse(secondary ? ButtonDownEvent : ButtonUpEvent, x, y, 0, 1);
      NotifyMouseButtonListeners(1, secondary, x, y, x - prevPosition[0], y - prevPosition[1]);
    }
  }
  // Stored only after the events above, which need the old values for their changes and deltas,
  // and before DispatchWheel, which sends the wheel at prevPosition.
  prevPosition[0] = x;
  prevPosition[1] = y;
  prevPrimaryDown = primary;
  prevSecondaryDown = secondary;
  if (!suppress) DispatchWheel();
}

void UiCursor::DispatchWheel() {
  if (std::fabs(wheelDelta) < MovementEpsilon) return;
  SendMouse(WheelEvent, prevPosition[0], prevPosition[1], static_cast<float>(wheelLines) * wheelDelta, 0);
}

void UiCursor::SetCursorImage(const EngineString& name) {
  const std::vector<EnableListener> listeners = enableListeners;
  for (const EnableListener& listener : listeners) {
    if (listener) listener(name.Empty() || !enabled, !hideOutside);
  }
  // An image is loaded only when the name differs from the loaded one. An empty name restores the
  // system cursor but keeps the image, so choosing the same name again applies it without loading.
  if (!name.Empty()) {
    if (!(name == loadedImageName)) {
      ReleaseCursorImage();
      loadedImageName = name;
      loadedImage = platform::LoadCursorImage(name.View());
    }
    if (!(name == appliedImageName)) {
      RestoreSystemCursor();
      appliedImageName = name;
      previousCursor = platform::ApplyCursor(loadedImage);
    }
    customCursorActive = true;
  } else {
    if (customCursorActive) RestoreSystemCursor();
    customCursorActive = false;
  }
  cursorImageName = name;
  // Repeats the current state, because the display flag and the hook depend on customCursorActive,
  // which was just set.
  SetEnabled(enabled);
}

void UiCursor::RestoreSystemCursor() {
  // Both are checked because the previous cursor can be 0 while an image is applied; only when
  // neither is set is there nothing to restore.
  if (previousCursor == 0 && appliedImageName.Empty()) return;
  platform::ApplyCursor(previousCursor);
  previousCursor = 0;
  appliedImageName.Clear();
}

void UiCursor::ReleaseCursorImage() {
  // The image must be out of use before it is destroyed. This also clears the applied name, so
  // SetCursorImage applies the next image.
  RestoreSystemCursor();
  if (loadedImage != 0) {
    platform::DestroyCursorImage(loadedImage);
    loadedImage = 0;
    loadedImageName.Clear();
  }
}

// Maps v from the reference size to the viewport and moves the system cursor there: with an extent
// of 1920 and a size of 1280, x = 960 becomes 640. Until an Update has armed the cursor this does
// nothing.
void UiCursor::MoveAxis(int axis, float v) {
  CursorSpaces spaces;
  if (!armed || !spaces.Read(GetDisplayContext())) return;
  // The x range starts at 0, the y range at the viewport origin.
  const float start = axis == 0 ? 0.0f : static_cast<float>(spaces.origin[1]);
  const float value =
      ClampRemap(v, static_cast<float>(spaces.extent[axis]), start, static_cast<float>(spaces.size[axis]));
  // The next Update measures movement from this value.
  prevPosition[axis] = value;
  float point[2] = {0, 0};
  point[axis] = value;
  UiToWindow(point);
  // Only the moved axis is taken from the converted point; the other keeps its last window
  // position.
  windowPosition[axis] = point[axis];
  platform::Window* window = platform::GetGameWindow();
  if (window == nullptr) return;
  platform::WindowPoint screen{static_cast<int32_t>(windowPosition[0]), static_cast<int32_t>(windowPosition[1])};
  if (window->ClientToScreen(&screen)) platform::SetCursorPosition(screen);
}

void UiCursor::MoveX(float v) { MoveAxis(0, v); }
void UiCursor::MoveY(float v) { MoveAxis(1, v); }

void UiCursor::BindGraphic() {
  SetBoolMember(false);
  // The old reference is given up before the member of the current display object is fetched into
  // the same value.
  graphicValue.Release();
  displayValue.GetMember(GraphicMember, &graphicValue);
}

float UiCursor::GetGraphicX() const {
  // Without a display object the stored position stands in for the graphic's own.
  if (displayValue.Code() <= UiNull) return position[0];
  UiValue x;
  graphicValue.GetMember(GraphicXMember, &x);
  return x.AsFiniteFloat();
}

float UiCursor::GetGraphicY() const {
  if (displayValue.Code() <= UiNull) return position[1];
  UiValue y;
  graphicValue.GetMember(GraphicYMember, &y);
  return y.AsFiniteFloat();
}

// Fetched on first use and then kept; while it is still undefined or null, each call tries again.
// The result points into this cursor and is never null, though the value itself may be empty.
const UiValue* UiCursor::GetMovieVariable() {
  UiView* context = GetDisplayContext();
  if (movieVariable.Code() <= UiNull && context != nullptr && context->Movie() != nullptr) {
    context->Movie()->GetVariable(&movieVariable, MovieVariablePath);
  }
  return &movieVariable;
}

// Maps the viewport range to the reference size, offset by the origin: with a size of 1280, an
// origin of 0 and an extent of 1920, 640 gives 960. Without a manager or context the plain window
// coordinate is returned, as WindowToUi changes nothing then either.
float UiCursor::CursorAxis(int axis) const {
  float point[2] = {windowPosition[0], windowPosition[1]};
  WindowToUi(point);
  CursorSpaces spaces;
  if (!spaces.Read(GetDisplayContext())) return point[axis];
  return ClampRemap(point[axis], static_cast<float>(spaces.size[axis]), static_cast<float>(spaces.origin[axis]),
                    static_cast<float>(spaces.origin[axis] + spaces.extent[axis]));
}

float UiCursor::CursorX() const { return CursorAxis(0); }
float UiCursor::CursorY() const { return CursorAxis(1); }

}  // namespace engine
