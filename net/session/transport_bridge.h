#pragma once
// The connection manager's transport over the peer transport: peer state
// changes seen at each frame become slot states (opened -> reserved,
// connected -> established, gone -> free), user messages become session
// messages, and disconnects carry their reason hash in the peer's
// disconnect record. A peer's packet sinks become section providers of its
// packets once the peer is held: the first of kind 0 and the second of kind
// 1 at the packet's tail, the first of kind 1 at its head. Both sides
// register the same three sinks for every connection, so their packets
// agree on the providers' presence bits. The peer
// transport has no out-of-band path for session queries: those are dropped
// with a warning.
//
// The bridge keeps the Transport it is made with (not owned) and installs
// itself as the transport's datagram handler until it goes; pass it to the
// transport's Startup as its sink and to the ConnectionManager as its
// transport, so the Transport outlives the bridge and the bridge the
// manager.
#include <cstdint>
#include <memory>
#include <vector>

#include "net/session/connection_manager.h"
#include "net/session/session_transport.h"
#include "net/transport/transport.h"
#include "net/transport/transport_settings.h"

namespace engine {

class TransportBridge : public SessionTransport, public TransportSink, public PeerStatusSource, public DatagramHandler {
 public:
  explicit TransportBridge(Transport* transport) : transport_(transport) { transport_->SetDatagramHandler(this); }
  ~TransportBridge() override { transport_->ClearDatagramHandler(); }

  // Peer events reach the listener through the status board.
  void CreateStatusBoard(TransportEventListener* listener) override;
  void DeleteStatusBoard() override;
  bool HasStatusBoard() const override { return board_ != nullptr; }
  // Starts the peer transport when it is not running yet.
  void Prepare() override;
  void StopNetworkThread() override { transport_->StopThread(false); }
  int32_t PeerIndexFor(int32_t socketIndex, const NetEndpoint& endpoint) override;
  void DisconnectPeer(int32_t peer, uint32_t reasonHash) override;
  void DisconnectAll(uint32_t reasonHash) override;
  PeerDisconnectRecord GetDisconnectRecord(int32_t peer) override;
  void ResetConnections() override;
  void CopyPeerEndpoint(int32_t peer, NetEndpoint* out) override;
  uint8_t GetPeerFlagByte(int32_t peer) override;
  bool GetGlobalPeerFlag() override { return transport_->GetGlobalPeerFlag(); }
  void SetGlobalPeerFlag(bool on) override { transport_->SetGlobalPeerFlag(on); }
  void AddPacketSink(int32_t peer, int32_t kind, PacketSink* sink) override;
  void RemovePacketSink(int32_t peer, int32_t kind, PacketSink* sink) override;
  void SendBuffer(uint32_t traceId, int32_t peer, uint8_t tagMode, const uint8_t* data, int32_t size,
                  int32_t sendClass) override;
  void Broadcast(uint32_t traceId, uint8_t tagMode, const uint8_t* data, int32_t size, int32_t sendClass) override;
  void SendUnconnected(int32_t socketIndex, const NetEndpoint& to, const uint8_t* data, int32_t size) override;
  bool NoteEvent(int32_t peer, int32_t kind, const char* text, int32_t mode, int32_t value) override;
  // Keyed by the session secret first, when one is set (packet security on).
  int32_t OpenSocket(const NetEndpoint& endpoint) override;
  void ReleaseChannel(int32_t index) override;
  bool GetSocketAddress(NetEndpoint* out, int32_t index) override { return transport_->LocalAddress(index, out); }
  // The socket the transport's connectionless messages go out on.
  void UseSocket(int32_t index) override { transport_->SetConnectionlessSocket(index); }
  // Polls and updates the transport, then reports what changed per peer.
  void FrameUpdate() override;
  // Refreshes the board's status records.
  void BoardUpdate(bool firstEight, bool firstPeer) override;
  void CopyPeerStatus(PeerStatusRecord* out, int32_t count) override;
  // The transport clock's update rate.
  float CurrentFigure() override;
  void SetServing(bool on) override { transport_->SetServing(on); }
  // The replica the received out-of-band messages go to.
  void SetHostProvider(HostReplicaProvider* provider) override { hostProvider_ = provider; }
  void ClearHostProvider() override { hostProvider_ = nullptr; }
  HostReplicaProvider* HostProvider() const { return hostProvider_; }

