/*
 * Moves voice packets between queues and network messages, in both directions. A writer works out
 * a byte budget from the room left in the message, takes whole packets that fit, and writes the
 * total, the bytes and the talker count; downstream, the talker references follow. The readers
 * take the fields in that same order and check the counts before using them. Packets and talkers
 * sit in separate queues that are matched by position alone, so whatever adds to or takes from one
 * must do the same to the other.
 */
#include "audio/voice/voice_blocks.h"

#include <cstring>
#include <new>

#include "audio/voice/voice_chat.h"
#include "script/shared/log_emitters.h"
#include "engine/time.h"
#include "net/session/peer_ref.h"

namespace engine {

namespace {

BitStreamMessage kWriteTotal{"voice block: the total packet bytes could not be written", -1};
BitStreamMessage kWriteBytes{"voice block: the packet bytes could not be written", -1};
BitStreamMessage kWriteCount{"voice block: the talker count could not be written", -1};
BitStreamMessage kWriteRef{"voice block: a talker reference could not be written; the packets it names are lost", -1};
BitStreamMessage kReadTotal{"voice block: the total packet bytes could not be read, or exceed 16,384", -1};
BitStreamMessage kReadBytes{"voice block: the packet bytes could not be read", -1};
BitStreamMessage kReadCount{"voice block: the talker count could not be read, or exceeds the packets of the block",
                            -1};
BitStreamMessage kReadRef{"voice block: a talker reference could not be read", -1};

constexpr TypedLogSite<uint32_t, int32_t, int32_t> kListenerFull(
    5, "voice", "packet dropped for listener {}: {} bytes, {} free");

FieldKey Key(uint32_t hash) { return FieldKey::Make(hash); }

// Reads the three fields shared by both directions. False on failure.
bool ReadBlockFields(BitReader* reader, uint8_t* bytes, uint16_t* total, uint16_t* talkers) {
  // The 16-bit field can carry up to 65,535, while the callers' buffers hold 16,384 bytes, so the
  // bound must be checked before the clear and the read below.
  if (!reader->ReadU16(Key(VoiceTotalKey), 16, total) || *total > VoicePacketMaxBytes) {
    reader->Fail(&kReadTotal);
    return false;
  }
  // The bits are merged into the bytes already there: clear them so the
  // packets handed on hold only what was read.
  std::memset(bytes, 0, *total);
  if (!reader->ReadBits(Key(VoiceBytesKey), bytes, 8 * *total)) {
    reader->Fail(&kReadBytes);
    return false;
  }
  // The downstream reader fills a fixed array of VoiceBlockMaxPackets talkers, 16,384 / 14 =
  // 1,170, and relies on this bound.
  if (!reader->ReadU16(Key(VoiceTalkerCountKey), 16, talkers) || *talkers > VoiceBlockMaxPackets) {
    reader->Fail(&kReadCount);
    return false;
  }
  return true;
}

void WriteBlockFields(BitWriter* writer, const uint8_t* bytes, int32_t total, int32_t talkers) {
  // A failed field is recorded on the writer and the remaining ones are still attempted; callers
  // get no result from here.
  if (!writer->WriteU16(Key(VoiceTotalKey), 16, static_cast<uint16_t>(total))) writer->Fail(&kWriteTotal);
  if (!writer->WriteBitsAt(Key(VoiceBytesKey), bytes, 0, 8 * total)) writer->Fail(&kWriteBytes);
  if (!writer->WriteU16(Key(VoiceTalkerCountKey), 16, static_cast<uint16_t>(talkers))) writer->Fail(&kWriteCount);
}

}  // namespace

int32_t VoiceBlockOverhead(const BitWriter& writer) {
  // Two 16-bit counts plus the tags of the three fields, rounded up to bytes. The tag sizes depend
  // on the writer's mode; with tags of 0 bits this gives (32 + 7) / 8 = 4.
  const uint8_t mode = writer.modeByte;
  return (GetTagBitCount(mode, VoiceTotalKey) + 16 + GetTagBitCount(mode, VoiceBytesKey) +
          GetTagBitCount(mode, VoiceTalkerCountKey) + 16 + 7) /
         8;
}

int32_t VoicePacketOverhead(const BitWriter& writer) {
  const uint8_t mode = writer.modeByte;
  // The flag bit, both tags and 32 more bits, with 7 added to round up. With tags of 0 bits this
  // gives 40 / 8 = 5.
  return (GetTagBitCount(mode, PeerRefIsHandleKey) + 1 + GetTagBitCount(mode, PeerRefSlotKey) + 39) / 8;
}

int32_t VoiceBlockBudget(const BitWriter& writer) {
  // Dividing bits by 16 gives half of the remaining room in bytes. With 8,000 bits left and an
  // overhead of 4, the budget is 500 - 4 = 496. A nearly full message gives 0 or less, which the
  // writers treat as no block.
  const int32_t budget = writer.BitsLeft() / 16 - VoiceBlockOverhead(writer);
  return budget < VoicePacketMaxBytes ? budget : VoicePacketMaxBytes;
}

bool VoiceListenerQueue::Deliver(const uint8_t* packet, const TalkerRef& talker, uint32_t listener) {
  // Room for the talker first, so a packet never goes without one.
  if (talkers_.count == talkers_.Length() && !talkers_.Reserve(talkers_.Length() + 1)) return false;
  // The talker is pushed only after the packet is stored, so a full ring leaves both queues as
  // they were.
  if (!packets_.WritePacket(packet)) {
    kListenerFull.Log(listener & 0x1f, VoicePacketLength(packet), packets_.FreeSpace());
    return false;
  }
  talkers_.Push(talker);
  return true;
}

TalkerRef VoiceListenerQueue::PopTalker() { return talkers_.Pop(); }

bool WriteUpstreamVoiceBlock(BitWriter* writer, VoiceChat* chat) {
  const int32_t budget = VoiceBlockBudget(*writer);
  if (budget <= 0 || chat == nullptr) return false;
  uint8_t bytes[VoicePacketMaxBytes];
  const int32_t total = chat->TakePackets(bytes, budget);
  // Nothing has been written yet, so the message stays untouched when no packet was taken.
  if (total == 0) return false;
  WriteBlockFields(writer, bytes, total, 0);
  return true;
}

bool WriteDownstreamVoiceBlock(BitWriter* writer, VoiceListenerQueue* queue) {
  if (queue == nullptr) return true;
  int32_t budget = VoiceBlockBudget(*writer);
  if (budget <= 0) return false;
  const int32_t perRef = VoicePacketOverhead(*writer);
  uint8_t bytes[VoicePacketMaxBytes];
  // Raw slots: only the `count` filled below are read, and initialising
  // all 1,170 each call would cost more than the copying.
  alignas(PeerRef) unsigned char talkerSlots[sizeof(PeerRef) * VoiceBlockMaxPackets];
  auto* talkers = reinterpret_cast<PeerRef*>(talkerSlots);
  int32_t total = 0;
  int32_t count = 0;
  VoiceRing64K& packets = queue->Packets();
  // Whole packets that fit the budget, walked in place; taken below in one
  // piece.
  const int32_t stored = packets.UsedSpace();
  for (;;) {
    // Looks at the next packet without removing it. Each one is charged for its bytes and its
    // reference: with a budget of 100 and 5 per reference, two 40-byte packets leave 10, so a
    // 14-byte third one, needing 19, stays queued. At the end of the stored data, stored - total
    // is 0 and the walk stops.
    const int32_t length = packets.PacketLengthAt(total);
    if (length < VoicePacketHeaderBytes || length < VoiceRing64K::MinPacketBytes || length + perRef > budget ||
        count >= VoiceBlockMaxPackets || length > VoicePacketMaxBytes - total || length > stored - total) {
      break;
    }
    // Popped once per accepted packet, after all the tests, so the talkers left behind still line
    // up with the packets left in the ring.
    const TalkerRef talker = queue->PopTalker();
    new (&talkers[count++]) PeerRef{talker.isClient, talker.id};
    total += length;
    budget -= length + perRef;
  }
  if (count == 0) return false;
  // A drained ring starts over at its first byte, so the packets rarely
  // wrap: then they go out straight from the ring.
  if (const uint8_t* span = packets.ContiguousSpan(total)) {
    // Written before the discard, because the span points into the ring's own storage.
    WriteBlockFields(writer, span, total, count);
    packets.Discard(total);
  } else {
    packets.Read(bytes, total);
    WriteBlockFields(writer, bytes, total, count);
  }
  // References go out in packet order, as the position is what ties a talker to its packet. By now
  // the packets have left the ring, so a failure here cannot put them back.
  if (!WritePeerRefs(writer, Key(VoiceTalkerRefKey), talkers, count)) {
    writer->Fail(&kWriteRef);
    return false;
  }
  return true;
}

bool ReadUpstreamVoiceBlock(BitReader* reader, VoicePacketSink deliver, void* context) {
  uint8_t bytes[VoicePacketMaxBytes];
  uint16_t total = 0;
  uint16_t talkers = 0;
  if (!ReadBlockFields(reader, bytes, &total, &talkers)) return true;
  if (deliver != nullptr) {
    // The talker count is read and checked but otherwise unused in this direction. The packet
    // pointer refers to the local buffer, so the sink must copy what it wants to keep.
    WalkVoicePackets(bytes, total, [&](const uint8_t* packet, int32_t length, int32_t) {
      deliver(context, packet, length);
    });
  }
  return false;
}

bool ReadDownstreamVoiceBlock(BitReader* reader, VoiceChat* chat) {
  uint8_t bytes[VoicePacketMaxBytes];
  uint16_t total = 0;
  uint16_t count = 0;
  if (!ReadBlockFields(reader, bytes, &total, &count)) return true;
  TalkerRef talkers[VoiceBlockMaxPackets];
  // All references are read before anything reaches the chat, so a failure partway through
  // delivers none of the block.
  for (int32_t i = 0; i < count; ++i) {
    PeerRef ref;
    if (!ReadPeerRef(reader, Key(VoiceTalkerRefKey), &ref)) {
      reader->Fail(&kReadRef);
      return true;
    }
    talkers[i] = TalkerRef{ref.isHandle, ref.value};
  }
  if (chat != nullptr) chat->ReceivePackets(bytes, total, talkers, count);
  return false;
}

}  // namespace engine
