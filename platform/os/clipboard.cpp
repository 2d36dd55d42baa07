/*
 * Keeps one text for the whole process behind a single mutex. SetClipboardText checks the bytes
 * with IsValidUtf8 before it takes the lock, so bad input changes neither the text nor the
 * sequence number, and GetClipboardText copies the text out under the same lock.
 */
#include "platform/os/clipboard.h"

#include <mutex>

namespace engine::platform {

namespace {
struct Clipboard {
  std::mutex lock;
  std::string text;
  // Kept apart from the text because an empty string can be set and then counts as held text.
  bool hasText = false;
  uint32_t sequence = 0;
};

Clipboard& GetClipboard() {
  static Clipboard* clipboard = new Clipboard;  // kept until exit, usable from exit handlers
  return *clipboard;
}
}  // namespace

bool IsValidUtf8(std::string_view text) {
  const auto* p = reinterpret_cast<const unsigned char*>(text.data());
  const size_t n = text.size();
  size_t i = 0;
  while (i < n) {
    const unsigned char c = p[i];
    if (c < 0x80) {
      ++i;
      continue;
    }
    size_t length;
    uint32_t code;
    // 0x80 to 0xBF cannot start a character, and 0xC0 and 0xC1 could only start overlong forms, so
    // two-byte leads begin at 0xC2.
    if (c >= 0xC2 && c <= 0xDF) {
      length = 2;
      code = c & 0x1F;
    } else if (c >= 0xE0 && c <= 0xEF) {
      length = 3;
      code = c & 0x0F;
    } else if (c >= 0xF0 && c <= 0xF4) {
      length = 4;
      code = c & 0x07;
    } else {
      return false;
    }
    // A character cut off by the end of the text is invalid; the check also keeps the loop below
    // inside the bytes.
    if (n - i < length) return false;
    for (size_t k = 1; k < length; ++k) {
      if ((p[i + k] & 0xC0) != 0x80) return false;
      // Each continuation byte adds six bits: E2 82 AC gives 0x2, then 0x82, then 0x20AC.
      code = (code << 6) | (p[i + k] & 0x3F);
    }
    if ((length == 3 && code < 0x800) || (length == 4 && code < 0x10000)) return false;  // overlong
    if (code > 0x10FFFF || (code >= 0xD800 && code <= 0xDFFF)) return false;
    i += length;
  }
  return true;
}

bool SetClipboardText(std::string_view utf8) {
  if (!IsValidUtf8(utf8)) return false;
  Clipboard& c = GetClipboard();
  std::lock_guard<std::mutex> guard(c.lock);
  c.text.assign(utf8.data(), utf8.size());
  c.hasText = true;
  ++c.sequence;
  return true;
}

bool GetClipboardText(std::string* out) {
  if (!out) return false;
  Clipboard& c = GetClipboard();
  std::lock_guard<std::mutex> guard(c.lock);
  if (!c.hasText) {
    out->clear();
    return false;
  }
  *out = c.text;
  return true;
}

bool HasClipboardText() {
  Clipboard& c = GetClipboard();
  std::lock_guard<std::mutex> guard(c.lock);
  return c.hasText;
}

void ClearClipboard() {
  Clipboard& c = GetClipboard();
  std::lock_guard<std::mutex> guard(c.lock);
  c.text.clear();
  c.hasText = false;
  ++c.sequence;
}

uint32_t GetClipboardSequenceNumber() {
  Clipboard& c = GetClipboard();
  std::lock_guard<std::mutex> guard(c.lock);
  return c.sequence;
}

}  // namespace engine::platform
