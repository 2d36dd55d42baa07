// Stands in for the display support library in the tests: it writes what it
// was given into the caller's buffer so a test sees the call arrive.
#include <cstdint>
#include <cstdio>

extern "C" __attribute__((visibility("default"))) uint8_t DisplaySupportCall(const char* first, uint8_t second,
                                                                            uint32_t capacity, char* out) {
  if (out == nullptr || capacity == 0) return 0;
  std::snprintf(out, capacity, "%s|%u|%u", first != nullptr ? first : "", static_cast<unsigned>(second),
                static_cast<unsigned>(capacity));
  return 7;
}
