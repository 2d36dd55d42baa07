#pragma once
// A reliable ordered channel: whole messages of up to 0x40000 bytes (header
// included), serialized once behind the 24-bit message header, cut into
// numbered fragments of at most 128 bytes and carried by the peer's packets
// as room allows. Packet outcomes release delivered fragments and re-arm
// lost ones; received fragments are joined back into messages in order.
// Sending and reassembling never allocate a message buffer: the staging and
// receive buffers live in the channel and only fragments are allocated.
#include <cstddef>
#include <cstdint>

#include "net/transport/message_types.h"
#include "net/transport/packet_section.h"
#include "net/transport/sequence_window.h"

namespace engine {

inline constexpr int32_t kReliableSendCapacity = 2048;
inline constexpr int32_t kReliableReceiveCapacity = 4096;
inline constexpr int32_t kMaxFragmentBytes = 128;
inline constexpr int32_t kStagingBits = kMaxMessageBytes * 8;
// Released fragment blocks a channel keeps for reuse, per direction: two
// 64 KB messages' worth (513 fragments each), since a stream's next message
// is cut while the last fragments of the one before still wait for their
// acknowledgement; with one message's worth, every message of such a stream
// allocated and freed those blocks again.
inline constexpr int32_t kPooledFragments = 1024;

enum : uint8_t {
  kFragmentAcknowledged = 1,
  kFragmentSentOnce = 2,
  kFragmentPending = 4,
  kFragmentLast = 8,
  kFragmentInFlight0 = 0x20,
  kFragmentInFlight1 = 0x40,
};

struct SendFragment {
  uint32_t typeIndex;
  uint8_t flags;
  int32_t messageId;
  uint16_t bitCount;
  SendFragment* next;
  uint32_t packetSequence[2];
  uint8_t sendCount;
  uint8_t key;
  uint8_t byteCount;
  uint8_t* Payload() { return reinterpret_cast<uint8_t*>(this + 1); }
};

struct ReceiveFragment {
  uint8_t flags;  // 1 received, 2 last
  uint8_t byteCount;
  uint16_t bitCount;
  int32_t sequence;
  ReceiveFragment* next;
  uint8_t* Payload() { return reinterpret_cast<uint8_t*>(this + 1); }
};

struct FragmentCounters {
  struct Slot {
    uint8_t key;
    int16_t count;
  };
  uint8_t skipFirst = 0;
  Slot slots[kMessageTypeCount][4] = {};
  void Clear();
};

// A reassembled message: where its payload is, how long, which type and the
// tag mode it was written in.
struct ReassembledMessage {
  int32_t type = -1;
  int32_t size = 0;
  uint8_t tagMode = 0;
  // Where the payload is: the buffer given, or (when the message was taken
  // in place) the channel's own join buffer, valid until its next
  // Reassemble.
  const uint8_t* data = nullptr;
};

// The full fragment number of a 12-bit field: the number with those low
// bits nearest to the receive window's base.
int32_t ExpandFragmentSequence(int32_t value12, int32_t base);

class ReliableChannel : public PacketSection {
 public:
  ReliableChannel();
  ~ReliableChannel() override;
  ReliableChannel(const ReliableChannel&) = delete;
  ReliableChannel& operator=(const ReliableChannel&) = delete;

  void Attach(ChannelOwner* owner, const MessageTypeTable* types);
  uint8_t* Detach();
  uint8_t* Reset();
  void ResetReceive();
  void Establish();
  bool Established() const { return established_; }
  void SetFragmentSize(uint8_t tagMode, int32_t bytes);
  void RecomputeFragmentBits();
  // Reserves sequence number 1 for the connection's first message.
  uint8_t ReserveFirstFragment();
  void SendFirstMessage(int32_t typeIndex, MessageBytes* message, uint8_t key);
  void Send(int32_t messageId, int32_t typeIndex, uint8_t tagMode, MessageBytes* message, uint8_t key);

