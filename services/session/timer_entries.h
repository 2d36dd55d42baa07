#pragma once
// Timer entries of the session module and the small array operations over
// them: an EngineArray of TimerEntry kept in ascending order of due time,
// and the integer-array helpers the group session uses (sorting, binary
// search, dropping adjacent duplicates: the shared ones of script/shared).
#include <cstdint>

#include "engine/array.h"
#include "engine/callable.h"
#include "script/shared/sort.h"

namespace engine {

struct TimerEntry {
  Callable<void()> callback;
  float start = 0.0f;  // seconds
  float due = 0.0f;    // seconds
  int32_t id = 0;
};

struct TimerEntryArray {
  static constexpr uint32_t EntryWord = MakeElementWord(sizeof(TimerEntry), 8);

  // Destroys every entry's callable, empties the array and frees it.
  static void Destroy(EngineArray* array);
  // The index of the first entry with the id; -1 when none or count <= 0.
  static int32_t FindId(const TimerEntry* first, int32_t count, int32_t id);
  // Inserts a copy of `entry` into the array ordered by due time. On an
  // equal due time: mode 0 replaces that entry, mode 1 changes nothing,
  // mode 2 inserts before it (each answers its index), other modes answer
  // -1. Otherwise the copy goes where the search ended. Due times compare
  // as floats; a NaN due time is refused (-1), as is a failed grow.
  static int32_t InsertByDue(EngineArray* array, const TimerEntry& entry, int32_t mode);
  static TimerEntry* At(const EngineArray& array, int32_t index) { return static_cast<TimerEntry*>(array.items) + index; }
};

// The integer-array helpers under the names the session code uses.
inline int32_t SortedIntIndexOf(const EngineArray& array, int32_t value) { return BinarySearchInts(array, &value); }
inline int32_t RemoveAdjacentDuplicates(EngineArray* array) { return UniqueSortedInts(array); }

}  // namespace engine
