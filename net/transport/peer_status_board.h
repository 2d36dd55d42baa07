#pragma once
// The status board stands between the transport's peer events and the
// connection layer above it: it relays a finished connection attempt, a
// peer being dialed, a peer that went away and a message that arrived to
// the layer's TransportEventListener as slot states and messages, and on
// every board update refreshes the 32 status records (rates, estimates, a
// status text and the recent-event mask) that the layer copies.
#include <cstdint>

#include "engine/string.h"
#include "net/transport/net_endpoint.h"
#include "script/bitstream/bit_stream.h"

namespace engine {

inline constexpr int32_t kStatusBoardPeers = 32;

// One peer's status as the connection layer keeps a copy of it each frame.
struct PeerStatusRecord {
  float blockValue = 0.0f;
  int32_t receiveRate = 0;
  int32_t sendRate = 0;
  int32_t receiveRateScaled = 0;
  int32_t sendRateScaled = 0;
  float ratio = 0.0f;
  uint32_t startValue = 0;
  EngineString statusText;
  uint32_t recentEvents = 0;
};

// What the transport fills per peer: an unused index leaves it as the
// caller zeroed it.
struct PeerStatsRecord {
  uint8_t valid = 0;
  char addressText[260] = {};
  int32_t sendRateScaled = 0;
  float sendRate = 0.0f;
  int32_t receiveRateScaled = 0;
  float receiveRate = 0.0f;
  int32_t thirdRateScaled = 0;
  float thirdRate = 0.0f;
  float blockValue = 0.0f;
  float estimates[3] = {};
  uint32_t startValue = 0;
  float firstRatio = 0.0f;
  float secondRatio = 0.0f;
};

// The connection layer as the board calls it (peer index = slot index).
class TransportEventListener {
 public:
  virtual ~TransportEventListener() = default;
  virtual int32_t GetSlotState(int32_t index) = 0;
  virtual void SetSlotState(int32_t index, int32_t state, int32_t unused) = 0;
  virtual void SetSlotEndpoint(int32_t index, NetEndpoint* endpoint) = 0;
  // One complete session message of the peer.
  virtual void ReceiveMessage(int32_t index, BitReader* reader) = 0;
};

// What the board reads of the transport.
class PeerStatusSource {
 public:
  virtual ~PeerStatusSource() = default;
  virtual bool SocketsRunning() const = 0;
  // Valid peer indices are below it.
  virtual int32_t PeerTableSize() const = 0;
  // The peer table's state of the peer (its slot), named in status texts.
  virtual int32_t PeerStateOf(int32_t peer) const = 0;
  // 0 while the peer has not gone away.
  virtual int32_t CloseReasonOf(int32_t peer) const = 0;
  // Reading the statistics advances the peer's meters.
  virtual void GetPeerStats(int32_t peer, PeerStatsRecord* out) = 0;
  // False when the peer has no endpoint.
  virtual bool CopyPeerEndpoint(int32_t peer, NetEndpoint* out) const = 0;
  // Clears that service's hold on the peer.
  virtual void ReleaseServiceHold(int32_t service, int32_t peer) = 0;
};

class PeerStatusBoard {
 public:
  PeerStatusBoard(TransportEventListener* listener, PeerStatusSource* source)
      : listener_(listener), source_(source) {}
  PeerStatusBoard(const PeerStatusBoard&) = delete;
  PeerStatusBoard& operator=(const PeerStatusBoard&) = delete;

  // Rewrites all 32 records while the sockets run; leaves them otherwise.
  void Refresh();
  // Reads and drops the statistics of peers 0-7 and of peer 0, which moves
  // their meters on.
  void RefreshMeters(bool firstEight, bool firstPeer);

  // A connection attempt finished: an established slot on success (with
  // the peer's endpoint), a free one after a failure.
  void OnConnectResult(int32_t peer, bool succeeded);
  // The transport dials the peer: its slot is reserved.
  void OnDialing(int32_t peer, int32_t argument);
  // The peer went away: service 0's hold goes and the slot is freed.
  void OnPeerLost(int32_t peer);
  // A message of the peer: a slot not yet established (or dropped) is
  // established first, then the message is read.
  void OnMessage(int32_t peer, const uint8_t* data, int32_t length, uint8_t tagMode);

  const PeerStatusRecord& Record(int32_t peer) const { return records_[peer & 31]; }
  void CopyRecords(PeerStatusRecord* out, int32_t count) const;
  TransportEventListener* Listener() const { return listener_; }

 private:
  void Establish(int32_t peer);

  int32_t reserved_ = -1;
  PeerStatusRecord records_[kStatusBoardPeers];
  TransportEventListener* listener_;
  PeerStatusSource* source_;
};

// The status text of a peer state with its close reason, when it has one.
EngineString PeerStatusText(const char* stateName, const char* reasonName);

}  // namespace engine
