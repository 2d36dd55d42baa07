#include "net/transport/peer_record.h"

#include <cmath>
#include <cstring>

#include "engine/time.h"
#include "platform/os/random.h"
#include "net/transport/connectionless_layer.h"
#include "net/transport/net_log.h"
#include "net/transport/peer_event_table.h"
#include "net/transport/transport_containers.h"
#include "net/transport/transport_settings.h"

namespace engine {

namespace {

constexpr const char* kPeerCategory = "net.peers";

const NetLogSite kState{2, kPeerCategory, "{}: {} -> {}"};
const NetLogSite kKeepAlive{2, kPeerCategory, "{}: keep-alive due after {} ms (interval {})"};
const NetLogSite kEndpoints{2, kPeerCategory, "{}: {} new endpoints"};
const NetLogSite kTooManyEndpoints{4, kPeerCategory, "{}: endpoint {} refused: a peer has at most 8"};
const NetLogSite kAcceptIgnored{2, kPeerCategory, "{}: accept from {} ignored in state {}"};
const NetLogSite kAccepted{2, kPeerCategory, "{}: accepted by {}"};
const NetLogSite kNoEndpointForNotice{3, kPeerCategory, "{}: disconnect notice without an endpoint"};
const NetLogSite kAcceptTimeout{3, kPeerCategory, "{}: accept timed out"};
const NetLogSite kRequested{4, kPeerCategory, "{}: disconnect requested"};
const NetLogSite kBudget{5, kNetIssueCategory, "network issue {} on peer {}: {}"};
// Written only after the issue line above, which is itself limited.
const NetLogSite kBudgetPacket{5, kNetIssueCategory,
                               "{}: packet {} of the update: {} payload bytes (header {}, primary {}, unreliable {}, "
                               "head providers {}, tail providers {}, secondary {})",
                               false};
const NetLogSite kUnreadable{3, kPeerCategory, "{}: unreadable packet ({} so far)"};
const NetLogSite kTooManyUnreadable{4, kPeerCategory, "{}: unreadable packets past the limit of {}: disconnecting"};
// Per-packet traces: written only when the threshold lets level 2 through.
const NetLogSite kPacketOut{2, kPeerCategory, "{}: packet {} sent, {} payload bytes, {} on the wire"};
const NetLogSite kPacketIn{2, kPeerCategory, "{}: packet of {} bytes received"};
const NetLogSite kPacketRead{2, kPeerCategory, "{}: packet {} read"};
const NetLogSite kPacketOutcome{2, kPeerCategory, "{}: packet {} outcome {}"};
const NetLogSite kEarlyMessage{2, kPeerCategory, "{}: message {} before the connection was accepted dropped"};
const NetLogSite kSendRefused{4, kPeerCategory, "{}: send refused in state {}"};
const NetLogSite kMessageRefused{4, kPeerCategory, "{}: {} message refused in state {}"};

// A connection nonce from the kernel's generator, never 0 (0 is what a
// message without one carries).
uint32_t DrawNonce() {
  uint32_t n = 0;
  while (n == 0)
    if (!platform::GetRandomBytes(&n, sizeof n)) n = static_cast<uint32_t>(GetTimerTicks()) | 1u;
  return n;
}

const char* const kReasonNames[] = {"none",          "closed",       "connect timeout", "refused",
                                    "replaced",      "accept timeout", "requested",     "remote disconnect",
                                    "removed",       "failed record", "channel failed", "reason 11",
                                    "released",      "reason 13",    "stalled",         "reason 15",
                                    "unreadable packets"};
const char* const kStateNames[] = {"closed", "opened", "disconnected", "connecting", "accepted", "connected"};

const char* const kSlotStateNames[] = {"free",    "released", "closed",    "starting",  "",          "awaiting endpoint",
                                        "dial delay", "dialing", "connected", "redialing", "redial delay"};

// The round-trip estimators' fixed constants: the spacing gains, the rate
// factor's floor, scale and cap, the rate unit (per second), the lowest rate
// and the weight of the spacing deviation. That weight is small because the
// spacing of received packets also holds the waits for resends: on a lossy
// link each loss widens the deviation, and at a weight of 2 every loss made
// the next wait longer (at 10% loss the 99th-percentile round trip took two
// of those waits, about 34 ms on loopback against 14-16 at 0.25).
constexpr float kGainMean = 0.125f;
constexpr float kGainDeviation = 0.25f;
constexpr float kGainFloor = 30.0f;
constexpr float kGainScale = 1.0f;
constexpr float kGainCap = 1.0f;
constexpr float kRateFloor = 1.0f;
constexpr float kGapMultiplier = 0.25f;
constexpr float kTickerUnitMs = 1000.0f;
// Packets one held acknowledgement may come to cover: a long stream is
// still answered every so often, and its list stays short.
constexpr int32_t kMaxHeldAckPackets = 64;

const NetLogSite kLatencyBegins{4, "net.peers", "{}: high latency (srtt {} ms): {} packets per second"};
const NetLogSite kLatencyEnds{3, "net.peers", "{}: latency back to normal (srtt {} ms)"};

}  // namespace

const char* DisconnectReasonName(int32_t reason) { return reason >= 0 && reason <= 16 ? kReasonNames[reason] : ""; }
const char* PeerStateName(int32_t state) { return state >= 0 && state <= 5 ? kStateNames[state] : ""; }
const char* PeerSlotStateName(int32_t state) { return state >= 0 && state <= 10 ? kSlotStateNames[state] : ""; }

PeerEstimates PeerEstimates::Initial() {
  PeerEstimates e;
  e.rttvar = static_cast<float>(net_settings::CreatePeerSettingA.Value());
  e.rto = std::max(net_settings::CreatePeerSettingB.Value(), net_settings::MinRetransmitTimeout.Value());
  return e;
}

PeerRecord::PeerRecord() : delivery_(kMaxMessageBytes) {}

int32_t PeerRecord::MaxPayloadBytes() const {
  return link_ ? link_->GetMaxPeerPayload(socketSlot_)
               : net_settings::DatagramLimit.Value() - kLinkHeaderBytes - kPeerNonceBytes;
}

void PeerRecord::SetState(int32_t state) {
  if (state == state_) return;
  kState(name_, PeerStateName(state_), PeerStateName(state));
  state_ = state;
  owner_.connectionState = state;
}

void PeerMeters::Init(int32_t windowMs, int32_t samples) {
  received.Init(windowMs);
  sent.Init(windowMs);
  acknowledged.Init(windowMs);
  rttSamples.Init(samples);
  lossSamples.Init(samples);
}

void PeerMeters::Restart() {
  received.Reset();
  sent.Reset();
  acknowledged.Reset();
  rttSamples.Reset();
  lossSamples.Reset();
}

void PeerRecord::ResetActivity() {
  const int32_t now = GetTransportTimeMs();
  for (int32_t& a : activity_) a = now;
}

void PeerRecord::SetDiscardIncoming(bool on) {
  owner_.discardIncoming = on;
  sections_.header.SetDiscardIncoming(on);
}

void PeerRecord::Open(int32_t socketSlot, const EngineString& name, NetLink* link, ConnectionlessLayer* layer,
                      PeerMessageHandler* handler, const MessageTypeTable* types, TransportSink* sink) {
  tagMode_ = ConfiguredTagMode();
  link_ = link;
  layer_ = layer;
  handler_ = handler;
  types_ = types;
  sink_ = sink;
  peerIndex_ = remoteIndex_ = -1;
  socketSlot_ = socketSlot;
  badPackets_ = 0;
  disconnectReason_ = DisconnectReason{};
  name_ = name;
  ResetActivity();
  owner_.peerIndex = -1;
  owner_.address = name;
  owner_.maxPayloadBytes = MaxPayloadBytes();
  owner_.outcomes = sink;
  owner_.sentBytes = link ? &link->SentMeter() : nullptr;
  packetBuffer_.assign(static_cast<size_t>(owner_.maxPayloadBytes > 0 ? owner_.maxPayloadBytes : 0), 0);
  sections_.Open(&owner_, types, name);
  sections_.primary->SetPaceRate(static_cast<uint32_t>(net_settings::PrimaryChannelRate.Value()) * 8u);
  sections_.secondary->SetPaceRate(static_cast<uint32_t>(net_settings::SecondaryChannelRate.Value()) * 8u);
  packetsPerSecond_ = net_settings::PacketsPerSecond.Value();
  estimates_ = PeerEstimates::Initial();
  meters_.Init(net_settings::CreatePeerSettingC.Value(), net_settings::CreatePeerSettingD.Value());
  state_ = kPeerOpened;
  owner_.connectionState = state_;
}

void PeerRecord::Start(const NetEndpoint* endpoints, int32_t count, bool outgoing, int32_t peerIndex) {
  endpointCount_ = 0;
  for (int32_t i = 0; i < count; ++i) {
    if (endpointCount_ >= kMaxPeerEndpoints) {
      kTooManyEndpoints(name_, endpoints[i].Describe());
      continue;
    }
    endpoints_[endpointCount_++] = endpoints[i];
  }
  for (uint8_t& set : cookieSet_) set = 0;
  SetState(kPeerConnecting);
  outgoing_ = outgoing;
  peerIndex_ = peerIndex;
  owner_.peerIndex = peerIndex;
  remoteIndex_ = -1;
  localNonce_ = DrawNonce();
  remoteNonce_ = 0;
  ResetActivity();
  sections_.header.Reset();
  sections_.primary->Reset();
  sections_.secondary->Reset();
  sections_.primary->ReserveFirstFragment();
  sections_.unreliable.Clear();
  if (sink_) sink_->OnPeerOpened(peerIndex_);
  name_ = EngineString::Format("%s#%d", endpointCount_ ? endpoints_[0].Describe().CStr() : "?", peerIndex_);
  owner_.address = name_;
  sections_.header.SetPeerIndex(peerIndex_);
  sections_.header.Open(name_);
  // The estimators carry over from earlier connections of the record.
  sections_.header.SetAckTimeoutMs(estimates_.rto);
  if (outgoing) {
    connectStart_ = nextRequestTime_ = GetTransportTimeMs();
    requestsSent_ = 0;
    SendConnectRequest();
  }
  SetPacketRate(packetsPerSecond_);
}

void PeerRecord::SetPacketRate(int32_t rate) {
  if (rate <= 0) {
    sendTicker_.enabled = 0;
    return;
  }
  packetsPerSecond_ = rate;
  if (!sendTicker_.enabled) sendTicker_.Start(kTickerUnitMs / static_cast<float>(rate));
  else sendTicker_.SetInterval(kTickerUnitMs / static_cast<float>(rate));
}

void PeerRecord::QueueControl(int32_t type, const void* record, int32_t size) {
  if (!layer_) return;
  for (int32_t i = 0; i < endpointCount_; ++i) {
    MessageBytes m{static_cast<const uint8_t*>(record), size};
    layer_->QueueMessage(NextSequenceId(), endpoints_[i], type, &m);
  }
}

void PeerRecord::SendConnectRequest() {
  const int32_t now = GetTransportTimeMs();
  const bool timeouts = !net_settings::NoTimeouts.Value();
  if (timeouts && AbsDistance(now, connectStart_) >= net_settings::ConnectTimeout.Value()) {
    Disconnect(DisconnectReason{2, 0, 0});
    return;
  }
  if (static_cast<int32_t>(now - nextRequestTime_) < 0) return;
  if (timeouts && requestsSent_ >= net_settings::ConnectAttemptLimit.Value()) return;
  ConnectRequest request;
  std::memset(static_cast<void*>(&request), 0, sizeof request);
  request.requesterId = static_cast<uint32_t>(peerIndex_);
  if (ownIdentity) request.identity = *ownIdentity;
  request.nonce = localNonce_;
  std::memcpy(request.publicKey, agreementPublic_, sizeof request.publicKey);
  if (layer_) {
    for (int32_t i = 0; i < endpointCount_; ++i) {
      // The echo goes first, in the same packet as the request it vouches for.
      if (cookieSet_[i]) {
        ReservedControlMessage echo;
        std::memset(static_cast<void*>(&echo), 0, sizeof echo);
        echo.value = cookies_[i];
        MessageBytes e{reinterpret_cast<const uint8_t*>(&echo), sizeof echo};
        layer_->QueueMessage(NextSequenceId(), endpoints_[i], kReservedControlType, &e);
      }
      MessageBytes m{reinterpret_cast<const uint8_t*>(&request), sizeof request};
      layer_->QueueMessage(NextSequenceId(), endpoints_[i], kConnectRequestType, &m);
    }
  }
  requestsSent_ += 1;
  nextRequestTime_ = now + net_settings::ConnectRetryInterval.Value();
}

bool PeerRecord::OnChallenge(const NetEndpoint& endpoint, uint32_t cookie) {
  if (state_ != kPeerConnecting || !outgoing_) return false;
  for (int32_t i = 0; i < endpointCount_; ++i) {
    if (endpoints_[i] != endpoint) continue;
    const bool fresh = !cookieSet_[i] || cookies_[i] != cookie;
    cookies_[i] = cookie;
    cookieSet_[i] = 1;
    // A new cookie is answered at once; a repeated one waits for the next
    // request, so two sides cannot keep each other busy.
    if (fresh) {
      nextRequestTime_ = GetTransportTimeMs();
      SendConnectRequest();
    }
    return true;
  }
  return false;
}

void PeerRecord::OnAccepted(int32_t remoteIndex, uint32_t remoteNonce) {
  if (state_ != kPeerConnecting) {
    kAcceptIgnored(name_, remoteIndex, PeerStateName(state_));
    return;
  }
  kAccepted(name_, remoteIndex);
  SetState(kPeerAccepted);
  acceptTime_ = GetTransportTimeMs();
  if (!sections_.secondary->Established()) sections_.secondary->Establish();
  remoteIndex_ = remoteIndex;
  remoteNonce_ = remoteNonce;
  ResetActivity();
  ConnectAccept accept{static_cast<uint32_t>(remoteIndex_), static_cast<uint32_t>(peerIndex_), remoteNonce_,
                       localNonce_};
  std::memcpy(accept.publicKey, agreementPublic_, sizeof accept.publicKey);
  MessageBytes m{reinterpret_cast<const uint8_t*>(&accept), sizeof accept};
  sections_.primary->SendFirstMessage(kConnectAcceptType, &m, 0);
}

void PeerRecord::MarkConnected() {
  SetState(kPeerConnected);
  connectedTime_ = GetTransportTimeMs();
}

int32_t PeerRecord::Disconnect(const DisconnectReason& reason) {
  const int32_t before = state_;
  if (state_ > kPeerDisconnected) {
    if (state_ == kPeerConnected && reason.reason != 4) {
      if (endpointCount_ == 0) {
        kNoEndpointForNotice(name_);
      } else {
        DisconnectNotice notice{static_cast<uint32_t>(remoteIndex_), static_cast<uint32_t>(peerIndex_),
                                static_cast<uint32_t>(reason.reason), static_cast<uint32_t>(reason.detail),
                                remoteNonce_};
        QueueControl(kDisconnectNoticeType, &notice, sizeof notice);
      }
    }
    SetState(kPeerDisconnected);
    disconnectReason_ = reason;
    peerIndex_ = remoteIndex_ = -1;
    owner_.peerIndex = -1;
  }
  return before;
}

void PeerRecord::Close() {
  if (state_ > kPeerDisconnected) Disconnect(DisconnectReason{1, 0, 0});
  sections_.primary->Detach();
  sections_.secondary->Detach();
  sections_.unreliable.Detach();
  sections_.header.Close();
  state_ = kPeerClosed;
  owner_.connectionState = state_;
}

void PeerRecord::Clear() {
  Close();
  disconnectReason_ = DisconnectReason{};
  for (int32_t i = 0; i < endpointCount_; ++i) endpoints_[i] = NetEndpoint{};
  endpointCount_ = 0;
  peerIndex_ = remoteIndex_ = -1;
  name_ = EngineString();
  owner_.address = name_;
  for (int32_t& a : activity_) a = 0;
  estimates_ = PeerEstimates{};
  sendTicker_.enabled = 0;
  outgoing_ = disconnectRequested_ = sendFailed_ = false;
  badPackets_ = 0;
  identity = PeerIdentity{};
  userBits = 0;
  slot = PeerSlot{};
}

void PeerRecord::TouchActivity(int32_t index) { activity_[index & 3] = GetTransportTimeMs(); }

bool PeerRecord::SendWindowDrained() const {
  return !sections_.primary || sections_.primary->FreeSendSlots() == kReliableSendCapacity;
}

bool PeerRecord::HasEndpoint(const NetEndpoint& endpoint) const {
  if (state_ < kPeerDisconnected) return false;
  return FindEndpoint(endpoints_, endpointCount_, endpoint) >= 0;
}

bool PeerRecord::GetEndpoints(std::vector<NetEndpoint>* out) const {
  if (state_ < kPeerDisconnected || !out) return false;
  out->assign(endpoints_, endpoints_ + endpointCount_);
  return true;
}

void PeerRecord::SetEndpoints(const NetEndpoint* endpoints, int32_t count) {
  bool same = count == endpointCount_;
  for (int32_t i = 0; i < endpointCount_ && same; ++i) same = FindEndpoint(endpoints, count, endpoints_[i]) >= 0;
  if (same) return;
  kEndpoints(name_, count);
  endpointCount_ = 0;
  for (int32_t i = 0; i < count; ++i) {
    if (endpointCount_ >= kMaxPeerEndpoints) {
      kTooManyEndpoints(name_, endpoints[i].Describe());
      continue;
    }
    endpoints_[endpointCount_++] = endpoints[i];
  }
}

DisconnectReason PeerRecord::GetDisconnectReason() const {
  return state_ < kPeerConnecting ? disconnectReason_ : DisconnectReason{};
}

int32_t PeerRecord::PrimaryFreeBytes() const {
  return state_ == kPeerConnected && sections_.primary ? sections_.primary->FreeSendBytes() : 0;
}

uint32_t PeerRecord::PrimaryMaxBytes() const { return sections_.primary ? sections_.primary->MaxQueuedBytes() : 0; }

bool PeerRecord::AddProvider(int32_t list, SectionProvider* provider) {
  if (list == 0) return sections_.unreliable.AddHeadProvider(provider);
  if (list == 1) return sections_.unreliable.AddTailProvider(provider);
  return false;
}

void PeerRecord::RemoveProvider(int32_t list, SectionProvider* provider) {
  if (list == 0) sections_.unreliable.RemoveHeadProvider(provider);
  if (list == 1) sections_.unreliable.RemoveTailProvider(provider);
}

bool PeerRecord::PrimaryHasSent() const { return sections_.primary->HasSent(); }

bool PeerRecord::KeepaliveDue() {
  if (state_ <= kPeerConnecting) return false;
  const int32_t idle = static_cast<int32_t>(GetTransportTimeMs() - activity_[1]);
  if (idle < net_settings::KeepAliveInterval.Value()) return false;
  kKeepAlive(name_, idle, net_settings::KeepAliveInterval.Value());
  return true;
}

bool PeerRecord::WritePacket(bool sequenced, int32_t* payloadBytes) {
  *payloadBytes = 0;
  std::memset(packetBuffer_.data(), 0, packetBuffer_.size());
  BitWriter w;
  w.Init(tagMode_);
  BitBufferView view{packetBuffer_.data(), static_cast<int32_t>(packetBuffer_.size())};
  w.AttachBuffer(&view, 0, static_cast<int32_t>(packetBuffer_.size()) * 8);
  // A packet past the update's records (never, with the budget capped at
  // their number) is measured into scratch.
  int32_t scratch[kSizeRecordEntries] = {};
  int32_t* sizes = packetSizeCount_ < kMaxPacketsPerUpdate ? packetSizes_[packetSizeCount_] : scratch;
  std::memset(sizes, 0, sizeof(scratch));
  int32_t sequence = -1;
  const bool built = sections_.list.WritePacket(&sections_.header, &w, sequenced, NextPacketTraceId(), sizes, &sequence);
  if (!built) {
    if (w.errorFlag) ClearWriterErrorText();
    return false;
  }
  if (sequence != -1) sections_.header.MarkSent(sequence);
  int32_t wire = 0;
  if (link_ && endpointCount_ > 0) {
    link_->SendBitStream(socketSlot_, &w, endpoints_[0], &wire, remoteNonce_);
    *payloadBytes = w.BytesWritten();
  }
  if (kPacketOut.Writes()) kPacketOut(name_, sequence, *payloadBytes, wire);
  if (sequence != -1) sections_.header.SetPacketSize(sequence, wire);
  sizes[0] = *payloadBytes;
  if (sizes != scratch) ++packetSizeCount_;
  meters_.sent.Add(wire);
  packetsSent_ += 1;
  return true;
}

bool PeerRecord::SendUpdate() {
  if (state_ == kPeerConnecting && outgoing_) SendConnectRequest();
  if (state_ == kPeerAccepted && AbsDistance(GetTransportTimeMs(), acceptTime_) > net_settings::AcceptTimeout.Value()) {
    kAcceptTimeout(name_);
    Disconnect(DisconnectReason{5, 0, 0});
  }
  if (state_ > kPeerConnecting) {
    int32_t reason = 0;
    if (sections_.list.CheckFailed(&reason)) Disconnect(DisconnectReason{reason, 0, 0});
  }
  bool mayGo = true;
  if (sendTicker_.enabled && sendTicker_.intervalTicks > 0) {
    const uint64_t now = static_cast<uint64_t>(GetTimerTicks());
    const uint64_t elapsed = now - sendTicker_.lastTicks;
    mayGo = elapsed >= sendTicker_.intervalTicks;
    if (mayGo) sendTicker_.lastTicks = now - (elapsed % sendTicker_.intervalTicks);
  }
  packetSizeCount_ = 0;
  int32_t limit = net_settings::PacketsPerUpdate.Value();
  if (limit > kMaxPacketsPerUpdate) limit = kMaxPacketsPerUpdate;
  int32_t sent = 0;
  while (mayGo && state_ >= kPeerAccepted) {
    bool urgent = false;
    sections_.list.WantsToSend(&urgent);
    bool sequenced = false;
    // Reliable fragments only travel in sequenced packets, which a channel
    // asks for (urgent) when it has a fragment that may go. Its unsent
    // fragments can also be acknowledged ones waiting behind a lost one:
    // those gave unsequenced packets with nothing in them, the update's
    // whole budget every update until the lost fragment came through.
    const bool unreliable = sections_.unreliable.HasDataToSend();
    if (KeepaliveDue()) {
      sequenced = true;
    } else if (unreliable || (urgent && sections_.primary->HasUnsentFragments())) {
      sequenced = urgent;
    } else if (sent == 0 && urgent && sections_.secondary->HasUnsentFragments()) {
      sequenced = true;
    } else if (sent == 0 && sections_.header.AckOwed()) {
      // Only acknowledgements to send: one unsequenced packet carries those
      // of every packet received since the last header, now rather than
      // with the next keep-alive, which would hold the peer's window (and
      // each of its large messages) for up to a keep-alive interval. Being
      // unsequenced, it asks for no acknowledgement in return. A peer that
      // sent a whole update's worth is streaming: its next update brings
      // more, and one packet later answers both.
      if (AckMayWait(limit)) {
        sections_.header.HoldAck(GetTransportTimeMs());
        break;
      }
      sequenced = false;
    } else {
      break;
    }
    if (sent >= limit) {
      if (sections_.unreliable.HasDataToSend() && RaiseNetIssue(peerIndex_, 0, "packet budget of the update used")) {
        kBudget(0, peerIndex_, "packet budget of the update used");
        // Where the budget went: the update's packets, section by section.
        for (int32_t i = 0; i < packetSizeCount_; ++i) {
          const int32_t* z = packetSizes_[i];
          kBudgetPacket(name_, i, z[0], z[1], z[2], z[3], z[4], z[5], z[6]);
        }
      }
      break;
    }
    int32_t payload = 0;
    if (!WritePacket(sequenced, &payload)) break;
    ++sent;
    const int32_t now = GetTransportTimeMs();
    activity_[0] = now;
    if (sequenced) activity_[1] = now;
    if (state_ < kPeerAccepted) break;
  }
  if (state_ > kPeerConnecting) ProcessAcknowledgements();
  // What the update could not send is dropped; a peer no longer connected
  // drops it as a matter of course.
  sections_.unreliable.DiscardQueued(state_ >= kPeerAccepted);
  if (disconnectRequested_) {
    if (state_ > kPeerDisconnected) {
      kRequested(name_);
      Disconnect(DisconnectReason{6, 0, 0});
    }
    disconnectRequested_ = false;
  }
  return sent > 0;
}

bool PeerRecord::AckMayWait(int32_t limit) const {
  const PacketHeaderRecord& h = sections_.header;
  // The peer paused (or sent less than an update's worth): answer now.
  if (h.OwedSinceHold() < limit) return false;
  if (!h.AckHeld()) return true;
  // Still streaming after a held update: the answer waits on while it
  // reaches the peer well inside its loss timeout, taken as this side's
  // own (the time it leaves past a round trip, halved), and while one
  // answer covers the packets. Updates a frame apart leave no such time;
  // a transport stepped far faster answers a long stream with a packet
  // now and then instead of one every other update.
  if (h.OwedPackets() >= kMaxHeldAckPackets) return false;
  const int32_t spare = static_cast<int32_t>((static_cast<float>(estimates_.rto) - estimates_.srtt) / 2.0f);
  return AbsDistance(GetTransportTimeMs(), h.AckHeldSince()) < spare;
}

void PeerRecord::OnPacketReceived(int32_t bytes) {
  meters_.received.Add(bytes);
  PeerEstimates& e = estimates_;
  const int32_t now = GetTransportTimeMs();
  // The spacing of received packets: from the second packet on.
  if (e.lastReceiveTime != -1) {
    const int32_t gap = AbsDistance(now, e.lastReceiveTime);
    const int32_t d = static_cast<int32_t>(static_cast<float>(gap) - e.meanGap);
    e.meanGap += static_cast<float>(d) * kGainMean;
    e.gapDeviation += (std::fabs(static_cast<float>(d)) - e.gapDeviation) * kGainDeviation;
  }
  e.lastReceiveTime = now;
}

void PeerRecord::OnPacketOutcome(const AckEvent& ev) {
  // Acknowledged packets and their bytes, round-trip samples, and one loss
  // sample per final outcome that tells delivered (0) from lost (1).
  const int32_t k = ev.kind;
  if (k == 1 || k == 2 || k == 8 || k == 9 || k == 10) {
    meters_.acknowledged.Add(ev.size);
    // Nothing received yet: no spacing to add to a timeout.
    if (ev.exact && ev.rtt >= 0 && estimates_.lastReceiveTime != -1) {
      meters_.rttSamples.Add(ev.rtt);
      PeerEstimates& e = estimates_;
      // The gains are per sample; scaled by the simulation rate over the
      // packet rate they smooth over about the same time whatever the rate.
      const float rate = std::fmax(meters_.sent.CountRate(), kRateFloor);
      const float f = std::fmax(SimulationRate(), kGainFloor) / rate * kGainScale;
      const float gainRtt = std::fmin(std::fmax(net_settings::RttGain.Value() * f, 0.0f), kGainCap);
      const float gainVar = std::fmin(std::fmax(net_settings::RttVarianceGain.Value() * f, 0.0f), kGainCap);
      const int32_t d1 = static_cast<int32_t>(static_cast<float>(ev.rtt) - e.srtt);
      const int32_t d2 = static_cast<int32_t>(std::fabs(static_cast<float>(d1)) - e.rttvar);
      e.srtt += static_cast<float>(d1) * gainRtt;
      e.rttvar += static_cast<float>(d2) * gainVar;
      UpdateTimeout();
    }
  }
  if (k == 7) meters_.lossSamples.Add(1);
  if (k == 1 || k == 4) meters_.lossSamples.Add(0);
  UpdateLatencyState();
}

void PeerRecord::UpdateTimeout() {
  PeerEstimates& e = estimates_;
  const float v = e.Variance();
  const int32_t varTerm =
      std::max(net_settings::MinVarianceTerm.Value(),
               static_cast<int32_t>(static_cast<float>(net_settings::RttVarianceMultiplier.Value()) * v));
  const int32_t gapTerm = static_cast<int32_t>(e.meanGap + e.gapDeviation * kGapMultiplier);
  // An acknowledgement waits up to one update of the other side. Before the
  // update meter has counted a whole bucket its rate reads 0, which would
  // make the wait a whole second: nothing measured adds nothing.
  const float measured = updateMeter ? updateMeter->CountRate() : 0.0f;
  const int32_t frameTerm =
      measured > 0.0f ? static_cast<int32_t>(kTickerUnitMs / std::fmax(measured, kRateFloor)) : 0;
  e.rttvarPrev = e.rttvarPrev2 = e.rttvar;
  e.rto = std::max(net_settings::MinRetransmitTimeout.Value(),
                   static_cast<int32_t>(e.srtt + 2.0f * static_cast<float>(frameTerm + gapTerm)) + varTerm);
  sections_.header.SetAckTimeoutMs(e.rto);
}

void PeerRecord::UpdateLatencyState() {
  // A threshold of 0 (the default) is no threshold: otherwise every peer
  // with any round trip at all would be slowed down.
  const int32_t threshold = net_settings::HighLatencyThreshold.Value();
  if (threshold <= 0 && estimates_.highLatencySince == 0) return;
  PeerEstimates& e = estimates_;
  const int32_t now = GetTransportTimeMs();
  const int32_t before = e.highLatencySince;
  if (threshold > 0 && e.srtt > static_cast<float>(threshold)) e.highLatencySince = now;
  if (e.highLatencySince != 0 && AbsDistance(now, e.highLatencySince) <= net_settings::HighLatencyHoldTime.Value()) {
    const int32_t rate = net_settings::HighLatencyPacketRate.Value();
    SetPacketRate(rate);
    if (before == 0) kLatencyBegins(name_, static_cast<int32_t>(e.srtt), rate);
    return;
  }
  e.highLatencySince = 0;
  if (before != 0) {
    kLatencyEnds(name_, static_cast<int32_t>(e.srtt));
    // Back to the configured pace (none at 0), not unpaced for good.
    SetPacketRate(net_settings::PacketsPerSecond.Value());
  }
}

void PeerRecord::ProcessAcknowledgements() {
  sections_.header.ReleaseSettled();
  for (AckEvent ev = sections_.header.NextAckEvent(); ev.kind != kAckNone; ev = sections_.header.NextAckEvent()) {
    const int32_t k = ev.kind;
    if (k == 1 || k == 2 || k == 3 || k == 8 || k == 10 || k == 11) {
      activity_[3] = GetTransportTimeMs();
      if (state_ == kPeerAccepted) MarkConnected();
    }
    OnPacketOutcome(ev);
    if ((k == 3 || k == 6) && state_ == kPeerConnecting) {
      connectStart_ = GetTransportTimeMs();
      requestsSent_ = 0;
    } else if ((k == 3 || k == 6) && state_ == kPeerAccepted) {
      acceptTime_ = GetTransportTimeMs();
    }
    if (k >= 1 && k <= 7 && kPacketOutcome.Writes()) kPacketOutcome(name_, ev.sequence, k);
    sections_.list.DispatchAckEvent(ev);
  }
}

void PeerRecord::DeliverChannelMessages(ReliableChannel* channel, uint8_t tagMode) {
  ReassembledMessage m;
  // A byte body is handed on from the channel's join buffer, not copied
  // into delivery_ first.
  while (channel->Reassemble(tagMode, delivery_.data(), static_cast<int32_t>(delivery_.size()), &m, true)) {
    if (state_ == kPeerAccepted && m.type != kConnectAcceptType) MarkConnected();
    if (state_ > kPeerConnecting || m.type == kConnectAcceptType) {
      if (handler_) handler_->OnPeerMessage(*this, m.type, ControlMessage{m.data, m.size, 0, m.tagMode});
    } else {
      kEarlyMessage(name_, m.type);
    }
  }
}

bool PeerRecord::ReceiveBytes(BitReader* reader, int32_t packetBytes, int32_t receiveTime) {
  if (kPacketIn.Writes()) kPacketIn(name_, packetBytes);
  if ((tagMode_ & 3) == 0) tagMode_ = static_cast<uint8_t>(reader->modeByte & 3);
  PacketInfo info;
  info.receiveTime = receiveTime;
  info.tagMode = static_cast<uint8_t>(reader->modeByte & 3);
  const int32_t result = sections_.list.ReadPacket(reader, &info, MaxPayloadBytes());
  bool accepted = false;
  if (result == 1) {
    if ((tagMode_ & 3) == 0) tagMode_ = 1;
    const int32_t before = badPackets_++;
    kUnreadable(name_, badPackets_);
    reader->ReleaseErrorText();
    if (before > net_settings::BadPacketLimit.Value()) {
      kTooManyUnreadable(name_, net_settings::BadPacketLimit.Value());
      Disconnect(DisconnectReason{16, 0, 0});
    }
  } else if (result == 2) {
    RaiseNetIssue(peerIndex_, 3, "packet rejected");
  } else {
    activity_[2] = GetTransportTimeMs();
    ProcessAcknowledgements();
    sections_.header.OnPacketReceived(info.sequence, info.receiveTime, info.discarded != 0);
    if (kPacketRead.Writes()) kPacketRead(name_, info.sequence);
    const uint8_t mode = static_cast<uint8_t>(reader->modeByte & 3);
    DeliverChannelMessages(sections_.primary.get(), mode);
    // A packet acknowledged as discarded has its unreliable messages
    // reported lost to their sender (the acknowledgement has one discarded
    // state, the one the discard switch gives packets nothing is taken
    // from), so they are not taken here either. Its reliable messages are
    // taken: the channel sends them again and drops what it already has.
    if (info.discarded == 0 && handler_) {
      sections_.unreliable.DeliverReceived([&](const UnreliableMessage& u) {
        handler_->OnPeerMessage(*this, kPeerUserDataType, ControlMessage{u.data, u.length, 0, u.tagMode});
      });
    }
    DeliverChannelMessages(sections_.secondary.get(), mode);
    OnPacketReceived(packetBytes);
    accepted = true;
  }
  sections_.unreliable.DropReceived();
  return accepted;
}

bool PeerRecord::SendPrimary(int32_t messageId, uint8_t tagMode, MessageBytes* payload) {
  if (state_ < kPeerConnecting) {
    kMessageRefused(name_, types_ ? types_->GetName(kPeerUserDataType) : "", PeerStateName(state_));
    *payload = MessageBytes{};
    return false;
  }
  sections_.primary->Send(messageId, kPeerUserDataType, tagMode, payload, 0);
  return true;
}

bool PeerRecord::SendSecondary(int32_t messageId, uint8_t tagMode, MessageBytes* payload) {
  if (state_ < kPeerConnecting) {
    kMessageRefused(name_, types_ ? types_->GetName(kPeerUserDataType) : "", PeerStateName(state_));
    *payload = MessageBytes{};
    return false;
  }
  sections_.secondary->Send(messageId, kPeerUserDataType, tagMode, payload, 0);
  return true;
}

bool PeerRecord::SendUnreliable(int32_t messageId, uint8_t tagMode, MessageBytes* payload) {
  if (state_ < kPeerConnecting) {
    kSendRefused(name_, PeerStateName(state_));
    *payload = MessageBytes{};
    return false;
  }
  sections_.unreliable.Queue(messageId, tagMode, payload);
  return true;
}

}  // namespace engine
