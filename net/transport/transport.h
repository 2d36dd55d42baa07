#pragma once
// The transport as the session sees it: start-up and shutdown of its objects
// in their order (scheme registry, clock, socket system, link, message types,
// connectionless layer, control dispatcher, peer table), sockets, connects,
// sends on the three channel kinds and the per-frame poll and update.
//
// The control dispatcher acts on connectionless and peer control messages:
// it answers pings and drives the handshake (connect request, refusal,
// accept, disconnect notice). Requests are served only while serving is on.
#include <cstdint>
#include <memory>
#include <vector>

#include "net/transport/connectionless_layer.h"
#include "net/transport/key_agreement.h"
#include "net/transport/message_types.h"
#include "net/transport/net_link.h"
#include "net/transport/peer_record.h"
#include "net/transport/peer_status_board.h"
#include "net/transport/socket_system.h"

namespace engine {

enum class SendClass : int32_t { Primary = 0, Secondary = 1, Unreliable = 2 };

// The receiver of user datagrams that arrive outside any connection.
class DatagramHandler {
 public:
  virtual ~DatagramHandler() = default;
  virtual void OnDatagram(const NetEndpoint& from, const ControlMessage& message) = 0;
};

class Transport : public ConnectionlessDispatcher, public LinkPeerDirectory, public PeerMessageHandler {
 public:
  Transport();
  ~Transport() override;

  // False, with a log line naming the setting, when the settings cannot
  // work: DatagramLimit outside [header minimum, 2,048] (the default 0
  // included), PeerCount above 32, PacketsPerUpdate above 8, or below 1 with
  // peer records. A PeerCount of 0 starts a transport for connectionless
  // datagrams only (Connect then fails and says so).
  bool Startup(TransportSink* sink);
  void Shutdown();
  bool Running() const { return running_; }
  // The network thread pumps the sockets into the receive queue (the socket
  // system is started first when it is not running); a thread that cannot
  // start is logged. Stopping it also stops the socket system unless
  // `sockets` is false: the connection layer's stop leaves them to the
  // transport's own shutdown, which still tells its peers that it goes.
  bool StartThread();
  void StopThread(bool sockets = true);
  bool ThreadRunning() const { return thread_.Running(); }

