/*
 * Hashes key text; building each word from single bytes keeps the result independent of alignment
 * and machine byte order.
 */
#include "engine/string_map.h"

namespace engine {

uint32_t StringMapHash(std::string_view key) {
  const size_t words = key.size() / 4;
  uint32_t h = 0;
  for (size_t i = words; i-- > 0;) {
    const unsigned char* p = reinterpret_cast<const unsigned char*>(key.data()) + i * 4;
    const uint32_t word = static_cast<uint32_t>(p[0]) | static_cast<uint32_t>(p[1]) << 8 |
                          static_cast<uint32_t>(p[2]) << 16 | static_cast<uint32_t>(p[3]) << 24;
    h = h * 31u + word;
  }
  // For 6 bytes, words is 1: this takes bytes 5 and 4.
  for (size_t i = key.size(); i-- > words * 4;) h = h * 31u + static_cast<unsigned char>(key[i]);
  return h;
}

}  // namespace engine
