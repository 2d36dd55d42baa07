#pragma once
// The UI keyboard: the key and character hooks that hand window input to
// the manager's focused view (while UI key input is on), the wheel and
// cursor-mode hooks that reach the primary UI cursor, and the translation
// of virtual keys into the movie runtime's key codes (UiView::TranslateKey,
// here too) with copy and paste between the runtime's clipboard and the
// system clipboard. UI thread only.
#include <cstdint>

namespace engine {

// The keyboard hooks pass keys through untouched while UI key input is off
// (UiKeyInputEnabled, ui/ui_global_functions.h).

// The runtime key code of a virtual key: letters, digits, numpad digits and
// function keys keep their value, other keys come from the key table, 0
// for a key without a code.
uint32_t UiRuntimeKeyCode(uint32_t virtualKey);
// The modifier bits (1 shift, 2 control, 4 alt, 8 caps lock, 0x10 num lock,
// 0x20 scroll lock) from the keys held now.
uint8_t UiKeyModifiers();

// The key unchanged while UI key input is off or no focused view has a
// movie; else what the focused view's TranslateKey answers.
uint32_t UiKeyHook(uint32_t virtualKey, bool down);
// Character 127 and characters while UI key input is off never reach a
// movie.
void UiCharHook(uint32_t character);
// Wheel steps and the cursor mode (non-zero: the cursor's input is
// suspended) for the primary UI cursor.
void UiWheelHook(int32_t steps);
void UiCursorModeHook(uint8_t mode);

}  // namespace engine