  // Serving: connect requests are answered (the host's side). A serving
  // transport holds up to kHandshakeRecords more records than its peer
  // count (kMaxPeers in all) for unfinished handshakes.
  void SetServing(bool on);
  // A socket for the address (any free slot): the slot, or -1 (logged when
  // the transport is not started).
  int32_t OpenSocket(const NetEndpoint& address);
  bool LocalAddress(int32_t slot, NetEndpoint* out) const { return link_.LocalAddress(slot, out); }
  // A peer for the endpoint from the socket slot (the one of the endpoint's
  // known participant when user 0 holds it, else a new one), asked to dial
  // it: the peer index, or -1 (logged) when the endpoint is empty, the
  // transport is not started, the slot is not open, or no record is free
  // (or there are none).
  int32_t Connect(int32_t slot, const NetEndpoint& endpoint);
  // Removes the peer for the session: disconnected with reason 8 and the
  // detail, user 0's hold released.
  void Disconnect(int32_t peer, int32_t detail = 0);
  // Every peer released at once.
  void ResetConnections();
  // Disconnect for every peer under way, while the transport runs.
  void DisconnectAll(int32_t detail = 0);
  // The same send, under the one message id, to every connected peer; the
  // span is taken over.
  void Broadcast(int32_t messageId, SendClass kind, uint8_t tagMode, MessageBytes* bytes);
  // The same under a fresh message id.
  void Broadcast(SendClass kind, uint8_t tagMode, MessageBytes* bytes);
  // A user datagram outside any connection; the span is taken over.
  bool SendDatagram(const NetEndpoint& to, MessageBytes* bytes);
  // Where user datagrams go (none: they are logged and dropped).
  void SetDatagramHandler(DatagramHandler* handler) { datagramHandler_ = handler; }
  void ClearDatagramHandler() { datagramHandler_ = nullptr; }
  void SetConnectionlessSocket(int32_t slot) { layer_.SetSocket(slot); }
  // Closes the socket of slot 0 or 1; its connections are disconnected
  // first, their notices sent.
  void ReleaseChannel(int32_t slot);
  // Section providers of a peer the session holds (list 0 head, 1 tail).
  bool AddSectionProvider(int32_t peer, int32_t list, SectionProvider* provider);
  void RemoveSectionProvider(int32_t peer, int32_t list, SectionProvider* provider);
  // The peer's first endpoint while it has one, else an empty endpoint.
  NetEndpoint GetPeerEndpoint(int32_t peer) const;
  uint8_t GetPeerFlagByte(int32_t peer) const;
  DisconnectReason GetDisconnectReason(int32_t peer) const;
  // Keys of packet security: the own key (only while security is on), keys
  // to try on datagrams (the list is taken over), and a reset of both.
  void SetLocalKey(const CipherKeyBlock& block);
  // Keys agreed per connection under a secret the session shares with the
  // other processes (while packet security is on): the secret's join key
  // seals the handshake, and every connection then seals with the keys its
  // two sides agreed. False (logged) for an empty secret or a library
  // failure; the secret is not kept and never logged.
  bool UseSessionSecret(std::string_view secret);
  bool SessionKeyed() const { return link_.SessionKeyed(); }
  void AddPendingKeys(std::vector<CipherKeyBlock>* blocks) { link_.AddPendingKeys(blocks); }
  void ResetState();
  // The active record after `record` (the first for null); null at the end
  // or while the clock is stopped.
  PeerRecord* NextActivePeer(const PeerRecord* record);
  // The slot state's name, with the close reason's when there is one.
  EngineString DescribePeer(int32_t peer) const;
  // The measured round-trip variation once there is one, else the start.
  float GetPeerEstimate(int32_t peer) const;
  void ClearCloseTimers(int32_t peer);
  // The span is taken over in every case; false when the peer cannot send.
  // The message id names the message in the trace lines of the send, its
  // channel and the packets that carry it (-2: not traced).
  bool SendBuffer(int32_t messageId, int32_t peer, SendClass kind, uint8_t tagMode, MessageBytes* bytes);
  // The same under a fresh message id.
  bool SendBuffer(int32_t peer, SendClass kind, uint8_t tagMode, MessageBytes* bytes);
  // Whether the record has something to send: a keep-alive that is due
  // (then *hasData is set, else it is `requested`), unreliable data, or
  // unsent fragments of its primary channel. *limit is the payload room of
  // its packets; *second is always false.
  bool QuerySendState(PeerRecord& record, bool requested, bool* hasData, bool* second, int32_t* limit);
  // Step 1: drain the sockets (at most `maxDatagrams`).
  void Poll(int32_t maxDatagrams = 1024);
  // Steps 2 and 3: the socket system, the clock, every active peer's send
  // update in rotating order, the connectionless flush.
  void Update();

  // Users of the peers: user bit 0 is the sink given to Startup; bits 1-4
  // are for further services. A bit above 4 is refused (-1, logged).
  static constexpr int32_t kUserCount = 5;
  int32_t SetUser(int32_t bit, TransportSink* listener);
  TransportSink* User(int32_t bit) const { return bit >= 0 && bit < kUserCount ? users_[bit] : nullptr; }
  // Clears the bit in the peer's user bits (logged); a peer nobody uses may
  // be taken for a new one.
  void ReleaseUser(int32_t bit, int32_t peer);
  bool HasUser(int32_t bit, int32_t peer) const;
  // The first active peer that holds the bit and whose identity equals the
  // given one (both set); -1 otherwise.
  int32_t FindPeerByIdentity(int32_t bit, const PeerIdentity& identity) const;

  // The peer table. A peer is acquired by a user (bit 0..4) for a socket
  // slot and a participant identity: the active record of that identity,
  // else a free one, else the first active one that nobody holds (closed
  // and reused); -1 when none. Several users may hold one peer; a record
  // nobody holds is closed gracefully and then freed. Records beyond the
  // peer count are taken only for an incoming `handshake`.
  int32_t AcquirePeer(int32_t bit, int32_t slot, const PeerIdentity& identity, bool handshake = false);
  // Closes (reasons 12, then 1) and clears the record at once; nobody is told.
  void ReleasePeer(int32_t peer);
  // True while the record is in use; frees one nobody holds once its close
  // is done.
  bool CheckPeerRetired(int32_t peer);
  // State 1 tells the holders that the peer was released; 2 becomes 1 at
  // once unless incoming traffic is held; 8 restarts the retry count.
  void SetPeerState(int32_t peer, int32_t state);
  // An empty dialing endpoint is taken from the address book.
  void ResolvePeerEndpoint(int32_t peer);
  // Follows the connection (established, lost, refused) and tells the
  // holders when the peer connects or stops being connected.
  void StepPeerConnection(int32_t peer);
  // StepPeerConnection for every record.
  void UpdateAllPeers();
  // Start, dial and redial delays, giving up and restarting.
  void StepPeerDialing(int32_t peer);
  // A connected peer sent to that delivers nothing for the configured times
  // is reported, then disconnected as stalled (reason 14). Zero thresholds
  // (the defaults) never disconnect.
  void CheckPeerStall(int32_t peer);
  // This update came the no-delivery time or more after the last: the
  // connected peer is dropped at once.
  void DropOnResuming(int32_t peer, int32_t pausedMs);
  // Closes the connection with the code once nothing waits for an
  // acknowledgement; true when the close is done or overdue.
  bool CloseGracefully(int32_t peer, int32_t code);
  // A connect request's endpoint: a released peer starts again.
  void SetPeerEndpoint(int32_t peer, const NetEndpoint& endpoint);
  // Holds incoming traffic (and the peers' users' notices) while on.
  void SetGlobalPeerFlag(bool on);
  bool GetGlobalPeerFlag() const;
  // Reloads the dial and redial delays from their settings.
  void ReloadTimingSettings();
  int32_t SlotState(int32_t peer) const;

