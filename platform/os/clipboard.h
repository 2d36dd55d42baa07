#pragma once
// An in-process clipboard holding one UTF-8 text. It does not reach the
// desktop's clipboard; it keeps what was set so that copy and paste work
// within the program and tests can read what was copied.
#include <cstdint>
#include <string>
#include <string_view>

namespace engine::platform {

// False (clipboard unchanged) when the text is not valid UTF-8.
bool SetClipboardText(std::string_view utf8);
// False when the clipboard holds no text; out is left empty then.
bool GetClipboardText(std::string* out);
bool HasClipboardText();
void ClearClipboard();
// Grows by one with every change (set or clear), like a change counter.
uint32_t GetClipboardSequenceNumber();

// True when the bytes form valid UTF-8 (no overlong forms, no surrogates,
// nothing above U+10FFFF).
bool IsValidUtf8(std::string_view text);

}  // namespace engine::platform
