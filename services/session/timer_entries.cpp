/*
 * Keeps timer entries sorted by due time in untyped array storage. InsertByDue searches, lets a
 * shared step choose between replacing, inserting and leaving things alone, and then applies that
 * choice.
 */
#include "services/session/timer_entries.h"

#include <cmath>
#include <new>

namespace engine {

void TimerEntryArray::Destroy(EngineArray* array) {
  if (array == nullptr) return;
  for (int32_t i = 0; i < array->count; ++i) At(*array, i)->~TimerEntry();
  array->count = 0;
  array->Free();
}

int32_t TimerEntryArray::FindId(const TimerEntry* first, int32_t count, int32_t id) {
  // A linear scan, because the array is ordered by due time and not by id.
  for (int32_t i = 0; i < count; ++i) {
    if (first[i].id == id) return i;
  }
  return -1;
}

int32_t TimerEntryArray::InsertByDue(EngineArray* array, const TimerEntry& entry, int32_t mode) {
  // NaN compares false with everything, so such an entry would break the order the search relies
  // on.
  if (array == nullptr || std::isnan(entry.due)) return -1;
  const SortedSearchResult found =
      SearchSortedByKey<TimerEntry, float>(*array, entry.due, [](const TimerEntry& e) -> const float& { return e.due; });
  const SortedInsertStep step = DecideSortedInsert(found, mode);
  if (step.replace) {
    TimerEntry* target = At(*array, step.index);
    // The caller may pass the very entry that is being replaced.
    if (target != &entry) *target = entry;
    return step.index;
  }
  if (!step.insert) return step.index;
  // `entry` may live in this array: copy it before the array moves.
  TimerEntry copy = entry;
  void* slot = array->InsertAt(step.index, 1, nullptr, EntryWord);
  if (slot == nullptr) return -1;
  ::new (slot) TimerEntry(static_cast<TimerEntry&&>(copy));
  return step.index;
}

}  // namespace engine