  void GetStats(uint32_t out[9]) const;
  int32_t FreeSendSlots() const { return kReliableSendCapacity - sendWindow_.Count(); }
  int32_t FreeSendBytes() const { return fragmentBytes_ * FreeSendSlots(); }
  uint32_t MaxQueuedBytes() const { return static_cast<uint32_t>(fragmentBytes_) * kReliableSendCapacity; }
  bool IsBusy() const { return !sendWindow_.Empty() || !receiveWindow_.Empty(); }
  bool HasUnsentFragments() const;
  bool AllInFlight() const;
  uint32_t CountOutstanding(int32_t typeIndex, uint8_t key) const;
  bool NothingOutstanding() const;
  int32_t FragmentsAllowed(int32_t requiredBits);
  bool MaySendNow() const;
  void AdvanceSendTime(int32_t bits);
  // Sends of one fragment before it waits for an outcome: 1 or 2.
  void SetMaxSends(uint32_t sends) { maxSends_ = sends < 1 ? 1 : (sends > 2 ? 2 : sends); }
  void SetPaceRate(uint32_t rate) { paceRate_ = rate; }
  void SetStatsSlot(int32_t slot) { statsSlot_ = slot; }
  bool Failed() const { return failed_; }
  // False when the staging or receive buffer could not be had.
  bool HasBuffers() const { return staging_ != nullptr && receiveBuffer_ != nullptr; }
  // A message went through Send since the last reset.
  bool HasSent() const { return hasSent_; }
  bool Congested() const { return congested_; }
  int32_t FragmentBytes() const { return fragmentBytes_; }
  int32_t LengthBits() const { return static_cast<int32_t>(lengthBits_); }
  int32_t PendingNotWritten() const { return pendingNotWritten_; }
  const SequenceWindow& SendWindow() const { return sendWindow_; }
  const SequenceWindow& ReceiveWindow() const { return receiveWindow_; }
  const char* Name() const { return "reliable"; }

  // PacketSection.
  bool Check(int32_t* reason, int32_t sectionIndex) override;
  bool WantsToSend(bool* urgent) override;
  int32_t RequiredBits(uint8_t tagMode) override;
  // With no fragment to send the section is its one closing bit: a packet
  // keeps no fragment's room for it (the primary channel would otherwise
  // leave a fragment's room of every packet to an idle secondary one).
  int32_t PlannedBits(uint8_t tagMode) override;
  bool Write(uint32_t logId, int32_t sequence, BitWriter* writer, int32_t requiredBits, int32_t reservedBits,
             int32_t* sizes) override;
  int32_t Read(PacketInfo* info, BitReader* reader) override;
  void OnEarlyAck(int32_t, bool, bool) override {}
  void OnFinalAck(int32_t sequence, bool delivered, bool) override { OnPacketAck(sequence, delivered); }

  void OnPacketAck(int32_t sequence, bool delivered);
  bool AcceptFragment(int32_t sequence, bool last, int32_t bits, int32_t bytes, uint8_t tagMode,
                      const uint8_t* payload);
  // The highest fragment number up to which every fragment was received:
  // 12-bit fragment numbers are expanded against it. (Against the base
  // alone, a receiver holding part of a message while the sender has nearly
  // 2,048 fragments out would take new fragments for old ones, drop them and
  // still acknowledge them.)
  int32_t ContiguousReceived() const;
  // Produces the next complete message into buffer (at most capacity bytes).
  bool Reassemble(uint8_t tagMode, uint8_t* buffer, int32_t capacity, ReassembledMessage* out,
                  bool inPlace = false);

 private:
  SendFragment* AppendSendFragment(int32_t bytes);
  void PopSendFragment();
  ReceiveFragment* AppendReceiveFragment(int32_t bytes);
  // The receive slot of fragment S (the window grown up to it), null when
  // it has none; S is above the window's base.
  ReceiveFragment* SlotFor(int32_t S);
  // SlotFor when S is above the base and its slot is still empty, else null.
  ReceiveFragment* EmptySlotFor(int32_t S);
  // The slot after the newest, opened (the window has room for it).
  ReceiveFragment* OpenNextSlot(int32_t S);
  // Marks the slot received with its bits, its payload already in it.
  void Fill(ReceiveFragment* slot, bool last, int32_t bits, int32_t bytes);
  void PopReceiveFragment();
  // Adds n fragments of a type and key to the outstanding counts.
  int32_t CountFragments(uint32_t typeIndex, uint8_t key, int32_t n);
  int32_t UncountFragment(const SendFragment* f);
  const char* Address() const;
  // RequiredBits worked out from the tag sizes and the fragment size.
  int32_t ComputeRequiredBits(uint8_t tagMode) const;
  const char* TypeName(int32_t type) const;

