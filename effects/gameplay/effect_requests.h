#pragma once
// Effect requests as values: what gameplay asks for (EffectRequest), a
// request waiting in the queue with its definition and enqueue time
// (QueuedEffectRequest), the event handed to targets (EffectRequestEvent),
// the ring buffer that holds them (RingArray), the per-definition history of
// recent positions and the sub-request slots that a handler's expansion
// fills.
//
// Copies follow the references' own rules: weak references and the
// definition take a count, the payload script object a plain count. Null
// references take none.
#include <cstdint>
#include <utility>
#include <vector>

#include <string_view>

#include "core/objects/object_types.h"
#include "engine/math.h"
#include "engine/script/values/script_object.h"
#include "engine/time.h"
#include "engine/weak_ref.h"

namespace engine {
struct SceneNode;
}

namespace engine::gameplay {

// The vector a request, a history slot and a reset ring slot start with.
inline constexpr Float3 DefaultVector3{0.0f, 0.0f, 1.0f};
// A position outside every world: the request has none.
inline constexpr float NoPosition = 2010000.0f;

// Who a request is aimed at: a scene object (weakly held), optionally a
// node of it, a point and an index. Flag bit 0: the reference is set; bit 1:
// it names an object (which must still be alive for the reference to be
// valid).
struct EffectTargetRef {
  static constexpr uint32_t SetFlag = 1u << 0;
  static constexpr uint32_t ObjectFlag = 1u << 1;

  uint32_t flags = 0;
  WeakRef object;
  void* contextSlot = nullptr;
  const SceneNode* node = nullptr;
  void* word = nullptr;
  float x = 0.0f, y = 0.0f, z = 0.0f, w = 0.0f;
  int32_t index = -1;
  int32_t tag = -1;
  uint8_t last = 0;

  // Points the reference at a scene object (null clears it).
  void SetObject(CompositeObject* target) {
    object.Assign(target);
    flags = target != nullptr ? (SetFlag | ObjectFlag) : 0;
    contextSlot = target;
  }
  // Whether the request still has a live target.
  bool IsValid() const { return (flags & SetFlag) != 0 && ((flags & ObjectFlag) == 0 || object.IsAlive()); }
  // The handlers' context: the live target object, null when none.
  CompositeObject* Resolve() const { return IsValid() ? object.GetAs<CompositeObject>() : nullptr; }
  // The target's point.
  Float3 GetPosition() const { return {x, y, z}; }
  // The target object's name; empty while the reference is not valid or
  // names no object.
  std::string_view GetName() const;
};

struct EffectRequest {
  EffectTargetRef target;
  WeakRef linkRef;
  WeakRef ownerRef;
  Float3 position{NoPosition, NoPosition, NoPosition};
  Float3 vector = DefaultVector3;
  float weight = 0.0f;
  float valueA = 1.0f;
  float valueB = 1.0f;
  uint8_t isPrimary = 1;
  int32_t index = -1;
  ScriptRef payload;
  float valueC = -1.0f;
  // Members are released in reverse order: payload, owner, link, target.
};

// A request waiting in the queue: its definition (counted) and the timer
// ticks at which it entered. A new or reset slot stamps the time it was made.
struct QueuedEffectRequest {
  EffectRequest request;
  DescriptorRef definition;
  int64_t enqueueTicks = GetTimerTicks();
  int32_t reserved = 0;
};

// The definition events name when they are given none: the default
// definition's record (null before the module registered it).
const RecordDescriptor* DefaultEventDefinition();

// The event a target receives. The definition is a plain pointer: the
// registry keeps definitions for the program's life.
struct EffectRequestEvent {
  static constexpr float DefaultThreshold = 50.0f;

  WeakRefBlock* selfBlock = nullptr;  // never copied
  EffectRequest request;
  const RecordDescriptor* definition = DefaultEventDefinition();
  float score = 0.0f;
  float threshold = DefaultThreshold;

