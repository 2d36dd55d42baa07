#pragma once
// The link: the lowest layer the rest of the transport sees. It owns the two
// sockets of the process, turns outgoing link packets into datagrams (link
// packet header, security header on a secured socket, frame header and
// compression) and received datagrams back into link packets, counts
// traffic, and hands each packet to the connectionless layer or to its peer.
//
// Body of a datagram before framing: [40-byte security header on a secured
// slot] [version 9] [tag mode in bits 0-1, bit 2 reserved, kind in bits 3-4]
// [the receiver's connection nonce, 4 bytes, peer packets only] [payload].
// The body never exceeds the DatagramLimit L: a connectionless packet
// carries at most L - 2 payload bytes, L - 42 on a secured slot, a peer
// packet 4 fewer.
#include <cstdint>
#include <vector>

#include "net/transport/connectionless_layer.h"
#include "net/transport/packet_security.h"
#include "net/transport/rate_meter.h"
#include "net/transport/socket_system.h"

namespace engine {

inline constexpr uint8_t kLinkPacketVersion = 9;
inline constexpr int32_t kLinkHeaderBytes = 2;
inline constexpr int32_t kPeerNonceBytes = 4;
inline constexpr int32_t kMaxLinkSlots = 2;

enum LinkPacketKind : int32_t { kPeerPacket = 0, kConnectionlessPacket = 1 };

// What the link needs of the peer that packets of an endpoint belong to.
class LinkPeer {
 public:
  virtual ~LinkPeer() = default;
  virtual int32_t ConnectionState() const = 0;
  // -1 when the peer has no row of the peer event table.
  virtual int32_t ConnectionId() const = 0;
  virtual void SetSendFailed() = 0;
  // The nonce this side drew for the connection: a peer packet that does
  // not carry it is not the peer's and is dropped before it is read.
  virtual uint32_t LocalNonce() const = 0;
  virtual void ReceivePacket(BitReader* reader, int32_t wireBytes, int32_t receiveTime) = 0;
};

class LinkPeerDirectory {
 public:
  virtual ~LinkPeerDirectory() = default;
  // The first active peer of the slot and endpoint (connection state above 2
  // when connectedOnly).
  virtual LinkPeer* FindPeer(int32_t slot, const NetEndpoint& endpoint, bool connectedOnly) = 0;
};

struct LinkPacket {
  int32_t kind = -1;
  uint8_t tagMode = 0;
  int32_t socketIndex = -1;
  NetEndpoint endpoint;
  int32_t receiveTime = 0;
  const uint8_t* payload = nullptr;
  int32_t length = 0;
  // Peer packets: the receiver's connection nonce.
  uint32_t nonce = 0;
  // The payload rounded up to a multiple of 8, plus 28.
  static int32_t WireSize(int32_t length) { return (length + 7) / 8 * 8 + 28; }
};

class NetLink : public ConnectionlessSender {
 public:
  explicit NetLink(SocketSystem* system);
  ~NetLink() override;

  bool Init();
  void Shutdown();
  void SetConnectionlessLayer(ConnectionlessLayer* layer) override { connectionless_ = layer; }
  void SetPeers(LinkPeerDirectory* peers) { peers_ = peers; }

  bool OpenSocket(int32_t slot, const NetEndpoint& address, bool broadcast);
  // Slot 0 when empty and it opens, else slot 1; -1 when neither.
  int32_t OpenAnySocket(const NetEndpoint& address);
  void CloseSocket(int32_t slot);
  void CloseAllSockets();
  // Receives and delivers datagrams, slot 0 before slot 1, until the
  // sockets are empty or the poll's budget ends: `maxDatagrams` read (those
  // dropped included) or the `PollTimeBudget` spent. A datagram that is
  // dropped (longer than the buffer, not a frame) is counted and reading
  // goes on. Returns the datagrams delivered.
  int32_t Poll(int32_t maxDatagrams);
  // Datagrams read and dropped before their body was looked at.
  int64_t DroppedDatagrams() const { return droppedDatagrams_; }
  // Polls that ended on their budget (datagrams may still wait).
  int64_t BudgetStops() const { return budgetStops_; }
  // Peer packets dropped because they did not carry their connection's
  // nonce (not sent by the peer).
  int64_t ForeignPeerPackets() const { return foreignPeerPackets_; }

