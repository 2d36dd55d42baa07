#pragma once
// One remote participant's connection: its packet sections (header, two
// reliable channels, unreliable channel), its connection state machine
// (open, connecting with connect requests, accepted, connected,
// disconnected with a reason), the send update that builds its packets and
// the receive path that reads them.
//
// States: 0 closed, 1 opened, 2 disconnected, 3 connecting, 4 accepted,
// 5 connected.
#include <cstdint>
#include <vector>

#include "net/transport/message_types.h"
#include "net/transport/net_link.h"
#include "net/transport/peer_sections.h"
#include "net/transport/rate_meter.h"
#include "net/transport/transport_clock.h"
#include "net/transport/transport_settings.h"

namespace engine {

class ConnectionlessLayer;
class PeerRecord;

inline constexpr int32_t kMaxPeerEndpoints = 8;

enum PeerState : int32_t {
  kPeerClosed = 0,
  kPeerOpened = 1,
  kPeerDisconnected = 2,
  kPeerConnecting = 3,
  kPeerAccepted = 4,
  kPeerConnected = 5,
};

// The peer table's state of a record (its slot), above the connection:
// when to dial, how long to wait between attempts, when the connection
// counts as established and is announced to the record's users.
enum PeerSlotState : int32_t {
  kSlotFree = 0,
  kSlotReleased = 1,          // closed, the users were told; restarts after a delay
  kSlotClosed = 2,            // closed while incoming traffic is held; released once it is not
  kSlotStarting = 3,          // acquired or restarted: waits for the start delay
  kSlotAwaitingEndpoint = 5,  // waits for a connect request's endpoint
  kSlotDialDelay = 6,         // waits before the next outgoing attempt
  kSlotDialing = 7,           // an attempt (outgoing, or an accepted incoming one)
  kSlotConnected = 8,         // established and announced
  kSlotRedialing = 9,         // an attempt after a loss
  kSlotRedialDelay = 10,      // waits before redialing
};

// Slot flags.
inline constexpr uint8_t kSlotEndpointRequested = 1;  // a connect request handed in the endpoint
inline constexpr uint8_t kSlotAnnounced = 2;          // the users were told that the peer is connected
inline constexpr uint8_t kSlotWasConnected = 4;       // connected at least once since acquisition

struct PeerSlot {
  int32_t state = kSlotFree;
  int32_t stateSinceMs = 0;
  uint8_t flags = 0;
  int16_t retryIndex = 0;
  int32_t announcedConnectionId = -1;
  // Start of the current healthy streak (the stall check).
  int32_t connectedSinceMs = 0;
  int32_t closeStartedMs = 0;
  int32_t closeDrainedMs = 0;
  // Where the peer is dialed; empty until one is known.
  NetEndpoint endpoint;
  // An incoming handshake not finished yet (the requester proved its
  // address, no packet of its connection has come): since when.
  bool halfOpen = false;
  int32_t halfOpenSinceMs = 0;
};

struct DisconnectReason {
  int32_t reason = 0;
  int32_t subReason = 0;
  int32_t detail = 0;
};

const char* DisconnectReasonName(int32_t reason);
const char* PeerStateName(int32_t state);
const char* PeerSlotStateName(int32_t state);

// The session side of the transport: opened peers, user messages and the
// fate of unreliable messages. As a user of peers it also hears the peer
// table's events for the peers it holds.
class TransportSink : public MessageOutcomeSink {
 public:
  virtual void OnPeerOpened(int32_t peerIndex) = 0;
  virtual void OnUserMessage(int32_t peerIndex, const uint8_t* data, int32_t length, uint8_t tagMode) = 0;
  // Asked before a held peer is dialed again; a holder wants its peer
  // unless it says otherwise.
  virtual bool WantsPeer(int32_t, bool /*wasConnected*/) { return true; }
  virtual void OnPeerConnection(int32_t, int32_t /*connectionId*/, bool /*connected*/) {}
  virtual void OnPeerReleased(int32_t) {}
  // Around the update's pass that writes and sends every peer's packets:
  // true just before its first packet, false once the last peer's
  // acknowledgements were dispatched.
  virtual void OnSendPass(bool /*starting*/) {}
};

// Where a record's channel messages go (the control dispatcher).
class PeerMessageHandler {
 public:
  virtual ~PeerMessageHandler() = default;
  virtual void OnPeerMessage(PeerRecord& peer, int32_t type, const ControlMessage& message) = 0;
};

struct PeerEstimates {
  int32_t lastReceiveTime = -1;
  float srtt = 0.0f;
  float rttvar = 0.0f;
  float rttvarPrev = -1.0f;
  float rttvarPrev2 = -1.0f;
  float meanGap = 0.0f;
  float gapDeviation = 33.0f;
  int32_t rto = 0;
  int32_t highLatencySince = 0;

