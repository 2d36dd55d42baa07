/*
 * Small lookup and queue helpers for talkers: linear searches that return an index or -1, and a
 * growing ring of talker references. The ring's entries run from head to tail and may wrap past
 * the end of the storage; the count tells a full ring from an empty one.
 */
#include "audio/voice/voice_tables.h"

#include "audio/voice/voice_stream.h"

namespace engine {

namespace {

constexpr uint32_t SlotWord = ElementWordOf<TalkerRef>();
constexpr TalkerRef EmptySlot{0, 0xffffffffu};

}  // namespace

int32_t FindKey(const uint32_t* keys, int32_t count, const uint32_t* key) {
  for (int32_t i = 0; i < count; ++i) {
    if (keys[i] == *key) return i;
  }
  return -1;
}

int32_t VoiceKeyTable::Find(uint32_t key) const { return FindKey(keys, count, &key); }

bool VoiceKeyTable::Remove(uint32_t key) {
  const int32_t at = Find(key);
  if (at < 0) return false;
  // Closes the gap and keeps the order of the remaining keys.
  std::move(keys + at + 1, keys + count, keys + at);
  --count;
  return true;
}

bool TalkerRefQueue::Reserve(int32_t wanted) {
  const int32_t length = slots.count;
  if (wanted <= length) return true;
  // Grows by half beyond the need: 9 wanted makes 13.
  const int32_t grown = static_cast<int32_t>((static_cast<int64_t>(wanted) * 3) / 2);
  if (grown > slots.capacity && !slots.Reserve(grown, SlotWord)) return false;
  if (!slots.ResizeFilled(grown, SlotWord, &EmptySlot)) return false;
  TalkerRef* items = ArrayItems<TalkerRef>(slots);
  if (count > 0 && tail < head) {
    // The entries wrap, so one run must move to keep them adjacent around the larger ring; the
    // shorter one is chosen. Growing a full ring of 4 with head 3 to 7 slots moves the single
    // entry at the back to index 6.
    if (tail + 1 < length - head) {
      // The run at the front goes behind the old end.
      std::copy(items, items + tail + 1, items + length);
      tail += length;
    } else {
      // The run at the back goes to the new end.
      const int32_t shift = grown - length;
      std::copy_backward(items + head, items + length, items + grown);
      head += shift;
    }
  }
  return true;
}

bool TalkerRefQueue::Push(const TalkerRef& talker) {
  // Storage grows only when the ring is full; if that fails, the queue is unchanged.
  if (count == slots.count && !Reserve(slots.count + 1)) return false;
  if (count == 0) {
    head = 0;
    tail = 0;
  } else {
    tail = tail + 1 == slots.count ? 0 : tail + 1;
  }
  ArrayAt<TalkerRef>(slots, tail) = talker;
  ++count;
  return true;
}

TalkerRef TalkerRefQueue::Pop() {
  if (count == 0) return EmptySlot;
  TalkerRef& slot = ArrayAt<TalkerRef>(slots, head);
  const TalkerRef talker = slot;
  slot = EmptySlot;
  --count;
  if (count == 0) {
    head = 0;
    tail = 0;
  } else {
    // Derived from tail and the entries left: with 4 slots, tail 1 and 3 left, 1 - 3 + 1 = -1
    // wraps to 3.
    head = tail - count + 1;
    if (head < 0) head += slots.count;
  }
  return talker;
}

void TalkerRefQueue::Clear() {
  for (int32_t i = 0; i < slots.count; ++i) ArrayAt<TalkerRef>(slots, i) = EmptySlot;
  head = tail = count = 0;
}

int32_t FindStreamByTalker(VoiceReceiveStream* const* streams, int32_t count, const TalkerRef& talker) {
  for (int32_t i = 0; i < count; ++i) {
    if (streams[i] != nullptr && streams[i]->Talker() == talker) return i;
  }
  return -1;
}

}  // namespace engine
