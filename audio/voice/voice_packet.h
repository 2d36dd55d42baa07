#pragma once
// Voice packets: one 20 ms Opus frame behind a 14-byte little-endian header
// {u16 length (header included), u32 sequence, u32 sendTime, u32
// receiveTime}; the 32-bit fields are unaligned. And the reference of a
// talker: {isClient, id}, where a client id is a connection id (low 5 bits
// the connection slot).
#include <cstdint>
#include <cstring>

namespace engine {

inline constexpr int32_t VoicePacketHeaderBytes = 14;
inline constexpr int32_t VoicePacketMaxBytes = 16384;
inline constexpr int32_t VoicePayloadMaxBytes = VoicePacketMaxBytes - VoicePacketHeaderBytes;

struct VoicePacketHeader {
  uint16_t length = 0;
  uint32_t sequence = 0;
  uint32_t sendTime = 0;
  uint32_t receiveTime = 0;

  static VoicePacketHeader Read(const uint8_t* packet) {
    VoicePacketHeader h;
    std::memcpy(&h.length, packet, 2);
    std::memcpy(&h.sequence, packet + 2, 4);
    std::memcpy(&h.sendTime, packet + 6, 4);
    std::memcpy(&h.receiveTime, packet + 10, 4);
    return h;
  }
  void Write(uint8_t* packet) const {
    std::memcpy(packet, &length, 2);
    std::memcpy(packet + 2, &sequence, 4);
    std::memcpy(packet + 6, &sendTime, 4);
    std::memcpy(packet + 10, &receiveTime, 4);
  }
};

inline uint16_t VoicePacketLength(const uint8_t* packet) {
  uint16_t length;
  std::memcpy(&length, packet, 2);
  return length;
}
inline void SetVoicePacketSendTime(uint8_t* packet, uint32_t time) { std::memcpy(packet + 6, &time, 4); }
inline void SetVoicePacketReceiveTime(uint8_t* packet, uint32_t time) { std::memcpy(packet + 10, &time, 4); }

struct TalkerRef {
  uint8_t isClient = 0;
  uint32_t id = 0xffffffffu;

  friend bool operator==(const TalkerRef& a, const TalkerRef& b) { return a.isClient == b.isClient && a.id == b.id; }
  uint32_t Slot() const { return id & 0x1f; }
};

}  // namespace engine