  // The starting values of a newly acquired peer: the variation and the
  // timeout from the settings, the timeout never below its floor (at 0
  // every packet would count as lost the moment it is examined).
  static PeerEstimates Initial();
  // The variation the timeout is built on: the previous sample's once there
  // is one.
  float Variance() const { return rttvarPrev >= 0.0f ? rttvarPrev : rttvar; }
};

// The peer's statistics: received, sent and acknowledged packets with their
// bytes over the meter window, the last round-trip samples and the last
// loss samples (1 lost, 0 delivered).
struct PeerMeters {
  RateMeter received;
  RateMeter sent;
  RateMeter acknowledged;
  SampleRing rttSamples;
  SampleRing lossSamples;

  void Init(int32_t windowMs, int32_t samples);
  // A new connection: meters cleared, rings stamped now.
  void Restart();
};

class PeerRecord : public LinkPeer {
 public:
  PeerRecord();

  void Open(int32_t socketSlot, const EngineString& name, NetLink* link, ConnectionlessLayer* layer,
            PeerMessageHandler* handler, const MessageTypeTable* types, TransportSink* sink);
  // A ninth endpoint is refused with a log line.
  void Start(const NetEndpoint* endpoints, int32_t count, bool outgoing, int32_t peerIndex);
  // `remoteNonce`: the nonce the other side drew for the connection (from
  // its request or its accept), which everything sent to it carries.
  void OnAccepted(int32_t remoteIndex, uint32_t remoteNonce);
  // The serving side asked the endpoint to prove that it receives: while
  // dialing, the cookie is echoed ahead of every further request to that
  // endpoint, and one goes out at once. False when the record is not
  // dialing the endpoint.
  bool OnChallenge(const NetEndpoint& endpoint, uint32_t cookie);
  void MarkConnected();
  int32_t Disconnect(const DisconnectReason& reason);
  void Close();
  void RequestDisconnect() {
    if (state_ > kPeerDisconnected) disconnectRequested_ = true;
  }
  void SetState(int32_t state);
  // Rate 0 sends on every update; a rate above 0 paces the updates.
  void SetPacketRate(int32_t packetsPerSecond);
  bool Paced() const { return sendTicker_.enabled != 0; }
  int32_t PacketRate() const { return packetsPerSecond_; }

  bool SendUpdate();
  bool ReceiveBytes(BitReader* reader, int32_t packetBytes, int32_t receiveTime);
  void ProcessAcknowledgements();

  // Sends: the payload view is taken over; false below state 3.
  bool SendPrimary(int32_t messageId, uint8_t tagMode, MessageBytes* payload);
  bool SendSecondary(int32_t messageId, uint8_t tagMode, MessageBytes* payload);
  bool SendUnreliable(int32_t messageId, uint8_t tagMode, MessageBytes* payload);

  // LinkPeer.
  int32_t ConnectionState() const override { return state_; }
  int32_t ConnectionId() const override { return peerIndex_; }
  void SetSendFailed() override { sendFailed_ = true; }
  uint32_t LocalNonce() const override { return localNonce_; }
  uint32_t RemoteNonce() const { return remoteNonce_; }
  void SetRemoteNonce(uint32_t nonce) { remoteNonce_ = nonce; }
  // Start draws a new local nonce; a record restarted for the same
  // exchange (an accept that restarts it) keeps the one the other side has.
  void KeepLocalNonce(uint32_t nonce) { localNonce_ = nonce; }
  // The ephemeral public key the request or the accept carries (keys
  // agreed under a session secret); all zero otherwise.
  void SetAgreementPublic(const uint8_t* key) {
    for (int32_t i = 0; i < 32; ++i) agreementPublic_[i] = key ? key[i] : 0;
  }
  void ReceivePacket(BitReader* reader, int32_t wireBytes, int32_t receiveTime) override {
    ReceiveBytes(reader, wireBytes, receiveTime);
  }