  struct FreeBlock {
    FreeBlock* next;
  };
  struct FreeBlocks {
    FreeBlock* head = nullptr;
    int32_t count = 0;
    void Clear();
  };
  static void* TakeBlock(FreeBlocks* pool, size_t size);
  static void GiveBlock(FreeBlocks* pool, void* block);

  bool attached_ = false;
  bool failed_ = false;
  bool firstReserved_ = false;
  bool hasSent_ = false;
  bool established_ = false;
  int32_t fragmentBytes_ = kMaxFragmentBytes;
  int32_t fragmentBits_ = kMaxFragmentBytes * 8;
  uint32_t lengthBits_ = 10;
  // RequiredBits of each tag mode, -1 until asked; the fragment size sets them back.
  int32_t requiredBits_[4] = {-1, -1, -1, -1};
  uint32_t paceRate_ = 0;
  uint32_t nextSendTime_ = 0;
  uint32_t maxSends_ = 1;
  ChannelOwner* owner_ = nullptr;
  const MessageTypeTable* types_ = nullptr;
  SequenceWindow sendWindow_{kReliableSendCapacity};
  SendFragment* sendHead_ = nullptr;
  SendFragment* sendTail_ = nullptr;
  SequenceWindow receiveWindow_{kReliableReceiveCapacity};
  ReceiveFragment* receiveHead_ = nullptr;
  ReceiveFragment* receiveTail_ = nullptr;
  int32_t sendQueueBytes_ = 0;
  int32_t receiveQueueBytes_ = 0;
  int32_t pendingNotWritten_ = 0;
  bool congested_ = false;
  // The window warning's rate limit: when its last line was written, the
  // crossings since, and whether the current congestion got a line (its
  // end is written only then).
  static constexpr int32_t kNeverLogged = INT32_MIN;
  int32_t congestedLogTime_ = kNeverLogged;
  int32_t congestedCrossings_ = 0;
  bool congestedLogged_ = false;
  FragmentCounters counters_;
  int32_t statsSlot_ = 1;
  // The highest fragment number up to which every one was received, as
  // last found (ContiguousReceived goes on from it).
  mutable int32_t contiguousReceived_ = 0;
  // Receive fragments by window slot, so a fragment finds its place at once.
  ReceiveFragment* receiveSlots_[kReliableReceiveCapacity] = {};
  // Send fragments by window slot, and the fragments each recent packet
  // carried, so an outcome visits only that packet's fragments.
  SendFragment* sendSlots_[kReliableSendCapacity] = {};
  struct PacketFragments {
    int32_t packet;
    int32_t first;
    int32_t last;
  };
  PacketFragments packetFragments_[256] = {};
  // Every fragment up to and including this one (from the head) is not
  // pending, so a section write may start after it; null: start at the head.
  SendFragment* settledPrefix_ = nullptr;
  int32_t settledPrefixSequence_ = 0;
  // Fragments of the send queue with the pending flag.
  int32_t pendingCount_ = 0;
  // Fragments of the send queue, and those of them with an in-flight flag.
  int32_t sendFragments_ = 0;
  int32_t inFlightFragments_ = 0;
  // Last fragments received and not yet joined: no reassembly without one.
  int32_t receivedLasts_ = 0;
  // Released fragment blocks: a busy channel would otherwise allocate and
  // free one block per fragment.
  FreeBlocks freeSend_;
  FreeBlocks freeReceive_;
  uint8_t* staging_;
  uint8_t* receiveBuffer_;
};

}  // namespace engine
