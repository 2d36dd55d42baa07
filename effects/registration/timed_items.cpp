#include "effects/registration/timed_items.h"

#include "script/shared/sort.h"

namespace engine::effects {

namespace {
constexpr uint32_t PointerWord = 0x8000008u;
const uint64_t& KeyOf(void* const& element) { return static_cast<const KeyedObjectHead*>(element)->key; }
}  // namespace

int32_t SortedPointerArray::Find(const EngineArray& array, const uint64_t* key) {
  if (key == nullptr) return -1;
  return SearchSortedByKey<void*>(array, *key, &KeyOf).index;
}

int32_t SortedPointerArray::Insert(EngineArray* array, void* const* element, int32_t mode) {
  if (array == nullptr || element == nullptr || *element == nullptr) return -1;
  void* const added = *element;  // the element may live in the array
  const SortedInsertStep step = DecideSortedInsert(SearchSortedByKey<void*>(*array, KeyOf(added), &KeyOf), mode);
  if (step.replace) ArrayAt<void*>(*array, step.index) = added;
  if (!step.insert) return step.index;
  return array->InsertAt(step.index, 1, &added, PointerWord) != nullptr ? step.index : -1;
}

}  // namespace engine::effects
