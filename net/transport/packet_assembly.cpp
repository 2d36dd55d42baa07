/*
 * Builds and reads packet bodies as a run of sections followed by a short trailer, and passes
 * acknowledgements back to those sections. The flags given to Add decide which calls a section
 * takes part in. Sections are written and read in the order they were added, with nothing here
 * marking where one ends, so both ends must register matching data sections in the same order.
 * WritePacket totals the planned sizes before it writes, then holds each section to its share.
 */
#include "net/transport/packet_assembly.h"

#include "net/transport/net_log.h"
#include "net/transport/transport_clock.h"
#include "script/bitstream/bit_packer.h"

namespace engine {

namespace {

constexpr FieldKey kPaddedKey = FieldKey::Make(0x10e5e734u, -1, 3);
constexpr FieldKey kPadLengthKey = FieldKey::Make(0xcca24e97u, -1, 3);
constexpr FieldKey kPaddingKey = FieldKey::Make(0xfd121935u, -1, 3);

BitStreamMessage kTrailerNotWritten{"packet trailer not written", -1};
BitStreamMessage kTrailerNotRead{"packet trailer not read", -1};
BitStreamMessage kPaddingNotRead{"packet padding not read", -1};

const NetLogSite kNoRoom{4, kNetPacketCategory, "packet not built: sections need {} bits, {} free"};
const NetLogSite kAbandoned{4, kNetPacketCategory, "packet abandoned: section {} did not fit or ate into the room of later sections"};

}  // namespace

// Room for the tag of the padded flag in this mode plus the flag's single bit: the smallest
// trailer, one without padding.
int32_t TrailerMinimumBits(uint8_t tagMode) { return GetTagBitCount(tagMode, kPaddedKey) + 1; }

// Stores the bare pointer, so the section must stay alive while the list is in use. A null section
// or a full list is refused.
bool PacketSectionList::Add(PacketSection* section, uint32_t flags) {
  if (!section || count_ >= kMaxPacketSections) return false;
  entries_[count_++] = Entry{section, flags};
  return true;
}

// Check returns true for a failure. The first one ends the loop, so later sections are not asked.
bool PacketSectionList::CheckFailed(int32_t* reason) {
  for (int32_t i = 0; i < count_; ++i)
    if ((entries_[i].flags & kSectionChecked) && entries_[i].section->Check(reason, i)) return true;
  return false;
}

bool PacketSectionList::WantsToSend(bool* urgent) {
  bool any = false;
  bool anyUrgent = false;
  // Does not stop at the first willing section, because a later one may be urgent. Urgency counts
  // only from a section that wants to send.
  for (int32_t i = 0; i < count_; ++i) {
    if (!(entries_[i].flags & kSectionData)) continue;
    bool u = false;
    if (entries_[i].section->WantsToSend(&u)) {
      any = true;
      anyUrgent |= u;
    }
  }
  if (urgent) *urgent = anyUrgent;
  return any;
}

bool PacketSectionList::WritePacket(PacketHeaderRecord* header, BitWriter* w, bool sequenced, uint32_t logId,
                                    int32_t* sizes, int32_t* sequence) {
  *sequence = -1;
  // The sequence is assigned first because the sections receive it as they write. A build that
  // fails further down has already taken its number, and *sequence still holds it.
  if (sequenced) {
    *sequence = header->AssignSequence(GetTransportTimeMs());
    if (*sequence == -1) return false;
  }
  const uint8_t mode = static_cast<uint8_t>(w->modeByte & 3);
  int32_t required[kMaxPacketSections] = {};
  int32_t total = TrailerMinimumBits(mode);
  for (int32_t i = 0; i < count_; ++i)
    if (entries_[i].flags & kSectionData) total += required[i] = entries_[i].section->PlannedBits(mode);
  // Nothing is written unless all planned sizes and the trailer fit together.
  if (BitsLeftOf(*w) < total) {
    kNoRoom(total, BitsLeftOf(*w));
    return false;
  }
  for (int32_t i = 0; i < count_; ++i) {
    if (!(entries_[i].flags & kSectionData)) continue;
    // total now covers the later sections and the trailer, which this section must leave free.
    // With 200 bits free, a 1-bit trailer and plans of 100 and 50, the first section must leave
    // 51, so it may grow to 149; the second must leave 1.
    total -= required[i];
    const int32_t free = BitsLeftOf(*w) - required[i];
    const int32_t reserved = total < free ? total : free;
    entries_[i].section->Write(logId, *sequence, w, required[i], reserved, sizes);
    if (BitsLeftOf(*w) < reserved || w->errorFlag) {
      kAbandoned(i);
      return false;
    }
  }
  // Written packets carry no padding, only the false flag, whose room was kept through the
  // reserves above. ReadPacket accepts padding all the same.
  if (!BitPacker(w).Bool(kPaddedKey, false)) w->Fail(&kTrailerNotWritten);
  // A packet that could not be written whole is never sent.
  return !w->errorFlag;
}

int32_t PacketSectionList::ReadPacket(BitReader* r, PacketInfo* info, int32_t maxPayloadBytes) {
  int32_t result = 0;
  for (int32_t i = 0; i < count_ && result == 0; ++i)
    if (entries_[i].flags & kSectionData) result = entries_[i].section->Read(info, r);
  // A section's 2 is returned at once, without reading the trailer or looking at the reader's
  // error flag. Other nonzero results also skip the trailer, but become 1 if the reader has
  // failed.
  if (result == 2) return 2;
  if (result == 0) {
    bool padded = false;
    if (!BitFieldReader(r).Bool(kPaddedKey, &padded)) {
      r->Fail(&kTrailerNotRead);
      return 1;
    }
    if (padded) {
      uint32_t bits = 0;
      if (!r->ReadInt32B(kPadLengthKey, 32, &bits)) {
        r->Fail(&kTrailerNotRead);
        return 1;
      }
      // Padding must be at least one bit and at most the payload limit: 1200 bytes allow 9600
      // bits. A limit of zero or less rejects all padding.
      if (bits == 0 || bits > 8u * static_cast<uint32_t>(maxPayloadBytes > 0 ? maxPayloadBytes : 0)) return 1;
      if (!r->CheckTag(kPaddingKey, kFieldTagBits) || static_cast<uint32_t>(BitsLeftOf(*r)) < bits ||
          !r->Skip(static_cast<int32_t>(bits))) {
        r->Fail(&kPaddingNotRead);
        return 1;
      }
    }
  }
  if (r->errorFlag) return 1;
  return result;
}

void PacketSectionList::DispatchAckEvent(const AckEvent& ev) {
  // Early and final acknowledgements reach different sections, chosen by flag. Kinds outside both
  // groups are ignored.
  if (ev.kind == kAckEarlyInOrder || ev.kind == kAckEarlyOutOfOrder || ev.kind == kAckEarlyDiscarded) {
    const bool delivered = ev.kind != kAckEarlyDiscarded;
    const bool flag = ev.kind == kAckEarlyOutOfOrder;
    for (int32_t i = 0; i < count_; ++i)
      if (entries_[i].flags & kSectionEarlyAcks) entries_[i].section->OnEarlyAck(ev.sequence, delivered, flag);
  } else if (ev.kind >= kAckDeliveredInOrder && ev.kind <= kAckLost) {
    // Discarded and lost packets both arrive as not delivered, so a section cannot tell them
    // apart. The range test above relies on the final kinds being numbered from
    // kAckDeliveredInOrder to kAckLost.
    const bool delivered = ev.kind != kAckDeliveredDiscarded && ev.kind != kAckDeliveredDiscardedNoticed &&
                           ev.kind != kAckLost;
    const bool flag = ev.kind == kAckDeliveredOutOfOrder || ev.kind == kAckDeliveredOutOfOrderNoticed;
    for (int32_t i = 0; i < count_; ++i)
      if (entries_[i].flags & kSectionFinalAcks) entries_[i].section->OnFinalAck(ev.sequence, delivered, flag);
  }
}

}  // namespace engine
