#pragma once
// The packet header record: the first section of every peer's packet. It
// numbers the packets this side sends, acknowledges the packets received
// from the peer (newest number, the states of older ones in one of four
// compact forms, how long the acknowledgement waited), and decides for
// every sent packet, strictly in sequence order, whether it was delivered or
// lost, with round-trip samples. Deliveries and losses become events that
// the packet's other sections use to release or resend their data.
#include <cstdint>

#include "engine/string.h"
#include "net/transport/packet_section.h"
#include "net/transport/sequence_window.h"

namespace engine {

enum class ReceiveState : uint8_t { Missing = 0, InOrder = 1, OutOfOrder = 2, Discarded = 3 };

enum : uint16_t {
  kSentAnswered = 0x1,
  kSentEarlyNoticed = 0x2,
  kSentDelivered = 0x4,
  kSentDeclaredLost = 0x8,
  kSentSettled = 0x10,
  kSentAnsweredAsNewest = 0x20,
  kSentAnsweredOutOfOrder = 0x40,
  kSentRttCorrected = 0x80,
  kSentAnsweredDiscarded = 0x100,
};

struct SentPacket {
  uint32_t sendTime = 0;
  uint32_t size = 0;
  int32_t rtt = 0;
  uint16_t unresolvedAtSend = 0;
  uint16_t flags = 0;
};

// Outcome events, in the order NextAckEvent hands them out.
enum AckEventKind : int32_t {
  kAckNone = 0,
  kAckDeliveredInOrder = 1,
  kAckDeliveredOutOfOrder = 2,
  kAckDeliveredDiscarded = 3,
  kAckDeliveredInOrderNoticed = 4,
  kAckDeliveredOutOfOrderNoticed = 5,
  kAckDeliveredDiscardedNoticed = 6,
  kAckLost = 7,
  kAckEarlyInOrder = 8,
  kAckEarlyAfterLoss = 9,
  kAckEarlyOutOfOrder = 10,
  kAckEarlyDiscarded = 11,
  kAckReleased = 12,
};

struct AckEvent {
  int32_t kind = kAckNone;
  int32_t sequence = 0;
  int32_t size = 0;
  int32_t rtt = 0;
  bool exact = false;
};

inline constexpr int32_t kHeaderWindowCapacity = 256;
// How far past the newest received number a packet may be: packets lost in
// a long outage are counted lost by the sender and it goes on numbering,
// so this is well above the window, and far below the 32,768 a 16-bit
// number can reach.
inline constexpr int32_t kFarAheadPackets = 4096;
inline constexpr int32_t kMaxAckListEntries = 256;

class PacketHeaderRecord : public PacketSection {
 public:
  PacketHeaderRecord();

  void Open(const EngineString& name);
  void Close();
  // Restarts both windows; the send window from a start number drawn from
  // the clock. Returns the start number minus 1.
  int32_t Reset();

  // PacketSection.
  bool Check(int32_t* reason, int32_t sectionIndex) override;
  bool WantsToSend(bool* urgent) override;
  int32_t RequiredBits(uint8_t tagMode) override;
  bool Write(uint32_t logId, int32_t sequence, BitWriter* writer, int32_t requiredBits, int32_t reservedBits,
             int32_t* sizes) override;
  int32_t Read(PacketInfo* info, BitReader* reader) override;
  void OnEarlyAck(int32_t, bool, bool) override {}
  void OnFinalAck(int32_t, bool, bool) override {}

  // Receive side.
  // `full` is the header's 32-bit copy of the number; it places a window
  // that is not active yet.
  int32_t AcceptSequence(bool sequenced, int32_t sequenceLow, int32_t unresolvedCount, PacketInfo* info,
                         int32_t full = -1);
  // `discarded`: kept, but acknowledged as discarded (not delivered).
  void OnPacketReceived(int32_t sequence, int32_t receiveTime, bool discarded = false);
  void TrimReceived();
  ReceiveState* ReceiveStateOf(int32_t sequence);
  void SetDiscardIncoming(bool on) { discardIncoming_ = on; }
  bool GetDiscardIncoming() const { return discardIncoming_; }

