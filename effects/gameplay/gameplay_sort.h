#pragma once
// The module's sorts and searches, over the one introspective sort of
// script/shared/sort.h: registry entry pointers by name, spawn-set-up
// elements by key ascending, and the factory registry's selection order
// (negative keys first, then the largest key first).
#include <cstdint>
#include <string_view>

#include "core/objects/object_types.h"
#include "script/shared/sort.h"

namespace engine::gameplay {

// A 16-byte element of the spawn set-up: a pointer, a float key and an int.
using KeyedElement = CostRecord<void>;
static_assert(sizeof(KeyedElement) == 16);

// Names compare byte by byte as unsigned characters; a prefix sorts first.
inline int CompareEntryNames(const MemberDesc* const* a, const MemberDesc* const* b) {
  const int c = (*a)->name.View().compare((*b)->name.View());
  return c < 0 ? -1 : (c > 0 ? 1 : 0);
}

struct NameOrder {
  bool operator()(const MemberDesc* a, const MemberDesc* b) const { return a->name.View() < b->name.View(); }
};
struct KeyAscendingOrder {
  bool operator()(const KeyedElement& a, const KeyedElement& b) const { return a.cost < b.cost; }
};
// Negative keys (and keys that are not numbers) first, equivalent among
// themselves; then the largest key first. The same order as the update
// groups' cost order.
using KeyDescendingNegativeFirstOrder = CostOrder;

inline void SortByName(const MemberDesc** first, const MemberDesc** end) { SortElements(first, end, NameOrder{}); }
inline void SortByKeyAscending(KeyedElement* first, KeyedElement* end) {
  SortElements(first, end, KeyAscendingOrder{});
}
inline void SortByKeyDescendingNegativeFirst(KeyedElement* first, KeyedElement* end) {
  SortByCost(first, end);
}

// The index of the first element whose leading pointer is `wanted`; -1 when
// none (also for a count of 0 or less): the shared searches of sort.h.
inline int32_t FindPointerIndex(void* const* items, int32_t count, void* const* wanted) {
  return IndexOfPointer(items, count, wanted);
}
inline int32_t FindPointerIndex(const KeyedElement* items, int32_t count, void* const* wanted) {
  return IndexOfRecordPointer(items, count, wanted);
}

}  // namespace engine::gameplay
