/*
 * Turns connection events into slot states on a listener and keeps a table of per-peer status
 * records for display. Refresh polls the source and fills that table, which CopyRecords hands out.
 * The event handlers leave the table alone: dialing puts the slot in state 1, a successful connect
 * or an early message lifts it to 3, and a failure or loss gives up the service hold and returns
 * it to 0.
 */
#include "net/transport/peer_status_board.h"

#include <cstdio>

#include "net/transport/net_log.h"
#include "net/transport/peer_event_table.h"
#include "net/transport/peer_record.h"

namespace engine {

namespace {

const NetLogSite kDialingLog{2, "net.peers", "status board: dialing peer (address, index)"};
// The one line a lost peer gives at the default level; the steps that led
// to it (the stall, the release of its record) are traces.
const NetLogSite kLostLog{3, "net.peers", "peer {} ({}) lost: {}; its connection slot is free"};
const NetLogSite kFailedLog{3, "net.peers", "status board: connection attempt failed (index, reason)"};

bool ValidPeer(int32_t peer) { return peer >= 0 && peer < kStatusBoardPeers; }

}  // namespace

EngineString PeerStatusText(const char* stateName, const char* reasonName) {
  if (reasonName == nullptr) return EngineString(stateName);
  return EngineString::Format("%s (%s)", stateName, reasonName);
}

void PeerStatusBoard::Refresh() {
  // Without running sockets the records keep the values of the last refresh; they are not cleared.
  if (source_ == nullptr || !source_->SocketsRunning()) return;
  PeerStatsRecord stats[kStatusBoardPeers];
  for (int32_t i = 0; i < kStatusBoardPeers; ++i) source_->GetPeerStats(i, &stats[i]);
  const int32_t tableSize = source_->PeerTableSize();
  for (int32_t i = 0; i < kStatusBoardPeers; ++i) {
    const PeerStatsRecord& s = stats[i];
    PeerStatusRecord& r = records_[i];
    r.blockValue = s.blockValue;
    r.receiveRate = static_cast<int32_t>(s.receiveRate);
    r.sendRate = static_cast<int32_t>(s.sendRate);
    r.receiveRateScaled = s.receiveRateScaled;
    r.sendRateScaled = s.sendRateScaled;
    r.ratio = s.firstRatio;
    r.startValue = s.startValue;
    // Peers past the end of the table are never looked up there: with a table of 4, records 4 and
    // up show the name of state 0.
    if (i < tableSize) {
      const int32_t reason = source_->CloseReasonOf(i);
      r.statusText = PeerStatusText(PeerSlotStateName(source_->PeerStateOf(i)),
                                    reason != 0 ? DisconnectReasonName(reason) : nullptr);
    } else {
      r.statusText = EngineString(PeerSlotStateName(0));
    }
    r.recentEvents = GetPeerEventTable().GetRecentMask(i);
  }
}

// Leaves records_ untouched, as the stats go to a scratch record that is dropped. With both flags
// set, peer 0 is queried twice.
void PeerStatusBoard::RefreshMeters(bool firstEight, bool firstPeer) {
  if (source_ == nullptr || !source_->SocketsRunning()) return;
  PeerStatsRecord scratch;
  if (firstEight) {
    for (int32_t i = 0; i < 8; ++i) {
      scratch = PeerStatsRecord{};
      source_->GetPeerStats(i, &scratch);
    }
  }
  if (firstPeer) {
    scratch = PeerStatsRecord{};
    source_->GetPeerStats(0, &scratch);
  }
}

// Callers must have checked the index and listener_. The endpoint is set before state 3, and an
// unknown endpoint does not hold the state back.
void PeerStatusBoard::Establish(int32_t peer) {
  NetEndpoint endpoint;
  if (source_ != nullptr && source_->CopyPeerEndpoint(peer, &endpoint)) listener_->SetSlotEndpoint(peer, &endpoint);
  listener_->SetSlotState(peer, 3, 0);
}

void PeerStatusBoard::OnConnectResult(int32_t peer, bool succeeded) {
  if (!ValidPeer(peer) || listener_ == nullptr) return;
  if (succeeded) {
    // A message may have established the slot already; a state of 3 or more is left as it is.
    if (listener_->GetSlotState(peer) < 3) Establish(peer);
    return;
  }
  const int32_t reason = source_ != nullptr ? source_->CloseReasonOf(peer) : 0;
  kFailedLog(peer, DisconnectReasonName(reason));
  if (source_ != nullptr) source_->ReleaseServiceHold(0, peer);
  listener_->SetSlotState(peer, 0, 0);
}

void PeerStatusBoard::OnDialing(int32_t peer, int32_t argument) {
  if (!ValidPeer(peer) || listener_ == nullptr) return;
  listener_->SetSlotState(peer, 1, argument);
  NetEndpoint endpoint;
  EngineString address;
  if (source_ != nullptr && source_->CopyPeerEndpoint(peer, &endpoint)) address = endpoint.Describe();
  kDialingLog(address, peer);
}

void PeerStatusBoard::OnPeerLost(int32_t peer) {
  if (!ValidPeer(peer) || listener_ == nullptr) return;
  const int32_t reason = source_ != nullptr ? source_->CloseReasonOf(peer) : 0;
  NetEndpoint endpoint;
  // Stays "?" in the log line when no endpoint can be had.
  EngineString address("?");
  if (source_ != nullptr && source_->CopyPeerEndpoint(peer, &endpoint)) address = endpoint.Describe();
  kLostLog(peer, address, DisconnectReasonName(reason));
  // Comes after the reason and address were read, while the hold still stood.
  if (source_ != nullptr) source_->ReleaseServiceHold(0, peer);
  listener_->SetSlotState(peer, 0, 0);
}

void PeerStatusBoard::OnMessage(int32_t peer, const uint8_t* data, int32_t length, uint8_t tagMode) {
  if (!ValidPeer(peer) || listener_ == nullptr || data == nullptr || length <= 0) return;
  // Data can arrive ahead of the connect result, so a slot below 3 is established before the
  // listener sees the message.
  if (listener_->GetSlotState(peer) < 3) Establish(peer);
  if (listener_->GetSlotState(peer) == 4) listener_->SetSlotState(peer, 3, 0);
  BitReader reader;
  reader.Init(tagMode);
  ConstBitBufferView view{data, length};
  // The end is given in bits: 12 bytes make 96. The reader lives only for this call, so the
  // listener must finish with it before returning.
  reader.AttachBuffer(&view, 0, length * 8);
  listener_->ReceiveMessage(peer, &reader);
  reader.ReleaseErrorText();
}

void PeerStatusBoard::CopyRecords(PeerStatusRecord* out, int32_t count) const {
  // Entries of out beyond kStatusBoardPeers stay unwritten, and a count of zero or less copies
  // nothing.
  for (int32_t i = 0; i < count && i < kStatusBoardPeers; ++i) out[i] = records_[i];
}

}  // namespace engine
