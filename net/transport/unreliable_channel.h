#pragma once
// The unreliable channel: small messages (at most 1,023 bytes) written into
// at most one packet each; the sender learns per message id whether that
// packet arrived. The same section carries the bits of up to two head and
// two tail section providers (replicated state and the like), which write
// and read their own data in every packet and hear each packet's fate.
#include <cstdint>
#include <vector>

#include "net/transport/message_types.h"
#include "net/transport/packet_section.h"

namespace engine {

inline constexpr int32_t kMaxUnreliableMessage = 1023;
inline constexpr int32_t kMaxUnreliablePerPacket = 1024;
inline constexpr int32_t kMaxProviders = 2;

class SectionProvider {
 public:
  virtual ~SectionProvider() = default;
  virtual bool HasData(int32_t peerIndex) = 0;
  // False: the channel rolls the writer back and marks the provider absent.
  virtual bool Write(int32_t peerIndex, int32_t packetSequence, BitWriter* writer) = 0;
  // 0 read, 1 stream error, kProviderNotTaken read past without taking it
  // (the packet stands, reported to its sender as not delivered), other
  // values reject the packet.
  static constexpr int32_t kProviderNotTaken = 3;
  virtual int32_t Read(int32_t peerIndex, int32_t packetSequence, BitReader* reader) = 0;
  virtual void OnPacketAck(int32_t peerIndex, int32_t packetSequence, bool delivered, bool flag) = 0;
  virtual void OnDetach(int32_t peerIndex) = 0;
  virtual const char* Name() const = 0;
};

struct UnreliableMessage {
  const uint8_t* data = nullptr;
  int32_t length = 0;
  uint8_t tagMode = 0;
};

class UnreliableChannel : public PacketSection {
 public:
  void Attach(ChannelOwner* owner);
  int32_t Detach();
  void Clear();
  // Refuses 1,024 bytes or more (level 6) and an empty message (level 4).
  // The view is cleared in every case.
  void Queue(int32_t messageId, uint8_t tagMode, MessageBytes* message);
  bool HasDataToSend();
  void DropReceived();
  // `report` false: a peer that went away drops its queue without a word.
  void DiscardQueued(bool report = true);
  int32_t QueuedCount() const { return static_cast<int32_t>(outRecords_.size()); }
  // The messages of the packet just read, until DropReceived.
  int32_t ReceivedCount() const { return static_cast<int32_t>(inRecords_.size()); }
  UnreliableMessage Received(int32_t index) const;
  // Hands the packet's messages to `deliver` in the order they came, then
  // empties them; nothing is handed on while the peer's incoming data is
  // being discarded.
  template <class Deliver>
  void DeliverReceived(Deliver&& deliver) {
    if (!(owner_ && owner_->discardIncoming)) {
      size_t offset = 0;
      for (size_t i = 0; i < inRecords_.size(); ++i) {
        const InRecord rec = inRecords_[i];
        deliver(UnreliableMessage{inBytes_.data() + offset, static_cast<int32_t>(rec.length), rec.tagMode});
        offset += rec.length;
      }
    }
    DropReceived();
  }
  const char* Name() const { return "unreliable"; }

  // False (with a level-4 line) when the list already holds two providers.
  bool AddHeadProvider(SectionProvider* provider);
  bool AddTailProvider(SectionProvider* provider);
  void RemoveHeadProvider(SectionProvider* provider);
  void RemoveTailProvider(SectionProvider* provider);

  // PacketSection.
  bool Check(int32_t*, int32_t) override { return false; }
  bool WantsToSend(bool* providerData) override;
  int32_t RequiredBits(uint8_t tagMode) override;
  bool Write(uint32_t logId, int32_t sequence, BitWriter* writer, int32_t requiredBits, int32_t reservedBits,
             int32_t* sizes) override;
  int32_t Read(PacketInfo* info, BitReader* reader) override;
  // Outcomes are told on the final notice only, once per packet.
  void OnEarlyAck(int32_t, bool, bool) override {}
  void OnFinalAck(int32_t sequence, bool delivered, bool flag) override { OnPacketAck(sequence, delivered, flag); }
  void OnPacketAck(int32_t sequence, bool delivered, bool flag);

 private:
  struct OutRecord {
    int32_t messageId;
    int32_t offset;
    uint8_t tagMode;
  };
  struct InRecord {
    uint32_t length;
    uint8_t tagMode;
  };
  struct SentIds {
    uint32_t packetSequence;
    std::vector<int32_t> ids;
  };

  int32_t PeerIndex() const { return owner_ ? owner_->peerIndex : -1; }
  int32_t KeepFreeBits(uint8_t tagMode) const;
  void WriteProvider(int32_t sequence, BitWriter* writer, FieldKey key, SectionProvider* provider);
  int32_t ReadProvider(PacketInfo* info, BitReader* reader, FieldKey key, SectionProvider* provider);
  int32_t MessageLength(size_t index) const;

  ChannelOwner* owner_ = nullptr;
  SectionProvider* headProviders_[kMaxProviders] = {};
  int32_t headCount_ = 0;
  SectionProvider* tailProviders_[kMaxProviders] = {};
  int32_t tailCount_ = 0;
  std::vector<OutRecord> outRecords_;
  std::vector<uint8_t> outBytes_;
  std::vector<OutRecord> keptRecords_;
  std::vector<uint8_t> keptBytes_;
  std::vector<InRecord> inRecords_;
  std::vector<uint8_t> inBytes_;
  std::vector<SentIds> sentPackets_;
  std::vector<int32_t> packetIds_;
};

}  // namespace engine
