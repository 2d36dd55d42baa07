#pragma once
// Keyed engine arrays: the index-of over a list of weak reference blocks
// and over a list of texts, the sorted pairs (u64 key -> 8-byte value), the
// sorted array map (u64 key -> an engine array and a counted weak block) and
// the sorted named pairs (text key -> 8-byte value). The searches and the mode rule of the inserts are the ones of
// sort.h (mode 0 replaces on an equal key, 1 keeps, 2 inserts before it,
// other modes answer -1; an absent key goes to its lower bound), so every
// keyed array of the program decides the same way.
//
// An insert moves the given element's owned parts into the array: the
// map's value array and the pair's key text are taken (the source is left
// empty), the map's weak block is shared with a count of its own. Each
// returns the index of the element that holds the key, or -1.
#include <cstdint>

#include "engine/array.h"
#include "engine/string.h"
#include "engine/weak_ref.h"

namespace engine {

// The first element whose block's target is `target`, or -1 (also for a
// count of 0 or less). Each block is read under a counted hold of its own,
// so a block whose last other holder lets go while it is read still goes
// back to the pool afterwards.
int32_t IndexOfWeakTarget(WeakRefBlock* const* items, int32_t count, const void* target);

// The first text equal to `text` (a zero-terminated text; null reads as
// empty), or -1 (also for a count of 0 or less). The second form takes the
// text through a pointer to it.
int32_t IndexOfText(const EngineString* items, int32_t count, const char* text);
int32_t IndexOfText(const EngineString* items, int32_t count, const char* const* text);

// ---- the sorted pairs ------------------------------------------------------------------

// A u64 key (compared unsigned) and an 8-byte value, sorted by key.
struct SortedPair {
  static constexpr uint32_t ElementWord = 0x8000010u;
  uint64_t key = 0;
  uint64_t value = 0;
};
static_assert(sizeof(SortedPair) == 16, "a sorted pair is 16 bytes");

int32_t SortedPairsFind(const EngineArray& pairs, uint64_t key);
// Mode 0 replaces key and value of the equal pair.
int32_t SortedPairsInsert(EngineArray* pairs, const SortedPair* pair, int32_t mode);

// ---- the sorted array map ------------------------------------------------------------

struct SortedArrayMapEntry {
  static constexpr uint32_t ElementWord = 0x8000020u;
  uint64_t key = 0;
  EngineArray values;  // the user's elements; the map moves the array whole
  WeakRefBlock* block = nullptr;  // counted
};
static_assert(sizeof(SortedArrayMapEntry) == 32, "a sorted array map entry is 32 bytes");

int32_t SortedArrayMapFind(const EngineArray& map, uint64_t key);
int32_t SortedArrayMapInsert(EngineArray* map, SortedArrayMapEntry* entry, int32_t mode);
// Every block released and every value array freed (with `freeValues`
// when its elements own something, else plainly), then the storage.
void SortedArrayMapFree(EngineArray* map, void (*freeValues)(EngineArray& values) = nullptr);

// ---- the sorted named pairs ----------------------------------------------------------

struct SortedNamedPair {
  static constexpr uint32_t ElementWord = 0x8000020u;
  EngineString key;
  uint64_t value = 0;
};
static_assert(sizeof(SortedNamedPair) == 32, "a sorted named pair is 32 bytes");

// Ordered by EngineString::Less; equal when neither is less.
int32_t SortedNamedPairsFind(const EngineArray& pairs, std::string_view key);
int32_t SortedNamedPairsInsert(EngineArray* pairs, SortedNamedPair* pair, int32_t mode);
void SortedNamedPairsFree(EngineArray* pairs);

}  // namespace engine
