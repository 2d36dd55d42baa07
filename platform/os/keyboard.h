#pragma once
// Synthetic keyboard events. The stand-in records each call and never
// injects a key into the desktop session; tests and tools read the record.
#include <cstdint>
#include <vector>

namespace engine::platform {

inline constexpr uint32_t kKeyEventExtended = 1;
inline constexpr uint32_t kKeyEventKeyUp = 2;

struct KeyboardEventRecord {
  uint8_t virtualKey = 0;
  uint8_t scanCode = 0;
  uint32_t flags = 0;
};

void SendKeyboardEvent(uint8_t virtualKey, uint8_t scanCode, uint32_t flags);
// The calls made since the last take, oldest first (at most 1,024 are kept).
std::vector<KeyboardEventRecord> TakeKeyboardEvents();

}  // namespace engine::platform