  // Send side.
  int32_t AssignSequence(int32_t sendTime);
  void MarkSent(int32_t sequence);
  void SetPacketSize(int32_t sequence, int32_t size);
  // 0, or 2 for a stale acknowledgement.
  int32_t ApplyAck(int32_t packetSequence, int32_t ackSequence16, bool newestDiscarded, const ReceiveState* list,
                   int32_t listCount, bool peerSettled, int32_t receiveTime, int32_t delayMs);
  bool ResolveNextOutcome(AckEvent* event);
  AckEvent NextAckEvent();
  void ReleaseSettled();
  bool ReleaseOldestSettled(bool force, int32_t* kind, int32_t* sequence);
  SentPacket* SentPacketOf(int32_t sequence);
  bool HasUnresolved() const { return sendWindow_.Newest() != resolvedCursor_; }
  int32_t NewestSent() const { return sendWindow_.Newest(); }
  int32_t AnswerLead() const { return highestAnswered_ - sendWindow_.Newest() + 0x8000; }
  static constexpr int32_t SequenceSpan() { return 0x10000; }
  static constexpr int32_t HalfSequenceSpan() { return 0x8000; }
  void GetWindowStats(int32_t out[10]) const;
  void GetCounters(int32_t out[5]) const;

  // Accessors for the peer and its statistics.
  void SetPeerIndex(int32_t index) { peerIndex_ = index; }
  int32_t PeerIndex() const { return peerIndex_; }
  void SetAckTimeoutMs(int32_t ms) { ackTimeoutMs_ = ms; }
  int32_t AckTimeoutMs() const { return ackTimeoutMs_; }
  void SetFailed(bool on) { failed_ = on; }
  bool InUse() const { return inUse_; }
  bool Quiescent() const { return quiescent_; }
  // A packet was recorded since the last acknowledgement went out: the peer
  // waits for it to release its data or to notice a loss.
  bool AckOwed() const { return ackOwed_; }
  // Packets recorded since the last acknowledgement went out.
  int32_t OwedPackets() const { return owedPackets_; }
  // An owed acknowledgement held back (since the transport time given to
  // the first HoldAck); cleared when one goes out.
  bool AckHeld() const { return ackHeld_; }
  int32_t AckHeldSince() const { return ackHeldSince_; }
  // Packets recorded since the acknowledgement was last held back (since it
  // went out when it was not held).
  int32_t OwedSinceHold() const { return owedPackets_ - owedAtHold_; }
  void HoldAck(int32_t now) {
    if (!ackHeld_) ackHeldSince_ = now;
    ackHeld_ = true;
    owedAtHold_ = owedPackets_;
  }
  int32_t ResolvedCursor() const { return resolvedCursor_; }
  int32_t BytesInFlight() const { return bytesInFlight_; }
  int32_t HighestAnswered() const { return highestAnswered_; }
  uint32_t LateAnswers() const { return lateAnswers_; }
  const SequenceWindow& ReceiveWindow() const { return receiveWindow_; }
  const SequenceWindow& SendWindow() const { return sendWindow_; }

 private:
  bool IsFailed() const { return inUse_ && failed_; }
  void Raise(int32_t kind, const char* text) const;

  SequenceWindow receiveWindow_{kHeaderWindowCapacity};
  SequenceWindow sendWindow_{kHeaderWindowCapacity};
  int32_t resolvedCursor_ = 0;
  int32_t bytesInFlight_ = 0;
  int32_t highestAnswered_ = -1;
  int32_t lastAckSent_ = -1;
  bool ackOwed_ = false;
  bool ackHeld_ = false;
  int32_t owedPackets_ = 0;
  int32_t owedAtHold_ = 0;
  int32_t ackHeldSince_ = 0;
  int32_t highestPeerCursor_ = -1;
  int32_t peerIndex_ = -1;
  EngineString name_;
  bool failed_ = false;
  bool inUse_ = false;
  bool discardIncoming_ = false;
  bool peerSettled_ = false;
  bool quiescent_ = false;
  int32_t lastReceiveTime_ = 0;
  int32_t ackTimeoutMs_ = 0;
  ReceiveState receiveStates_[kHeaderWindowCapacity] = {};
  SentPacket sentPackets_[kHeaderWindowCapacity] = {};
  uint32_t packetsSent_ = 0;
  uint32_t lateAnswers_ = 0;
  uint32_t outOfOrderAnswers_ = 0;
};

void WriteReceiveState(BitWriter* writer, ReceiveState state);
bool ReadReceiveState(BitReader* reader, ReceiveState* state);

}  // namespace engine
