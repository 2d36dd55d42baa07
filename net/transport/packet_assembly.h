#pragma once
// Building and reading whole peer packets from an ordered list of sections:
// every data section writes its part in order within the room the later
// sections need, then the one-bit trailer; reading runs the sections in the
// same order and stops at the first that does not give 0. Acknowledgement
// events of the packet header reach the sections that asked for them.
#include <cstdint>

#include "net/transport/packet_header.h"
#include "net/transport/packet_section.h"

namespace engine {

inline constexpr int32_t kMaxPacketSections = 4;

class PacketSectionList {
 public:
  // False when the list is full.
  bool Add(PacketSection* section, uint32_t flags);
  int32_t Count() const { return count_; }

  // The first checked section whose Check is true gives the reason.
  bool CheckFailed(int32_t* reason);
  // Asks every data section; true when one has data, *urgent when one asks
  // for a sequenced packet.
  bool WantsToSend(bool* urgent);
  // Assigns a sequence number when sequenced (none: nothing is built) and
  // writes every data section and the trailer. False when no packet was
  // built; *sequence is the packet's number or -1.
  bool WritePacket(PacketHeaderRecord* header, BitWriter* writer, bool sequenced, uint32_t logId, int32_t* sizes,
                   int32_t* sequence);
  // 0 read, 1 unreadable, 2 rejected. The trailer's padding may not exceed
  // 8 x maxPayloadBytes bits.
  int32_t ReadPacket(BitReader* reader, PacketInfo* info, int32_t maxPayloadBytes);
  // Early notices to the sections that want them (kinds 8, 10, 11), final
  // outcomes to the others (kinds 1 to 7).
  void DispatchAckEvent(const AckEvent& event);

 private:
  struct Entry {
    PacketSection* section;
    uint32_t flags;
  };
  Entry entries_[kMaxPacketSections] = {};
  int32_t count_ = 0;
};

// The bits of the trailer that every packet needs at least.
int32_t TrailerMinimumBits(uint8_t tagMode);

}  // namespace engine
