#include "effects/registration/timed_items.h"

#include <cstddef>

#include "script/shared/sort.h"

namespace engine {

static_assert(offsetof(KeyedObjectHead, key) == 16, "the key is the third 8-byte word");

int32_t SortedPointerArray::Find(const EngineArray& array, const uint64_t* key) {
  return FindSortedPointer<uint64_t, 2>(array, key);
}

int32_t SortedPointerArray::Insert(EngineArray* array, void* const* element, int32_t mode) {
  return InsertSortedPointer<uint64_t, 2>(array, element, mode);
}

}  // namespace engine
