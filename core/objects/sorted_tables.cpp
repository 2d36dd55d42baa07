/*
 * Searches and edits arrays whose elements begin with their key, and looks up keys in a chained
 * hash map. The keyed inserts share KeyedInsert, where a binary search and DecideSortedInsert
 * settle whether to replace, keep or insert; they need an array that is already sorted. The arrays
 * are untyped storage, so the free and mirror functions release what the elements own before
 * dropping them.
 */
#include "core/objects/sorted_tables.h"

#include <cstring>
#include <new>

namespace engine {

namespace {

// One word serves all three 24-byte element types: both 16-bit keyed entries and KeyedList.
constexpr uint32_t kEntryWord = 0x8000018u;
constexpr uint32_t kPairWord = 0x8000010u;
// Has to stay equal to Int16ArrayEntry::ValueWord, under which the inserts build the value arrays
// that are freed here with this word.
constexpr uint32_t kValueWord = 0x8000008u;

template <size_t Size>
int32_t FindByLeadingWord(const void* items, int32_t count, const void* const* key) {
  if (items == nullptr || key == nullptr) return -1;
  const auto* bytes = static_cast<const unsigned char*>(items);
  for (int32_t i = 0; i < count; ++i) {
    const void* lead;
    // Copied out bytewise, so the items need no particular alignment or type.
    std::memcpy(&lead, bytes + Size * static_cast<size_t>(i), sizeof(lead));
    if (lead == *key) return i;
  }
  return -1;
}

int32_t FindU16(const void* items, int32_t count, int32_t key) {
  if (items == nullptr) return -1;
  const auto* bytes = static_cast<const unsigned char*>(items);
  for (int32_t i = 0; i < count; ++i) {
    uint16_t lead;
    std::memcpy(&lead, bytes + 4 * static_cast<size_t>(i), sizeof(lead));
    // The stored half is read as 0 to 65535. Stored bits 0xFFFF match an int key of 65535 but not
    // -1.
    if (static_cast<int32_t>(lead) == key) return i;
  }
  return -1;
}

// The common steps of the keyed inserts: `assign` replaces a found value
// (mode 0), `construct` builds the new element in its opened slot.
template <class E, class K, class Assign, class Construct>
int32_t KeyedInsert(EngineArray* entries, const E& entry, K key, int32_t mode, uint32_t word, Assign assign,
                    Construct construct) {
  if (entries == nullptr) return -1;
  const SortedSearchResult found = SearchSortedByKey<E>(*entries, key, [](const E& e) -> const K& { return e.key; });
  const SortedInsertStep step = DecideSortedInsert(found, mode);
  if (step.replace) assign(ArrayAt<E>(*entries, step.index), entry);
  // Covers a replaced or kept value, and the -1 of an unknown mode.
  if (!step.insert) return step.index;
  const int32_t at = step.index;
  // The entry may live in the array: take what construction needs first.
  E copy;
  construct(copy, entry);
  void* slot = entries->InsertAt(at, 1, nullptr, word);
  if (slot == nullptr) {
    // The copy is destroyed and made empty again, so the destructor at the end of the scope finds
    // nothing left to release.
    copy.~E();
    ::new (&copy) E();
    return -1;
  }
  // The array takes over the copy's bytes, and with them whatever they own. No destructor may run
  // on the old contents, which is why the copy is then rebuilt empty without one.
  std::memcpy(slot, static_cast<void*>(&copy), sizeof(E));
  ::new (&copy) E();  // the bytes moved into the array
  return at;
}

}  // namespace

void SortCostEntries(CostEntry* first, CostEntry* end) { SortByCost(first, end); }

int32_t FindPointerIndex(void* const* items, int32_t count, void* const* key) { return IndexOfPointer(items, count, key); }
int32_t FindEntryIndex16(const void* items, int32_t count, const void* const* key) {
  return FindByLeadingWord<16>(items, count, key);
}
int32_t FindEntryIndex80(const void* items, int32_t count, const void* const* key) {
  return FindByLeadingWord<80>(items, count, key);
}
int32_t FindEntryIndex96(const void* items, int32_t count, const void* const* key) {
  return FindByLeadingWord<96>(items, count, key);
}
int32_t FindU16IndexShort(const void* items, int32_t count, const int16_t* key) {
  return key != nullptr ? FindU16(items, count, *key) : -1;
}
int32_t FindU16IndexInt(const void* items, int32_t count, const int32_t* key) {
  return key != nullptr ? FindU16(items, count, *key) : -1;
}

int32_t BinarySearchInt16(const EngineArray& entries, const int16_t* key) {
  if (key == nullptr) return -1;
  return SearchSortedByKey<Int16ArrayEntry>(entries, *key, [](const Int16ArrayEntry& e) -> const int16_t& {
           return e.key;
         }).index;
}

int32_t BinarySearchU64(const EngineArray& keys, const uint64_t* key) { return BinarySearchU64s(keys, key); }

int32_t InsertInt16ArrayEntry(EngineArray* entries, const Int16ArrayEntry* entry, int32_t mode) {
  if (entry == nullptr) return -1;
  return KeyedInsert(
      entries, *entry, entry->key, mode, kEntryWord,
      [](Int16ArrayEntry& to, const Int16ArrayEntry& from) {
        // Replacing an entry with itself would otherwise assign an array from its own items.
        if (&to.values != &from.values) to.values.AssignFrom(from.values, Int16ArrayEntry::ValueWord);
      },
      [](Int16ArrayEntry& to, const Int16ArrayEntry& from) {
        to.key = from.key;
        // Builds a separate array from the source's items, so the caller's entry keeps its own.
        to.values.ConstructFrom(from.values.count, Int16ArrayEntry::ValueWord, from.values.items);
      });
}

int32_t InsertInt16HandleEntry(EngineArray* entries, const Int16HandleEntry* entry, int32_t mode) {
  if (entry == nullptr) return -1;
  return KeyedInsert(
      entries, *entry, entry->key, mode, kEntryWord,
      [](Int16HandleEntry& to, const Int16HandleEntry& from) { to.handle = from.handle; },
      [](Int16HandleEntry& to, const Int16HandleEntry& from) {
        to.key = from.key;
        to.handle = from.handle;
      });
}

int32_t InsertU64PairEntry(EngineArray* entries, const U64PairEntry* entry, int32_t mode) {
  if (entry == nullptr) return -1;
  return KeyedInsert(
      entries, *entry, entry->key, mode, kPairWord, [](U64PairEntry& to, const U64PairEntry& from) { to.value = from.value; },
      [](U64PairEntry& to, const U64PairEntry& from) { to = from; });
}

void FreeInt16ArrayEntries(EngineArray* entries) {
  if (entries == nullptr) return;
  // Freeing the outer storage does not reach the inner arrays, so they go first.
  for (int32_t i = 0; i < entries->count; ++i) ArrayAt<Int16ArrayEntry>(*entries, i).values.Free(kValueWord);
  entries->Free(kEntryWord);
}

void FreeInt16HandleEntries(EngineArray* entries) {
  if (entries == nullptr) return;
  for (int32_t i = 0; i < entries->count; ++i) ArrayAt<Int16HandleEntry>(*entries, i).handle.Reset();
  entries->Free(kEntryWord);
}

uint32_t Int16HashMap::Hash(int16_t key) {
  // Sign-extended before mixing. Key 256 gives h1 = 256, then 256 ^ 18 = 274; with 16 buckets that
  // is bucket 2.
  const uint32_t k = static_cast<uint32_t>(static_cast<int32_t>(key));
  const uint32_t h1 = k ^ (((k >> 8) ^ k) >> 12);
  return h1 ^ (((h1 >> 3) ^ h1) >> 4);
}

Int16HashMap::Iterator Int16HashMap::Find(const int16_t* key) const {
  // The zero count must be caught here, since the bucket is found by a remainder.
  if (key == nullptr || buckets == nullptr || bucketCount == 0) return {};
  const int32_t k = *key;
  const uint32_t bucket = Hash(*key) % bucketCount;
  for (Int16HashNode* node = buckets[bucket]; node != nullptr; node = node->next) {
    if (node->key == k) return Iterator{this, node, bucket};
  }
  return {};
}

void MirrorKeyedLists(const EngineArray& from, EngineArray& to) {
  if (&from == &to) return;
  if (from.count > to.count) {
    if (!to.Reserve(from.count, kEntryWord)) return;
    // Zero-filled: the empty key and an empty value array.
    if (!to.Resize(from.count, kEntryWord)) return;
  } else {
    // Entries past the new end become unreachable once the count drops, so their arrays are freed
    // first: going from 5 to 2 frees entries 2, 3 and 4.
    for (int32_t i = from.count; i < to.count; ++i) ArrayAt<KeyedList>(to, i).values.Free(kValueWord);
    to.count = from.count;
  }
  for (int32_t i = 0; i < from.count; ++i) {
    const KeyedList& source = ArrayAt<KeyedList>(from, i);
    KeyedList& target = ArrayAt<KeyedList>(to, i);
    target.key = source.key;
    // Only capacity grows; the target's value count and contents are not touched.
    if (target.values.capacity < source.values.count) target.values.Reserve(source.values.count, kValueWord);
  }
}

void FreeKeyedLists(EngineArray& lists) {
  for (int32_t i = 0; i < lists.count; ++i) ArrayAt<KeyedList>(lists, i).values.Free(kValueWord);
  lists.Free(kEntryWord);
}

}  // namespace engine
