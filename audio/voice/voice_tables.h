#pragma once
// The small containers of the voice objects: sorted fixed tables of 32
// entries (a talker's listener ids, the relay's talker records), the ring
// queue of talker references that grows by half, and lookups by talker.
// None of them locks; their owners serialise every use.
#include <algorithm>
#include <cstdint>
#include <utility>

#include "audio/voice/voice_packet.h"
#include "engine/array.h"
#include "script/bitstream/message_header.h"
#include "script/shared/sort.h"

namespace engine {

class VoiceReceiveStream;

inline constexpr int32_t VoiceTableCapacity = 32;

// Inserts `element` into the sorted `items[0, *count)` by the unsigned key
// `keyOf(element)`. On an equal key: policy 0 assigns over it, 1 keeps it,
// 2 inserts in front of it, any other policy answers -1 and changes
// nothing. Answers the index that now holds the key; -1, with nothing
// changed, when an insertion would pass the table's capacity.
template <class T, class KeyOf>
int32_t SortedFixedInsert(T* items, int32_t* count, int32_t capacity, T&& element, int32_t policy, KeyOf keyOf) {
  const uint32_t key = keyOf(element);
  const SortedInsertStep step = DecideSortedInsert(
      SearchSortedItems(static_cast<const T*>(items), *count, key, [&](const T& e) -> uint32_t { return keyOf(e); }),
      policy);
  if (!step.insert) {
    if (step.replace) items[step.index] = std::move(element);
    return step.index;
  }
  if (*count >= capacity) return -1;
  std::move_backward(items + step.index, items + *count, items + *count + 1);
  items[step.index] = std::move(element);
  ++*count;
  return step.index;
}

// A sorted fixed table of unsigned ids (a talker's listeners).
struct VoiceKeyTable {
  uint32_t keys[VoiceTableCapacity] = {};
  int32_t count = 0;

  int32_t SortedInsert(uint32_t key, int32_t policy) {
    return SortedFixedInsert(keys, &count, VoiceTableCapacity, uint32_t{key}, policy,
                             [](uint32_t k) { return k; });
  }
  // Linear; -1 when absent.
  int32_t Find(uint32_t key) const;
  // False when absent.
  bool Remove(uint32_t key);
};

int32_t FindKey(const uint32_t* keys, int32_t count, const uint32_t* key);

// A sorted array of object pointers (word 0x8000008) ordered by a signed
// 64-bit key at each object's fourth 8-byte word, with the tables' policies.
inline int32_t VoicePointerInsert(EngineArray* array, void* const* element, int32_t policy) {
  return InsertSortedPointer<int64_t, 3>(array, element, policy);
}
inline int32_t VoicePointerFind(const EngineArray& array, const int64_t* key) {
  return FindSortedPointer<int64_t, 3>(array, key);
}

// A ring queue of talker references in 8-byte slots. `slots.count` is the
// ring's length; head is the oldest entry, tail the newest (inclusive). An
// empty slot holds {0, -1}.
struct TalkerRefQueue {
  EngineArray slots;  // TalkerRef
  int32_t head = 0;
  int32_t tail = 0;
  int32_t count = 0;

  TalkerRefQueue() = default;
  TalkerRefQueue(const TalkerRefQueue&) = delete;
  TalkerRefQueue& operator=(const TalkerRefQueue&) = delete;
  ~TalkerRefQueue() { slots.Free(); }

  int32_t Length() const { return slots.count; }
  // Grows the ring to wanted * 3 / 2 slots when `wanted` passes its length,
  // keeping the queued entries in order (the shorter wrapped run moves).
  // False when memory runs out (nothing changed).
  bool Reserve(int32_t wanted);
  // Appends the newest entry; false when the ring could not grow.
  bool Push(const TalkerRef& talker);
  // The oldest entry, removed; {0, -1} when empty.
  TalkerRef Pop();
  void Clear();
};

// The stream of `talker` among `streams` (isClient and id compared); -1.
int32_t FindStreamByTalker(VoiceReceiveStream* const* streams, int32_t count, const TalkerRef& talker);

// Reserves `count` consecutive message ids for `key` in the owner's id
// range table and records owner, first id, key and count in `record`; the
// first id (also in *firstSlot), or -1 when the owner has no room.
inline int32_t ReserveIdBlock(IdBlock* record, int32_t* firstSlot, uint32_t key, int32_t count, MessageSession* owner) {
  const int32_t first = record != nullptr ? record->Init(owner, key, count) : -1;
  if (firstSlot != nullptr) *firstSlot = first;
  return first;
}

}  // namespace engine
