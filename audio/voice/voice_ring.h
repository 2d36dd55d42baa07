#pragma once
// Fixed-capacity byte rings of the voice pipeline (16,384, 65,536 and
// 131,072 bytes). Reads and writes are all or nothing. No locking: owners
// serialise every use under their locks.
//
// The packet-queue operations treat the ring as whole voice packets back to
// back, each led by its u16 length (which may straddle the end).
#include <cstdint>
#include <cstring>

namespace engine {

template <int32_t N>
class VoiceByteRing {
  static_assert(N > 0 && (N & (N - 1)) == 0, "ring capacities are powers of two");

 public:
  static constexpr int32_t Capacity = N;

  VoiceByteRing() { Reset(); }
  VoiceByteRing(const VoiceByteRing&) = delete;
  VoiceByteRing& operator=(const VoiceByteRing&) = delete;

  int32_t FreeSpace() const {
    if (readIndex_ == writeIndex_) return full_ ? 0 : N;
    return (readIndex_ - writeIndex_) & (N - 1);
  }
  int32_t UsedSpace() const { return N - FreeSpace(); }
  bool IsEmpty() const { return readIndex_ == writeIndex_ && !full_; }
  bool IsFull() const { return readIndex_ == writeIndex_ && full_; }

  bool Write(const void* source, int32_t length) {
    if (length < 0 || FreeSpace() < length) return false;
    if (length == 0) return true;
    const auto* src = static_cast<const uint8_t*>(source);
    const int32_t first = length < N - writeIndex_ ? length : N - writeIndex_;
    std::memcpy(data_ + writeIndex_, src, static_cast<size_t>(first));
    if (length > first) std::memcpy(data_, src + first, static_cast<size_t>(length - first));
    writeIndex_ = (writeIndex_ + length) & (N - 1);
    full_ = writeIndex_ == readIndex_;
    return true;
  }

  bool Read(void* destination, int32_t length) {
    if (!Peek(destination, length)) return false;
    if (length == 0) return true;
    Advance(length);
    return true;
  }

  // Removes `length` bytes without copying them.
  bool Discard(int32_t length) {
    if (length < 0 || UsedSpace() < length) return false;
    if (length == 0) return true;
    Advance(length);
    return true;
  }

  bool Peek(void* destination, int32_t length) const {
    if (length < 0 || UsedSpace() < length) return false;
    if (length == 0) return true;
    auto* dst = static_cast<uint8_t*>(destination);
    const int32_t first = length < N - readIndex_ ? length : N - readIndex_;
    std::memcpy(dst, data_ + readIndex_, static_cast<size_t>(first));
    if (length > first) std::memcpy(dst + first, data_, static_cast<size_t>(length - first));
    return true;
  }

  void Reset() {
    readIndex_ = 0;
    writeIndex_ = 0;
    full_ = false;
  }

  // --- Packet queue ------------------------------------------------------
  // Every packet holds at least its 14-byte header; shorter lengths are
  // refused on the way in, so a reader never loops on a stuck length.
  static constexpr int32_t MinPacketBytes = 14;

  // -1 when fewer than 2 bytes are stored; else the next packet's length.
  // Read in place: a two-byte copy out first costs more than the packet's
  // own copy when the load waits on it.
  int32_t PeekPacketLength() const { return PacketLengthAt(0); }
  // The length of the packet starting `offset` bytes after the read
  // position (0 the next one); -1 when fewer than offset + 2 bytes are
  // stored. Walks queued packets without taking them.
  int32_t PacketLengthAt(int32_t offset) const {
    if (offset < 0 || UsedSpace() - offset < 2) return -1;
    const int32_t at = (readIndex_ + offset) & (N - 1);
    return static_cast<int32_t>(data_[at] | (data_[(at + 1) & (N - 1)] << 8));
  }
  // The next `length` stored bytes in place when they do not wrap; null
  // otherwise (or when fewer are stored).
  const uint8_t* ContiguousSpan(int32_t length) const {
    if (length < 0 || UsedSpace() < length || length > N - readIndex_) return nullptr;
    return data_ + readIndex_;
  }

  // Whole packet or nothing; `room` bounds the copy.
  bool ReadPacket(void* destination, int32_t room) {
    const int32_t length = PeekPacketLength();
    if (length < MinPacketBytes || length > room || UsedSpace() < length) return false;
    return Read(destination, length);
  }
  bool WritePacket(const void* packet) {
    const auto* bytes = static_cast<const uint8_t*>(packet);
    const int32_t length = static_cast<int32_t>(bytes[0] | (bytes[1] << 8));
    return length >= MinPacketBytes && Write(packet, length);
  }

 private:
  void Advance(int32_t length) {
    readIndex_ = (readIndex_ + length) & (N - 1);
    full_ = false;
    // A drained ring starts over at its first byte: a queue that empties
    // every frame then keeps to the few cache lines it fills instead of
    // walking its whole capacity.
    if (readIndex_ == writeIndex_) {
      readIndex_ = 0;
      writeIndex_ = 0;
    }
  }

  uint8_t data_[N];
  int32_t readIndex_ = 0;
  int32_t writeIndex_ = 0;
  bool full_ = false;
};

using VoiceRing16K = VoiceByteRing<16384>;
using VoiceRing64K = VoiceByteRing<65536>;
using VoiceRing128K = VoiceByteRing<131072>;

}  // namespace engine
