/*
 * Finds, inserts and reorders records in small tables. Keyed lookups halve the range and so need
 * sorted input, while the path and reference searches walk from the front. SortIndicesByKey makes
 * an order that a Gather call can apply to an array; Gather frees its index array, so applying one
 * order to two arrays takes two copies.
 */
#include "net/session/keyed_records.h"

#include <cstring>

#include "engine/memory.h"
#include "script/shared/sort.h"

namespace engine {

namespace {

// The bracketing halving of the keyed records: lo and hi end next to each
// other around the first (or, with `last`, the last) equal key.
int32_t FindKeyedEdge(const KeyedBitRecord* records, int32_t n, uint32_t key, bool last) {
  if (records == nullptr || n <= 0) return -1;
  // With keys 3, 5, 5, 9 and key 5, the first edge ends at lo 0, hi 1 and gives 1; the last edge
  // ends at lo 2, hi 3 and gives 2.
  int32_t lo = 0, hi = n - 1;
  while (hi - lo > 1) {
    const int32_t mid = (lo + hi) / 2;
    const bool right = last ? !(key < records[mid].key) : records[mid].key < key;
    (right ? lo : hi) = mid;
  }
  // The outer end is tried first: with keys 5, 5 both ends match, and the first edge must give 0,
  // the last 1.
  const int32_t a = last ? hi : lo, b = last ? lo : hi;
  if (records[a].key == key) return a;
  if (records[b].key == key) return b;
  return -1;
}

}  // namespace

int32_t FindFirstKeyed(const KeyedBitRecord* records, int32_t count, uint32_t key) {
  return FindKeyedEdge(records, count, key, false);
}

int32_t FindLastKeyed(const KeyedBitRecord* records, int32_t count, uint32_t key) {
  return FindKeyedEdge(records, count, key, true);
}

int32_t FindFirstKeyedClear(const KeyedBitRecord* records, int32_t count, uint32_t key, int32_t b) {
  for (int32_t i = FindFirstKeyed(records, count, key); i >= 0 && i < count && records[i].key == key; ++i)
    if (!records[i].HasBit(b)) return i;
  return -1;
}

KeyedRecordArray64::~KeyedRecordArray64() {
  // Goes over all 64 places, not just count_, so a place past the count must not hold a stale copy
  // of a live item array.
  for (Record& r : records_) r.items.Free(itemWord_);
}

void KeyedRecordArray64::Clear() {
  for (int32_t i = 0; i < count_; ++i) records_[i].items.Free(itemWord_);
  count_ = 0;
}

KeyedRecordArray64::Record* KeyedRecordArray64::OpenGap(int32_t index, Record* element, int32_t n) {
  if (n < 0 || index < 0 || index > count_ || count_ + n > kCapacity) return nullptr;
  // Records are moved as bytes: an item array is a pointer and two counts.
  std::memmove(static_cast<void*>(&records_[index + n]), static_cast<const void*>(&records_[index]),
               sizeof(Record) * static_cast<size_t>(count_ - index));
  // The move leaves byte copies behind in the gap; without this reset two records would own the
  // same items. Keys in the gap are left for the caller to write.
  for (int32_t i = index; i < index + n; ++i) records_[i].items = EngineArray{};
  count_ += n;
  // count_ has already grown, so count_ - n is the old end. With 3 records, index 1 and n 2, an
  // element at place 2 comes back as place 4.
  if (element >= &records_[index] && element < &records_[count_ - n]) element += n;
  return element;
}

int32_t KeyedRecordArray64::Find(int32_t key) const {
  return SearchSortedItems(records_, count_, key, [](const Record& r) -> const int32_t& { return r.key; }).index;
}

int32_t KeyedRecordArray64::Insert(Record* record, int32_t policy) {
  const SortedSearchResult found =
      SearchSortedItems(records_, count_, record->key, [](const Record& r) -> const int32_t& { return r.key; });
  const SortedInsertStep step = DecideSortedInsert(found, policy);
  if (step.index < 0) return -1;
  if (!step.insert) {
    if (step.replace) {
      records_[step.index].items.Free(itemWord_);
      records_[step.index].items = record->items;
      record->items = EngineArray{};
    }
    // Reached with or without a replacement; without one, the source still owns its items.
    return step.index;
  }
  // Checked only here, so a full array can still replace or keep an equal key.
  if (count_ >= kCapacity) return -1;  // a full array is never written past its end
  OpenGap(step.index, nullptr, 1);
  records_[step.index].key = record->key;
  records_[step.index].items = record->items;
  record->items = EngineArray{};
  return step.index;
}

void SortIndicesByKey(int32_t* indices, int32_t count, const uint32_t* keys) {
  if (indices == nullptr || keys == nullptr) return;
  SortElements(indices, indices + count, [keys](int32_t a, int32_t b) { return keys[a] < keys[b]; });
}

namespace {

template <class E>
bool Gather(EngineArray* array, EngineArray* indices) {
  constexpr uint32_t kWord = ElementWordOf<E>();
  const int32_t n = indices != nullptr ? indices->count : 0;
  bool ok = array != nullptr;
  EngineArray gathered;
  if (ok && n > 0) ok = gathered.ConstructSized(n, kWord);
  // Built apart from the source, so indices may repeat and a bad one leaves the array as it was:
  // 7, 8, 9 by 2, 0, 0 gives 9, 7, 7. No indices at all gives an empty array and true.
  for (int32_t i = 0; ok && i < n; ++i) {
    const int32_t from = static_cast<const int32_t*>(indices->items)[i];
    ok = from >= 0 && from < array->count;
    if (ok) static_cast<E*>(gathered.items)[i] = static_cast<const E*>(array->items)[from];
  }
  if (ok) {
    array->Free(kWord);
    *array = gathered;
  } else {
    gathered.Free(kWord);
  }
  if (indices != nullptr) indices->Free(ElementWordOf<int32_t>());
  return ok;
}

bool SameTarget(const ScriptRef& a, const ScriptRef& b) {
  const ScriptObject* x = a.Get() != nullptr && !a->IsDestroyed() ? a.Get() : nullptr;
  const ScriptObject* y = b.Get() != nullptr && !b->IsDestroyed() ? b.Get() : nullptr;
  return x == y;
}

}  // namespace

bool GatherU32(EngineArray* array, EngineArray* indices) { return Gather<uint32_t>(array, indices); }
bool GatherPaths(EngineArray* paths, EngineArray* indices) { return Gather<FieldPath>(paths, indices); }

bool SamePath(const FieldPath& a, const FieldPath& b) {
  // A count out of range equals nothing, not even itself, which keeps such a count away from
  // memcmp.
  if (a.count != b.count || a.count < 0 || a.count > kMaxPathSteps) return false;
  return std::memcmp(a.steps, b.steps, sizeof(uint32_t) * static_cast<size_t>(a.count)) == 0;
}

int32_t IndexOfPath(const FieldPath* paths, int32_t count, const FieldPath& key) {
  for (int32_t i = 0; paths != nullptr && i < count; ++i)
    if (SamePath(paths[i], key)) return i;
  return -1;
}

int32_t IndexOfScriptRef(const ScriptRef* refs, int32_t count, const ScriptRef& key) {
  for (int32_t i = 0; refs != nullptr && i < count; ++i)
    if (SameTarget(refs[i], key)) return i;
  return -1;
}

int32_t GetNetworkTypeId() {
  // Allocated on the first call, not at program start.
  static const int32_t id = AllocateTypeId();
  return id;
}

}  // namespace engine
