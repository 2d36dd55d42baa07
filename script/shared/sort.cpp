/*
 * Binds the shared sort templates to concrete element types and orders, and searches and edits
 * arrays of plain values. The binary searches, the set inserts and `UniqueSortedInts` rely on the
 * array already being sorted ascending by the element type's own comparison. An insert runs the
 * search first, then lets `DecideSortedInsert` turn its result and the mode into one step.
 */
#include "script/shared/sort.h"

#include <cstring>

#include "engine/array.h"

namespace engine {

void SortInts(int32_t* first, int32_t* end, IntOrder order) { SortElements(first, end, order); }
void HeapSortInts(int32_t* first, int32_t* last, IntOrder order) { HeapSortRange(first, last, order); }
void InsertionSortInts(int32_t* first, int32_t* last) { InsertionSortRange(first, last, IntOrder{}); }
void SortPointers(void** first, void** end) { SortElements(first, end, PointerOrder{}); }
void SortPointerPairs(PointerValuePair* first, PointerValuePair* end) { SortElements(first, end, PointerPairOrder{}); }
void InsertionSortU64(uint64_t* first, uint64_t* last) { InsertionSortRange(first, last, U64Order{}); }
void MakeHeapInts(int32_t* first, int32_t* end) { MakeHeapRange(first, end, IntOrder{}); }
int32_t SiftDownInts(int32_t* first, int32_t* hole, int32_t* end, IntOrder order) {
  return SiftDownRange(first, hole, end, order);
}
int32_t SiftDownByKey(KeyedPair* first, KeyedPair* hole, KeyedPair* end, KeyOrder order) {
  return SiftDownRange(first, hole, end, order);
}

int32_t IndexOfPointer(void* const* items, int32_t count, void* const* value) {
  if (!items || !value) return -1;
  // Going upward makes the lowest index win among duplicates; a count of zero or less skips the
  // loop and gives -1.
  for (int32_t i = 0; i < count; ++i)
    if (items[i] == *value) return i;
  return -1;
}

int32_t IndexOfRecordPointer(const void* records, int32_t count, void* const* value) {
  if (!records || !value) return -1;
  const auto* bytes = static_cast<const unsigned char*>(records);
  for (int32_t i = 0; i < count; ++i) {
    void* item;
    // Copying the bytes out reads the field without needing `records` to be aligned or typed as
    // pointers. Record 3, for example, is read from byte 48.
    std::memcpy(&item, bytes + 16 * static_cast<size_t>(i), sizeof(item));
    if (item == *value) return i;
  }
  return -1;
}

int32_t IndexOfRecordInt(const void* records, int32_t count, const int32_t* value) {
  if (!records || !value) return -1;
  const auto* bytes = static_cast<const unsigned char*>(records);
  for (int32_t i = 0; i < count; ++i) {
    int32_t item;
    std::memcpy(&item, bytes + 16 * static_cast<size_t>(i), sizeof(item));
    if (item == *value) return i;
  }
  return -1;
}

namespace {

using SearchResult = SortedSearchResult;

template <class T>
SearchResult Search(const EngineArray& array, T value) {
  // The element is its own key, so `T` alone decides the order: the bits 0xFFFFFFFF sort below 1
  // as `int32_t` but above it as `uint32_t`.
  return SearchSortedByKey<T>(array, value, [](const T& item) -> const T& { return item; });
}

}  // namespace

int32_t BinarySearchInts(const EngineArray& array, const int32_t* value) {
  return value ? Search<int32_t>(array, *value).index : -1;
}

int32_t BinarySearchUInts(const EngineArray& array, const uint32_t* value) {
  return value ? Search<uint32_t>(array, *value).index : -1;
}

namespace {

// With {10, 20, 30}, adding 25 ends the search at 2 and inserts there. Adding 20 matches index 1:
// modes 0 and 1 return 1 with the contents unchanged, mode 2 gives {10, 20, 20, 30} and returns 1,
// and any other mode returns -1.
template <class T>
int32_t SortedSetInsert(EngineArray* array, const T* value, int32_t mode) {
  if (!array || !value) return -1;
  const T v = *value;  // `value` may point into the array
  const SortedInsertStep step = DecideSortedInsert(Search<T>(*array, v), mode);
  if (step.replace) ArrayAt<T>(*array, step.index) = v;
  if (!step.insert) return step.index;
  const int32_t at = step.index;
  if (!array->InsertAt(at, 1, &v, ElementWordOf<T>())) return -1;
  return at;
}

}  // namespace

int32_t SortedIntSetInsert(EngineArray* array, const int32_t* value, int32_t mode) {
  return SortedSetInsert(array, value, mode);
}

int32_t BinarySearchU64s(const EngineArray& array, const uint64_t* value) {
  return value ? Search<uint64_t>(array, *value).index : -1;
}

int32_t SortedU64SetInsert(EngineArray* array, const uint64_t* value, int32_t mode) {
  return SortedSetInsert(array, value, mode);
}

int32_t UniqueSortedInts(EngineArray* array) {
  if (!array || !array->items || array->count < 2) return 0;
  int32_t* items = static_cast<int32_t*>(array->items);
  int32_t kept = 0;
  int32_t duplicates = 0;
  // `items[0..kept]` holds the distinct values so far, and `kept` equals `i - duplicates` after
  // each pass. {1, 1, 2, 2, 3} becomes {1, 2, 1, 2, 3} at i = 2 and {1, 2, 3, 2, 1} at i = 4, so
  // the count drops to 3 and 2 is returned.
  for (int32_t i = 1; i < array->count; ++i) {
    if (items[i] == items[kept]) {
      ++duplicates;
      continue;
    }
    ++kept;
    // Before the first duplicate `kept` equals `i`, so there is nothing to move.
    if (duplicates > 0) std::swap(items[kept], items[i]);
  }
  array->count -= duplicates;
  return duplicates;
}

}  // namespace engine
