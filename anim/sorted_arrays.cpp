/*
 * Finds and inserts texts through one halving search, which returns the matching index, or -1,
 * along with the position where it stopped; an insert lets DecideSortedInsert turn that result and
 * the mode into a replacement, an insertion or a plain answer.
 */
#include "anim/sorted_arrays.h"

#include <cstring>

namespace engine {

namespace {

// strcmp orders by unsigned bytes; a null text is the empty one.
int CompareTexts(const char* a, const char* b) { return std::strcmp(a != nullptr ? a : "", b != nullptr ? b : ""); }

SortedSearchResult SearchTexts(const SortedCStringArray& array, const char* text) {
  int32_t lo = 0;
  int32_t hi = array.Count();
  while (lo != hi) {
    const int32_t mid = (lo + hi) >> 1;
    const int order = CompareTexts(array.At(mid), text);
    // Among equal texts the first one probed wins: with three equal entries, mid is 1 and that
    // index is returned.
    if (order == 0) return SortedSearchResult{mid, lo};
    if (order < 0) {
      lo = mid + 1;
    } else {
      hi = mid;
    }
  }
  return SortedSearchResult{-1, lo};
}

}  // namespace

int32_t SortedCStringArray::Find(const SortedCStringArray& array, const char* text) {
  return SearchTexts(array, text).index;
}

int32_t SortedCStringArray::Insert(SortedCStringArray& array, const char* text, int32_t mode) {
  const SortedInsertStep step = DecideSortedInsert(SearchTexts(array, text), mode);
  if (step.replace) {
    ArrayAt<const char*>(array.items, step.index) = text;
    return step.index;
  }
  if (!step.insert) return step.index;
  if (array.items.InsertAt(step.index, 1, &text, ElementWord) == nullptr) return -1;
  return step.index;
}

}  // namespace engine
