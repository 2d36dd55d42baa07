/*
 * Formats bytes as pairs of hex digits; random text is a zeroed buffer, filled by the platform
 * generator, put through the same formatter.
 */
#include "engine/hex_text.h"

#include <vector>

#include "platform/os/random.h"

namespace engine {

std::string BytesToLowerHex(const void* bytes, size_t count) {
  static constexpr char kDigits[] = "0123456789abcdef";
  const auto* in = static_cast<const unsigned char*>(bytes);
  std::string text(count * 2, '0');
  for (size_t i = 0; i < count; ++i) {
    // For 0xA7, index 10 gives 'a', then index 7 gives '7'.
    text[2 * i] = kDigits[in[i] >> 4];
    text[2 * i + 1] = kDigits[in[i] & 0x0f];
  }
  return text;
}

std::string RandomHexText(size_t count) {
  std::vector<unsigned char> bytes(count, 0);
  if (count > 0) platform::GetRandomBytes(bytes.data(), count);
  return BytesToLowerHex(bytes.data(), count);
}

}  // namespace engine
