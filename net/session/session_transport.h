#pragma once
// What the connection manager needs of the transport: peers by endpoint,
// disconnects carrying a reason hash and the record of why a peer went
// away, the per-peer packet sinks, sends to one peer, to all or outside any
// connection, the two per-frame steps and the status records of the 32
// peers. The transport calls back through TransportEventListener from
// within its two per-frame steps.
#include <cstdint>

#include "engine/string.h"
#include "net/transport/net_endpoint.h"
#include "net/transport/peer_status_board.h"
#include "script/bitstream/bit_stream.h"

namespace engine {

inline constexpr int32_t kSessionPeerCount = kStatusBoardPeers;

// Why a peer went away: {code, sub-code, reason hash}; all zero while the
// peer is still connected. Code 8 is a local disconnect with a reason hash,
// code 7 one the peer sent (its own code in the sub-code).
struct PeerDisconnectRecord {
  int32_t code = 0;
  int32_t subCode = 0;
  uint32_t reasonHash = 0;
};

class HostReplicaProvider;
class PacketSink;

class SessionTransport {
 public:
  virtual ~SessionTransport() = default;

  // The status board: the listener the transport reports peer events to.
  virtual void CreateStatusBoard(TransportEventListener* listener) = 0;
  virtual void DeleteStatusBoard() = 0;
  virtual bool HasStatusBoard() const = 0;

  // Starts the network thread unless it runs; stops it (and the sockets).
  virtual void Prepare() = 0;
  virtual void StopNetworkThread() = 0;

  // The peer of a matching active endpoint, else a newly acquired one that
  // is dialed; -1 when the peer table is full.
  virtual int32_t PeerIndexFor(int32_t socketIndex, const NetEndpoint& endpoint) = 0;
  // Disconnects with {code 8, hash}; the listener's SetSlotState (peer, 0)
  // follows.
  virtual void DisconnectPeer(int32_t peer, uint32_t reasonHash) = 0;
  virtual void DisconnectAll(uint32_t reasonHash) = 0;
  virtual PeerDisconnectRecord GetDisconnectRecord(int32_t peer) = 0;
  virtual void ResetConnections() = 0;
  virtual void CopyPeerEndpoint(int32_t peer, NetEndpoint* out) = 0;
  // Bits 0-1: the tag mode of messages to the peer.
  virtual uint8_t GetPeerFlagByte(int32_t peer) = 0;
  virtual bool GetGlobalPeerFlag() = 0;
  virtual void SetGlobalPeerFlag(bool on) = 0;

  // Packet sinks of a peer, kind 0 or 1.
  virtual void AddPacketSink(int32_t peer, int32_t kind, PacketSink* sink) = 0;
  virtual void RemovePacketSink(int32_t peer, int32_t kind, PacketSink* sink) = 0;

  // Sends copy the bytes; trace id -2 writes no trace line.
  virtual void SendBuffer(uint32_t traceId, int32_t peer, uint8_t tagMode, const uint8_t* data, int32_t size,
                          int32_t sendClass) = 0;
  virtual void Broadcast(uint32_t traceId, uint8_t tagMode, const uint8_t* data, int32_t size,
                         int32_t sendClass) = 0;
  virtual void SendUnconnected(int32_t socketIndex, const NetEndpoint& to, const uint8_t* data, int32_t size) = 0;
  // The peer event table's throttle: true when the caller reports now.
  virtual bool NoteEvent(int32_t peer, int32_t kind, const char* text, int32_t mode, int32_t value) = 0;

  // The transport's two listening sockets (slot 0 or 1; -1 none opened).
  virtual int32_t OpenSocket(const NetEndpoint& endpoint) = 0;
  virtual void ReleaseChannel(int32_t index) = 0;
  virtual bool GetSocketAddress(NetEndpoint* out, int32_t index) = 0;
  virtual void UseSocket(int32_t index) = 0;

  // The two per-frame steps; the listener is called from within them.
  virtual void FrameUpdate() = 0;
  virtual void BoardUpdate(bool firstEight, bool firstPeer) = 0;
  virtual void CopyPeerStatus(PeerStatusRecord* out, int32_t count) = 0;
  // The transport-wide figure the peer statistics send with every peer's.
  virtual float CurrentFigure() { return 0.0f; }
  // Whether the transport answers connect requests (a host's does).
  virtual void SetServing(bool on) { (void)on; }

  // The provider of the replica that speaks for this process (not owned):
  // stored until cleared.
  virtual void SetHostProvider(HostReplicaProvider* provider) = 0;
  virtual void ClearHostProvider() = 0;
};

}  // namespace engine
