#pragma once
// The game-object module's keyed containers: two maps keyed by 32-bit ids
// over the engine's chained hash map (prime bucket counts from 17, nodes
// from the map's NodePool), the fixed table of per-type option objects
// handed to load operations, arrays kept sorted by a leading i32 key, and
// the plain linear searches. Plain values: no virtual operations, no locks.
#include <cstdint>
#include <cstring>
#include <string_view>

#include "core/objects/sorted_tables.h"
#include "engine/weak_ref.h"
#include "engine/array.h"
#include "engine/hash_map.h"
#include "engine/string.h"
#include "script/shared/sort.h"

namespace engine {

// u32 id -> EngineArray, the array moved in. An insertion checks growth
// only when the new node joins a non-empty chain.
class U32ArrayMap {
 public:
  using Map = HashMap<uint32_t, EngineArray, U32KeyHash>;
  struct AssignResult {
    Map::Iterator it;
    bool existed = false;
  };

  U32ArrayMap() = default;
  U32ArrayMap(const U32ArrayMap&) = delete;
  U32ArrayMap& operator=(const U32ArrayMap&) = delete;
  ~U32ArrayMap() { Clear(); }

  // Moves `value` into the key's node (the node's old array freed); the
  // source is left empty. A failed allocation leaves both unchanged and
  // gives the end iterator.
  AssignResult Assign(uint32_t key, EngineArray* value);
  EngineArray* Find(uint32_t key) const { return map_.FindValue(key); }
  // Frees every array and returns the nodes to the pool; the bucket count
  // becomes 0, the storage stays.
  void Clear();
  bool Rehash(uint32_t requested) { return map_.Rehash(requested); }
  int32_t Count() const { return map_.Count(); }
  uint32_t BucketCount() const { return map_.BucketCount(); }
  const NodePool& Pool() const { return map_.Pool(); }

 private:
  Map map_;
};

// u32 id -> {items; extra}; keys may repeat (insertion does not look).
struct U32Entry {
  EngineArray items;
  int32_t extra = 0;
};
class U32EntryMap {
 public:
  using Map = HashMap<uint32_t, U32Entry, U32KeyHash>;

  U32EntryMap() = default;
  U32EntryMap(const U32EntryMap&) = delete;
  U32EntryMap& operator=(const U32EntryMap&) = delete;
  ~U32EntryMap() { Clear(); }

  // Moves the entry in at the head of its bucket, then applies growth.
  Map::Iterator Insert(uint32_t key, U32Entry* value);
  U32Entry* Find(uint32_t key) const { return map_.FindValue(key); }
  // Calls f(key, entry) for every entry, in bucket order.
  template <class F>
  void ForEach(F&& f) {
    for (Map::Iterator it = map_.Begin(); it != map_.End(); it = map_.Next(it)) f(it.node->key, it.node->value);
  }
  void Clear();
  bool Rehash(uint32_t requested) { return map_.Rehash(requested); }
  int32_t Count() const { return map_.Count(); }
  uint32_t BucketCount() const { return map_.BucketCount(); }

 private:
  Map map_;
};

// EngineString name -> EngineArray of records (moved in); names may repeat
// through Insert. The records are destroyed (each one's destructor) before
// the name when the table is cleared.
template <class Record>
class NamedRecordTable {
 public:
  using Map = HashMap<EngineString, EngineArray, StringKeyHash>;
  static constexpr uint32_t RecordWord = MakeElementWord(sizeof(Record), alignof(Record));

  NamedRecordTable() = default;
  NamedRecordTable(const NamedRecordTable&) = delete;
  NamedRecordTable& operator=(const NamedRecordTable&) = delete;
  ~NamedRecordTable() { Clear(); }

  // The name's records; an empty array is inserted under a copy of the name
  // when it is absent. Null only when memory runs out.
  EngineArray* GetOrAdd(const EngineString& name) {
    if (EngineArray* found = map_.FindValue(name.View())) return found;
    EngineArray empty;
    const typename Map::Iterator it = Insert(name, &empty);
    return it.node != nullptr ? &it.node->value : nullptr;
  }
  // Moves the records in at the head of the name's bucket, without lookup.
  typename Map::Iterator Insert(const EngineString& name, EngineArray* records) {
    const typename Map::Iterator it = map_.InsertDuplicate(name, *records);
    if (it.node != nullptr) *records = EngineArray{};
    return it;
  }
  EngineArray* Find(std::string_view name) const { return map_.FindValue(name); }
  void Clear() {
    for (typename Map::Iterator it = map_.Begin(); it != map_.End(); it = map_.Next(it)) {
      EngineArray& records = it.node->value;
      for (int32_t i = 0; i < records.count; ++i) ArrayAt<Record>(records, i).~Record();
      records.Free();
    }
    map_.ClearKeepBuckets();
  }
  bool Rehash(uint32_t requested) { return map_.Rehash(requested); }
  int32_t Count() const { return map_.Count(); }
  uint32_t BucketCount() const { return map_.BucketCount(); }

 private:
  Map map_;
};

// ---- option sets ------------------------------------------------------------------

// Up to 16 {type id; counted option object} pairs, handed to engine load
// operations as their options. Filled on the stack and released afterwards.
struct RefPairArray {
  static constexpr int32_t Capacity = 16;
  struct Pair {
    int32_t typeId = 0;
    CountedRef value;
  };
  Pair pairs[Capacity];
  int32_t count = 0;