  bool HasEndpoint(const NetEndpoint& endpoint) const;
  // A copy of the endpoint list in *out; false (out untouched) while the
  // record has not been started for a connection (state below 2).
  bool GetEndpoints(std::vector<NetEndpoint>* out) const;
  // Replaces the endpoints unless the new list holds the same ones (a
  // ninth is refused with a log line).
  void SetEndpoints(const NetEndpoint* endpoints, int32_t count);
  // Why the last connection ended, while none is under way; else none.
  DisconnectReason GetDisconnectReason() const;
  // An activity time, 0 while no connection is under way.
  int32_t GetActivity(int32_t index) const { return state_ < kPeerConnecting ? 0 : activity_[index & 3]; }
  // The tag mode of the peer's packets; set only while it is still 0.
  uint8_t TagMode() const { return tagMode_; }
  void SetTagMode(uint8_t mode) {
    if ((tagMode_ & 3) == 0) tagMode_ = mode;
  }
  // Room left on the primary channel (0 unless connected), and its largest.
  int32_t PrimaryFreeBytes() const;
  uint32_t PrimaryMaxBytes() const;
  // Section providers: list 0 the head, 1 the tail; other lists are ignored.
  bool AddProvider(int32_t list, SectionProvider* provider);
  void RemoveProvider(int32_t list, SectionProvider* provider);
  const NetEndpoint* Endpoints() const { return endpoints_; }
  int32_t EndpointCount() const { return endpointCount_; }
  int32_t SocketSlot() const { return socketSlot_; }
  int32_t PeerIndex() const { return peerIndex_; }
  int32_t RemoteIndex() const { return remoteIndex_; }
  const DisconnectReason& LastDisconnect() const { return disconnectReason_; }
  // Why the last connection ended, while none is under way; else 0.
  int32_t CloseReason() const { return state_ < kPeerConnecting ? disconnectReason_.reason : 0; }
  // Nothing of the primary channel waits for an acknowledgement.
  bool SendWindowDrained() const;
  const EngineString& Name() const { return name_; }
  int32_t MaxPayloadBytes() const;
  // A connection past its accept whose last sequenced packet went out the
  // keep-alive interval ago or more (logged).
  bool KeepaliveDue();
  PeerSections& Sections() { return sections_; }
  PeerEstimates& Estimates() { return estimates_; }
  const PeerEstimates& Estimates() const { return estimates_; }
  PeerMeters& Meters() { return meters_; }
  void SetDiscardIncoming(bool on);
  bool DiscardIncoming() const { return owner_.discardIncoming; }
  int32_t Activity(int32_t index) const { return activity_[index & 3]; }
  void TouchActivity(int32_t index);
  int32_t PacketsSent() const { return packetsSent_; }
  int32_t BadPackets() const { return badPackets_; }
  bool Outgoing() const { return outgoing_; }
  bool PrimaryHasSent() const;
  // The packets of the last send update: for each, its payload bytes and
  // then the bytes of each section (the entries of the section size record).
  int32_t UpdatePacketCount() const { return packetSizeCount_; }
  const int32_t* UpdatePacketSizes(int32_t packet) const {
    return packet >= 0 && packet < packetSizeCount_ ? packetSizes_[packet] : nullptr;
  }

  // Back to the state of a record never used: closed, slot free, no users,
  // no identity, no endpoints, an empty name, zero activity times.
  void Clear();
  bool Active() const { return slot.state != kSlotFree; }

  // Set by the peer table: this side's identity of the participant, the
  // process's own identity that connect requests carry, the users holding
  // the peer (one bit each), the slot and the table's count of updates.
  PeerIdentity identity;
  const PeerIdentity* ownIdentity = nullptr;
  uint32_t userBits = 0;
  PeerSlot slot;
  RateMeter* updateMeter = nullptr;

 private:
  void SendConnectRequest();
  bool WritePacket(bool sequenced, int32_t* payloadBytes);
  void DeliverChannelMessages(ReliableChannel* channel, uint8_t tagMode);
  void OnPacketOutcome(const AckEvent& event);
  void OnPacketReceived(int32_t bytes);
  void UpdateTimeout();
  void UpdateLatencyState();
  // An acknowledgement owed to a streaming peer may wait for this update.
  bool AckMayWait(int32_t limit) const;
  void ResetActivity();
  void QueueControl(int32_t type, const void* record, int32_t size);

  ChannelOwner owner_;
  PeerSections sections_;
  int32_t peerIndex_ = -1;
  int32_t remoteIndex_ = -1;
  uint32_t localNonce_ = 0;
  uint32_t remoteNonce_ = 0;
  uint8_t agreementPublic_[32] = {};
  int32_t state_ = kPeerClosed;
  int32_t socketSlot_ = 0;
  DisconnectReason disconnectReason_;
  NetLink* link_ = nullptr;
  ConnectionlessLayer* layer_ = nullptr;
  PeerMessageHandler* handler_ = nullptr;
  const MessageTypeTable* types_ = nullptr;
  TransportSink* sink_ = nullptr;
  NetEndpoint endpoints_[kMaxPeerEndpoints];
  int32_t endpointCount_ = 0;
  uint32_t cookies_[kMaxPeerEndpoints] = {};
  uint8_t cookieSet_[kMaxPeerEndpoints] = {};
  bool outgoing_ = false;
  bool disconnectRequested_ = false;
  bool sendFailed_ = false;
  int32_t connectStart_ = 0;
  int32_t nextRequestTime_ = 0;
  int32_t requestsSent_ = 0;
  int32_t acceptTime_ = 0;
  int32_t connectedTime_ = 0;
  uint8_t tagMode_ = 0;
  int32_t activity_[4] = {};
  EngineString name_;
  std::vector<uint8_t> delivery_;
  std::vector<uint8_t> packetBuffer_;
  int32_t badPackets_ = 0;
  IntervalTimer sendTicker_;
  int32_t packetsPerSecond_ = 0;
  int32_t packetsSent_ = 0;
  int32_t packetSizes_[kMaxPacketsPerUpdate][kSizeRecordEntries] = {};
  int32_t packetSizeCount_ = 0;
  PeerEstimates estimates_;
  PeerMeters meters_;
};

}  // namespace engine
