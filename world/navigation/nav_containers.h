#pragma once
// Small containers and operations the navigation module shares: searches
// over its arrays, a sorted u32 set, an int range append, the ring queue
// of the flood fill, the clamp of a point onto a face edge, the cached
// query-filter flag, and the expiry and attachment tests.
#include <cstdint>

#include "engine/array.h"
#include "engine/math.h"
#include "engine/weak_ref.h"
#include "world/navigation/nav_outlines.h"
#include "world/navigation/nav_types.h"

namespace engine {

class Entity;
struct TypeKey;

// Index of the first match, or -1 (a count of 0 or less gives -1).
template <class T>
int32_t IndexOfValue(const T* items, int32_t count, const T& key) {
  for (int32_t i = 0; i < count; ++i)
    if (items[i] == key) return i;
  return -1;
}
inline int32_t IndexOfInt(const EngineArray& array, int32_t key) {
  return IndexOfValue(static_cast<const int32_t*>(array.items), array.count, key);
}
template <class T>
int32_t IndexOfPointer(const EngineArray& array, const T* key) {
  return IndexOfValue(static_cast<T* const*>(array.items), array.count, const_cast<T*>(key));
}
// WeakRefs whose target is the key (a null reference matches a null key).
int32_t IndexOfWeakTarget(const EngineArray& array, const void* key);
// Segments that coincide with the key, either way round.
int32_t IndexOfSegment(const EngineArray& array, const Segment3& key);

// Where the first non-null pointer of an array of pointers stands: the
// array, the element's address and its index; all null (index 0) when the
// array holds none.
struct PointerArrayIterator {
  const EngineArray* array = nullptr;
  void* const* element = nullptr;
  int32_t index = 0;
};
void FindFirstNonNull(const EngineArray& array, PointerArrayIterator* out);

// An EngineArray of u32 kept in ascending order.
struct SortedU32Set {
  static int32_t Find(const EngineArray& set, uint32_t value);
  // Inserts a missing value at its sorted position; a present one is
  // overwritten (mode 0), left (1) or inserted again at its index (2). The
  // index of the value; -1 for another mode or when memory runs out.
  static int32_t Insert(EngineArray* set, const uint32_t* value, int32_t mode);
};

// Appends `count` ints of the source from `start` (-1: to its end),
// reserving exactly the room needed first.
void AppendIntRange(EngineArray* destination, const EngineArray& source, int32_t start, int32_t count);

// A queue of int slots: `front` is the oldest element, `back` the newest
// (inclusive); wrapped when back < front.
struct IndexRingQueue {
  EngineArray slots;  // i32
  int32_t front = 0;
  int32_t back = -1;
  int32_t size = 0;
  // Grows to n x 3 / 2 slots when n is above the slot count, moving the
  // shorter part of a wrapped queue so its order survives.
  bool Reserve(int32_t n);
  // First in, first out; Push is false when memory runs out, Pop answers -1
  // on an empty queue. An emptied queue keeps its storage.
  bool Push(int32_t value);
  int32_t Pop();
  ~IndexRingQueue() { slots.Free(); }
};
// The queue under the flood fill's name.
using RingQueue = IndexRingQueue;

inline constexpr float NavEdgeMargin = 0.05f;
inline constexpr float NavMinEdgeLengthSq = 1e-6f;
// The point clamped onto half-edge `edgeId` (layer in bits 22-31, edge in
// 0-21) at least NavEdgeMargin from its ends, with the edge's horizontal
// normal; false for -1, a layer or edge the mesh does not have, a short
// edge, or a point beyond either end by more than the tolerance.
bool ClampPointToFaceEdge(const nav::NavLayerTable& table, uint32_t edgeId, const Float3& point, float tolerance,
                          Float3* out, Float3* normal);
// The same clamp under the name the flood fill's callers use.
inline bool ProjectOntoEdge(const nav::NavLayerTable& table, uint32_t edgeId, const Float3& point, float tolerance,
                            Float3* out, Float3* normal) {
  return ClampPointToFaceEdge(table, edgeId, point, tolerance, out, normal);
}

// The module's type name for its reflection tables, and the two
// predicates those tables ask of a name (a C-string pointer, read through
// its address): the first also accepts the type name, both accept exactly
// one of the module's two short names. A null name matches nothing.
inline constexpr const char* NavModuleTypeName = "NavigationModule";
inline constexpr const char* NavShortNameA = "navmsh";
inline constexpr const char* NavShortNameB = "navobj";
const char* GetNavModuleTypeName();
bool IsNavModuleOrShortName(const char* const* name);
bool IsNavShortName(const char* const* name);

// The query-filter flag of the navigation's ground probes: one bit of the
// program's shared flag allocator, taken once by the first caller of any
// thread (the others wait for it).
uint64_t GetNavFilterFlag();
// True for an empty reference, a cleared block and a destroyed script
// object.
bool IsExpired(const WeakRef& ref);
// Whether the entity has a parent attachment that answers valid.
bool GetAttachmentIsValid(const Entity* entity);
// The navigation module's shared type key, registered once on first use:
// under the root key when that is registered, else at the top of the tree.
TypeKey* GetNavTypeKey();

}  // namespace engine
