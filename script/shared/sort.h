#pragma once
// Sorting and searching of small arrays: sets of 32-bit indices kept sorted
// in EngineArrays, records ordered by a float key, and update-group members
// ordered by measured cost.
//
// One introspective sort serves every element type: median-of-three
// partitioning while a range holds more than 11 elements, a depth budget of
// 2 x floor(log2 count) partition steps after which the range is heap-sorted,
// and insertion sort for what is left. It allocates nothing. The order is a
// stateless comparator `before(a, b)`: true when a comes before b.
#include <cstddef>
#include <cstdint>
#include <utility>

#include "engine/sort.h"

namespace engine {

struct EngineArray;

// An 8-byte record ordered by its float key.
struct KeyedPair {
  uint32_t word;
  float key;
};
static_assert(sizeof(KeyedPair) == 8);

// An update-group member with its measured cost (new members enter with -1).
template <class Member>
struct CostRecord {
  Member* member;
  float cost;
  int32_t batchRun;
};

struct IntOrder {
  bool operator()(int32_t a, int32_t b) const { return a < b; }
};

struct KeyOrder {
  bool operator()(const KeyedPair& a, const KeyedPair& b) const { return a.key < b.key; }
};

// Object pointers by address.
struct PointerOrder {
  bool operator()(const void* a, const void* b) const { return reinterpret_cast<uintptr_t>(a) < reinterpret_cast<uintptr_t>(b); }
};

// An object pointer with an 8-byte value, ordered by the object's address.
struct PointerValuePair {
  void* object;
  uint64_t value;
};
struct PointerPairOrder {
  bool operator()(const PointerValuePair& a, const PointerValuePair& b) const {
    return PointerOrder{}(a.object, b.object);
  }
};

// Texts (EngineString) by their own Less.
struct TextOrder {
  template <class Text>
  bool operator()(const Text& a, const Text& b) const {
    return a.Less(b.View());
  }
};

struct U64Order {
  bool operator()(uint64_t a, uint64_t b) const { return a < b; }
};

// The engine's sort under its other names: the routine, its recursive
// range step and its two fallbacks are the ones above.
template <class T, class Before>
void EngineSort(T* first, T* end, Before before) {
  SortElements(first, end, before);
}
template <class T, class Before>
void EngineSortRange(T* first, T* last, Before before, int32_t budget) {
  SortRange(first, last, before, budget);
}
template <class T, class Before>
void EngineHeapSort(T* first, T* last, Before before) {
  HeapSortRange(first, last, before);
}
template <class T, class Before>
void EngineInsertionSort(T* first, T* last, Before before) {
  InsertionSortRange(first, last, before);
}
template <class T, class Before>
int32_t EngineHeapSift(T* first, T* hole, T* end, Before before) {
  return SiftDownRange(first, hole, end, before);
}

// ---------------------------------------------------------------------------
// Instantiations by name

void SortInts(int32_t* first, int32_t* end, IntOrder order = {});
void HeapSortInts(int32_t* first, int32_t* last, IntOrder order = {});
void InsertionSortInts(int32_t* first, int32_t* last);
void MakeHeapInts(int32_t* first, int32_t* end);
int32_t SiftDownInts(int32_t* first, int32_t* hole, int32_t* end, IntOrder order = {});
int32_t SiftDownByKey(KeyedPair* first, KeyedPair* hole, KeyedPair* end, KeyOrder order = {});
void SortPointers(void** first, void** end);
void SortPointerPairs(PointerValuePair* first, PointerValuePair* end);
// Small lists of 64-bit values are sorted by insertion only.
void InsertionSortU64(uint64_t* first, uint64_t* last);
template <class Text>
void SortTexts(Text* first, Text* end) {
  SortElements(first, end, TextOrder{});
}

template <class Member>
void SortByCost(CostRecord<Member>* first, CostRecord<Member>* end, CostOrder order = {}) {
  SortElements(first, end, order);
}
template <class Member>
void HeapSortByCost(CostRecord<Member>* first, CostRecord<Member>* last, CostOrder order = {}) {
  HeapSortRange(first, last, order);
}
template <class Member>
void InsertionSortByCost(CostRecord<Member>* first, CostRecord<Member>* last) {
  InsertionSortRange(first, last, CostOrder{});
}
template <class Member>
void MakeHeapByCost(CostRecord<Member>* first, CostRecord<Member>* end) {
  MakeHeapRange(first, end, CostOrder{});
}
template <class Member>
int32_t SiftDownByCost(CostRecord<Member>* first, CostRecord<Member>* hole, CostRecord<Member>* end,
                       CostOrder order = {}) {
  return SiftDownRange(first, hole, end, order);
}

// ---------------------------------------------------------------------------
// Searches: the index found, or -1.

// Linear, from index 0 upward.
int32_t IndexOfPointer(void* const* items, int32_t count, void* const* value);
// Over 16-byte records: compares their first 8 bytes (a pointer) or their
// first 32-bit integer.
int32_t IndexOfRecordPointer(const void* records, int32_t count, void* const* value);
int32_t IndexOfRecordInt(const void* records, int32_t count, const int32_t* value);

// The halving over a sorted EngineArray of E by the key `keyOf(element)`:
// the index of an equal element (for a run of equal keys, whichever the
// halving meets first) or -1, and where the search ended (the first element
// with a greater key, or the end).
struct SortedSearchResult {
  int32_t index;
  int32_t lo;
};
template <class E, class K, class KeyOf>
SortedSearchResult SearchSortedByKey(const EngineArray& array, const K& key, KeyOf keyOf);
// The same over `count` elements at `items`.
template <class E, class K, class KeyOf>
SortedSearchResult SearchSortedItems(const E* items, int32_t count, const K& key, KeyOf keyOf);

// The mode rule of the keyed inserts into sorted arrays. On a match: mode 0
// (replace the value) and mode 1 (keep it) answer the match's index with
// `insert` false, mode 2 inserts before the match, other modes answer -1.
// Without a match the new element goes where the search ended.
struct SortedInsertStep {
  int32_t index;  // where to insert, or the answer when `insert` is false
  bool insert;
  bool replace;  // mode 0 on a match
};
inline SortedInsertStep DecideSortedInsert(const SortedSearchResult& found, int32_t mode) {
  if (found.index < 0) return {found.lo, true, false};
  switch (mode) {
    case 0:
      return {found.index, false, true};
    case 1:
      return {found.index, false, false};
    case 2:
      return {found.index, true, false};
    default:
      return {-1, false, false};
  }
}

// Binary searches of a sorted array of i32 (u32 compares unsigned); for a run
// of equal values, whichever index the halving meets first.
int32_t BinarySearchInts(const EngineArray& array, const int32_t* value);
int32_t BinarySearchUInts(const EngineArray& array, const uint32_t* value);

// Inserts into a sorted set. On a match: mode 0 overwrites and returns the
// index, mode 1 changes nothing and returns it, mode 2 inserts before the
// match and returns its index, other modes return -1. Without a match the
// value goes where the search ended and that index is returned. -1 when the
// array cannot grow.
int32_t SortedIntSetInsert(EngineArray* array, const int32_t* value, int32_t mode);
// The same over u64 keys (compared unsigned: a key with the top bit set
// sorts after every key without it).
int32_t BinarySearchU64s(const EngineArray& array, const uint64_t* value);
int32_t SortedU64SetInsert(EngineArray* array, const uint64_t* value, int32_t mode);

// Removes duplicates from a sorted array, keeping the distinct values in
// order at the front; returns how many were removed.
int32_t UniqueSortedInts(EngineArray* array);

}  // namespace engine