  RefPairArray() = default;
  RefPairArray(const RefPairArray&) = delete;
  RefPairArray& operator=(const RefPairArray&) = delete;
  ~RefPairArray() { ReleaseAll(); }

  // Non-null: replaces the type's entry or appends one (false, with a
  // message, when all 16 are taken by other types). Null: removes the
  // type's entry, the last entry moving into its place.
  bool SetByType(int32_t typeId, CountedObject* value);
  // The type's option object, or null.
  CountedObject* Find(int32_t typeId) const;
  void ReleaseAll();
};

// ---- sorted arrays ----------------------------------------------------------------

enum class UpsertMode : int32_t { Replace = 0, Keep = 1, InsertDuplicate = 2 };

// The upsert of an EngineArray of entries kept ascending by the i32 member
// `key`: every sorted-by-key list of the module inserts through it. An
// equal key is replaced (the entry moved in), kept, or has the new entry
// inserted before it, by mode; another mode gives -1. Without an equal key
// the entry is moved in at its sorted place. The index, or -1 (also when
// memory runs out).
template <class Entry>
int32_t UpsertSorted(EngineArray& items, Entry* entry, int32_t mode, int32_t Entry::*key) {
  constexpr uint32_t word = MakeElementWord(sizeof(Entry), alignof(Entry));
  // The search and the mode rule are the ones every keyed array shares.
  const SortedInsertStep step = DecideSortedInsert(
      SearchSortedByKey<Entry>(items, entry->*key, [key](const Entry& e) -> const int32_t& { return e.*key; }), mode);
  if (step.replace) {
    Entry& at = ArrayAt<Entry>(items, step.index);
    at.~Entry();
    ::new (static_cast<void*>(&at)) Entry(static_cast<Entry&&>(*entry));
    return step.index;
  }
  if (!step.insert) return step.index;
  void* slot = items.InsertAt(step.index, 1, nullptr, word);
  if (slot == nullptr) return -1;
  ::new (slot) Entry(static_cast<Entry&&>(*entry));
  return step.index;
}

// An EngineArray of entries that start with an i32 key, ascending. Entry
// types are plain ({key; payload}) or hold an EngineString after the key,
// which the array owns.
template <class Entry>
struct SortedKeyArray {
  static constexpr uint32_t ElementWord = MakeElementWord(sizeof(Entry), alignof(Entry));
  EngineArray items;

  SortedKeyArray() = default;
  SortedKeyArray(const SortedKeyArray&) = delete;
  SortedKeyArray& operator=(const SortedKeyArray&) = delete;
  ~SortedKeyArray() { Clear(); }

  int32_t Count() const { return items.count; }
  Entry& At(int32_t index) const { return ArrayAt<Entry>(items, index); }

  // Binary search for entry->key: an equal key is replaced (the entry moved
  // in), kept, or has the new entry inserted before it, by mode; another
  // mode gives -1. Without an equal key the entry is moved in at its sorted
  // place. The index, or -1 (also when memory runs out).
  int32_t Upsert(Entry* entry, int32_t mode) { return UpsertSorted(items, entry, mode, &Entry::key); }
  // The index of the first entry with the key, or -1.
  int32_t Find(int32_t key) const {
    int32_t lo = 0;
    int32_t hi = items.count;
    while (lo < hi) {
      const int32_t mid = (lo + hi) >> 1;
      if (At(mid).key < key) {
        lo = mid + 1;
      } else {
        hi = mid;
      }
    }
    return lo < items.count && At(lo).key == key ? lo : -1;
  }
  void Clear() {
    for (int32_t i = 0; i < items.count; ++i) At(i).~Entry();
    items.Free();
  }

};

struct KeyIntEntry {
  int32_t key = 0;
  int32_t payload = 0;
};
struct KeyStringEntry {
  int32_t key = 0;
  EngineString value;
};

// ---- linear searches --------------------------------------------------------------

// The first index in [0, count) that matches, -1 when none (or count <= 0).
int32_t FindFloatIndex(const float* values, int32_t count, const float* value);
// FindPointerIndex is the object model's (core/objects/sorted_tables.h).
// Records that lead with a pointer / with an EngineString name.
template <class Record>
int32_t FindRecordByKeyPointer(const Record* records, int32_t count, void* const* key) {
  for (int32_t i = 0; i < count; ++i) {
    if (records[i].key == *key) return i;
  }
  return -1;
}
template <class Record>
int32_t FindRecordByName(const Record* records, int32_t count, std::string_view name) {
  for (int32_t i = 0; i < count; ++i) {
    if (records[i].name.View() == name) return i;
  }
  return -1;
}
template <class Record>
int32_t FindRecordByName(const Record* records, int32_t count, const EngineString& name) {
  return FindRecordByName(records, count, name.View());
}

struct OccupiedSlot {
  void* const* array = nullptr;
  void* element = nullptr;
  int32_t index = 0;
};
// The first non-null pointer of the array; {null, null, 0} when none.
OccupiedSlot FirstOccupiedSlot(void* const* array, int32_t count);

}  // namespace engine
