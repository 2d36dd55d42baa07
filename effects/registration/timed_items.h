#pragma once
// The timed item order and the small searches of the effect registration.
// The timed entries are the cost entries of the object model (item, time,
// batch; a negative time: not measured yet), ordered unmeasured first and
// then from the longest time to the shortest by the one introspective sort
// of script/shared/sort.h; the object-list job cuts its batches from it.
#include <cstdint>

#include "core/objects/sorted_tables.h"
#include "engine/array.h"

namespace engine {

using TimedEntry = CostEntry;
// Not stable: equivalent entries may end in any order.
inline void SortTimedEntries(TimedEntry* first, TimedEntry* end) { SortCostEntries(first, end); }

// An array (pointer elements, word 0x8000008) of objects that carry an
// unsigned 64-bit key after two word-sized members, kept in ascending key
// order.
struct KeyedObjectHead {
  void* first;
  void* second;
  uint64_t key;
};

// Index-of-pointer searches over arrays of fixed-size elements (the
// first-word form over two-word elements is FindEntryIndex16 of
// core/objects/sorted_tables.h): the index of the first element whose
// second word (elements of two words), or whose sixth word at byte 40
// (elements of 48 bytes), equals `pointer`, null included; -1 when none, or
// when the count is not positive.
int32_t FindPointerIndexSecondWord(const void* items, int32_t count, const void* pointer);
int32_t FindPointerIndexAt40(const void* items, int32_t count, const void* pointer);

namespace SortedPointerArray {
// The index of an element with the key, -1 when none (or no key).
int32_t Find(const EngineArray& array, const uint64_t* key);
// Puts the element in by its key: an absent key goes where the search
// ended; a present one: mode 0 replaces the element, 1 keeps the array,
// 2 inserts before the equal one (each answers that index), other modes
// answer -1 and change nothing. -1 too when the array cannot grow.
int32_t Insert(EngineArray* array, void* const* element, int32_t mode);
}  // namespace SortedPointerArray

}  // namespace engine
