// The peer table of the transport: acquiring and releasing records for
// their users, and the slot state machine above each connection (start,
// dial and redial delays, announcements to the users, giving up, the
// graceful close of a record nobody holds and the stall check).
#include <algorithm>

#include "engine/hex_text.h"
#include "net/transport/net_log.h"
#include "net/transport/peer_event_table.h"
#include "net/transport/transport.h"
#include "net/transport/transport_clock.h"
#include "net/transport/transport_settings.h"

namespace engine {

namespace {

constexpr const char* kTableCategory = "net.peers";

const NetLogSite kAcquired{3, kTableCategory, "user {} holds peer {}", false};
// A detail: the session's join names the likely cause in one line of its own.
const NetLogSite kNoSealedAnswer{2, kTableCategory,
                                 "no answer from {} within {} ms sealed with this session's keys: its session.secret "
                                 "differs from this one, or nothing listens there"};
const NetLogSite kTableFull{5, kTableCategory, "no peer for participant {}: every record is in use"};
const NetLogSite kNoRecords{5, kTableCategory, "no peer for participant {}: there are no peer records ({} is 0)"};
const NetLogSite kSlotChange{2, kTableCategory, "peer {}: {} -> {}"};
// A trace: the loss that left the peer unheld was told in a line of its own
// (the status board's "lost"), and one vanished peer is one line.
const NetLogSite kRetired{2, kTableCategory, "{}: released, nobody holds it (ms since the close began, since drained)"};
const NetLogSite kRestarting{3, kTableCategory, "{}: starting again after {} ms (delay {})"};
const NetLogSite kUnwanted{3, kTableCategory, "{}: no user wants it, closed (ms since the close began, since drained)"};
const NetLogSite kGivenUp{3, kTableCategory, "{}: given up after {} attempts"};
const NetLogSite kRefused{3, kTableCategory, "{}: connection refused"};
// A peer that went silent (its process stopped, its network gone) is no
// fault of this one: a warning until the drop.
const NetLogSite kStallIssue{4, kNetIssueCategory, "network issue {} on peer {}: {} ({} ms)"};
const NetLogSite kDroppedOnResuming{3, kTableCategory,
                                    "{}: dropped on resuming: this side was not updated for {} ms (the no-delivery "
                                    "time is {} ms), so the other side dropped it",
                                    false};
const NetLogSite kStalled{2, kTableCategory,
                          "connection {} stalled: {} ms since a send (window {}), connected {} ms (limit {}), "
                          "{} ms since a delivery (limit {})"};
const NetLogSite kFlagOn{3, kTableCategory, "incoming traffic held", false};
const NetLogSite kFlagOff{3, kTableCategory, "incoming traffic no longer held", false};

int32_t SinceOrNone(int32_t stamp) { return stamp == 0 ? -1 : GetElapsedMs(stamp); }

EngineString KeyText(const PeerIdentity& identity) {
  if (!identity.set) return EngineString("(no identity)");
  return EngineString(BytesToLowerHex(identity.bytes, sizeof(identity.bytes)));
}

// The configured delays (missing values count as 0).
void LoadSchedule(const IntListVariable& list, int32_t count, int32_t* delays) {
  for (int32_t i = 0; i < count; ++i) delays[i] = i < list.Count() ? list.At(i) : 0;
}

}  // namespace

void Transport::ReloadTimingSettings() {
  startDelays_ = RetrySchedule{1, {0}};
  dialDelays_.count = 3;
  LoadSchedule(net_settings::FirstRetrySchedule, 3, dialDelays_.delays);
  reconnectDelays_.count = 4;
  LoadSchedule(net_settings::SecondRetrySchedule, 4, reconnectDelays_.delays);
}

template <class F>
void Transport::TellHolders(const PeerRecord& record, F&& tell) {
  for (int32_t bit = 0; bit < kUserCount; ++bit)
    if ((record.userBits >> bit & 1u) && users_[bit]) tell(users_[bit]);
}

int32_t Transport::SlotState(int32_t peer) const {
  return peer >= 0 && peer < PeerCount() ? peers_[peer]->slot.state : kSlotFree;
}

int32_t Transport::AcquirePeer(int32_t bit, int32_t slot, const PeerIdentity& identity, bool handshake) {
  if (bit < 0 || bit >= kUserCount) return -1;
  const int32_t n = PeerCount();
  int32_t index = -1;
  bool reused = false;
  for (int32_t i = 0; i < n && index < 0; ++i)
    if (peers_[i]->Active() && peers_[i]->identity.Matches(identity)) index = i, reused = true;
  // Records beyond the peer count are the unfinished handshakes' only.
  if (index < 0 && n > 0 && !handshake && SettledRecords() >= settledLimit_) {
    kTableFull(KeyText(identity));
    return -1;
  }
  for (int32_t i = 0; i < n && index < 0; ++i)
    if (!peers_[i]->Active()) index = i;
  for (int32_t i = 0; i < n && index < 0; ++i)
    if (peers_[i]->userBits == 0) {
      ReleasePeer(i);
      index = i;
    }
  if (index < 0) {
    if (n == 0) {
      kNoRecords(KeyText(identity), net_settings::PeerCount.Name());
    } else {
      kTableFull(KeyText(identity));
    }
    return -1;
  }
  PeerRecord& p = *peers_[index];
  if (!reused) {
    p.Open(slot, EngineString::Format("peer %d", index), &link_, &layer_, this, &types_, sink_);
    p.ownIdentity = &sockets_.Book().OwnIdentity();
    p.updateMeter = &updateMeter_;
    const int32_t now = GetTransportTimeMs();
    p.slot = PeerSlot{};
    p.slot.state = kSlotStarting;
    p.slot.stateSinceMs = now;
    p.slot.connectedSinceMs = now;
    p.identity = identity;
    p.SetDiscardIncoming(GetGlobalPeerFlag());
  }
  // A peer held again is no longer closing: a close begun while nobody held
  // it would otherwise count from its old start once it is let go again,
  // and find itself overdue before its sends had any time to drain.
  if (reused) ClearCloseTimers(index);
  p.userBits |= 1u << bit;
  kAcquired(bit, index);
  // A late user learns at once that the peer is already connected.
  if ((p.slot.flags & kSlotAnnounced) && users_[bit])
    users_[bit]->OnPeerConnection(index, p.slot.announcedConnectionId, true);
  return index;
}

void Transport::ReleasePeer(int32_t peer) {
  if (peer < 0 || peer >= PeerCount()) return;
  PeerRecord& p = *peers_[peer];
  if (p.ConnectionState() > kPeerDisconnected) p.Disconnect(DisconnectReason{12, 0, 0});
  if (p.ConnectionState() > kPeerDisconnected) p.Disconnect(DisconnectReason{1, 0, 0});
  // The disconnect notice (this one, or one an earlier Disconnect queued)
  // is sealed while the connection's keys are still bound: the other side
  // takes a notice under its connection's own keys only, and would go on
  // waiting for its no-delivery time.
  layer_.Flush();
  for (int32_t i = 0; i < p.EndpointCount(); ++i)
    if (link_.HasAgreedBinding(p.Endpoints()[i])) link_.Unbind(p.Endpoints()[i]);
  if (static_cast<size_t>(peer) < agreements_.size() && agreements_[peer]) agreements_[peer]->Clear();
  p.Clear();
}

void Transport::SendPeerControl(int32_t peer, int32_t code) {
  PeerRecord& p = *peers_[peer];
  if (p.ConnectionState() >= kPeerConnecting) p.Disconnect(DisconnectReason{code, 0, 0});
}

bool Transport::CloseGracefully(int32_t peer, int32_t code) {
  PeerRecord& p = *peers_[peer];
  PeerSlot& s = p.slot;
  bool drained = true;
  if (p.ConnectionState() == kPeerConnected) {
    drained = p.SendWindowDrained();
    if (drained) SendPeerControl(peer, code);
  }
  const int32_t now = GetTransportTimeMs();
  if (s.closeStartedMs == 0) s.closeStartedMs = now;
  const bool overdue = GetElapsedMs(s.closeStartedMs) > net_settings::StepSlotSettingC.Value();
  if (!drained) {
    s.closeDrainedMs = 0;
    return overdue;
  }
  if (s.closeDrainedMs == 0) s.closeDrainedMs = now;
  return overdue || GetElapsedMs(s.closeDrainedMs) > net_settings::StepSlotSettingD.Value();
}

bool Transport::CheckPeerRetired(int32_t peer) {
  if (peer < 0 || peer >= PeerCount()) return false;
  PeerRecord& p = *peers_[peer];
  if (!p.Active()) return false;
  if (p.userBits == 0 && CloseGracefully(peer, 12)) {
    kRetired(p.Name(), SinceOrNone(p.slot.closeStartedMs), SinceOrNone(p.slot.closeDrainedMs));
    ReleasePeer(peer);
  }
  return p.Active();
}

void Transport::SetPeerState(int32_t peer, int32_t state) {
  if (peer < 0 || peer >= PeerCount()) return;
  PeerRecord& p = *peers_[peer];
  PeerSlot& s = p.slot;
  if (s.state == state) return;
  const int32_t before = s.state;
  s.state = state;
  s.stateSinceMs = GetTransportTimeMs();
  if (state == kSlotClosed && !GetGlobalPeerFlag()) s.state = kSlotReleased;
  kSlotChange(peer, PeerSlotStateName(before), PeerSlotStateName(s.state));
  if (s.state == kSlotReleased) TellHolders(p, [&](TransportSink* user) { user->OnPeerReleased(peer); });
  if (s.state == kSlotConnected) s.retryIndex = 0;
}

void Transport::ResolvePeerEndpoint(int32_t peer) {
  if (peer < 0 || peer >= PeerCount()) return;
  PeerRecord& p = *peers_[peer];
  if (!p.Active() || !p.slot.endpoint.Empty()) return;
  NetEndpoint found;
  if (sockets_.Book().FindEndpoint(p.identity, &found)) p.slot.endpoint = found;
}

void Transport::AnnounceDisconnected(int32_t peer) {
  PeerRecord& p = *peers_[peer];
  PeerSlot& s = p.slot;
  const bool same = p.ConnectionState() == kPeerConnected && s.announcedConnectionId == p.ConnectionId();
  if (!(s.flags & kSlotAnnounced) || same) return;
  const int32_t id = s.announcedConnectionId;
  if (!GetGlobalPeerFlag()) TellHolders(p, [&](TransportSink* user) { user->OnPeerConnection(peer, id, false); });
  s.flags &= static_cast<uint8_t>(~kSlotAnnounced);
  s.announcedConnectionId = -1;
}

void Transport::AnnounceConnected(int32_t peer) {
  PeerRecord& p = *peers_[peer];
  PeerSlot& s = p.slot;
  if ((s.flags & kSlotAnnounced) || s.state != kSlotConnected) return;
  s.connectedSinceMs = GetTransportTimeMs();
  // Statistics describe the current connection.
  p.Meters().Restart();
  s.flags |= kSlotAnnounced | kSlotWasConnected;
  s.announcedConnectionId = p.ConnectionId();
  // While traffic is held the peer counts as announced without a notice.
  if (GetGlobalPeerFlag()) return;
  const int32_t id = s.announcedConnectionId;
  TellHolders(p, [&](TransportSink* user) { user->OnPeerConnection(peer, id, true); });
}

void Transport::StepPeerConnection(int32_t peer) {
  if (peer < 0 || peer >= PeerCount() || !peers_[peer]->Active()) return;
  PeerRecord& p = *peers_[peer];
  PeerSlot& s = p.slot;
  const int32_t connection = p.ConnectionState();
  switch (s.state) {
    case kSlotClosed:
      if (!GetGlobalPeerFlag()) SetPeerState(peer, kSlotReleased);
      break;
    case kSlotDialing:
    case kSlotRedialing:
      if (connection == kPeerConnected) {
        SetPeerState(peer, kSlotConnected);
      } else if (connection <= kPeerDisconnected) {
        const int32_t reason = p.CloseReason();
        // Under a session secret a host answers only what opens with its
        // join key: silence is what a different secret looks like.
        if (reason == 2 && p.Outgoing() && link_.SessionKeyed())
          kNoSealedAnswer(s.endpoint.Describe(), net_settings::ConnectTimeout.Value());
        if (reason == 3) {
          kRefused(p.Name());
          SetPeerState(peer, kSlotClosed);
          break;
        }
        int32_t next = s.state == kSlotDialing ? kSlotDialDelay : kSlotRedialDelay;
        if (reason == 6) {
          // A reset: redialing starts over from its first delay.
          s.retryIndex = 0;
          SetPeerState(peer, kSlotStarting);
          next = kSlotRedialDelay;
        }
        SetPeerState(peer, next);
        s.retryIndex = static_cast<int16_t>(s.retryIndex + 1);
      }
      break;
    case kSlotConnected:
      if (connection != kPeerConnected) {
        if (connection > kPeerDisconnected) {
          SetPeerState(peer, kSlotRedialing);
        } else {
          SetPeerState(peer, kSlotRedialDelay);
          s.retryIndex = 0;
        }
      }
      break;
    default: break;
  }
  AnnounceDisconnected(peer);
  AnnounceConnected(peer);
}

void Transport::StepPeerDialing(int32_t peer) {
  if (peer < 0 || peer >= PeerCount() || !peers_[peer]->Active()) return;
  PeerRecord& p = *peers_[peer];
  PeerSlot& s = p.slot;
  if (s.state == kSlotReleased) {
    const int32_t limit = net_settings::StepSlotSettingA.Value();
    const int32_t waited = GetElapsedMs(s.stateSinceMs);
    if (waited < limit) return;
    kRestarting(p.Name(), waited, limit);
    SetPeerState(peer, kSlotStarting);
    s.retryIndex = 0;
    SendPeerControl(peer, 0);
    ResolvePeerEndpoint(peer);
    StepPeerConnection(peer);
    StepPeerDialing(peer);
    return;
  }
  if (s.state == kSlotAwaitingEndpoint && (s.flags & kSlotEndpointRequested)) {
    SetPeerState(peer, kSlotDialDelay);
    s.retryIndex = 0;
  }
  // The serving side only answers; it never dials.
  if (serving_) return;
  if (s.state != kSlotStarting && s.state != kSlotDialDelay && s.state != kSlotRedialDelay) return;
  const bool wasConnected = (s.flags & kSlotWasConnected) != 0;
  const RetrySchedule& table =
      s.state == kSlotStarting ? startDelays_ : (wasConnected ? reconnectDelays_ : dialDelays_);
  if (s.retryIndex != 0 || wasConnected) {
    bool wanted = false;
    TellHolders(p, [&](TransportSink* user) { wanted = user->WantsPeer(peer, wasConnected) || wanted; });
    if (!wanted) {
      if (CloseGracefully(peer, 0)) {
        kUnwanted(p.Name(), SinceOrNone(s.closeStartedMs), SinceOrNone(s.closeDrainedMs));
        SendPeerControl(peer, 0);
        SetPeerState(peer, kSlotClosed);
      }
      return;
    }
  }
  ClearCloseTimers(peer);
  if (net_settings::StepSlotSettingB.Value() != 0 && wasConnected)
    s.retryIndex = static_cast<int16_t>(std::min<int32_t>(s.retryIndex, table.count - 1));
  if (s.retryIndex < 0 || s.retryIndex >= table.count) {
    kGivenUp(p.Name(), s.retryIndex);
    SendPeerControl(peer, 0);
    SetPeerState(peer, kSlotClosed);
    return;
  }
  if (GetElapsedMs(s.stateSinceMs) < table.delays[s.retryIndex]) return;
  if (s.state == kSlotStarting) {
    SetPeerState(peer, kSlotAwaitingEndpoint);
    return;
  }
  const NetEndpoint endpoint = s.endpoint;
  const int32_t next = s.state == kSlotDialDelay ? kSlotDialing : kSlotRedialing;
  // Every attempt agrees keys anew: the keys of the last connection go.
  PrepareAgreement(peer, endpoint);
  p.Start(&endpoint, 1, true, peer);
  SetPeerState(peer, next);
}

void Transport::DropOnResuming(int32_t peer, int32_t pausedMs) {
  if (peer < 0 || peer >= PeerCount() || !peers_[peer]->Active()) return;
  PeerRecord& p = *peers_[peer];
  if (p.ConnectionState() != kPeerConnected) return;
  // The other side dropped it while this one stood still: dropped here too
  // (with a notice), so that both dial anew at once instead of this side
  // waiting out a no-delivery time on datagrams that waited for it.
  kDroppedOnResuming(p.Name(), pausedMs, net_settings::ServiceSettingD.Value());
  SendPeerControl(peer, 14);
}

void Transport::CheckPeerStall(int32_t peer) {
  if (peer < 0 || peer >= PeerCount() || !peers_[peer]->Active()) return;
  PeerRecord& p = *peers_[peer];
  PeerSlot& s = p.slot;
  const int32_t sinceSent = GetElapsedMs(p.Activity(0));
  const int32_t window = net_settings::ServiceSettingA.Value();
  if (p.ConnectionState() != kPeerConnected || sinceSent >= window) {
    s.connectedSinceMs = GetTransportTimeMs();
    return;
  }
  const int32_t streak = GetElapsedMs(s.connectedSinceMs);
  const int32_t sinceDelivered = GetElapsedMs(p.Activity(2));
  const int32_t report = net_settings::ServiceSettingB.Value();
  if (streak >= report && sinceDelivered >= report) {
    const char* text = "connection stalled: nothing delivered";
    if (GetPeerEventTable().NoteEvent(peer, 14, text, 3, sinceDelivered)) kStallIssue(14, peer, text, sinceDelivered);
  }
  // Held traffic delivers nothing on purpose.
  if (p.DiscardIncoming()) {
    p.TouchActivity(2);
    return;
  }
  const int32_t connectedLimit = net_settings::ServiceSettingC.Value();
  const int32_t deliveryLimit = net_settings::ServiceSettingD.Value();
  if (net_settings::StepSlotSettingB.Value() != 0 || streak < connectedLimit || sinceDelivered < deliveryLimit) return;
  kStalled(p.ConnectionId(), sinceSent, window, streak, connectedLimit, sinceDelivered, deliveryLimit);
  SendPeerControl(peer, 14);
}

void Transport::SetPeerEndpoint(int32_t peer, const NetEndpoint& endpoint) {
  if (peer < 0 || peer >= PeerCount() || !peers_[peer]->Active()) return;
  PeerSlot& s = peers_[peer]->slot;
  if (s.state == kSlotReleased) {
    SetPeerState(peer, kSlotStarting);
    s.retryIndex = 0;
  }
  s.endpoint = endpoint;
  s.flags |= kSlotEndpointRequested;
  ResolvePeerEndpoint(peer);
  StepPeerConnection(peer);
  StepPeerDialing(peer);
}

void Transport::SetGlobalPeerFlag(bool on) {
  on ? kFlagOn() : kFlagOff();
  SetDiscardIncomingSwitch(on);
  for (auto& p : peers_)
    if (p->Active()) p->SetDiscardIncoming(on);
}

bool Transport::GetGlobalPeerFlag() const { return GetDiscardIncomingSwitch(); }

}  // namespace engine
