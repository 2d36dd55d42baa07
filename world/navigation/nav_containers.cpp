/*
 * Gives the navigation code array searches, a sorted set and a ring queue over EngineArray, plus
 * an edge clamp, type name tests and lazily made global keys. The searches answer -1 when nothing
 * matches. The set relies on ascending order, so its values have to go in through its own insert.
 * The queue keeps its state in front, back and size: a push may first grow the slots and unwrap
 * the contents, and a pop works out front again from back and size.
 */
#include "world/navigation/nav_containers.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "core/entity/entity.h"
#include "core/entity/transform_attachment.h"
#include "core/reflection/type_key.h"
#include "engine/atomics.h"
#include "engine/query_flags.h"
#include "engine/script/values/script_object.h"
#include "world/navigation/nav_layers.h"

namespace engine {

namespace {
constexpr uint32_t kU32Word = ElementWordOf<uint32_t>();
constexpr uint32_t kI32Word = ElementWordOf<int32_t>();
}  // namespace

void FindFirstNonNull(const EngineArray& array, PointerArrayIterator* out) {
  *out = PointerArrayIterator{};
  auto* const* items = static_cast<void* const*>(array.items);
  for (int32_t i = 0; i < array.count; ++i) {
    if (items[i] != nullptr) {
      *out = PointerArrayIterator{&array, items + i, i};
      return;
    }
  }
}

// A null key matches the first entry whose Get gives null.
int32_t IndexOfWeakTarget(const EngineArray& array, const void* key) {
  for (int32_t i = 0; i < array.count; ++i)
    if (ArrayAt<WeakRef>(array, i).Get() == key) return i;
  return -1;
}

int32_t IndexOfSegment(const EngineArray& array, const Segment3& key) {
  for (int32_t i = 0; i < array.count; ++i)
    if (ArrayAt<Segment3>(array, i).Coincides(key)) return i;
  return -1;
}

int32_t SortedU32Set::Find(const EngineArray& set, uint32_t value) {
  const auto* begin = static_cast<const uint32_t*>(set.items);
  const uint32_t* end = begin + std::max(set.count, 0);
  const uint32_t* at = std::lower_bound(begin, end, value);
  return at != end && *at == value ? static_cast<int32_t>(at - begin) : -1;
}

// An absent value is inserted whatever the mode; the mode matters only for a duplicate. Inserting
// 5 into {2, 5, 9} gives index 1 in modes 0 to 2, and mode 2 leaves {2, 5, 5, 9}. A failed
// insertion also gives -1.
int32_t SortedU32Set::Insert(EngineArray* set, const uint32_t* value, int32_t mode) {
  const auto* begin = static_cast<const uint32_t*>(set->items);
  const uint32_t* at = std::lower_bound(begin, begin + std::max(set->count, 0), *value);
  const auto index = static_cast<int32_t>(at - begin);
  const bool present = index < set->count && *at == *value;
  if (present) {
    switch (mode) {
      case 0:
        ArrayAt<uint32_t>(*set, index) = *value;
        return index;
      case 1:
        return index;
      case 2:
        break;
      default:
        return -1;
    }
  }
  return set->InsertAt(index, 1, value, kU32Word) != nullptr ? index : -1;
}

void AppendIntRange(EngineArray* destination, const EngineArray& source, int32_t start, int32_t count) {
  if (start < 0) start = 0;
  const int32_t available = std::max(source.count - start, 0);
  // A negative count means up to the end. With 5 source values, start 3 and count 10, two are
  // appended.
  const int32_t n = count < 0 ? available : std::min(count, available);
  if (n <= 0) return;
  if (destination->capacity < destination->count + n && !destination->Reserve(destination->count + n, kI32Word))
    return;
  for (int32_t i = 0; i < n; ++i) destination->Grow(kI32Word, &ArrayAt<int32_t>(source, start + i));
}

bool IndexRingQueue::Reserve(int32_t n) {
  // 1.
  const int32_t c = slots.count;
  if (n <= c) return true;
  const int32_t grown = static_cast<int32_t>(static_cast<int64_t>(n) * 3 / 2);
  if (!slots.Resize(grown, kI32Word)) return false;
  // 2. A wrapped queue moves its shorter part.
  if (size == 0 || back >= front) return true;
  auto* s = static_cast<int32_t*>(slots.items);
  // The wrapped part at the array's start moves up behind the old end. With 3 slots grown to 6,
  // front 1 and back 0, slot 0 is copied to slot 3 and back becomes 3.
  if (back + 1 < c - front) {
    std::copy(s, s + back + 1, s + c);
    back += c;
  } else {
    const int32_t moved = c - front;
    // The ranges may overlap, so the copy runs from the end. With front 2 and back 1 in the same
    // growth, slot 2 goes to slot 5 and front becomes 5.
    std::copy_backward(s + front, s + c, s + grown);
    front = grown - moved;
  }
  return true;
}

bool ClampPointToFaceEdge(const nav::NavLayerTable& table, uint32_t edgeId, const Float3& point, float tolerance,
                          Float3* out, Float3* normal) {
  // 1. The tile and the edge must be the mesh's.
  Float3 p, q;
  if (edgeId == 0xffffffffu || !NavGeometry::GetEdgeWorldEnds(table, edgeId, &p, &q)) return false;
  // 2.-3.
  const Float3 d = q - p;
  if (LengthSquared(d) < NavMinEdgeLengthSq) return false;
  Float3 n{-d.z, 0.0f, d.x};
  const float nl2 = LengthSquared(n);
  // A vertical edge has no horizontal normal and is refused.
  if (nl2 < NavLengthSqEpsilon) return false;
  *normal = n * (1.0f / std::sqrt(nl2));
  // 4.
  const float length = Length(d);
  const Float3 u = d * (1.0f / length);
  const float t = Dot(u, point - p);
  // The normal is already written here, even when the point is refused.
  if (t < -tolerance || t > length + tolerance) return false;
  // 5.
  const float clamped = t < NavEdgeMargin ? NavEdgeMargin : std::min(length - NavEdgeMargin, t);
  *out = p + u * clamped;
  return true;
}

const char* GetNavModuleTypeName() { return NavModuleTypeName; }

bool IsNavShortName(const char* const* name) {
  if (name == nullptr || *name == nullptr) return false;
  // Six characters and the terminating zero: a longer name that starts
  // with a short name is not that name. strncmp stops at the name's end,
  // so a shorter name is never read past.
  return std::strncmp(*name, NavShortNameA, 7) == 0 || std::strncmp(*name, NavShortNameB, 7) == 0;
}

bool IsNavModuleOrShortName(const char* const* name) {
  if (name == nullptr || *name == nullptr) return false;
  return std::strcmp(*name, NavModuleTypeName) == 0 || IsNavShortName(name);
}

uint64_t GetNavFilterFlag() {
  static int32_t state = 0;
  static uint64_t flag = 0;
  if (AtomicLoad(&state) == 2) return flag;
  if (AtomicCompareExchange(&state, 1, 0) == 0) {
    flag = SharedFlagBits();
    // The release store publishes the flag before state 2 can be seen; threads that lost the
    // exchange spin until then.
    __atomic_store_n(&state, 2, __ATOMIC_RELEASE);
    return flag;
  }
  while (AtomicLoad(&state) != 2) SpinPause();
  return flag;
}

// An object that can still be reached but is marked destroyed counts as expired.
bool IsExpired(const WeakRef& ref) {
  const auto* object = ref.GetAs<ScriptObject>();
  return object == nullptr || object->IsDestroyed();
}

bool GetAttachmentIsValid(const Entity* entity) {
  if (entity == nullptr) return false;
  const AttachmentRef attachment = entity->ParentAttachmentRef();
  return attachment && attachment->IsValid();
}

namespace {
constinit TypeKey g_navTypeKey;
}  // namespace

TypeKey* GetNavTypeKey() {
  EnsureTypeKey(&g_navTypeKey);
  return &g_navTypeKey;
}

bool IndexRingQueue::Push(int32_t value) {
  if (!Reserve(size + 1)) return false;
  const int32_t n = size + 1;
  // An empty queue writes at front. With 6 slots, front 5 and size 3, back becomes (5 + 4 - 1) % 6
  // = 2.
  back = (front + n - 1) % slots.count;
  ArrayAt<int32_t>(slots, back) = value;
  size = n;
  return true;
}

int32_t IndexRingQueue::Pop() {
  if (size <= 0) return -1;
  const int32_t value = ArrayAt<int32_t>(slots, front);
  ArrayAt<int32_t>(slots, front) = 0;
  const int32_t n = size - 1;
  if (n != 0) {
    // Six slots, back 1 and 3 values left give -1, which wraps to 5.
    front = back - n + 1;
    if (front < 0) front += slots.count;
  } else {
    front = 0;
    back = 0;
  }
  size = n;
  return value;
}

}  // namespace engine