  int32_t PeerState(int32_t peer) const;
  // The statistics of a used peer; reading the meters moves them on. The
  // record is cleared first; false (and left cleared) for an unused index.
  bool GetPeerStats(int32_t peer, PeerStatsRecord* out);
  PeerRecord* Peer(int32_t peer);
  // Within a send pass (TransportSink::OnSendPass): the peers it sends to,
  // in their order.
  int32_t SendPassCount() const { return static_cast<int32_t>(activeScratch_.size()); }
  int32_t SendPassPeer(int32_t k) const {
    return activeScratch_[(passStart_ + static_cast<size_t>(k)) % activeScratch_.size()]->PeerIndex();
  }
  int32_t PeerCount() const { return static_cast<int32_t>(peers_.size()); }
  NetLink& Link() { return link_; }
  SocketSystem& Sockets() { return sockets_; }
  ConnectionlessLayer& Connectionless() { return layer_; }
  const MessageTypeTable& Types() const { return types_; }

  // The cookie a challenge to the endpoint carries now (`bucketsBack` 1:
  // the one of the previous period, which is still taken). A keyed hash of
  // the endpoint and the period under this transport's random secret.
  uint32_t CookieFor(const NetEndpoint& endpoint, int32_t bucketsBack = 0) const;
  // How long a connected peer must have been silent before a connect
  // request may take its record on a plain slot: the no-delivery time of
  // the stall check, 10 s while that is off.
  static int32_t TakeOverSilenceMs();
  // Connect requests answered with a challenge since the start.
  int64_t ChallengesSent() const { return challengesSent_; }
  // Half-open handshakes freed (limits and timeout) since the start.
  int64_t HalfOpenFreed() const { return halfOpenFreed_; }
  static constexpr int32_t kHalfOpenPerSource = 2;
  // Unfinished handshakes held at once, at most.
  static constexpr int32_t kHandshakeRecords = 16;
  // How long an accepted handshake's record is kept for its requester's
  // first packet at least before a newcomer may take it.
  static int32_t HandshakeGraceMs();

  // ConnectionlessDispatcher.
  void OnConnectionlessMessage(int32_t slot, const NetEndpoint& from, int32_t type,
                               const ControlMessage& message) override;
  void OnConnectionlessPacket(int32_t slot, const NetEndpoint& from) override;
  // LinkPeerDirectory.
  LinkPeer* FindPeer(int32_t slot, const NetEndpoint& endpoint, bool connectedOnly) override;
  // PeerMessageHandler.
  void OnPeerMessage(PeerRecord& peer, int32_t type, const ControlMessage& message) override;