#include "engine/array.h"

namespace engine {

template <class E, class K, class KeyOf>
SortedSearchResult SearchSortedItems(const E* items, int32_t count, const K& key, KeyOf keyOf) {
  int32_t lo = 0;
  int32_t hi = items ? count : 0;
  while (lo != hi) {
    const int32_t mid = static_cast<int32_t>((static_cast<uint32_t>(lo) + static_cast<uint32_t>(hi)) >> 1);
    const K& at = keyOf(items[mid]);
    if (at < key) {
      lo = mid + 1;
    } else if (at == key) {
      return SortedSearchResult{mid, lo};
    } else {
      hi = mid;
    }
  }
  return SortedSearchResult{-1, lo};
}

template <class E, class K, class KeyOf>
SortedSearchResult SearchSortedByKey(const EngineArray& array, const K& key, KeyOf keyOf) {
  return SearchSortedItems(static_cast<const E*>(array.items), array.count, key, keyOf);
}

// Arrays of object pointers (element word 0x8000008) kept in ascending order
// of a key that each object carries at its `KeyWord`-th 8-byte word; `Key`
// says how keys compare (signed or unsigned 64 bits).
template <class Key, int KeyWord>
const Key& PointeeKey(void* const& element) {
  return *reinterpret_cast<const Key*>(static_cast<const char*>(element) + 8 * KeyWord);
}

// The index of an element with the key, -1 when none (or no key).
template <class Key, int KeyWord>
int32_t FindSortedPointer(const EngineArray& array, const Key* key) {
  if (key == nullptr) return -1;
  return SearchSortedByKey<void*>(array, *key, &PointeeKey<Key, KeyWord>).index;
}

// Puts the element in by its key: an absent key goes where the search
// ended; a present one: mode 0 replaces the element, 1 keeps the array, 2
// inserts before the equal one (each answers that index), other modes
// answer -1 and change nothing. -1 too when the array cannot grow.
template <class Key, int KeyWord>
int32_t InsertSortedPointer(EngineArray* array, void* const* element, int32_t mode) {
  if (array == nullptr || element == nullptr || *element == nullptr) return -1;
  void* const added = *element;  // the element may live in the array
  const SortedInsertStep step =
      DecideSortedInsert(SearchSortedByKey<void*>(*array, PointeeKey<Key, KeyWord>(added), &PointeeKey<Key, KeyWord>),
                         mode);
  if (step.replace) static_cast<void**>(array->items)[step.index] = added;
  if (!step.insert) return step.index;
  return array->InsertAt(step.index, 1, &added, 0x8000008u) != nullptr ? step.index : -1;
}

}  // namespace engine
