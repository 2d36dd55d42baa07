#pragma once
// The ordered lists of the decal records in use; the records' and the count
// slots' index pools are the particle runtime's FixedIndexPool.
#include <cstdint>

#include "effects/particles/index_free_list.h"

namespace engine {

// An ordered list of record indices (creation order, oldest first).
template <int32_t N>
struct ActiveIndexList {
  int32_t items[N] = {};
  int32_t count = 0;

  bool Append(int32_t index) {
    if (count >= N) return false;
    items[count++] = index;
    return true;
  }
  int32_t Find(int32_t index) const {
    for (int32_t i = 0; i < count; ++i) {
      if (items[i] == index) return i;
    }
    return -1;
  }
  // Later entries shift down; false when the index is not listed.
  bool Remove(int32_t index) {
    const int32_t at = Find(index);
    if (at < 0) return false;
    for (int32_t i = at + 1; i < count; ++i) items[i - 1] = items[i];
    --count;
    return true;
  }
  void Clear() { count = 0; }
};

}  // namespace engine
