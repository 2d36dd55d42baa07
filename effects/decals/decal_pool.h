#pragma once
// Fixed-capacity index allocators of the decal records and of the count
// slots. Indices are handed out in order until the capacity is reached;
// freed ones are reused last-freed first, and once every index handed out
// is free again the pool starts over from 0.
#include <cstdint>

namespace engine::effects {

template <int32_t N>
struct FixedIndexPool {
  int32_t freeIndices[N] = {};
  int32_t freeCount = 0;
  int32_t highWater = 0;

  static constexpr int32_t Capacity = N;

  // An index, or -1 when all N are in use.
  int32_t Take() {
    if (freeCount > 0) return freeIndices[--freeCount];
    if (highWater < N) return highWater++;
    return -1;
  }
  // Indices outside the pool, or more gives than takes, are ignored.
  void Give(int32_t index) {
    if (index < 0 || index >= highWater || freeCount >= highWater) return;
    freeIndices[freeCount++] = index;
    if (freeCount == highWater) Reset();
  }
  void Reset() { freeCount = 0, highWater = 0; }
  int32_t InUse() const { return highWater - freeCount; }
};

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

}  // namespace engine::effects