 private:
  PeerRecord* FindRecord(int32_t slot, const NetEndpoint& endpoint, bool connectedOnly);
  void AnnounceConnected(int32_t peer);
  void AnnounceDisconnected(int32_t peer);
  void SendPeerControl(int32_t peer, int32_t code);
  template <class F>
  void TellHolders(const PeerRecord& record, F&& tell);
  void OnConnectRequest(int32_t slot, const NetEndpoint& from, const ConnectRequest& request, bool proven);
  void OnChallengeMessage(int32_t slot, const NetEndpoint& from, const ReservedControlMessage& message);
  // Whether the request being read may tear down the live connection of
  // `p`: on a secured slot its datagram must have opened with the key of
  // one of p's endpoints (a move) or with any key (a request from p's own
  // endpoint, which only a key holder can seal); on a plain slot p must
  // have been silent for TakeOverSilenceMs.
  bool MayTakeOver(const PeerRecord& p, int32_t slot, bool move) const;
  void SendChallenge(const NetEndpoint& to);
  // An active record holding a user bit lists the endpoint on the slot.
  bool EndpointHeld(int32_t slot, const NetEndpoint& endpoint) const;
  static bool EndpointHoldsPeer(void* transport, const NetEndpoint& endpoint);
  void OnConnectRefused(PeerRecord& peer, const ConnectRefused& refused);
  void OnConnectAccept(PeerRecord& peer, const ConnectAccept& accept);
  void OnDisconnectNotice(PeerRecord& peer, const DisconnectNotice& notice);
  void Refuse(const NetEndpoint& to, uint32_t requesterId, uint32_t code, uint32_t nonce);
  // Half-open handshakes: incoming records whose requester proved its
  // address but whose connection has not carried a packet yet. They are
  // their own bounded part of the table (kHandshakeRecords of them,
  // kHalfOpenPerSource per source address, in records of their own beyond
  // the peer count while the table has room for them) and are freed after
  // HandshakeTimeout: a stranger that starts handshakes and never finishes
  // them holds no record a player needs. Records past their grace time
  // give way to newcomers oldest first, so under a stream of them each
  // keeps its record for as long as the part holds that many.
  static bool SameSource(const NetEndpoint& a, const NetEndpoint& b);
  // Frees the oldest half-open record (of the source, when given); false
  // when there is none.
  bool FreeOldestHalfOpen(const NetEndpoint* source);
  int32_t HalfOpenCountOf(const NetEndpoint& source) const;
  // Frees the half-open record that gives way to a newcomer from `from`
  // (none within its grace time, unless its source holds more than the
  // newcomer's would); false when none may.
  bool GiveWayTo(const NetEndpoint& from);
  // Before a newcomer's record is taken: the limits made room for it;
  // false when they cannot (the newcomer is refused).
  bool MakeHalfOpenRoom(const NetEndpoint& from);
  void ExpireHalfOpen();
  // A poll or update the no-delivery time or more after the last (the
  // process was stopped) drops the connections first.
  void DropIfResuming();
  // Held records of live connections that are no unfinished handshake
  // (players, dialled peers).
  int32_t SettledRecords() const;
  // Adds records up to the peer count and, while serving, the handshakes'.
  void GrowPeerTable();
  // An outgoing attempt's key pair (drawn anew; the endpoint's old keys go).
  void PrepareAgreement(int32_t peer, const NetEndpoint& endpoint);
  KeyAgreement* AgreementOf(int32_t peer);

  bool running_ = false;
  bool serving_ = false;
  // The peer count the transport started with: records for settled peers.
  int32_t settledLimit_ = 0;
  TransportSink* sink_ = nullptr;
  TransportSink* users_[kUserCount] = {};
  DatagramHandler* datagramHandler_ = nullptr;
  SocketSystem sockets_;
  NetLink link_{&sockets_};
  MessageTypeTable types_;
  ConnectionlessLayer layer_;
  std::vector<std::unique_ptr<PeerRecord>> peers_;
  std::vector<PeerRecord*> activeScratch_;  // Update's list, kept so frames allocate nothing
  size_t passStart_ = 0;                     // where in it the send pass under way began
  // Counts the updates (the acknowledgement wait of the retransmit timeout).
  RateMeter updateMeter_;
  struct RetrySchedule {
    int32_t count = 0;
    int32_t delays[8] = {};
  };
  RetrySchedule startDelays_, dialDelays_, reconnectDelays_;
  // The challenge: the secret of its cookies, drawn at every start, and the
  // endpoint whose valid echo came just before the next message.
  uint8_t cookieSecret_[16] = {};
  bool provenPending_ = false;
  NetEndpoint provenFrom_;
  int32_t lastBookSweepMs_ = 0;
  // The transport time of the last poll or update.
  int32_t lastUpdateMs_ = 0;
  int64_t challengesSent_ = 0;
  int64_t halfOpenFreed_ = 0;
  // Per peer record: its side's ephemeral key pair; the salt of the
  // session secret's derivations.
  std::vector<std::unique_ptr<KeyAgreement>> agreements_;
  uint8_t agreementSalt_[32] = {};
  // Last: it stops before the sockets it pumps go.
  NetworkThread thread_;
};
// The peer table is the transport's own (AcquirePeer, ReleasePeer and the
// per-peer steps), not an object of its own.
using PeerTable = Transport;

}  // namespace engine
