#pragma once
// The engine's one in-place sort: a depth-limited quicksort with a
// median-of-three pivot that leaves ranges of up to 11 elements to an
// insertion sort and heap-sorts a range once its depth budget of
// 2 x floor(log2 count) partition steps is spent. It allocates nothing and
// moves (never copies) elements that own storage. The order is a stateless
// comparator `before(a, b)`: true when a comes before b. Elements equal to
// the pivot go to the upper part; the sort is not stable.
#include <cstddef>
#include <cstdint>
#include <utility>

namespace engine {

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

// The sort under the name the animation records use: [first, end).
template <class T, class Before>
void SortArray(T* first, T* end, Before before) {
  SortElements(first, end, before);
}

}  // namespace engine
