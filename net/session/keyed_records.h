#pragma once
// The network module's small sorted tables: arrays of keyed bit records
// (sorted by key, duplicates allowed, each with a 64-bit set), a fixed
// inline array of 64 keyed records each owning an array of items, and an
// index permutation ordered by the keys it points at.
#include <cstdint>

#include "engine/array.h"
#include "net/session/field_path.h"
#include "engine/script/values/script_object.h"

namespace engine {

struct KeyedBitRecord {
  uint32_t key = 0;
  uint32_t first = 0;
  uint32_t second = 0;
  uint32_t bits[2] = {0, 0};  // bit b in word b >> 5 at bit b & 31

  bool HasBit(int32_t b) const { return b >= 0 && b < 64 && (bits[b >> 5] >> (b & 31) & 1u) != 0; }
};

// The first or last index holding the key (records sorted by key, unsigned),
// or -1; -1 for count <= 0.
int32_t FindFirstKeyed(const KeyedBitRecord* records, int32_t count, uint32_t key);
int32_t FindLastKeyed(const KeyedBitRecord* records, int32_t count, uint32_t key);
// The same over an array of records.
inline int32_t FindFirstKeyed(const EngineArray& records, uint32_t key) {
  return FindFirstKeyed(static_cast<const KeyedBitRecord*>(records.items), records.count, key);
}
// The lowest index holding the key whose bit set has bit `b` clear, or -1.
int32_t FindFirstKeyedClear(const KeyedBitRecord* records, int32_t count, uint32_t key, int32_t b);

// 64 records {key, items} kept sorted by key, then the count. The records
// own their item arrays (element word given at construction).
class KeyedRecordArray64 {
 public:
  static constexpr int32_t kCapacity = 64;
  struct Record {
    int32_t key = 0;
    EngineArray items;
  };

  explicit KeyedRecordArray64(uint32_t itemWord) : itemWord_(itemWord) {}
  ~KeyedRecordArray64();
  KeyedRecordArray64(const KeyedRecordArray64&) = delete;
  KeyedRecordArray64& operator=(const KeyedRecordArray64&) = delete;

  // Moves the records from `index` on up by n places and returns `element`
  // shifted with them when it pointed into the moved range. Refuses (null,
  // nothing moved) when the count would pass 64 or the index is outside
  // 0..count.
  Record* OpenGap(int32_t index, Record* element, int32_t n);
  int32_t Find(int32_t key) const;
  // Policy on an equal key: 0 replaces its items with the record's (the
  // old items are freed), 1 keeps the present record, 2 inserts in front of
  // it; any other policy, or a full array that would need a new place,
  // gives -1 and changes nothing. The inserted or assigned record takes the
  // source's items and leaves the source empty.
  int32_t Insert(Record* record, int32_t policy);
  // Frees every record's items and empties the array.
  void Clear();

  int32_t Count() const { return count_; }
  const Record& At(int32_t i) const { return records_[i]; }

 private:
  Record records_[kCapacity];
  int32_t count_ = 0;
  uint32_t itemWord_;
};

// Orders `indices` (count of them) by keys[index] ascending, unsigned.
void SortIndicesByKey(int32_t* indices, int32_t count, const uint32_t* keys);

// Replaces the array's 32-bit elements (or FieldPaths) by array[indices[0]],
// array[indices[1]], ... and empties and frees the index array. False (and
// nothing changes but the freed indices) when an index is outside the array
// or memory runs out.
bool GatherU32(EngineArray* array, EngineArray* indices);
bool GatherPaths(EngineArray* paths, EngineArray* indices);

// Paths are equal with the same count and the same first `count` steps.
bool SamePath(const FieldPath& a, const FieldPath& b);
int32_t IndexOfPath(const FieldPath* paths, int32_t count, const FieldPath& key);
// An empty reference and a reference to a destroyed object count as equal.
int32_t IndexOfScriptRef(const ScriptRef* refs, int32_t count, const ScriptRef& key);

// The network module's type id, taken once from AllocateTypeId.
int32_t GetNetworkTypeId();

// {positive flag, magnitude} as a signed value.
struct SignedPair {
  uint8_t positive = 0;
  uint32_t magnitude = 0;
  int32_t Value() const {
    return positive ? static_cast<int32_t>(magnitude) : static_cast<int32_t>(0u - magnitude);
  }
};

}  // namespace engine
