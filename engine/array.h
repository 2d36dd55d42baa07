#pragma once
// EngineArray: the engine's untyped growable array {items, count, capacity}.
// Its operations take an element word: the buffer alignment in the top byte
// and the element size in the low 24 bits (alignment 8 and size 16 give
// 0x8000010). An alignment byte of 0 means the allocator default (16).
//
// Elements are moved as bytes (the buffer grows by reallocation), so only
// types whose bytes may be relocated belong here; the operations themselves
// copy plain bytes, and owners construct and destroy non-trivial elements
// around them. The struct owns no destructor: its owner calls Free.
//
// Every operation refuses a count that would not fit in int32 or a bad
// element word and then returns false or null, leaving the array as it was.
#include <cstddef>
#include <cstdint>

namespace engine {

constexpr uint32_t MakeElementWord(uint32_t size, uint32_t alignment) {
  return (alignment << 24) | (size & 0xffffffu);
}
constexpr uint32_t ElementSizeOf(uint32_t elementWord) { return elementWord & 0xffffffu; }
constexpr uint32_t ElementAlignmentOf(uint32_t elementWord) { return elementWord >> 24; }

template <class T>
constexpr uint32_t ElementWordOf() {
  static_assert(sizeof(T) <= 0xffffff && alignof(T) <= 0xff, "element too large for an element word");
  return MakeElementWord(static_cast<uint32_t>(sizeof(T)), static_cast<uint32_t>(alignof(T)));
}

struct EngineArray {
  void* items = nullptr;
  int32_t count = 0;
  int32_t capacity = 0;

  // Construction on raw storage: the previous fields are not read or freed.
  // On failure the array is left empty.
  // `newCount` zero-filled elements.
  bool ConstructSized(int32_t newCount, uint32_t elementWord);
  // `newCount` copies of the element at `value`.
  bool ConstructFilled(int32_t newCount, uint32_t elementWord, const void* value);
  // A copy of `newCount` elements at `source` (null only when newCount is 0).
  bool ConstructFrom(int32_t newCount, uint32_t elementWord, const void* source);

  // Capacity at least `minimumCapacity`, raised to exactly that when smaller.
  // The other operations that add elements grow the capacity geometrically.
  bool Reserve(int32_t minimumCapacity, uint32_t elementWord);
  bool EnsureCapacity(int32_t minimumCapacity, uint32_t elementWord);

  // Adds one element at the end (zero-filled, or a copy of `value`, which may
  // point into this array) and returns its address; null on failure.
  void* Grow(uint32_t elementWord);
  void* Grow(uint32_t elementWord, const void* value);

  // Opens `insertCount` slots at `index` (0..count), filled from `source`
  // (which may point into this array) or zero-filled when it is null; returns
  // the address of the first opened slot, null on failure.
  void* InsertAt(int32_t index, int32_t insertCount, const void* source, uint32_t elementWord);

  // Sets the count; new elements are zero-filled (Resize) or copies of
  // `value` (ResizeFilled; `value` may point into this array). Shrinking
  // keeps the capacity.
  bool Resize(int32_t newCount, uint32_t elementWord);
  bool ResizeFilled(int32_t newCount, uint32_t elementWord, const void* value);

  // Appends source elements [first, first + rangeCount); rangeCount -1 means
  // to the end of the source, and a range past the end is cut there. The
  // source may be this array.
  bool AppendRange(const EngineArray& source, int32_t first, int32_t rangeCount,
                   uint32_t elementWord);

  // Becomes a copy of the source's elements; nothing happens when the source
  // is this array.
  bool AssignFrom(const EngineArray& source, uint32_t elementWord);

  // Removes [index, index + removeCount), moving later elements down.
  bool RemoveAt(int32_t index, int32_t removeCount, uint32_t elementWord);

  // Frees the storage and leaves the array empty. The argument (an alignment
  // or element word at the call sites) is not needed: any free entry of the
  // allocator releases any block.
  void Free(uint32_t alignmentOrElementWord = 0);

  bool Empty() const { return count == 0; }
};

template <class T>
T* ArrayItems(const EngineArray& array) {
  return static_cast<T*>(array.items);
}

template <class T>
T& ArrayAt(const EngineArray& array, int32_t index) {
  return static_cast<T*>(array.items)[index];
}

}  // namespace engine