  EffectRequestEvent() = default;
  EffectRequestEvent(const RecordDescriptor* definitionOrNull, float initialScore)
      : definition(definitionOrNull != nullptr ? definitionOrNull : DefaultEventDefinition()), score(initialScore) {}
  EffectRequestEvent(const EffectRequestEvent& other)
      : request(other.request), definition(other.definition), score(other.score), threshold(other.threshold) {}
  // The payload moves; the weak references are copied with counts.
  EffectRequestEvent(EffectRequestEvent&& other) noexcept
      : request(other.request), definition(other.definition), score(other.score), threshold(other.threshold) {
    request.payload = std::move(other.request.payload);
  }
  EffectRequestEvent& operator=(const EffectRequestEvent&) = delete;
  ~EffectRequestEvent() {
    if (selfBlock != nullptr) WeakRefBlock::DetachTarget(&selfBlock);
  }
  WeakRefBlock** WeakBlockSlot() { return &selfBlock; }
};

// The name of the event definition's type; empty without a definition.
std::string_view GetDefinitionName(const EffectRequestEvent& event);
// The named definition; an unknown name (logged at level 5) gives the
// default definition.
void SetDefinitionByName(EffectRequestEvent* event, std::string_view name);
// The request's vector, normalised when it is long enough, times the
// threshold.
Float3 GetImpulse(const EffectRequestEvent& event);
// False when the threshold or a component of the position or vector is
// not finite.
bool HasFiniteValues(const EffectRequestEvent& event);
// Whether the definition's type is the named one or derives from it; false
// without a definition.
bool IsDefinitionOfType(const RecordDescriptor* definition, std::string_view typeName);
bool IsDefinitionOf(const EffectRequestEvent& event, std::string_view typeName);
// The flags word of the definition's type entry; 0 without a definition.
uint32_t GetDefinitionFlags(const EffectRequestEvent& event);
// The script object of the request's owner or link object; null when the
// reference is empty or its object or script object is gone.
ScriptObject* GetRequestOwner(const EffectRequestEvent& event);
ScriptObject* GetRequestLink(const EffectRequestEvent& event);
// Points the owner or link at the scene object the script object stands
// for; a null, destroyed or foreign object clears it.
void SetRequestOwner(EffectRequestEvent* event, ScriptObject* object);
void SetRequestLink(EffectRequestEvent* event, ScriptObject* object);

// A recent position of an effect and when it was there.
struct TimedPosition {
  Float3 position = DefaultVector3;
  float time = 0.0f;
};

// An array driven as a ring: every slot holds a constructed element; the
// live entries run from head to tail forward, wrapping at the slot count.
// Empty: size 0, head = tail = 0. Slots are reused in place; the ring never
// shrinks.
template <class T>
struct RingArray {
  std::vector<T> slots;
  int32_t head = 0;
  int32_t tail = 0;
  int32_t size = 0;

  int32_t Count() const { return static_cast<int32_t>(slots.size()); }
  bool Empty() const { return size == 0; }
  T& Front() { return slots[static_cast<size_t>(head)]; }

  // At least n slots. Grows to (3 n) / 2 new default slots, then unwraps a
  // wrapped live range by moving its shorter side into the new slots.
  void Grow(int32_t n) {
    const int32_t old = Count();
    if (old >= n) return;
    const int32_t m = (3 * n) / 2;
    slots.reserve(static_cast<size_t>(m));
    slots.resize(static_cast<size_t>(m));
    if (size <= 0 || tail >= head) return;
    if (tail + 1 < old - head) {
      for (int32_t s = 0; s <= tail; ++s) std::swap(slots[static_cast<size_t>(s)], slots[static_cast<size_t>(old + s)]);
      tail += old;
    } else {
      // Highest first: with at least one new slot the ranges may overlap.
      for (int32_t s = old - 1; s >= head; --s) {
        std::swap(slots[static_cast<size_t>(s)], slots[static_cast<size_t>(s + m - old)]);
      }
      head += m - old;
    }
  }
  // The slot of a new newest entry (its old content still in place).
  T& PushSlot() {
    Grow(size + 1);
    tail = (head + size) % Count();
    ++size;
    return slots[static_cast<size_t>(tail)];
  }
  // Drops the oldest entry (the caller reset its slot).
  void PopFront() {
    if (size <= 0) return;
    --size;
    if (size == 0) {
      head = tail = 0;
      return;
    }
    head = tail - size + 1;
    if (head < 0) head += Count();
  }
};

// Recent positions per definition name key, looked up linearly.
struct TimedPositionHistory {
  struct Entry {
    uint64_t nameKey = 0;
    RingArray<TimedPosition> ring;
  };
  std::vector<Entry> entries;

  // The ring of a key; a missing key is appended with an empty ring.
  RingArray<TimedPosition>& RingFor(uint64_t nameKey);
  void Destroy() { std::vector<Entry>().swap(entries); }
};

// What a handler's expansion produced: up to 100 entries of a node, a byte
// and a weak reference to the object. Each thread has its own, so an
// immediate request on any thread never shares them with the queue's drain.
struct SubRequestSlots {
  static constexpr int32_t Capacity = 100;
  struct Slot {
    uint8_t byte = 0;
    void* node = nullptr;
    WeakRef object;
  };
  Slot entries[Capacity];
  int32_t count = 0;

  void Clear() {
    for (int32_t i = 0; i < count; ++i) entries[i].object.Release();
    count = 0;
  }
  // False when all slots are used.
  template <WeakReferenceable T>
  bool Append(T* object, void* node = nullptr, uint8_t byte = 0) {
    if (count >= Capacity) return false;
    Slot& slot = entries[count++];
    slot.byte = byte;
    slot.node = node;
    slot.object.Assign(object);
    return true;
  }
  // This thread's slots.
  static SubRequestSlots& ForThisThread();
};

}  // namespace engine::gameplay
