/*
 * Carries keyboard, character, wheel and cursor mode input from the platform hooks to the UI, and
 * links the runtime's clipboard with the system's. A key passes from UiKeyHook to the focused
 * view's TranslateKey, which maps its code, serves copy and paste, then hands the event on.
 * Characters take a separate path through UiCharHook and HandleChar. Both paths stop when key
 * input is off or no focused view has a movie.
 */
#include "ui/ui_keyboard.h"

#include <string>

#include "platform/os/clipboard.h"
#include "platform/os/window.h"
#include "ui/elements/ui_cursor.h"
#include "ui/ui_global_functions.h"
#include "ui/ui_manager.h"
#include "ui/ui_runtime_services.h"
#include "ui/ui_view.h"

namespace engine {

namespace {

struct KeyPair {
  uint32_t virtualKey;
  uint32_t code;
};

// Virtual keys the runtime knows under their own codes; ended by a zero
// virtual key.
constexpr KeyPair KeyTable[] = {
    {0x08, 8},   {0x09, 9},   {0x0d, 13},  {0x10, 16},  {0x11, 17},  {0x12, 18},  {0x13, 19},
    {0x14, 20},  {0x1b, 27},  {0x20, 32},  {0x21, 33},  {0x22, 34},  {0x23, 35},  {0x24, 36},
    {0x25, 37},  {0x26, 38},  {0x27, 39},  {0x28, 40},  {0x2d, 45},  {0x2e, 46},  {0x6a, 106},
    {0x6b, 107}, {0x6d, 109}, {0x6e, 110}, {0x6f, 111}, {0x90, 144}, {0x91, 145}, {0xa0, 16},
    {0xa1, 16},  {0xa2, 17},  {0xa3, 17},  {0xba, 186}, {0xbb, 187}, {0xbc, 188}, {0xbd, 189},
    {0xbe, 190}, {0xbf, 191}, {0xc0, 192}, {0xdb, 219}, {0xdc, 220}, {0xdd, 221}, {0xde, 222},
    {0, 0},
};

// The high bit means the key is down now; the other bits of the result are ignored.
bool Held(int32_t virtualKey) { return (platform::GetAsyncKeyState(virtualKey) & 0x8000) != 0; }

// The focused view when it has a movie.
UiView* FocusedView() {
  UiManager* manager = GetUiManager();
  UiView* view = manager != nullptr ? manager->focusedView : nullptr;
  // Callers may use Movie() on a non-null result without checking it again.
  return view != nullptr && view->Movie() != nullptr ? view : nullptr;
}

}  // namespace

uint32_t UiRuntimeKeyCode(uint32_t vk) {
  // Letters, F1 to F15, digits and the numeric keypad's digits keep their value as code. Other
  // keys need a table entry: left shift 0xa0 becomes 16, while F16 (0x7f) has none and gives 0.
  if ((vk >= 0x41 && vk <= 0x5a) || (vk >= 0x70 && vk <= 0x7e) || (vk >= 0x30 && vk <= 0x39) ||
      (vk >= 0x60 && vk <= 0x69)) {
    return vk;
  }
  for (const KeyPair* pair = KeyTable; pair->virtualKey != 0; ++pair) {
    if (pair->virtualKey == vk) return pair->code;
  }
  return 0;
}

// Reads the keys at the time of the call, not from the event. Left shift with control gives 0x01 |
// 0x02 = 0x03.
uint8_t UiKeyModifiers() {
  uint8_t bits = 0;
  if (Held(0xa0) || Held(0xa1)) bits |= 0x01;
  if (Held(0x11)) bits |= 0x02;
  if (Held(0x12)) bits |= 0x04;
  // The lock keys count while held, not by their toggle state.
  if (Held(0x14)) bits |= 0x08;
  if (Held(0x90)) bits |= 0x10;
  if (Held(0x91)) bits |= 0x20;
  return bits;
}

// Returns the runtime's code, or 0 for an unmapped key, which is dropped before any event is made.
// Without a manager, or with a handler or clipboard of another type, only the edit commands are
// skipped and the key is still handed on.
uint32_t UiView::TranslateKey(uint32_t virtualKey, bool down, bool allowEditCommands) {
  const uint32_t code = UiRuntimeKeyCode(virtualKey);
  if (code == 0) return 0;
  UiKeyEvent event;
  event.kind = down ? UiEventKeyDown : UiEventKeyUp;
  event.keyCode = code;
  event.modifiers = UiKeyModifiers();
  UiManager* manager = GetUiManager();
  auto* handler = manager != nullptr ? dynamic_cast<UiKeyHandlerState*>(manager->KeyboardHandler()) : nullptr;
  auto* clipboard = manager != nullptr ? dynamic_cast<UiClipboard*>(manager->Clipboard()) : nullptr;
  if (allowEditCommands && handler != nullptr && clipboard != nullptr) {
    const uint32_t command = handler->Translate(code, static_cast<uint8_t>(event.modifiers), !down);
    if (command == UiKeyHandlerState::PasteCommand) {
      std::string text;
      platform::GetClipboardText(&text);
      const WideString wide = WideString::FromUtf8(text);
      // The font comes from this view, whereas copy below takes its text from the manager's
      // focused view. UiKeyHook calls this on the focused view, so there the two are the same.
      const EngineString font = GetFocusedFont();
      // A text the focused field's font cannot show stays off the runtime's
      // clipboard; the key still reaches the movie.
      if (manager->CanDisplayText(font.CStr(), wide.View())) clipboard->SetTextFromRuntime(wide.View(), false);
    } else if (command == UiKeyHandlerState::CopyCommand) {
      UiView* focused = manager->focusedView;
      if (focused != nullptr && focused->Movie() != nullptr && UiValue::IsDefined(focused->BoundValue(0).value)) {
        const WideString wide = WideString::FromUtf8(focused->GetSelectedText().View());
        // Copied text must reach the system clipboard, hence true; pasted text has just come from
        // there, so paste passes false.
        clipboard->SetTextFromRuntime(wide.View(), true);
      }
    }
  }
  // Comes after the edit commands, so the clipboard is already filled when the movie gets the key.
  HandleKeyEvent(event);
  return code;
}

void UiView::HandleChar(uint32_t character) {
  // A hook replaces delivery completely. Without one the character goes to the focused view's
  // movie, even if this is another view.
  if (charHook != nullptr) {
    charHook(this, character);
    return;
  }
  UiView* focused = FocusedView();
  if (focused == nullptr) return;
  UiKeyEvent event;
  event.kind = UiEventChar;
  event.character = character;
  focused->Movie()->HandleEvent(event);
}

uint32_t UiKeyHook(uint32_t virtualKey, bool down) {
  UiView* view = UiKeyInputEnabled() ? FocusedView() : nullptr;
  // With no view to take the key, the virtual key comes back unchanged: left shift returns 0xa0
  // here, but 16 through a view.
  return view != nullptr ? view->TranslateKey(virtualKey, down, true) : virtualKey;
}

void UiCharHook(uint32_t character) {
  if (!UiAcceptsCharacter(character)) return;
  if (UiView* view = FocusedView()) view->HandleChar(character);
}

void UiWheelHook(int32_t steps) { UiCursorWheelInput(steps); }

void UiCursorModeHook(uint8_t mode) { UiCursorSuspendInput(mode != 0); }

// ---------------------------------------------------------------------------
// The runtime's clipboard

void UiClipboard::SetText(std::u16string_view text) {
  text_.assign(text);
  OnTextChanged(text);
}

void UiClipboard::OnTextChanged(std::u16string_view text) {
  // Only the copy to the system clipboard is held back; SetText has already stored the text.
  if (suppress) return;
  platform::SetClipboardText(EngineString::FromWide(text).View());
}

void UiClipboard::SetTextFromRuntime(std::u16string_view text, bool notify) {
  // Must be set before SetText, which calls OnTextChanged before it returns. Clearing it
  // afterwards lets a later direct SetText reach the system clipboard.
  suppress = !notify;
  SetText(text);
  suppress = false;
}

}  // namespace engine
