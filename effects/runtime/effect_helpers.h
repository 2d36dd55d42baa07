#pragma once
// Small lookups and packing helpers of the effect modules.
#include <cstdint>
#include <cstring>
#include <string_view>

#include "engine/math.h"
#include "engine/string.h"

namespace engine {

// The index of the first element equal to `key` (by pointer), -1 when none
// or the count is not positive.
template <class T>
int32_t FindPointerIndex(T* const* items, int32_t count, const T* key) {
  for (int32_t i = 0; i < count; ++i) {
    if (items[i] == key) return i;
  }
  return -1;
}

// The index of the first element whose member (by `get`) equals the text;
// null text never matches.
template <class E, class Get>
int32_t FindByText(const E* items, int32_t count, const char* text, Get get) {
  if (text == nullptr) return -1;
  const std::string_view wanted(text);
  for (int32_t i = 0; i < count; ++i) {
    if (get(items[i]) == wanted) return i;
  }
  return -1;
}

// Binary search by name over records sorted in ascending byte order; the
// index of the equal record or -1.
template <class E, class Get>
int32_t FindSortedByName(const E* items, int32_t count, std::string_view name, Get get) {
  int32_t lo = 0;
  int32_t hi = count;
  while (lo < hi) {
    const int32_t mid = lo + (hi - lo) / 2;
    const int order = get(items[mid]).Compare(name);
    if (order == 0) return mid;
    if (order < 0) {
      lo = mid + 1;
    } else {
      hi = mid;
    }
  }
  return -1;
}

// The packed entry of the emitter shapes: the largest finite float, a value
// and a flag, a vector, a 16-bit value, a 64-bit value of -1 and the half of
// a random offset.
struct PackedEntry {
  float distance;
  uint32_t value;
  uint8_t flag;
  Float3 vector;
  uint16_t small;
  int64_t key;
  uint16_t randomHalf;
};
inline constexpr float PackedEntryOffset = 0.5f;
inline constexpr float PackedEntryScale = 2.0f;
inline constexpr Float3 PackedEntryVector{0.0f, 1.0f, 0.0f};
// Draws its random value from the global generator.
void InitPackedEntry(PackedEntry& entry);

}  // namespace engine
