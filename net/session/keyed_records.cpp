#include "net/session/keyed_records.h"

#include <cstring>

#include "script/shared/sort.h"

namespace engine {

namespace {

// The bracketing halving of the keyed records: lo and hi end next to each
// other around the first (or, with `last`, the last) equal key.
int32_t FindKeyedEdge(const KeyedBitRecord* records, int32_t n, uint32_t key, bool last) {
  if (records == nullptr || n <= 0) return -1;
  int32_t lo = 0, hi = n - 1;
  while (hi - lo > 1) {
    const int32_t mid = (lo + hi) / 2;
    const bool right = last ? !(key < records[mid].key) : records[mid].key < key;
    (right ? lo : hi) = mid;
  }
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
  for (Record& r : records_) r.items.Free(itemWord_);
}

KeyedRecordArray64::Record* KeyedRecordArray64::OpenGap(int32_t index, Record* element, int32_t n) {
  if (n < 0 || index < 0 || index > count_ || count_ + n > kCapacity) return nullptr;
  // Records are moved as bytes: an item array is a pointer and two counts.
  std::memmove(static_cast<void*>(&records_[index + n]), static_cast<const void*>(&records_[index]),
               sizeof(Record) * static_cast<size_t>(count_ - index));
  for (int32_t i = index; i < index + n; ++i) records_[i].items = EngineArray{};
  count_ += n;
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
    return step.index;
  }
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

}  // namespace engine
