#pragma once
// A window of consecutive 32-bit sequence numbers, LastReleased + 1 up to
// Newest, over a ring of fixed capacity. Full numbers compare as plain
// signed 32-bit values; only the fields on the wire wrap.
#include <cstdint>

#include "script/bitstream/bit_stream.h"

namespace engine {

class SequenceWindow {
 public:
  explicit SequenceWindow(int32_t capacity = 256)
      : capacity_(capacity), mask_(capacity > 0 && (capacity & (capacity - 1)) == 0 ? capacity - 1 : -1) {}

  void Reset(bool active, int32_t base) {
    active_ = active;
    newest_ = lastReleased_ = base;
  }
  // Appends Newest + 1; false (nothing changes) when the window is full.
  bool Push() {
    if (Count() >= capacity_) return false;
    ++newest_;
    return true;
  }
  // Removes the oldest number, which becomes LastReleased; false when empty.
  bool Release() {
    if (Count() <= 0) return false;
    ++lastReleased_;
    return true;
  }
  int32_t Count() const { return newest_ - lastReleased_; }
  bool Empty() const { return newest_ == lastReleased_; }
  bool Full() const { return Count() >= capacity_; }
  int32_t Newest() const { return newest_; }
  int32_t Oldest() const { return lastReleased_ + 1; }
  int32_t LastReleased() const { return lastReleased_; }
  bool Holds(int32_t n) const { return n > lastReleased_ && n <= newest_; }
  // The ring slot of a held number, stable while it is held; -1 otherwise.
  int32_t IndexOf(int32_t n) const {
    if (!Holds(n)) return -1;
    // Every window of the transport is a power of two: a mask, not a division.
    if (mask_ >= 0) return n & mask_;
    const int32_t r = n % capacity_;
    return r < 0 ? r + capacity_ : r;
  }
  bool Active() const { return active_; }
  int32_t Capacity() const { return capacity_; }

 private:
  int32_t capacity_;
  int32_t mask_;  // capacity - 1 for a power of two, else -1
  int32_t newest_ = 0;
  int32_t lastReleased_ = 0;
  bool active_ = false;
};

// The bits a text tag takes in front of a field: 8 per character of the
// key's text plus 16.
int32_t TextTagBitCount(FieldKey key);
// The bits a mode's tag takes in front of a field: 8 hashed, a text tag's
// bits for text tags, none otherwise. Asked many times a packet: inline but
// for text tags.
inline int32_t GetTagBitCount(uint8_t tagMode, FieldKey key) {
  switch (tagMode & 3) {
    case 1: return kFieldTagBits;
    case 2: return TextTagBitCount(key);
    default: return 0;
  }
}

}  // namespace engine