  // A peer packet, carrying the receiver's connection nonce.
  void SendBitStream(int32_t slot, BitWriter* writer, const NetEndpoint& to, int32_t* wireSize = nullptr,
                     uint32_t nonce = 0);
  void SendTracedBitStream(int32_t slot, BitWriter* writer, const int32_t* messageIds, int32_t count,
                           const NetEndpoint& to) override;
  // False (logged) when the packet does not fit or cannot be sealed.
  // Between BeginBatch and FlushBatch a packet waits in the link as its
  // datagram, and the flush sends the waiting ones of each socket in one
  // system call, in order (a full batch is flushed at once). Results,
  // log lines and meters are those of sending each on its own; the flush
  // must come within the same transport step, as the meters count a step's
  // datagrams only once the step is over.
  bool SendPacket(const LinkPacket& packet);
  void BeginBatch() { batching_ = true; }
  void FlushBatch();
  int32_t BatchedCount() const { return batchCount_; }
  // Delivers one received body (after the security header) as a link packet.
  bool ReadAndDeliver(int32_t slot, const NetEndpoint& from, int32_t receiveTime, const uint8_t* body,
                      int32_t length);

  int32_t GetMaxPayload(int32_t slot) const;
  int32_t GetMaxPeerPayload(int32_t slot) const { return GetMaxPayload(slot) - kPeerNonceBytes; }
  // The DatagramLimit L as is (unaligned) or rounded down to a multiple of
  // 8; false, *out untouched, when that is negative.
  bool GetDatagramLimit(bool unaligned, uint32_t* out) const;
  int32_t GetSecurityOverhead(int32_t slot) const { return IsSecured(slot) ? kSecurityHeaderBytes : 0; }
  bool IsSecured(int32_t slot) const;
  bool SlotOpen(int32_t slot) const { return slot >= 0 && slot < kMaxLinkSlots && slots_[slot].link; }
  bool LocalAddress(int32_t slot, NetEndpoint* out) const;
  SocketSlot& Slot(int32_t slot) { return slots_[slot]; }
  RateMeter& SentMeter() { return sentMeter_; }
  RateMeter& ReceivedMeter() { return receivedMeter_; }
  uint32_t PumpRotation() const { return pumpRotation_; }
  void AdvancePumpRotation() { ++pumpRotation_; }

  // Security (packet security on).
  void AddPendingKeys(std::vector<CipherKeyBlock>* blocks);
  void ResetSecurity();
  void SetLocalKey(const CipherKeyBlock& block);
  bool HasLocalKey() const { return localCipher_ != nullptr; }
  // The process's key as the own key and as a standing key (see
  // ProcessKeyBlock); nothing while packet security is off.
  void UseProcessKey();
  bool OpenIncoming(uint8_t* body, int32_t length, const NetEndpoint& from);
  bool SealOutgoing(uint8_t* body, int32_t length, const NetEndpoint& to);
  int32_t BoundCount() const { return static_cast<int32_t>(bound_.size()); }
  // Datagrams opened (authenticated) since the link started.
  int64_t OpenedCount() const { return openedCount_; }
  // A datagram from an endpoint without a binding that no other key opens
  // is tried against the bindings of the other endpoints (a participant
  // that moved): those of its own address always, the rest within
  // kMovedKeyBudget openings per poll. The openings made so far, and the
  // datagrams the spent budget left untried.
  static constexpr int32_t kMovedKeyBudget = 64;
  int64_t MovedKeyTries() const { return movedKeyTries_; }
  int64_t MovedBudgetStops() const { return movedBudgetStops_; }
  // While a datagram is delivered: whether the key bound to `endpoint`
  // opened it (the datagram may come from another endpoint: a participant
  // that moved opens with its own key only). False on plain slots.
  bool OpenedWithKeyOf(const NetEndpoint& endpoint) const;
  // Whether the datagram being delivered was opened at all (any key).
  bool OpenedSecured() const { return opened_ != nullptr; }
  // `to` is bound to a copy of the key bound to `like` (a move that was
  // taken); nothing when `like` is not bound.
  void BindLike(const NetEndpoint& to, const NetEndpoint& like);
  const CipherKeyPool* KeyPool() const { return keyPool_; }

