/*
 * Keeps two sliding windows for one peer, one of packets sent and one of packets received, and
 * moves their contents through the header that Write produces and Read takes in. On the way out,
 * AssignSequence opens a slot in the send window before Write puts its number in the header, and
 * MarkSent and SetPacketSize complete the slot. On the way in, Read has AcceptSequence check the
 * number and then ApplyAck mark the sent packets that were answered; OnPacketReceived must follow
 * separately to record the arrival that the next Write reports. Marking settles nothing:
 * ResolveNextOutcome, reached through NextAckEvent, turns marks or elapsed time into outcomes and
 * is what advances resolvedCursor_. Slots at or below that cursor are then freed by the release
 * methods.
 */
#include "net/transport/packet_header.h"

#include "net/transport/net_log.h"
#include "net/transport/peer_event_table.h"
#include "net/transport/transport_clock.h"
#include "net/transport/transport_settings.h"
#include "script/bitstream/bit_packer.h"

namespace engine {

namespace {

constexpr FieldKey Key(uint32_t hash) { return FieldKey::Make(hash, -1, 3); }

// Write and Read use the same key for a field and handle the fields in the same order, so a key or
// a step changed on one side must change on the other.
constexpr FieldKey kSequencedKey = Key(0xb0ba030fu);
constexpr FieldKey kSequenceLowKey = Key(0x99a53c5fu);
constexpr FieldKey kSequenceFullKey = Key(0x2a01fbe7u);
constexpr FieldKey kUnresolvedKey = Key(0xa5972a1cu);
constexpr FieldKey kAckSequenceKey = Key(0x7e0d8145u);
constexpr FieldKey kAckNewestDiscardedKey = Key(0xe5fa403bu);
constexpr FieldKey kAckFormAKey = Key(0x162c2b75u);
constexpr FieldKey kAckFormBKey = Key(0x2aa854f9u);
constexpr FieldKey kAckDelayKey = Key(0x400f309du);
constexpr FieldKey kPeerSettledKey = Key(0x30d0fba2u);
constexpr FieldKey kExceptionOutOfOrderKey = Key(0x5e5d7f20u);
constexpr FieldKey kExceptionDiscardedKey = Key(0x2ffe6f9fu);
constexpr FieldKey kExceptionIndexKey = Key(0x55377bf0u);
constexpr FieldKey kNoAckInfoKey = Key(0x17954adbu);
constexpr FieldKey kAckStateCountKey = Key(0x8fb55587u);
constexpr FieldKey kStateNotInOrderKey = Key(0x1b92ca23u);
constexpr FieldKey kStateReceivedKey = Key(0x8ecfd19bu);
constexpr FieldKey kStateDiscardedKey = Key(0xf9d12438u);

// All ones in the 10-bit delay field. Write caps a measured delay at 2044 ms, which is sent as
// 1022, so a real delay cannot be mistaken for this mark.
constexpr int32_t kDelayNotMeasured = 1023;
// Both ends read their clocks once per step (receive times are the step's)
// and the delay travels in 2 ms units: the peer's delay may exceed the time
// measured here by up to this much with nothing wrong. Such a sample says
// nothing of the round trip and is dropped; only a larger excess, a delay
// that cannot be true, is logged.
constexpr int32_t kRttClockSlackMs = 20;
constexpr int32_t kMaxTrustedFullSequence = 0x40000000;

BitStreamMessage kReadSequencedFailed{"packet header: sequenced flag not read", -1};
BitStreamMessage kReadSequenceLowFailed{"packet header: sequence not read", -1};
BitStreamMessage kReadSequenceFullFailed{"packet header: full sequence not read", -1};
BitStreamMessage kReadUnresolvedFailed{"packet header: unresolved count not read", -1};
BitStreamMessage kReadAckFailed{"packet header: acknowledgement not read", -1};
BitStreamMessage kReadAckFormFailed{"packet header: acknowledgement form not read", -1};
BitStreamMessage kReadAckListFailed{"packet header: acknowledgement list not read", -1};
BitStreamMessage kReadAckDelayFailed{"packet header: acknowledgement delay not read", -1};

const NetLogSite kAckWritten{2, kNetPacketCategory, "{} acknowledges {} at {} new {} delay {}"};
const NetLogSite kFarAhead{4, kNetPacketCategory, "{}: packet {} far ahead of the window (newest {}) dropped"};
const NetLogSite kStalePacket{2, kNetPacketCategory, "{} stale packet {}{} unresolved {} newest {} base {} number {}"};
const NetLogSite kSequenceMismatch{5, kNetPacketCategory, "{}: packet number {} does not match its full number {}"};
const NetLogSite kSequencedWithout{5, kNetPacketCategory, "{}: sequenced packet without a number"};
const NetLogSite kUnsequencedWith{5, kNetPacketCategory, "{}: unsequenced packet carries number {}"};
const NetLogSite kPacketRecorded{2, kNetPacketCategory, "{} received {} at {}"};
const NetLogSite kNoSequence{4, kNetPacketCategory,
                             "{}: no sequence number: newest {} base {} count {} resolved {} unresolved {} answered {} "
                             "lead {} half {} span {}"};
const NetLogSite kPacketSent{2, kNetPacketCategory, "{} sent {} at {} after {} ms"};
const NetLogSite kNegativeRtt{5, kNetPacketCategory, "{}: round trip {} after delay {} (sent {} received {})"};
const NetLogSite kAnswered{2, kNetPacketCategory, "{} answered {} sent {} received {} position {} delay {} rtt {}"};
const NetLogSite kStaleAck{2, kNetPacketCategory, "{}: stale acknowledgement in {}: {} list {} window {} newest {}"};
const NetLogSite kLostTimeout{2, kNetPacketCategory, "{}: {} lost after {} ms (timeout {})"};
const NetLogSite kLostReorder{2, kNetPacketCategory, "{}: {} lost, {} behind the highest answered"};
const NetLogSite kLostPressure{2, kNetPacketCategory, "{}: {} lost to window pressure"};

// Also right for a negative number: -1 gives 65535, the value just before 0 on the 16-bit circle.
int32_t Low16(int32_t v) { return v & 0xffff; }

}  // namespace

// A prefix code of one to three flags, the commonest answer being the shortest: InOrder is 0,
// Missing is 1 0, OutOfOrder is 1 1 0 and Discarded is 1 1 1. The codeBits lambda in Write counts
// these same flags with their tags and must be kept in step.
void WriteReceiveState(BitWriter* w, ReceiveState state) {
  w->WriteBool(kStateNotInOrderKey, state != ReceiveState::InOrder);
  if (state == ReceiveState::InOrder) return;
  w->WriteBool(kStateReceivedKey, state != ReceiveState::Missing);
  if (state == ReceiveState::Missing) return;
  w->WriteBool(kStateDiscardedKey, state == ReceiveState::Discarded);
}

// Reads just as many flags as the state needs, since a further read would take bits of the next
// field. On failure *state is left untouched.
bool ReadReceiveState(BitReader* r, ReceiveState* state) {
  bool notInOrder = false, received = false, discarded = false;
  if (!r->ReadBool(kStateNotInOrderKey, &notInOrder)) return false;
  if (!notInOrder) {
    *state = ReceiveState::InOrder;
    return true;
  }
  if (!r->ReadBool(kStateReceivedKey, &received)) return false;
  if (!received) {
    *state = ReceiveState::Missing;
    return true;
  }
  if (!r->ReadBool(kStateDiscardedKey, &discarded)) return false;
  *state = discarded ? ReceiveState::Discarded : ReceiveState::OutOfOrder;
  return true;
}

PacketHeaderRecord::PacketHeaderRecord() {
  sendWindow_.Reset(true, 0);
  receiveWindow_.Reset(true, 0);
}

void PacketHeaderRecord::Raise(int32_t kind, const char* text) const { RaiseNetIssue(peerIndex_, kind, text); }

// Marks the record in use before the reset, which also clears an old failure. The peer index, the
// timeout, the discard switch and the counters are not reset and carry over from earlier use.
void PacketHeaderRecord::Open(const EngineString& name) {
  inUse_ = true;
  name_ = name;
  Reset();
}

// The windows keep their contents. IsFailed needs inUse_ too, so a closed record no longer reports
// a failure.
void PacketHeaderRecord::Close() {
  inUse_ = false;
  name_ = "";
}

int32_t PacketHeaderRecord::Reset() {
  failed_ = false;
  // Unsigned arithmetic lets a large product wrap with a defined result. With a time of 5000 ms
  // and a rate of 250 the product is 1,250,000, and the start number is 1250.
  const uint32_t product =
      static_cast<uint32_t>(GetTransportTimeMs()) * static_cast<uint32_t>(net_settings::SequenceSeedRate.Value());
  const int32_t start = static_cast<int32_t>((product / 1000u) & 0xffffu);
  sendWindow_.Reset(true, start);
  // The receive window stays inactive until the peer's first header arrives, because only that
  // header tells where the peer's numbering stands.
  receiveWindow_.Reset(false, 0);
  // The cursor starts level with the send window, so the unresolved count begins at 0 and the
  // first assigned number is the first to be resolved.
  resolvedCursor_ = start;
  highestAnswered_ = start - 1;
  bytesInFlight_ = lastAckSent_ = highestPeerCursor_ = lastReceiveTime_ = 0;
  ackOwed_ = ackHeld_ = false;
  owedPackets_ = owedAtHold_ = 0;
  peerSettled_ = false;
  quiescent_ = true;
  return start - 1;
}

// A null reason is allowed; the result alone then tells of the failure.
bool PacketHeaderRecord::Check(int32_t* reason, int32_t) {
  if (!IsFailed()) return false;
  if (reason) *reason = 9;
  return true;
}

// Asks for a packet while the newest received number is unacknowledged, or while the peer's last
// known cursor is still below it, which means the peer has not yet settled everything it sent.
// Otherwise it depends on whether this side's own packets are settled. The urgent flag is left
// alone, so this section does not demand a sequenced packet.
bool PacketHeaderRecord::WantsToSend(bool*) {
  if (receiveWindow_.Active() &&
      (lastAckSent_ < receiveWindow_.Newest() || highestPeerCursor_ < receiveWindow_.Newest()))
    return true;
  return !quiescent_;
}

// Trims first, as Write does, so that the count is the one Write would work from. The tag mode is
// not used here; Write measures the acknowledgement with its tags before choosing a form.
int32_t PacketHeaderRecord::RequiredBits(uint8_t) {
  TrimReceived();
  if (!receiveWindow_.Active()) return 60;
  const int32_t count = receiveWindow_.Count();
  if (count == 0) return 59;
  if (count <= 9) return 67;
  return 67 + count;
}

// Null when the number lies outside the window. The pointer refers to a slot that a later number
// reuses, so it should not be kept across a push or release.
ReceiveState* PacketHeaderRecord::ReceiveStateOf(int32_t sequence) {
  const int32_t i = receiveWindow_.IndexOf(sequence);
  return i < 0 ? nullptr : &receiveStates_[i];
}

SentPacket* PacketHeaderRecord::SentPacketOf(int32_t sequence) {
  const int32_t i = sendWindow_.IndexOf(sequence);
  return i < 0 ? nullptr : &sentPackets_[i];
}

// Drops the leading run of InOrder entries, which the peer takes as received without being told.
// The first other state stops it: with 5 InOrder, 6 Missing and 7 InOrder, only 5 goes, and 6
// stays listed until it is trimmed or the peer's cursor passes it in AcceptSequence.
void PacketHeaderRecord::TrimReceived() {
  if (!receiveWindow_.Active()) return;
  while (!receiveWindow_.Empty() && receiveStates_[receiveWindow_.IndexOf(receiveWindow_.Oldest())] ==
                                        ReceiveState::InOrder)
    receiveWindow_.Release();
}

bool PacketHeaderRecord::Write(uint32_t, int32_t s, BitWriter* w, int32_t, int32_t reservedBits, int32_t* sizes) {
  const int32_t startBytes = w->BitsWritten() / 8;
  const int32_t newest = sendWindow_.Newest();
  // Fits the 8-bit field because AssignSequence refuses a number that would lie more than 255 past
  // the cursor.
  const int32_t unresolved = newest - resolvedCursor_;
  // The header's fields gathered a word at a time; flushed before the
  // writer is used directly.
  BitPacker packer(w);
  packer.Bool(kSequencedKey, s != -1);
  packer.Int(kSequenceLowKey, 16, static_cast<uint32_t>(Low16(newest)));
  packer.Int(kSequenceFullKey, 32, static_cast<uint32_t>(newest));
  packer.Int(kUnresolvedKey, 8, static_cast<uint32_t>(unresolved));
  if (unresolved == 0) quiescent_ = true;
  // Must come before the count is taken: afterwards the oldest entry, if there is one, is not
  // InOrder, and the list is as short as it can be.
  TrimReceived();
  const uint8_t mode = static_cast<uint8_t>(w->modeByte & 3);
  // The form with both form bits set and no information at all. It ends the header without a delay
  // field, and Read stops there without calling ApplyAck, so the acknowledgement number in it
  // answers nothing.
  auto noAckInfo = [&](int32_t ack, bool newestDiscarded) {
    packer.Int(kAckSequenceKey, 16, static_cast<uint32_t>(ack));
    packer.Bool(kAckNewestDiscardedKey, newestDiscarded);
    packer.Bool(kAckFormAKey, true);
    packer.Bool(kAckFormBKey, true);
    packer.Bool(kNoAckInfoKey, true);
  };
  if (!receiveWindow_.Active()) {
    noAckInfo(0, false);
  } else {
    const int32_t n = receiveWindow_.Newest();
    const bool newAck = lastAckSent_ != n;
    const ReceiveState* newestState = ReceiveStateOf(n);
    // After trimming, the newest number may have left the window. It was InOrder then, so an
    // absent state correctly means not discarded.
    const bool newestDiscarded = newestState && *newestState == ReceiveState::Discarded;
    const int32_t c = receiveWindow_.Count();
    // Newest first, the newest itself being left out. With n = 100 and c = 4 the entries k = 0, 1,
    // 2 are packets 99, 98 and 97.
    auto stateAt = [&](int32_t k) {  // entry k: number n - 1 - k
      const ReceiveState* st = ReceiveStateOf(n - 1 - k);
      return st ? *st : ReceiveState::Missing;
    };
    auto codeBits = [&](ReceiveState st) {
      int32_t bits = GetTagBitCount(mode, kStateNotInOrderKey) + 1;
      if (st != ReceiveState::InOrder) bits += GetTagBitCount(mode, kStateReceivedKey) + 1;
      if (st == ReceiveState::OutOfOrder || st == ReceiveState::Discarded)
        bits += GetTagBitCount(mode, kStateDiscardedKey) + 1;
      return bits;
    };
    ReceiveState list[8];
    int32_t differing = 0, exception = 0;
    // The acknowledgement's size after the form bits, to see that it fits.
    int32_t bodyBits = GetTagBitCount(mode, kAckDelayKey) + 10;
    if (c <= 1) {
      bodyBits += GetTagBitCount(mode, kPeerSettledKey) + 1;
    } else if (c > 9) {
      bodyBits += GetTagBitCount(mode, kNoAckInfoKey) + 1 + GetTagBitCount(mode, kAckStateCountKey) + 8;
      for (int32_t k = 0; k < c - 1; ++k) bodyBits += codeBits(stateAt(k));
    } else {
      for (int32_t k = 0; k < 8; ++k) {
        // Places beyond the window are filled with InOrder, which matches how ApplyAck treats a
        // recent number that is not listed.
        list[k] = k < c - 1 ? stateAt(k) : ReceiveState::InOrder;
        if (list[k] != ReceiveState::InOrder) {
          if (differing == 0) exception = k;
          ++differing;
        }
      }
      // One differing entry out of eight is cheaper as two flags and a 3-bit index than as a full
      // list. With n = 100 and only 97 missing, the exception is k = 2 and both flags are false;
      // Read rebuilds InOrder, InOrder, Missing.
      if (differing != 1) {
        for (ReceiveState st : list) bodyBits += codeBits(st);
      } else {
        bodyBits += GetTagBitCount(mode, kExceptionOutOfOrderKey) + GetTagBitCount(mode, kExceptionDiscardedKey) +
                    GetTagBitCount(mode, kExceptionIndexKey) + 5;
      }
    }
    const int32_t headBits = GetTagBitCount(mode, kAckSequenceKey) + 16 +
                             GetTagBitCount(mode, kAckNewestDiscardedKey) + 1 + GetTagBitCount(mode, kAckFormAKey) +
                             1 + GetTagBitCount(mode, kAckFormBKey) + 1;
    // The room that later sections need is taken off first, so a long acknowledgement cannot push
    // them out of the packet.
    if (headBits + bodyBits > BitsLeftOf(*w) - reservedBits) {
      // An acknowledgement that does not fit the packet (long lists under
      // text tags) goes without its list: a shortened list would make the
      // peer take the numbers beyond it as received.
      noAckInfo(n & 0xffff, newestDiscarded);
      ackOwed_ = ackHeld_ = false;  // it would not fit the next packet either: no packet just for it
      owedPackets_ = owedAtHold_ = 0;
    } else {
      packer.Int(kAckSequenceKey, 16, static_cast<uint32_t>(n & 0xffff));
      packer.Bool(kAckNewestDiscardedKey, newestDiscarded);
      // Remembering n makes a repeated acknowledgement of the same number go out with the
      // not-measured delay. The reduced form above does not set it, as it told the peer nothing.
      lastAckSent_ = n;
      ackOwed_ = ackHeld_ = false;
      owedPackets_ = owedAtHold_ = 0;
      // The two form bits, A then B, choose the layout: 0 0 has no list, 0 1 has one exception, 1
      // 0 has eight states, and 1 1 has either a counted list or nothing. Only the form without a
      // list carries the settled flag; for the others Read leaves it false.
      if (c <= 1) {
        packer.Bool(kAckFormAKey, false);
        packer.Bool(kAckFormBKey, false);
        packer.Bool(kPeerSettledKey, peerSettled_);
      } else if (c > 9) {
        packer.Bool(kAckFormAKey, true);
        packer.Bool(kAckFormBKey, true);
        packer.Bool(kNoAckInfoKey, false);
        // The window holds at most 256 numbers and the newest is not listed, so the count is at
        // most 255 and fits 8 bits.
        packer.Int(kAckStateCountKey, 8, static_cast<uint32_t>(c - 1));
        // The states go straight to the writer, so the bits still held by the packer must be
        // written first or the fields would change order.
        packer.Flush();
        for (int32_t k = 0; k < c - 1; ++k) WriteReceiveState(w, stateAt(k));
      } else if (differing != 1) {
        packer.Bool(kAckFormAKey, true);
        packer.Bool(kAckFormBKey, false);
        packer.Flush();
        for (ReceiveState st : list) WriteReceiveState(w, st);
      } else {
        packer.Bool(kAckFormAKey, false);
        packer.Bool(kAckFormBKey, true);
        packer.Bool(kExceptionOutOfOrderKey, list[exception] == ReceiveState::OutOfOrder);
        packer.Bool(kExceptionDiscardedKey, list[exception] == ReceiveState::Discarded);
        packer.Int(kExceptionIndexKey, 3, static_cast<uint32_t>(exception));
      }
      int32_t delay = kDelayNotMeasured;
      if (newAck) {
        int32_t waited = GetUnfrozenTransportTimeMs() - lastReceiveTime_;
        // Keeps the delay in the range the field can hold. It is sent in halves: 37 ms goes out as
        // 18 and is read back as 36.
        if (waited < 0) waited = 0;
        if (waited > 2044) waited = 2044;
        delay = waited / 2;
      }
      packer.Int(kAckDelayKey, 10, static_cast<uint32_t>(delay));
      kAckWritten(name_, n, GetLogTime(), newAck, delay);
    }
  }
  // Has to come before the size is taken, as bits still in the packer would not be counted.
  packer.Flush();
  if (sizes) sizes[kSizeHeader] = w->BitsWritten() / 8 - startBytes;
  return false;
}

// Rebuilds the whole number from its low 16 bits and decides whether the packet may be used: 0
// accepted, 1 inconsistent, 2 refused. It records no arrival; the slot stays Missing, or absent,
// until OnPacketReceived.
int32_t PacketHeaderRecord::AcceptSequence(bool sequenced, int32_t L, int32_t u, PacketInfo* info, int32_t full) {
  // The first header opens the window at the sender's cursor, not just below
  // its own number: packets sent before it that arrive later must still be
  // accepted, and until then they are reported missing, never answered. The
  // window is placed by the full number, so a first packet numbered 65,536
  // or more is not taken for a small one.
  if (!receiveWindow_.Active()) {
    // Numbering starts at a 16-bit value and counts up, so a full number
    // outside [0, 2^30] is not taken from a peer.
    const int32_t first = full >= 0 && full <= kMaxTrustedFullSequence && (full & 0xffff) == L ? full : L;
    // A sequenced packet counts itself as unresolved, so u is at least 1 for it; the lower limit
    // serves unsequenced packets with u = 0. A first number of 1000 with u = 3 opens the window at
    // 997, so 998 and 999 are still welcome.
    receiveWindow_.Reset(true, first - (u > 1 ? u : 1));
  }
  // The shortest way round the 16-bit circle. With the newest at 65534 and L = 3, the difference
  // is -65531, which becomes 5 and gives the number 65539. A plain difference would have sent it
  // back by almost a full turn.
  int32_t d = L - Low16(receiveWindow_.Newest());
  if (d > 0x8000) d -= 0x10000;
  else if (d <= -0x8000) d += 0x10000;
  const int32_t n = receiveWindow_.Newest() + d;
  // Checked before anything moves: a number far beyond the window (no
  // sender gets that far ahead: its own window holds 256 unresolved
  // packets) or one whose two copies disagree is dropped and the window
  // stays where the peer's real packets expect it.
  if (n - receiveWindow_.Newest() > kFarAheadPackets) {
    kFarAhead(name_, n, receiveWindow_.Newest());
    Raise(6, "packet far ahead of the window");
    return 2;
  }
  // The full number is compared for sequenced packets when it is in the trusted range; the default
  // of -1 skips the test. The comma logs the mismatch and then gives 1 as the result.
  if (sequenced && full >= 0 && full <= kMaxTrustedFullSequence && n != full)
    return kSequenceMismatch(name_, n, full), 1;
  info->sequence = sequenced ? n : -1;
  peerSettled_ = u == 0;
  // Everything up to c is settled on the sender's side and needs no further report. With n = 110
  // and u = 4 the window is released up to 106. This happens even when the packet is then refused
  // below as stale or duplicate.
  const int32_t c = n - u;
  if (c > highestPeerCursor_) highestPeerCursor_ = c;
  // When the peer's cursor has reached or passed the newest number, nothing in the window matters
  // any more, and it is moved in one step instead of number by number.
  if (receiveWindow_.Newest() <= c) {
    receiveWindow_.Reset(true, c);
  } else {
    while (receiveWindow_.LastReleased() < c) receiveWindow_.Release();
  }
  // A number above the released range is usable, and late tells that it is not past the newest one
  // recorded. At or below that range a packet is stale, with one exception: an unsequenced packet
  // may repeat the last released number, since it only quotes the sender's newest.
  if (n > receiveWindow_.LastReleased()) {
    info->late = n <= receiveWindow_.Newest() ? 1 : 0;
  } else if (!(n == receiveWindow_.LastReleased() && !sequenced)) {
    kStalePacket(name_, sequenced ? "s" : "u", L, u, receiveWindow_.Newest(), receiveWindow_.LastReleased(), n);
    Raise(6, "stale packet");
    return 2;
  }
  // A slot that is not Missing was filled by an earlier arrival. A number past the newest has no
  // slot yet and passes as new.
  if (info->sequence != -1) {
    const ReceiveState* st = ReceiveStateOf(info->sequence);
    if (st && *st != ReceiveState::Missing) {
      Raise(5, "duplicate packet");
      return 2;
    }
  }
  return 0;
}

// Gives 0 when read, 1 when unreadable or inconsistent, and 2 when refused. In the failure returns
// the comma first records the message and then yields the code.
int32_t PacketHeaderRecord::Read(PacketInfo* info, BitReader* r) {
  if (IsFailed()) {
    Raise(8, "packet for a failed connection");
    return 2;
  }
  // The header's fields read inline; the reader is whole after each.
  BitFieldReader fields(r);
  bool sequenced = false;
  int32_t low = 0, full = 0, unresolved = 0;
  // Untagged, the four numbers (57 bits) and then the acknowledgement's
  // number and form (19 bits) come in one load each.
  fields.Load(57);
  if (!fields.Bool(kSequencedKey, &sequenced)) return r->Fail(&kReadSequencedFailed), 1;
  if (!fields.Int(kSequenceLowKey, 16, &low)) return r->Fail(&kReadSequenceLowFailed), 1;
  if (!fields.Int(kSequenceFullKey, 32, &full)) return r->Fail(&kReadSequenceFullFailed), 1;
  if (!fields.Int(kUnresolvedKey, 8, &unresolved)) return r->Fail(&kReadUnresolvedFailed), 1;
  // Must precede the acknowledgement: a refused packet returns here, so its answers do not touch
  // the send window.
  const int32_t accepted = AcceptSequence(sequenced, low, unresolved, info, full);
  if (accepted != 0) return accepted;
  if (sequenced) {
    if (info->sequence == -1) return kSequencedWithout(name_), 1;
    // AcceptSequence does not compare a full number outside its trusted range. This comparison has
    // no such limit, so a sequenced packet carrying one ends here with 1.
    if (Low16(info->sequence) != low || info->sequence != full) return kSequenceMismatch(name_, info->sequence, full), 1;
  } else if (info->sequence != -1) {
    return kUnsequencedWith(name_, info->sequence), 1;
  }
  int32_t ack = 0;
  bool newestDiscarded = false, formA = false, formB = false, settled = false;
  fields.Load(19);
  if (!fields.Int(kAckSequenceKey, 16, &ack) || !fields.Bool(kAckNewestDiscardedKey, &newestDiscarded))
    return r->Fail(&kReadAckFailed), 1;
  if (!fields.Bool(kAckFormAKey, &formA) || !fields.Bool(kAckFormBKey, &formB))
    return r->Fail(&kReadAckFormFailed), 1;
  // Not filled in advance; just the first count entries are valid, and ApplyAck must be given that
  // count. The largest count an 8-bit field can hold is 255, which fits.
  ReceiveState list[kMaxAckListEntries];
  int32_t count = 0;
  if (!formA && !formB) {
    if (!fields.Bool(kPeerSettledKey, &settled)) return r->Fail(&kReadAckListFailed), 1;
  } else if (!formA && formB) {
    bool outOfOrder = false, discarded = false;
    int32_t index = 0;
    if (!fields.Bool(kExceptionOutOfOrderKey, &outOfOrder) || !fields.Bool(kExceptionDiscardedKey, &discarded) ||
        !fields.Int(kExceptionIndexKey, 3, &index))
      return r->Fail(&kReadAckListFailed), 1;
    for (int32_t k = 0; k < index; ++k) list[k] = ReceiveState::InOrder;
    // Discarded wins over out of order, and neither flag means Missing. Entries after the
    // exception are not listed, which ApplyAck reads as received if they are recent enough.
    list[index] = discarded ? ReceiveState::Discarded
                            : (outOfOrder ? ReceiveState::OutOfOrder : ReceiveState::Missing);
    count = index + 1;
  } else if (formA && !formB) {
    for (int32_t k = 0; k < 8; ++k)
      if (!ReadReceiveState(r, &list[k])) return r->Fail(&kReadAckListFailed), 1;
    count = 8;
  } else {
    bool noInfo = false;
    if (!fields.Bool(kNoAckInfoKey, &noInfo)) return r->Fail(&kReadAckListFailed), 1;
    // Nothing follows in this form, not even a delay, and the send side stays as it was.
    if (noInfo) return 0;
    if (!fields.Int(kAckStateCountKey, 8, &count)) return r->Fail(&kReadAckListFailed), 1;
    for (int32_t k = 0; k < count; ++k)
      if (!ReadReceiveState(r, &list[k])) return r->Fail(&kReadAckListFailed), 1;
  }
  int32_t delay = 0;
  if (!fields.Int(kAckDelayKey, 10, &delay)) return r->Fail(&kReadAckDelayFailed), 1;
  const int32_t d = delay == kDelayNotMeasured ? -1 : 2 * delay;
  // The result of Read is that of ApplyAck, so a stale acknowledgement makes the whole packet come
  // back as 2.
  return ApplyAck(info->sequence, ack, newestDiscarded, list, count, settled, info->receiveTime, d);
}

// Records an arrival for the next acknowledgement. InOrder means the packet was the newest when it
// came, even with gaps before it; one that fills a gap later is OutOfOrder. Discarding, by the
// argument or by the switch, overrides both. Unsequenced packets, passed as -1, are not recorded.
void PacketHeaderRecord::OnPacketReceived(int32_t s, int32_t t, bool discarded) {
  if (s == -1) return;
  // Opens a slot for every number skipped and marks it Missing, since a reused slot holds an old
  // state. With the newest at 10 and s = 13, the slots 11 and 12 stay Missing and 13 is filled in
  // below.
  while (s > receiveWindow_.Newest()) {
    if (!receiveWindow_.Push()) return;  // never past the window: such a number was refused on reading
    receiveStates_[receiveWindow_.IndexOf(receiveWindow_.Newest())] = ReceiveState::Missing;
  }
  // The acknowledgement delay refers to the newest number alone, so an older packet arriving late
  // must not change this time.
  if (s == receiveWindow_.Newest()) lastReceiveTime_ = t;
  ReceiveState* st = ReceiveStateOf(s);
  // A number already released or already recorded changes nothing and is not counted as owed a
  // second time.
  if (!st || *st != ReceiveState::Missing) return;
  *st = discardIncoming_ || discarded ? ReceiveState::Discarded
                         : (s == receiveWindow_.Newest() ? ReceiveState::InOrder : ReceiveState::OutOfOrder);
  ackOwed_ = true;
  ++owedPackets_;
  kPacketRecorded(name_, s, ToLogTime(t));
}

// Reserves the next number, or gives -1 when the connection has failed or the window has no room.
// The time passed in is provisional until MarkSent replaces it.
int32_t PacketHeaderRecord::AssignSequence(int32_t t) {
  if (IsFailed()) return -1;
  // A full window gives up its oldest slot once that is settled, even a lost packet still within
  // the retention time kept by ReleaseSettled. An answer arriving later for it finds no slot.
  if (sendWindow_.Full()) {
    const int32_t o = sendWindow_.Oldest();
    const SentPacket& sp = sentPackets_[sendWindow_.IndexOf(o)];
    if (o <= resolvedCursor_ && (sp.flags & (kSentDelivered | kSentDeclaredLost))) sendWindow_.Release();
  }
  const int32_t newest = sendWindow_.Newest();
  // Keeps unresolved numbers at 255 or fewer. With the cursor at 100, number 355 is allowed and
  // 356 is refused until the cursor moves.
  if (!sendWindow_.Full() && newest + 1 - resolvedCursor_ < kHeaderWindowCapacity) {
    sendWindow_.Push();
    const int32_t n = newest + 1;
    quiescent_ = false;
    // The whole slot is overwritten because it may still hold the flags of an older packet. The
    // stored distance lets ApplyAck work out later where the cursor stood when this packet was
    // numbered.
    sentPackets_[sendWindow_.IndexOf(n)] =
        SentPacket{static_cast<uint32_t>(t), 0, -1, static_cast<uint16_t>(n - resolvedCursor_), 0};
    packetsSent_ += 1;
    return n;
  }
  kNoSequence(name_, newest, sendWindow_.LastReleased(), sendWindow_.Count(), resolvedCursor_,
              newest - resolvedCursor_, highestAnswered_, highestAnswered_ - newest + 0x8000, 0x8000, 0x10000);
  Raise(1, "send window full");
  return -1;
}

// Replaces the provisional time with the moment of sending, so the wait between numbering and
// sending does not count as part of the round trip.
void PacketHeaderRecord::MarkSent(int32_t n) {
  SentPacket* sp = SentPacketOf(n);
  if (!sp) return;
  const uint32_t now = static_cast<uint32_t>(GetUnfrozenTransportTimeMs());
  kPacketSent(name_, n, GetLogTime(), static_cast<int32_t>(now - sp->sendTime));
  sp->sendTime = now;
}

// To be called once for a number, before its outcome is resolved. The size is replaced but the
// bytes in flight are added to, and ResolveNextOutcome later subtracts the stored size a single
// time.
void PacketHeaderRecord::SetPacketSize(int32_t n, int32_t size) {
  SentPacket* sp = SentPacketOf(n);
  if (!sp) return;
  sp->size = static_cast<uint32_t>(size);
  bytesInFlight_ += size;
}

int32_t PacketHeaderRecord::ApplyAck(int32_t p, int32_t a16, bool newestDiscarded, const ReceiveState* list,
                                     int32_t listCount, bool peerSettled, int32_t e, int32_t f) {
  const int32_t newestSent = sendWindow_.Newest();
  // Counts back from the newest sent number, so the result cannot lie ahead of it. With 65540 sent
  // and 65534 acknowledged, the distance is 6 and a is 65534. A value one ahead of the newest
  // comes out 65535 behind it instead.
  const int32_t k0 = (Low16(newestSent) - (a16 & 0xffff)) & 0xffff;
  const int32_t a = newestSent - k0;
  const SentPacket* ofA = SentPacketOf(a);
  // P is the cursor as it stood when packet a was numbered. On receiving a, the peer releases
  // everything up to P, whether it had arrived or not.
  const int32_t P = ofA ? a - ofA->unresolvedAtSend : resolvedCursor_;
  quiescent_ = false;
  int32_t result = 0;
  const int32_t base = sendWindow_.LastReleased();
  if (a > base) {
    for (int32_t v = a; v > base; --v) {
      SentPacket& sp = sentPackets_[sendWindow_.IndexOf(v)];
      // The first answer stands; repeated acknowledgements do not replace its time or flags. A
      // packet declared lost but still in the window can be answered here, which is counted as a
      // late answer.
      if (sp.flags & kSentAnswered) continue;
      bool newest = false, discarded = false, outOfOrder = false;
      if (v == a) {
        newest = true;
        discarded = newestDiscarded;
      } else {
        const int32_t k = a - 1 - v;
        if (k < listCount) {
          switch (list[k]) {
            case ReceiveState::InOrder: break;
            case ReceiveState::OutOfOrder: outOfOrder = true; break;
            case ReceiveState::Discarded: discarded = true; break;
            case ReceiveState::Missing: continue;
          }
        } else if (!(v > resolvedCursor_ || v > P)) {
          // An unlisted number is taken as received when it lies above P, because the peer trims
          // such numbers only after receiving them. At or below P silence proves nothing. If a =
          // 110 was sent with 4 unresolved, an unlisted 108 is answered and 105 is skipped.
          continue;
        }
      }
      sp.flags |= kSentAnswered;
      sp.flags = static_cast<uint16_t>(
          (sp.flags & ~(kSentAnsweredAsNewest | kSentAnsweredOutOfOrder | kSentAnsweredDiscarded)) |
          (newest ? kSentAnsweredAsNewest : 0) | (outOfOrder ? kSentAnsweredOutOfOrder : 0) |
          (discarded ? kSentAnsweredDiscarded : 0));
      if (sp.flags & kSentDeclaredLost) lateAnswers_ += 1;
      if (sp.flags & kSentAnsweredOutOfOrder) outOfOrderAnswers_ += 1;
      int32_t rtt = static_cast<int32_t>(static_cast<uint32_t>(e) - sp.sendTime);
      // The peer's waiting time is known for the newest number only, so older ones keep a sample
      // that includes it. Sent at 1000, answered at 1080 with a delay of 36, the round trip is 44.
      if (v == a && f != -1) {
        rtt -= f;
        if (rtt < -kRttClockSlackMs) kNegativeRtt(name_, rtt, f, ToLogTime(static_cast<int32_t>(sp.sendTime)), ToLogTime(e));
        if (rtt < 0) rtt = -1;  // no sample
        // Tells that a delay was subtracted, not that a sample exists: rtt can be -1 with this
        // flag set.
        sp.flags |= kSentRttCorrected;
      }
      sp.rtt = rtt;
      kAnswered(name_, v, ToLogTime(static_cast<int32_t>(sp.sendTime)), ToLogTime(e), a - v, f, rtt);
      if (v > highestAnswered_) highestAnswered_ = v;
    }
  } else if (a < base - net_settings::StaleAckTolerance.Value()) {
    // An acknowledgement slightly behind the window, within the tolerance, is ignored with result
    // 0; one further back is refused.
    kStaleAck(name_, p, a, listCount, sendWindow_.Count(), newestSent);
    Raise(4, "stale acknowledgement");
    result = 2;
  }
  // This side falls silent when its newest packet is answered, all its outcomes are handed out and
  // the peer reports the same of its own. The cursor does not move in this method, so outcomes
  // must have been resolved earlier for this to hold.
  if (a == newestSent && resolvedCursor_ == newestSent && peerSettled) quiescent_ = true;
  return result;
}

// Looks at the one packet just above the cursor, so an undecided packet holds back the outcomes of
// all later ones. False means that no outcome is ready and the cursor has not moved.
bool PacketHeaderRecord::ResolveNextOutcome(AckEvent* ev) {
  const int32_t b = resolvedCursor_ + 1;
  SentPacket* sp = SentPacketOf(b);
  if (!sp) return false;
  ev->exact = false;
  if (sp->flags & kSentAnswered) {
    const bool discarded = sp->flags & kSentAnsweredDiscarded;
    const bool outOfOrder = sp->flags & kSentAnsweredOutOfOrder;
    // The noticed kinds tell the receiver of the event that an early notice already went out.
    // Otherwise the flag is set now, so that NextAckEvent gives no early notice for a packet
    // already reported as delivered.
    if (sp->flags & kSentEarlyNoticed) {
      ev->kind = discarded ? kAckDeliveredDiscardedNoticed
                           : (outOfOrder ? kAckDeliveredOutOfOrderNoticed : kAckDeliveredInOrderNoticed);
    } else {
      ev->kind = discarded ? kAckDeliveredDiscarded : (outOfOrder ? kAckDeliveredOutOfOrder : kAckDeliveredInOrder);
      sp->flags |= kSentEarlyNoticed;
    }
    ev->sequence = b;
    ev->size = static_cast<int32_t>(sp->size);
    ev->rtt = sp->rtt;
    ev->exact = (sp->flags & kSentAnsweredAsNewest) && (sp->flags & kSentRttCorrected);
    sp->flags |= kSentDelivered;
  } else {
    const int32_t age = static_cast<int32_t>(static_cast<uint32_t>(GetTransportTimeMs()) - sp->sendTime);
    int32_t reported = age;
    // Loss is tested by age first, then by how far later answers have overtaken the packet, and
    // last by lack of room in the window. With 8 packets per update, the last test applies from
    // 248 unresolved packets on.
    if (age >= ackTimeoutMs_) {
      kLostTimeout(name_, b, age, ackTimeoutMs_);
      Raise(kLostByTimeout, "packet lost by timeout");
    } else if (highestAnswered_ - b >= net_settings::ReorderLossThreshold.Value()) {
      kLostReorder(name_, b, highestAnswered_ - b);
      Raise(kLostByReordering, "packet lost by reordering");
    } else if (sendWindow_.Newest() - resolvedCursor_ >=
               kHeaderWindowCapacity - net_settings::PacketsPerUpdate.Value()) {
      kLostPressure(name_, b);
      Raise(11, "packet lost to window pressure");
      // The event of a loss for lack of room carries no time, while the slot itself keeps the age.
      reported = -1;
    } else {
      return false;
    }
    sp->rtt = age;
    // The slot stays in the window, so an answer that comes after all can still be recorded and
    // reported as kAckEarlyAfterLoss.
    sp->flags |= kSentDeclaredLost;
    ev->kind = kAckLost;
    ev->sequence = b;
    ev->size = static_cast<int32_t>(sp->size);
    ev->rtt = reported;
  }
  sp->flags |= kSentSettled;
  resolvedCursor_ = b;
  // Delivered and lost packets both leave the bytes in flight, once each, as the cursor does not
  // return to them.
  bytesInFlight_ -= static_cast<int32_t>(sp->size);
  return true;
}

// Hands out one event per call, to be repeated until the kind is kAckNone. Final outcomes come
// first; early notices cover packets answered behind an undecided one. With 11 unanswered and 12
// answered in order, 12 gives kind 8 now and kind 4 once 11 is settled.
AckEvent PacketHeaderRecord::NextAckEvent() {
  AckEvent ev;
  if (ResolveNextOutcome(&ev)) return ev;
  for (int32_t v = sendWindow_.Oldest(); v < sendWindow_.Newest(); ++v) {
    SentPacket& sp = sentPackets_[sendWindow_.IndexOf(v)];
    if (!(sp.flags & kSentAnswered) || (sp.flags & kSentEarlyNoticed)) continue;
    // The loss flag is tested first, as a packet answered after its loss may also carry one of the
    // other two flags.
    ev.kind = (sp.flags & kSentDeclaredLost)         ? kAckEarlyAfterLoss
              : (sp.flags & kSentAnsweredDiscarded)  ? kAckEarlyDiscarded
              : (sp.flags & kSentAnsweredOutOfOrder) ? kAckEarlyOutOfOrder
                                                     : kAckEarlyInOrder;
    ev.sequence = v;
    ev.size = static_cast<int32_t>(sp.size);
    ev.rtt = sp.rtt;
    ev.exact = (sp.flags & kSentAnsweredAsNewest) && (sp.flags & kSentRttCorrected);
    sp.flags |= kSentEarlyNoticed;
    return ev;
  }
  return AckEvent{};
}

// Frees slots from the oldest on and stops at the first that must stay. A delivered packet goes at
// once. A lost one waits until its late answer has been noticed, or until the timeout and the
// margin have passed since sending, and meanwhile holds back those after it.
void PacketHeaderRecord::ReleaseSettled() {
  while (!sendWindow_.Empty() && sendWindow_.Oldest() <= resolvedCursor_) {
    const SentPacket& sp = sentPackets_[sendWindow_.IndexOf(sendWindow_.Oldest())];
    if (sp.flags & kSentDelivered) {
      sendWindow_.Release();
    } else if (sp.flags & kSentDeclaredLost) {
      const bool noticed = (sp.flags & kSentAnswered) && (sp.flags & kSentEarlyNoticed);
      const int32_t age = static_cast<int32_t>(static_cast<uint32_t>(GetTransportTimeMs()) - sp.sendTime);
      if (!noticed && age < ackTimeoutMs_ + net_settings::LostRetentionMargin.Value()) return;
      sendWindow_.Release();
    } else {
      return;
    }
  }
}

// Applies the rules of ReleaseSettled to a single slot and reports its number. Force skips the
// waiting time of a lost packet but does not free an unsettled one. When false is returned, *kind
// is 0 and *sequence is unchanged.
bool PacketHeaderRecord::ReleaseOldestSettled(bool force, int32_t* kind, int32_t* sequence) {
  *kind = 0;
  if (sendWindow_.Empty()) return false;
  const int32_t o = sendWindow_.Oldest();
  if (o > resolvedCursor_) return false;
  const SentPacket& sp = sentPackets_[sendWindow_.IndexOf(o)];
  if (!(sp.flags & (kSentDelivered | kSentDeclaredLost))) return false;
  if (!(sp.flags & kSentDelivered)) {
    const bool noticed = (sp.flags & kSentAnswered) && (sp.flags & kSentEarlyNoticed);
    const int32_t age = static_cast<int32_t>(static_cast<uint32_t>(GetTransportTimeMs()) - sp.sendTime);
    if (!noticed && !force && age < ackTimeoutMs_ + net_settings::LostRetentionMargin.Value()) return false;
  }
  *kind = kAckReleased;
  *sequence = o;
  sendWindow_.Release();
  return true;
}

// A closed or failed record gives ten zeros, and an inactive window leaves its own entries at 0.
void PacketHeaderRecord::GetWindowStats(int32_t out[10]) const {
  for (int32_t i = 0; i < 10; ++i) out[i] = 0;
  if (!inUse_ || failed_) return;
  if (receiveWindow_.Active()) {
    out[0] = receiveWindow_.Newest();
    out[1] = receiveWindow_.LastReleased();
    out[2] = receiveWindow_.Count();
  }
  if (sendWindow_.Active()) {
    out[3] = sendWindow_.Newest();
    out[4] = sendWindow_.LastReleased();
    out[5] = sendWindow_.Newest() - resolvedCursor_;
    out[6] = sendWindow_.Count();
    out[8] = 0x8000;
    out[9] = AnswerLead();
  }
  out[7] = bytesInFlight_;
}

// Unlike the window figures, the counters are still given after a failure. Entries 1 and 2 are not
// filled and stay 0.
void PacketHeaderRecord::GetCounters(int32_t out[5]) const {
  for (int32_t i = 0; i < 5; ++i) out[i] = 0;
  if (!inUse_) return;
  out[0] = static_cast<int32_t>(packetsSent_);
  out[3] = static_cast<int32_t>(lateAnswers_);
  out[4] = static_cast<int32_t>(outOfOrderAnswers_);
}

}  // namespace engine
