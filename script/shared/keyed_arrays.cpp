#include "script/shared/keyed_arrays.h"

#include <cstring>
#include <new>
#include <string_view>

#include "script/shared/sort.h"

namespace engine {

namespace {

// The element's bytes go into an opened slot at `at`; the source keeps
// nothing it owned. -1 (source unchanged) when the array cannot grow.
template <class E>
int32_t InsertMovedAt(EngineArray* array, int32_t at, E* element) {
  void* slot = array->InsertAt(at, 1, nullptr, E::ElementWord);
  if (slot == nullptr) return -1;
  std::memcpy(slot, static_cast<void*>(element), sizeof(E));
  ::new (static_cast<void*>(element)) E();
  return at;
}

// The named pairs' search: EngineString::Less both ways, neither is equal.
SortedSearchResult SearchNamed(const EngineArray& pairs, std::string_view key) {
  const auto* items = static_cast<const SortedNamedPair*>(pairs.items);
  int32_t lo = 0;
  int32_t hi = items != nullptr ? pairs.count : 0;
  while (lo != hi) {
    const int32_t mid = static_cast<int32_t>((static_cast<uint32_t>(lo) + static_cast<uint32_t>(hi)) >> 1);
    const EngineString& at = items[mid].key;
    if (at.Less(key)) {
      lo = mid + 1;
    } else if (at.Compare(key) > 0) {
      hi = mid;
    } else {
      return {mid, lo};
    }
  }
  return {-1, lo};
}

SortedSearchResult SearchMap(const EngineArray& map, uint64_t key) {
  return SearchSortedByKey<SortedArrayMapEntry>(map, key, [](const SortedArrayMapEntry& e) -> const uint64_t& {
    return e.key;
  });
}

}  // namespace

int32_t IndexOfWeakTarget(WeakRefBlock* const* items, int32_t count, const void* target) {
  if (items == nullptr || count <= 0) return -1;
  for (int32_t i = 0; i < count; ++i) {
    WeakRefBlock* block = items[i];
    if (block == nullptr) {
      if (target == nullptr) return i;
      continue;
    }
    AtomicIncrement(&block->count);
    const bool same = block->Target() == target;
    WeakRefBlock::Release(block);
    if (same) return i;
  }
  return -1;
}

int32_t IndexOfText(const EngineString* items, int32_t count, const char* text) {
  if (items == nullptr || count <= 0) return -1;
  const std::string_view wanted = text != nullptr ? std::string_view(text) : std::string_view();
  for (int32_t i = 0; i < count; ++i) {
    if (items[i].View() == wanted) return i;
  }
  return -1;
}

int32_t IndexOfText(const EngineString* items, int32_t count, const char* const* text) {
  return IndexOfText(items, count, text != nullptr ? *text : nullptr);
}

// ---- the sorted pairs ------------------------------------------------------------------

namespace {
SortedSearchResult SearchPairs(const EngineArray& pairs, uint64_t key) {
  return SearchSortedByKey<SortedPair>(pairs, key, [](const SortedPair& p) -> const uint64_t& { return p.key; });
}
}  // namespace

int32_t SortedPairsFind(const EngineArray& pairs, uint64_t key) { return SearchPairs(pairs, key).index; }

int32_t SortedPairsInsert(EngineArray* pairs, const SortedPair* pair, int32_t mode) {
  if (pairs == nullptr || pair == nullptr) return -1;
  // A copy: the pair may live in the array that grows.
  const SortedPair added = *pair;
  const SortedInsertStep step = DecideSortedInsert(SearchPairs(*pairs, added.key), mode);
  if (step.replace) ArrayAt<SortedPair>(*pairs, step.index) = added;
  if (!step.insert) return step.index;
  return pairs->InsertAt(step.index, 1, &added, SortedPair::ElementWord) != nullptr ? step.index : -1;
}

// ---- the sorted array map ------------------------------------------------------------

int32_t SortedArrayMapFind(const EngineArray& map, uint64_t key) { return SearchMap(map, key).index; }

int32_t SortedArrayMapInsert(EngineArray* map, SortedArrayMapEntry* entry, int32_t mode) {
  if (map == nullptr || entry == nullptr) return -1;
  const SortedInsertStep step = DecideSortedInsert(SearchMap(*map, entry->key), mode);
  if (step.replace) {
    SortedArrayMapEntry& at = ArrayAt<SortedArrayMapEntry>(*map, step.index);
    if (&at == entry) return step.index;
    at.key = entry->key;
    at.values.Free();
    at.values = entry->values;
    entry->values = EngineArray{};
    if (entry->block != nullptr) AtomicIncrement(&entry->block->count);
    WeakRefBlock::Release(at.block);
    at.block = entry->block;
    return step.index;
  }
  if (!step.insert) return step.index;
  // The array is taken, the block shared: the source keeps its block. A
  // source inside the map (mode 2 on itself) is found again after the map
  // grew, one place further when it lay at or after the new one.
  const auto* first = ArrayItems<SortedArrayMapEntry>(*map);
  const int32_t inside = first != nullptr && entry >= first && entry < first + map->count
                             ? static_cast<int32_t>(entry - first)
                             : -1;
  SortedArrayMapEntry moved;
  moved.key = entry->key;
  moved.values = entry->values;
  moved.block = entry->block;
  if (moved.block != nullptr) AtomicIncrement(&moved.block->count);
  if (InsertMovedAt(map, step.index, &moved) < 0) {
    WeakRefBlock::Release(moved.block);
    return -1;
  }
  SortedArrayMapEntry* source =
      inside < 0 ? entry : &ArrayAt<SortedArrayMapEntry>(*map, inside >= step.index ? inside + 1 : inside);
  source->values = EngineArray{};
  return step.index;
}

void SortedArrayMapFree(EngineArray* map, void (*freeValues)(EngineArray& values)) {
  if (map == nullptr) return;
  for (int32_t i = 0; i < map->count; ++i) {
    SortedArrayMapEntry& e = ArrayAt<SortedArrayMapEntry>(*map, i);
    if (freeValues != nullptr) freeValues(e.values);
    e.values.Free();
    WeakRefBlock::Release(e.block);
    e.block = nullptr;
  }
  map->Free(SortedArrayMapEntry::ElementWord);
}

// ---- the sorted named pairs ----------------------------------------------------------

int32_t SortedNamedPairsFind(const EngineArray& pairs, std::string_view key) { return SearchNamed(pairs, key).index; }

int32_t SortedNamedPairsInsert(EngineArray* pairs, SortedNamedPair* pair, int32_t mode) {
  if (pairs == nullptr || pair == nullptr) return -1;
  const SortedInsertStep step = DecideSortedInsert(SearchNamed(*pairs, pair->key.View()), mode);
  if (step.replace) {
    SortedNamedPair& at = ArrayAt<SortedNamedPair>(*pairs, step.index);
    if (&at != pair) {
      at.key = static_cast<EngineString&&>(pair->key);
      at.value = pair->value;
    }
    return step.index;
  }
  if (!step.insert) return step.index;
  // A pair that lives in this array (mode 2 on itself) is copied first.
  SortedNamedPair moved;
  const bool inside = pairs->items != nullptr && pair >= ArrayItems<SortedNamedPair>(*pairs) &&
                      pair < ArrayItems<SortedNamedPair>(*pairs) + pairs->count;
  moved.key = inside ? EngineString(pair->key) : static_cast<EngineString&&>(pair->key);
  moved.value = pair->value;
  const int32_t at = InsertMovedAt(pairs, step.index, &moved);
  if (at < 0 && !inside) pair->key = static_cast<EngineString&&>(moved.key);
  return at;
}

void SortedNamedPairsFree(EngineArray* pairs) {
  if (pairs == nullptr) return;
  for (int32_t i = 0; i < pairs->count; ++i) ArrayAt<SortedNamedPair>(*pairs, i).~SortedNamedPair();
  pairs->Free(SortedNamedPair::ElementWord);
}

}  // namespace engine
