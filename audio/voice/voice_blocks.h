#pragma once
// Voice blocks in network messages: total packet bytes (16 bits), the
// packets back to back, a talker count (16 bits) and, downstream, one
// talker reference per packet. A block takes at most about half of the room
// left in the message (16,384 bytes at most).
//
// Readers take untrusted input: the total is bounded by 16,384, the talker
// count by the packets such a total can hold, and every packet walk by the
// bytes left in the block.
#include <cstdint>

#include "audio/voice/voice_packet.h"
#include "audio/voice/voice_ring.h"
#include "audio/voice/voice_tables.h"
#include "engine/array.h"
#include "script/bitstream/bit_stream.h"

namespace engine {

class VoiceChat;

inline constexpr uint32_t VoiceTotalKey = 0x9740109cu;
inline constexpr uint32_t VoiceBytesKey = 0x5647105cu;
inline constexpr uint32_t VoiceTalkerCountKey = 0xd6cbb1a2u;
inline constexpr uint32_t VoiceTalkerRefKey = 0x29e7383cu;
// Packets a block can hold at most (each has its 14-byte header).
inline constexpr int32_t VoiceBlockMaxPackets = VoicePacketMaxBytes / VoicePacketHeaderBytes;

// Bytes the three block fields take besides the packets.
int32_t VoiceBlockOverhead(const BitWriter& writer);
// Bytes one talker reference may take.
int32_t VoicePacketOverhead(const BitWriter& writer);
// min(16,384, bits left / 16 - overhead); 0 or below: no block.
int32_t VoiceBlockBudget(const BitWriter& writer);

// A listener's queue on the relay: packets and, in the same order, their
// talkers. The talker queue never holds more entries than the packet queue
// holds packets.
class VoiceListenerQueue {
 public:
  // The whole packet and its talker, or nothing (false) when the packet
  // queue is full (logged with the listener's slot) or the talker queue
  // cannot grow.
  bool Deliver(const uint8_t* packet, const TalkerRef& talker, uint32_t listener);
  VoiceRing64K& Packets() { return packets_; }
  int32_t TalkerCount() const { return talkers_.count; }
  const TalkerRefQueue& Talkers() const { return talkers_; }
  // The oldest talker, removed; {0, -1} when none.
  TalkerRef PopTalker();

 private:
  VoiceRing64K packets_;
  TalkerRefQueue talkers_;
};

// Client to server: the chat's queued packets that fit, stamped with their
// send time; talker count 0. False when nothing was written.
bool WriteUpstreamVoiceBlock(BitWriter* writer, VoiceChat* chat);
// Server to client: the listener's packets that fit with their talkers.
// False when nothing was written or a reference failed.
bool WriteDownstreamVoiceBlock(BitWriter* writer, VoiceListenerQueue* queue);

// The packets of an upstream block, each handed to `deliver` (bounded by
// the block). True on a read failure (the reader's error flag is set).
using VoicePacketSink = void (*)(void* context, const uint8_t* packet, int32_t length);
bool ReadUpstreamVoiceBlock(BitReader* reader, VoicePacketSink deliver, void* context);
// A downstream block handed to the chat's ReceivePackets. True on a read
// failure.
bool ReadDownstreamVoiceBlock(BitReader* reader, VoiceChat* chat);

// Walks packets back to back: calls `visit` for each whole packet and
// returns how many; stops at a length below 14 or past the bytes left.
template <class Visit>
int32_t WalkVoicePackets(const uint8_t* bytes, int32_t count, Visit&& visit) {
  int32_t offset = 0;
  int32_t packets = 0;
  while (count - offset >= 2) {
    const int32_t length = VoicePacketLength(bytes + offset);
    if (length < VoicePacketHeaderBytes || length > count - offset) break;
    visit(bytes + offset, length, packets);
    ++packets;
    offset += length;
  }
  return packets;
}

}  // namespace engine