  // TransportSink.
  void OnPeerOpened(int32_t peerIndex) override;
  void OnUserMessage(int32_t peerIndex, const uint8_t* data, int32_t length, uint8_t tagMode) override;
  void OnMessageOutcome(int32_t, int32_t, bool) override {}
  // The connection layer dials again itself: a lost peer is not redialed
  // under it.
  bool WantsPeer(int32_t, bool) override { return false; }
  // The handlers of the connected peers' sinks stage their payloads before
  // the pass and resolve what it left after it.
  void OnSendPass(bool starting) override;

  // DatagramHandler: a query or reply outside any connection.
  void OnDatagram(const NetEndpoint& from, const ControlMessage& message) override;

  // PeerStatusSource.
  bool SocketsRunning() const override { return transport_->Running(); }
  int32_t PeerTableSize() const override { return transport_->PeerCount(); }
  int32_t PeerStateOf(int32_t peer) const override { return transport_->SlotState(peer); }
  int32_t CloseReasonOf(int32_t peer) const override;
  void GetPeerStats(int32_t peer, PeerStatsRecord* out) override { transport_->GetPeerStats(peer, out); }
  bool CopyPeerEndpoint(int32_t peer, NetEndpoint* out) const override;
  void ReleaseServiceHold(int32_t service, int32_t peer) override { transport_->ReleaseUser(service, peer); }

  const PeerStatusBoard* Board() const { return board_.get(); }

 private:
  void NoteGone(int32_t peer);

  Transport* transport_;
  TransportEventListener* listener_ = nullptr;
  std::unique_ptr<PeerStatusBoard> board_;
  HostReplicaProvider* hostProvider_ = nullptr;
  int32_t seenState_[kSessionPeerCount] = {};
  PeerDisconnectRecord records_[kSessionPeerCount];
  std::vector<PacketSink*> sinks_[kSessionPeerCount][2];
  // A packet sink of a peer as a section of its packets.
  class SinkSection : public SectionProvider {
   public:
    bool HasData(int32_t peer) override;
    bool Write(int32_t peer, int32_t sequence, BitWriter* writer) override;
    int32_t Read(int32_t peer, int32_t sequence, BitReader* reader) override;
    void OnPacketAck(int32_t peer, int32_t sequence, bool delivered, bool outOfOrder) override;
    void OnDetach(int32_t peer) override;
    const char* Name() const override { return "packet sink"; }
    PacketSink* sink = nullptr;
    // The payload's room in bits in each packet of the last two send
    // passes that wrote any (what a staged payload is written for), and
    // those of the pass under way.
    int32_t lastRooms[kMaxPacketsPerUpdate] = {};
    int32_t rooms[kMaxPacketsPerUpdate] = {};
    int32_t roomCount = 0;
    int32_t passRooms[kMaxPacketsPerUpdate] = {};
    int32_t passPackets = 0;
  };
  // Section 0 holds the first sink of kind 0, sections 1 and 2 the first
  // two of kind 1.
  static constexpr int32_t kSinkSections = 3;
  static int32_t SectionList(int32_t section) { return section == 1 ? 0 : 1; }
  void OfferSection(int32_t peer);
  SinkSection sections_[kSessionPeerCount][kSinkSections];
  // The handlers that staged payloads in the pass under way.
  std::vector<PacketHandler*> staging_;
  // The handlers of every sink, told of the frame update.
  std::vector<PacketHandler*> framed_;
  std::vector<PacketHandler::PayloadStage> stages_;
};

}  // namespace engine