  // Keys agreed under a session secret. The join key is the own key and
  // the standing key (what travels before a connection has keys of its
  // own); nothing while packet security is off.
  void UseSessionKeys(const CipherKeyBlock& join);
  bool SessionKeyed() const { return sessionKeyed_; }
  // The endpoint's agreed keys: `receive` opens what comes from it, `send`
  // seals what goes to it once `sealNow` or once a datagram opened with
  // `receive` (the other side has the keys too; until then the join key
  // seals). From that first datagram on, only `receive` speaks for the
  // endpoint's connection.
  void BindAgreed(const NetEndpoint& to, const CipherKeyBlock& send, const CipherKeyBlock& receive, bool sealNow);
  // The endpoint's binding goes (its connection is gone).
  void Unbind(const NetEndpoint& endpoint);
  bool HasAgreedBinding(const NetEndpoint& endpoint) const;
  // While a datagram is delivered: it opened with the endpoint's agreed key.
  bool OpenedWithAgreedKeyOf(const NetEndpoint& endpoint) const;

 private:
  static LinkPacket PacketOf(int32_t kind, int32_t slot, BitWriter* writer, const NetEndpoint& to);
  int32_t SendDatagram(int32_t slot, int32_t kind, const NetEndpoint& to, const uint8_t* body, int32_t length);
  // A packet's link header (head bytes) and payload from `at` on.
  static void WriteLinkDatagram(uint8_t* at, const LinkPacket& packet, int32_t head);
  bool QueueDatagram(int32_t slot, int32_t kind, const NetEndpoint& to, const uint8_t* body, int32_t length,
                     int32_t payloadLength);
  // Where the batch's next datagram goes, the batch sent first when full.
  uint8_t* NextBatchFrame();
  // Logs and reports a send result that is not the whole frame.
  void OnSendResult(int32_t slot, int32_t kind, const NetEndpoint& to, int32_t length, int32_t result);
  void CountSent(int32_t sent, int32_t payloadLength);
  void ReportSendIssue(int32_t slot, const NetEndpoint& to, int32_t kind, const char* text);

  SocketSystem* system_;
  RateMeter sentMeter_, receivedMeter_, sentWireMeter_, receivedWireMeter_;
  ConnectionlessLayer* connectionless_ = nullptr;
  LinkPeerDirectory* peers_ = nullptr;
  SocketSlot slots_[kMaxLinkSlots];
  uint32_t pumpRotation_ = 0;
  bool initialised_ = false;
  int32_t limit_ = 0;
  // Received datagrams are read in one buffer, sent ones put together in
  // the other: what a received packet's handling sends (a notice flushed
  // while a record is released) leaves the rest of that packet as it came.
  std::vector<uint8_t> datagramBuffer_;
  std::vector<uint8_t> sendBuffer_;
  std::vector<uint8_t> compressBuffer_;
  // The batch: kMaxLinkBatch frames of compressBuffer_'s size, and what
  // each one's result needs.
  struct BatchedDatagram {
    int32_t slot;
    int32_t kind;
    int32_t length;
    int32_t payloadLength;
    int32_t frameLength;
    NetEndpoint to;
  };
  bool batching_ = false;
  int32_t batchCount_ = 0;
  // A flush's datagrams of one socket and their places in the batch: kept
  // here, so that a flush does not make all kMaxLinkBatch of them anew.
  LinkDatagram flushFrames_[kMaxLinkBatch];
  int32_t flushIndex_[kMaxLinkBatch] = {};
  std::vector<uint8_t> batchFrames_;
  BatchedDatagram batch_[kMaxLinkBatch];
  CipherKeyPool* keyPool_ = nullptr;
  PacketCipher* localCipher_ = nullptr;
  struct Binding {
    NetEndpoint endpoint;
    PacketCipher* cipher;  // opens; seals too unless sealCipher is set
    PacketCipher* sealCipher = nullptr;
    bool agreed = false;
    bool openConfirmed = true;
    bool sealReady = true;
  };
  static void DeleteBinding(Binding& b);
  bool sessionKeyed_ = false;
  std::vector<Binding> bound_;
  Binding* FindBinding(const NetEndpoint& endpoint);
  // The cipher that opened the datagram being delivered (null: plain, or
  // none); reset for every datagram.
  const PacketCipher* opened_ = nullptr;
  int64_t openedCount_ = 0;
  bool OpenMoved(uint8_t* body, int32_t length, const NetEndpoint& from);
  int32_t movedBudget_ = kMovedKeyBudget;
  int64_t movedKeyTries_ = 0;
  int64_t movedBudgetStops_ = 0;
  int64_t droppedDatagrams_ = 0;
  int64_t budgetStops_ = 0;
  int64_t foreignPeerPackets_ = 0;
};

// The smallest DatagramLimit that carries a link header and a secured one.
inline constexpr int32_t kMinDatagramLimit = kSecurityHeaderBytes + kLinkHeaderBytes + 1;

}  // namespace engine
