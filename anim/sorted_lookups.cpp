#include "anim/sorted_lookups.h"

#include <cstring>

namespace engine {

namespace {

// Negative, zero or positive as a comes before, with or after b.
int32_t CompareTexts(const char* a, const char* b) {
  const auto* x = reinterpret_cast<const unsigned char*>(a != nullptr ? a : "");
  const auto* y = reinterpret_cast<const unsigned char*>(b != nullptr ? b : "");
  while (*x != 0 && *x == *y) {
    ++x;
    ++y;
  }
  return static_cast<int32_t>(*x) - static_cast<int32_t>(*y);
}

struct Search {
  int32_t index;  // an equal element, or -1
  int32_t lo;     // where the search ended
};

template <class Compare>
Search Halve(int32_t count, Compare compareAt) {
  int32_t lo = 0;
  int32_t hi = count;
  while (lo != hi) {
    const int32_t mid = static_cast<int32_t>((static_cast<uint32_t>(lo) + static_cast<uint32_t>(hi)) >> 1);
    const int32_t order = compareAt(mid);
    if (order == 0) return Search{mid, lo};
    if (order < 0) {
      lo = mid + 1;
    } else {
      hi = mid;
    }
  }
  return Search{-1, lo};
}

Search FindText(const EngineArray& array, const char* text) {
  const auto* items = static_cast<const char* const*>(array.items);
  return Halve(items != nullptr ? array.count : 0, [&](int32_t i) { return CompareTexts(items[i], text); });
}

Search FindKey(const EngineArray& array, uint16_t key) {
  const auto* items = static_cast<const U16ValuesRecord*>(array.items);
  return Halve(items != nullptr ? array.count : 0,
               [&](int32_t i) { return static_cast<int32_t>(items[i].key) - static_cast<int32_t>(key); });
}

// The slot an insert opens at `found`: the match for mode 2, the end of
// the search without one; -1 for an overwrite, a keep or an unknown mode
// (`answer` then holds the result).
int32_t InsertPosition(const Search& found, int32_t mode, int32_t* answer) {
  if (found.index < 0) return found.lo;
  *answer = (mode == 0 || mode == 1) ? found.index : -1;
  return mode == 2 ? found.index : -1;
}

}  // namespace

int32_t SortedCStringArray::Find(const EngineArray& array, const char* text) { return FindText(array, text).index; }

int32_t SortedCStringArray::Insert(EngineArray* array, const char* text, int32_t mode) {
  if (array == nullptr) return -1;
  const Search found = FindText(*array, text);
  int32_t answer = -1;
  const int32_t at = InsertPosition(found, mode, &answer);
  if (at < 0) {
    if (found.index >= 0 && mode == 0) static_cast<const char**>(array->items)[found.index] = text;
    return answer;
  }
  return array->InsertAt(at, 1, static_cast<const void*>(&text), ElementWord) != nullptr ? at : -1;
}

int32_t SortedU16Array::Find(const EngineArray& array, uint16_t key) { return FindKey(array, key).index; }

int32_t SortedU16Array::Insert(EngineArray* array, U16ValuesRecord* record, int32_t mode) {
  if (array == nullptr || record == nullptr) return -1;
  const Search found = FindKey(*array, record->key);
  int32_t answer = -1;
  const int32_t at = InsertPosition(found, mode, &answer);
  if (at < 0) {
    if (found.index >= 0 && mode == 0) {
      U16ValuesRecord& present = ArrayAt<U16ValuesRecord>(*array, found.index);
      present.key = record->key;
      // Exchange, then free what the present record held.
      const EngineArray former = present.values;
      present.values = record->values;
      record->values = former;
      record->values.Free(U16ValuesRecord::ValueWord);
    }
    return answer;
  }
  // The record's bytes move in whole; its array is then the array's.
  if (array->InsertAt(at, 1, static_cast<const void*>(record), ElementWord) == nullptr) return -1;
  record->values = EngineArray{};
  return at;
}

void SortedU16Array::Free(EngineArray* array) {
  if (array == nullptr) return;
  for (int32_t i = 0; i < array->count; ++i) ArrayAt<U16ValuesRecord>(*array, i).values.Free(U16ValuesRecord::ValueWord);
  array->Free(ElementWord);
}

}  // namespace engine
