#pragma once
// Lookups and sorted inserts over the arrays that the UI module and the map
// HUD keep: first-match finds over pointer and weak-reference arrays, the
// binary search of weak references ordered by a 64-bit key their targets
// keep, sorted inserts of strings and keyed weak references with the shared
// insert modes, and the prefix test of zero-terminated texts.
//
// Insert modes for an element equal to one present: 0 replaces it, 1 keeps
// the array (both answer its index), 2 inserts the new one in front of it
// (answers the new index), any other mode answers -1 and changes nothing.
// An element with no equal goes where the search ended. -1 also when the
// array cannot grow.
#include <cstdint>

#include "core/objects/sorted_tables.h"
#include "engine/array.h"
#include "engine/starts_with.h"
#include "engine/string.h"
#include "engine/weak_ref.h"

namespace engine {

inline constexpr uint32_t UiStringArrayWord = 0x8000018u;   // EngineString elements
inline constexpr uint32_t UiWeakRefArrayWord = 0x8000008u;  // WeakRef elements
inline constexpr uint32_t UiIdArrayWord = ElementWordOf<int32_t>();  // i32 ids

// The weak-reference copy of the instance hooks and records: the new block
// is counted before the old one is let go, so a copy onto itself keeps its
// count; a null source empties the destination.
inline WeakRef& WeakRefCopyAssign(WeakRef& destination, const WeakRef& source) { return destination = source; }

// The first index whose element is `pointer`; -1 when none or count <= 0.
inline int32_t FindPointerIndex(void* const* items, int32_t count, void* pointer) {
  return count > 0 ? FindPointerIndex(items, count, &pointer) : -1;
}

// Targets that keep the 64-bit key the weak-reference arrays are ordered by.
using UiKeyOf = uint64_t (*)(const void* target);

// The first index whose live target's key equals `key` (linear), -1 none.
int32_t FindIndexByKey(const WeakRef* items, int32_t count, uint64_t key, UiKeyOf keyOf);
// Binary search of an array ordered by ascending (unsigned) key: the index
// of an equal key or -1. Dead targets are passed over as key 0.
int32_t BinarySearchByKey(const EngineArray& refs, uint64_t key, UiKeyOf keyOf);
// Sorted inserts (modes above); the array holds WeakRef elements. The
// stored reference takes its own count.
int32_t SortedInsertByKey(EngineArray* refs, const WeakRef& ref, int32_t mode, UiKeyOf keyOf);

// Binary search of an ascending EngineString array (EngineString::Less).
int32_t BinarySearchString(const EngineArray& strings, std::string_view text);
// Sorted inserts into an ascending EngineString array: a copy, or the text
// taken over (the source is left empty when it was inserted or assigned).
int32_t SortedInsertString(EngineArray* strings, const EngineString& text, int32_t mode);
int32_t SortedInsertString(EngineArray* strings, EngineString&& text, int32_t mode);
// Destroys the strings and frees the storage.
void FreeStringArray(EngineArray* strings);

// Ascending i32 id sets without duplicates (element word 0x8000004).
int32_t BinarySearchId(const EngineArray& ids, int32_t id);
// Inserts the id unless present; its index.
int32_t InsertId(EngineArray* ids, int32_t id);

// Whether `prefix` matches `text` from byte `position` on (an empty rest of
// `text` matches only an empty prefix); with `ignoreCase`, bytes below 0x80
// compare ASCII-case-folded, others as they are. Null texts are empty.
inline bool TextStartsWithAt(const char* const* text, const char* const* prefix, int32_t position, bool ignoreCase) {
  return StartsWithAt(text, prefix, position, ignoreCase);
}

}  // namespace engine

namespace engine {

class ClassRef;
struct ScriptBindingTable;
class ScriptRef;

// A new default instance of a script class through the script
// environment's VM and allocator; `out` stays null without the class (not
// declared yet), a VM or memory.
void NewUiInstance(ScriptRef* out, const ClassRef& scriptClass);

// The handle the VM left in a binding table's slot for a declared member;
// the invalid member handle before the class was registered or for a hash
// the table does not declare.
uint32_t DeclaredMemberHandle(ScriptBindingTable* table, uint32_t member);

}  // namespace engine
