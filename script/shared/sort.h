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

// Members whose cost is negative or not a number come first (equivalent to
// one another); then larger costs before smaller ones. Serves every record
// with a float `cost`: the update groups' members and the object-list job's
// entries alike.
struct CostOrder {
  static bool Unmeasured(float cost) { return !(cost >= 0.0f); }
  template <class Record>
  bool operator()(const Record& a, const Record& b) const {
    const bool aNew = Unmeasured(a.cost);
    const bool bNew = Unmeasured(b.cost);
    if (aNew || bNew) return aNew && !bNew;
    return a.cost > b.cost;
  }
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

// ---------------------------------------------------------------------------
// Generic algorithms (last inclusive where the name says so)

// Moves the element at `hole` down the heap [first, end) and returns its
// final index. The heap's first element is the one that comes last.
template <class T, class Before>
int32_t SiftDownRange(T* first, T* hole, T* end, Before before) {
  const ptrdiff_t count = end - first;
  ptrdiff_t h = hole - first;
  T value = std::move(*hole);
  for (;;) {
    ptrdiff_t child = 2 * h + 1;
    if (child >= count) break;
    if (child + 1 < count && before(first[child], first[child + 1])) ++child;
    if (!before(value, first[child])) break;
    first[h] = std::move(first[child]);
    h = child;
  }
  first[h] = std::move(value);
  return static_cast<int32_t>(h);
}

template <class T, class Before>
void MakeHeapRange(T* first, T* end, Before before) {
  const ptrdiff_t count = end - first;
  if (count < 2) return;
  for (ptrdiff_t i = count / 2; i >= 0; --i) SiftDownRange(first, first + i, end, before);
}

// Heap sort of [first, last].
template <class T, class Before>
void HeapSortRange(T* first, T* last, Before before) {
  if (last - first < 1) return;
  MakeHeapRange(first, last + 1, before);
  for (T* e = last; e > first; --e) {
    std::swap(*first, *e);
    SiftDownRange(first, first, e, before);
  }
}

// Insertion sort of [first, last]; never moves an element past one it is
// equivalent to.
template <class T, class Before>
void InsertionSortRange(T* first, T* last, Before before) {
  if (last - first < 1) return;
  for (T* i = first + 1; i <= last; ++i) {
    if (!before(*i, *(i - 1))) continue;
    T value = std::move(*i);
    T* j = i;
    do {
      *j = std::move(*(j - 1));
      --j;
    } while (j > first && before(value, *(j - 1)));
    *j = std::move(value);
  }
}

// Sorts [first, last], last inclusive, with the given depth budget.
template <class T, class Before>
void SortRange(T* first, T* last, Before before, int32_t depth) {
  while (last - first > 10) {
    if (--depth <= 0) {
      HeapSortRange(first, last, before);
      return;
    }
    T* mid = first + (last - first + 1) / 2;
    if (before(*mid, *first)) std::swap(*first, *mid);
    if (before(*last, *first)) std::swap(*first, *last);
    if (before(*last, *mid)) std::swap(*mid, *last);
    std::swap(*mid, *(last - 1));
    const T pivot = *(last - 1);
    // *last does not come before the pivot, so i stops at last - 1 at the
    // latest.
    T* i = first + 1;
    T* j = last - 2;
    for (;;) {
      while (before(*i, pivot)) ++i;
      while (i < j && !before(*j, pivot)) --j;
      if (i >= j) break;
      std::swap(*i, *j);
      ++i;
      --j;
    }
    std::swap(*i, *(last - 1));
    SortRange(i + 1, last, before, depth);
    last = i - 1;
  }
  InsertionSortRange(first, last, before);
}

// 2 x floor(log2 count): count 2 gives 2, count 12 gives 6.
inline int32_t SortDepthBudget(ptrdiff_t count) {
  int32_t halvings = 0;
  while (count > 1) {
    count >>= 1;
    ++halvings;
  }
  return 2 * halvings;
}

// Sorts [first, end).
template <class T, class Before>
void SortElements(T* first, T* end, Before before) {
  if (end - first < 2) return;
  SortRange(first, end - 1, before, SortDepthBudget(end - first));
}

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

}  // namespace engine
