#pragma once
// The object model's sorted tables: cost entries ordered invalid first and
// then by falling cost, linear finds by a leading key, binary searches and
// keyed inserts over arrays sorted by a leading key, the lookup of the
// hash map with 16-bit keys, and the shape copy of keyed lists.
//
// Keyed inserts take a mode for a key that is present: 0 replaces the
// value, 1 keeps it, 2 inserts the new element before the found one; any
// other mode returns -1. An absent key is inserted where the search ended.
// Each returns the element's index, or -1 (also when memory runs out).
#include <cstdint>

#include "engine/array.h"
#include "engine/string.h"
#include "platform/scriptvm/vm_handle.h"
#include "script/shared/sort.h"

namespace engine {

// 16 bytes; the cost is the third 32-bit word (negative or NaN: invalid).
using CostEntry = CostRecord<void>;
static_assert(sizeof(CostEntry) == 16, "a cost entry is 16 bytes");
void SortCostEntries(CostEntry* first, CostEntry* end);

// ---- linear finds: the first element whose leading key equals, or -1 --------------

int32_t FindPointerIndex(void* const* items, int32_t count, void* const* key);
// Elements of 16, 80 and 96 bytes compared by their first 8 bytes.
int32_t FindEntryIndex16(const void* items, int32_t count, const void* const* key);
int32_t FindEntryIndex80(const void* items, int32_t count, const void* const* key);
int32_t FindEntryIndex96(const void* items, int32_t count, const void* const* key);
// 4-byte elements by their first 16 bits, zero-extended: a negative i16 key
// is never found.
int32_t FindU16IndexShort(const void* items, int32_t count, const int16_t* key);
int32_t FindU16IndexInt(const void* items, int32_t count, const int32_t* key);

// ---- keyed sorted arrays -------------------------------------------------------------

struct Int16ArrayEntry {
  static constexpr uint32_t ValueWord = 0x8000008u;
  int16_t key = 0;
  EngineArray values;  // 8-byte values
};
struct Int16HandleEntry {
  int16_t key = 0;
  VmHandle handle;
};
struct U64PairEntry {
  uint64_t key = 0;
  uint64_t value = 0;
};
static_assert(sizeof(Int16ArrayEntry) == 24 && sizeof(Int16HandleEntry) == 24 && sizeof(U64PairEntry) == 16,
              "the entries keep their sizes");

int32_t BinarySearchInt16(const EngineArray& entries, const int16_t* key);  // Int16ArrayEntry
int32_t BinarySearchU64(const EngineArray& keys, const uint64_t* key);      // u64 elements

int32_t InsertInt16ArrayEntry(EngineArray* entries, const Int16ArrayEntry* entry, int32_t mode);
int32_t InsertInt16HandleEntry(EngineArray* entries, const Int16HandleEntry* entry, int32_t mode);
int32_t InsertU64PairEntry(EngineArray* entries, const U64PairEntry* entry, int32_t mode);
// Frees what the entries own and the storage.
void FreeInt16ArrayEntries(EngineArray* entries);
void FreeInt16HandleEntries(EngineArray* entries);

// ---- the hash map with 16-bit keys -----------------------------------------------

struct Int16HashNode {
  Int16HashNode* next;
  int32_t key;  // the 16-bit key sign-extended
};
struct Int16HashMap {
  Int16HashNode** buckets = nullptr;
  uint32_t bucketCount = 0;

  struct Iterator {
    const Int16HashMap* map = nullptr;
    Int16HashNode* node = nullptr;
    uint32_t bucket = 0;
  };
  static uint32_t Hash(int16_t key);
  // {null, null, 0} when absent.
  Iterator Find(const int16_t* key) const;
};

// ---- keyed lists ---------------------------------------------------------------------

struct KeyedList {
  InternedString key;
  EngineArray values;  // 8-byte values
};
static_assert(sizeof(KeyedList) == 24, "a keyed list is 24 bytes");
// Gives `to` the shape of `from`: its count, each key, and room for each
// value array; `to` keeps its own values.
void MirrorKeyedLists(const EngineArray& from, EngineArray& to);
void FreeKeyedLists(EngineArray& lists);

}  // namespace engine
