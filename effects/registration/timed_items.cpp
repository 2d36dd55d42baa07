/*
 * Searches raw arrays for a pointer, with one linear scan shared by the 16-byte and 48-byte
 * element layouts, and binds the shared sorted find and insert templates to objects whose 64-bit
 * key is their third word.
 */
#include "effects/registration/timed_items.h"

#include <cstddef>
#include <cstring>

#include "script/shared/sort.h"

namespace engine {

static_assert(offsetof(KeyedObjectHead, key) == 16, "the key is the third 8-byte word");

namespace {

template <size_t ElementSize, size_t Offset>
int32_t FindPointerAt(const void* items, int32_t count, const void* pointer) {
  static_assert(Offset + sizeof(void*) <= ElementSize);
  if (items == nullptr) return -1;
  const auto* bytes = static_cast<const unsigned char*>(items);
  for (int32_t i = 0; i < count; ++i) {
    const void* word;
    // memcpy reads the word out of untyped storage without assuming its type or alignment; in the
    // 48-byte form, element 2 is read at byte 48 * 2 + 40 = 136.
    std::memcpy(&word, bytes + ElementSize * static_cast<size_t>(i) + Offset, sizeof(word));
    if (word == pointer) return i;
  }
  return -1;
}

}  // namespace

int32_t FindPointerIndexSecondWord(const void* items, int32_t count, const void* pointer) {
  return FindPointerAt<2 * sizeof(void*), sizeof(void*)>(items, count, pointer);
}

int32_t FindPointerIndexAt40(const void* items, int32_t count, const void* pointer) {
  return FindPointerAt<48, 40>(items, count, pointer);
}

int32_t SortedPointerArray::Find(const EngineArray& array, const uint64_t* key) {
  return FindSortedPointer<uint64_t, 2>(array, key);
}

int32_t SortedPointerArray::Insert(EngineArray* array, void* const* element, int32_t mode) {
  return InsertSortedPointer<uint64_t, 2>(array, element, mode);
}

}  // namespace engine
