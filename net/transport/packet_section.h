#pragma once
// The sections of a peer's packet. A packet is the concatenation of the
// sections of the peer, in order (packet header, primary reliable channel,
// unreliable channel, secondary reliable channel), then a one-bit trailer.
// Each section writes and reads its own part and hears what became of the
// packets that carried it.
#include <cstdint>

#include "engine/string.h"
#include "script/bitstream/bit_stream.h"

namespace engine {

struct RateMeter;

// Which operations the packet code calls on a section.
enum : uint32_t {
  kSectionData = 1,        // WantsToSend, RequiredBits, Write, Read
  kSectionEarlyAcks = 2,   // OnEarlyAck
  kSectionFinalAcks = 4,   // OnFinalAck
  kSectionChecked = 8,     // Check, every send update
  kSectionHeader = 16,     // the packet header record
};

// Entries of the per-packet size record.
enum : int32_t {
  kSizePayload = 0,
  kSizeHeader = 1,
  kSizePrimary = 2,
  kSizeUnreliable = 3,
  kSizeHeadProviders = 4,
  kSizeTailProviders = 5,
  kSizeSecondary = 6,
  kSizeRecordEntries = 7,
};

struct PacketInfo {
  int32_t sequence = -1;  // set by the header section
  int32_t receiveTime = 0;
  uint8_t late = 0;
  uint8_t tagMode = 0;
  int32_t infoValue = 0;
  // A section read past data it could not take: the packet is kept but
  // reported to its sender as not delivered, so that data comes again; its
  // unreliable messages are not taken, as that report tells their sender.
  uint8_t discarded = 0;
};

class PacketSection {
 public:
  virtual ~PacketSection() = default;
  // True: the connection must end with that reason.
  virtual bool Check(int32_t* reason, int32_t sectionIndex) = 0;
  virtual bool WantsToSend(bool* urgent) = 0;
  virtual int32_t RequiredBits(uint8_t tagMode) = 0;
  // The room a packet keeps for the section while the sections before it
  // are written: its RequiredBits, or less when it will write less than
  // that in this packet.
  virtual int32_t PlannedBits(uint8_t tagMode) { return RequiredBits(tagMode); }
  // True: data remains that did not fit.
  virtual bool Write(uint32_t logId, int32_t sequence, BitWriter* writer, int32_t requiredBits, int32_t reservedBits,
                     int32_t* sizes) = 0;
  // 0 read, 1 stream error, 2 reject.
  virtual int32_t Read(PacketInfo* info, BitReader* reader) = 0;
  virtual void OnEarlyAck(int32_t sequence, bool delivered, bool flag) = 0;
  virtual void OnFinalAck(int32_t sequence, bool delivered, bool flag) = 0;
};

// Session-side receiver of the fate of unreliable messages.
class MessageOutcomeSink {
 public:
  virtual ~MessageOutcomeSink() = default;
  virtual void OnMessageOutcome(int32_t peerIndex, int32_t messageId, bool lost) = 0;
};

// What the channels read of the peer they belong to.
struct ChannelOwner {
  int32_t peerIndex = -1;
  EngineString address;
  int32_t connectionState = 0;
  bool discardIncoming = false;
  int32_t maxPayloadBytes = 0;
  MessageOutcomeSink* outcomes = nullptr;
  // The link's sent-bytes meter, read by the reliable channels' pacing.
  RateMeter* sentBytes = nullptr;
};

}  // namespace engine
