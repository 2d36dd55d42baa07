#include "net/transport/transport.h"

#include <algorithm>
#include <atomic>
#include <cstring>

#include "platform/os/random.h"

#include "net/transport/net_log.h"
#include "net/transport/peer_event_table.h"
#include "net/transport/transport_clock.h"
#include "net/transport/transport_settings.h"

namespace engine {

namespace {

constexpr const char* kTransportCategory = "net.transport";

// Start-up failures name the setting to change, as the settings file spells
// it. They are errors, not fatal: the program goes on without a transport.
const NetLogSite kBadLimit{5, kTransportCategory,
                           "transport not started: {} is {}; the largest datagram must be {} to {} bytes", false};
const NetLogSite kBadPeerCount{5, kTransportCategory, "transport not started: {} is {}; at most {} peer records", false};
const NetLogSite kNoPeerMemory{5, kTransportCategory, "transport not started: no memory for the buffers of its {} peer records", false};
const NetLogSite kBadPacketsPerUpdate{5, kTransportCategory,
                                      "transport not started: {} is {}; a send update sends at most {} packets", false};
const NetLogSite kNoPacketsPerUpdate{
    5, kTransportCategory, "transport not started: {} is {}; its {} peers could never send a packet (1 to {})", false};
const NetLogSite kConnectNotStarted{5, kTransportCategory, "connect to {}: the transport is not started", false};
const NetLogSite kConnectNoSocket{5, kTransportCategory, "connect to {}: socket slot {} is not open", false};
const NetLogSite kConnectEmpty{4, kTransportCategory, "connect refused: the endpoint is empty", false};
const NetLogSite kConnectInert{4, kTransportCategory, "connect to {}: {} is {}, so the request {}", false};
const NetLogSite kSocketNotStarted{5, kTransportCategory, "socket for {} not opened: the transport is not started", false};
const NetLogSite kNotServing{6, kTransportCategory, "connect request from {} not served"};
const NetLogSite kRequest{3, kTransportCategory, "connect request from {} (id {})"};
const NetLogSite kRefusing{3, kTransportCategory, "connect request from {} refused with code {}"};
const NetLogSite kRequestNoRemote{3, kTransportCategory, "connect request from {}: the connection's remote id is {}; requester {}"};
const NetLogSite kRequestRestart{3, kTransportCategory, "connect request from {}: the requester started over ({} after {})"};
const NetLogSite kRequestRepeated{3, kTransportCategory, "connect request from {} repeated (id {})"};
const NetLogSite kRequestAccepted{3, kTransportCategory, "peer {} accepts {} (requester {})"};
const NetLogSite kOlderRequest{4, kTransportCategory, "connect request from {} older than the connection: {} < {}"};
const NetLogSite kMoved{4, kTransportCategory, "participant of peer {} comes from another endpoint"};
const NetLogSite kIgnored{3, kTransportCategory, "{}: {} ignored"};
const NetLogSite kIgnoredInState{3, kTransportCategory, "{}: {} ignored in state {}"};
// A message for another connection: the ids it names and this one's (the
// nonce it carries, when that is what differs, is not written).
const NetLogSite kIgnoredOtherId{3, kTransportCategory, "{}: {} from {} for {} ignored: this connection is {}"};
const NetLogSite kHalfOpenFreed{3, kTransportCategory, "{}: unfinished handshake freed ({})"};
const NetLogSite kTableFullOnFinish{3, kTransportCategory,
                                    "{}: refused as its handshake finished: {} settled peers are held"};
const NetLogSite kNoSessionKeys{6, kTransportCategory, "no keys from the session secret: {}", false};
const NetLogSite kSessionKeyed{3, kTransportCategory,
                               "packet security keyed by the session secret: keys agreed per connection", false};
const NetLogSite kNoKeyPair{5, kTransportCategory, "{}: no key pair for the key agreement"};
const NetLogSite kNoAgreement{4, kTransportCategory, "{}: {} carries no key this side can agree with"};
constexpr int32_t kDefaultHandshakeTimeoutMs = 3000;
// How long an accepted handshake is kept for its requester's first packet
// at least before a newcomer may take its record (at most half the
// timeout): a round trip and a frame or two of each side. Beyond it the
// oldest gives way first, so that a stream of handshakes up to the
// handshake records' number per grace time (64 a second) leaves room for
// every newcomer, each record kept as long as the stream allows.
constexpr int32_t kHandshakeGraceMs = 250;
const NetLogSite kRestart{4, kTransportCategory, "{}: the remote side started over ({} instead of {})"};
const NetLogSite kUserRefused{5, kTransportCategory, "user bit {} refused: the bits are 0 to 4", false};
// At debug: a lost peer is released by its session as a matter of course,
// and its loss is the one line the default level gives for it.
const NetLogSite kUserReleased{2, kTransportCategory, "user {} released peer {}", false};
const NetLogSite kRemoteGone{3, kTransportCategory, "{}: the remote side disconnected (reason {}, {})"};
const NetLogSite kAcceptTaken{3, kTransportCategory, "{}: accept from {} for {}"};
const NetLogSite kUnknownType{4, kTransportCategory, "control message {} ({}) from {} ignored"};
const NetLogSite kInactiveSend{4, kTransportCategory, "message {} on the {} channel to peer {} that is not active"};
const NetLogSite kSendTrace{1, kTransportCategory, "message {} to peer {} on the {} channel"};

const char* SendClassName(SendClass kind) {
  switch (kind) {
    case SendClass::Primary: return "primary";
    case SendClass::Secondary: return "secondary";
    default: return "unreliable";
  }
}
const NetLogSite kControlIn{2, kTransportCategory, "control message {} ({}) from {}"};
const NetLogSite kPing{2, kTransportCategory, "ping {} from {} at {}"};
const NetLogSite kPong{2, kTransportCategory, "pong {} from {} at {} after {} ms"};
const NetLogSite kEarlyPeerData{2, kTransportCategory, "{}: peer data dropped: no connection"};
const NetLogSite kRefusedRetrying{3, kTransportCategory, "{}: connect request refused (code {}); it is repeated"};
const NetLogSite kRefusedStop{3, kTransportCategory, "{}: connect request refused (code {})"};
const NetLogSite kNoDatagramHandler{4, kTransportCategory, "user datagram of {} bytes from {}: no handler"};
const NetLogSite kNoThread{6, kTransportCategory, "the network thread did not start", false};
const NetLogSite kStarted{3, kTransportCategory, "transport started", false};
const NetLogSite kStopped{3, kTransportCategory, "transport stopped", false};
const NetLogSite kStateReset{2, kTransportCategory, "packet keys and bindings reset"};
const NetLogSite kChallenged{2, kTransportCategory, "connect request from {} challenged"};
const NetLogSite kTakeOverRefused{4, kTransportCategory,
                                  "connect request from {} for the live peer {} refused: {}"};
const NetLogSite kBadEcho{3, kTransportCategory, "challenge echo from {} does not match"};

// SipHash-2-4: the cookie must not be computable without the secret, and
// it is made for every unproven request, so it has to be cheap.
uint64_t Rotl(uint64_t x, int b) { return (x << b) | (x >> (64 - b)); }
uint64_t SipHash24(const uint8_t key[16], const uint8_t* in, size_t n) {
  uint64_t k0 = 0, k1 = 0;
  std::memcpy(&k0, key, 8);
  std::memcpy(&k1, key + 8, 8);
  uint64_t v0 = 0x736f6d6570736575ull ^ k0, v1 = 0x646f72616e646f6dull ^ k1;
  uint64_t v2 = 0x6c7967656e657261ull ^ k0, v3 = 0x7465646279746573ull ^ k1;
  auto round = [&] {
    v0 += v1; v1 = Rotl(v1, 13); v1 ^= v0; v0 = Rotl(v0, 32);
    v2 += v3; v3 = Rotl(v3, 16); v3 ^= v2;
    v0 += v3; v3 = Rotl(v3, 21); v3 ^= v0;
    v2 += v1; v1 = Rotl(v1, 17); v1 ^= v2; v2 = Rotl(v2, 32);
  };
  const size_t whole = n / 8 * 8;
  for (size_t i = 0; i < whole; i += 8) {
    uint64_t m = 0;
    std::memcpy(&m, in + i, 8);
    v3 ^= m;
    round();
    round();
    v0 ^= m;
  }
  uint64_t last = static_cast<uint64_t>(n & 0xff) << 56;
  for (size_t i = whole; i < n; ++i) last |= static_cast<uint64_t>(in[i]) << (8 * (i - whole));
  v3 ^= last;
  round();
  round();
  v0 ^= last;
  v2 ^= 0xff;
  for (int i = 0; i < 4; ++i) round();
  return v0 ^ v1 ^ v2 ^ v3;
}

// Transports started in the process. They share the one transport clock:
// the first to start begins a run of it, the last to stop ends it.
std::atomic<int32_t> g_startedTransports{0};

// A cookie's period; the previous period's cookie is still taken, so an
// echo is good for 4 to 8 seconds.
constexpr int32_t kCookiePeriodShift = 12;

}  // namespace

Transport::Transport() {}

Transport::~Transport() { Shutdown(); }

bool Transport::Startup(TransportSink* sink) {
  if (running_) return true;
  // Settings that leave the transport inert (every default is 0) are
  // refused here, where the setting can be named, rather than by a transport
  // that starts and then never sends.
  const int32_t limit = net_settings::DatagramLimit.Value();
  if (limit < kMinDatagramLimit || limit > kMaxDatagramBytes) {
    kBadLimit(net_settings::DatagramLimit.Name(), limit, kMinDatagramLimit, kMaxDatagramBytes);
    return false;
  }
  const int32_t count = net_settings::PeerCount.Value();
  if (count < 0 || count > kMaxPeers) {
    kBadPeerCount(net_settings::PeerCount.Name(), count, kMaxPeers);
    return false;
  }
  const int32_t perUpdate = net_settings::PacketsPerUpdate.Value();
  if (perUpdate > kMaxPacketsPerUpdate) {
    kBadPacketsPerUpdate(net_settings::PacketsPerUpdate.Name(), perUpdate, kMaxPacketsPerUpdate);
    return false;
  }
  // Without peers the count is never read: such a transport serves
  // connectionless datagrams only, and Connect says why it has no peer.
  if (count > 0 && perUpdate < 1) {
    kNoPacketsPerUpdate(net_settings::PacketsPerUpdate.Name(), perUpdate, count, kMaxPacketsPerUpdate);
    return false;
  }
  SetUser(0, sink);
  platform::GetRandomBytes(cookieSecret_, sizeof cookieSecret_);
  provenPending_ = false;
  GetSchemeRegistry();
  TransportClock& clock = GetTransportClock();
  if (clock.tickBase == 0) clock.Restart();
  SetNetworkWanted(true);
  sockets_.Update();
  if (!sockets_.Running()) sockets_.Start();
  link_.Init();
  types_.DefineTransportTypes();
  layer_.Init(&link_, &types_);
  layer_.SetDispatcher(this);
  link_.SetConnectionlessLayer(&layer_);
  link_.SetPeers(this);
  peers_.clear();
  agreements_.clear();
  settledLimit_ = count;
  GrowPeerTable();
  updateMeter_.Init(1000);
  ReloadTimingSettings();
  if (g_startedTransports.fetch_add(1) == 0) clock.BeginRun();
  clock.running = 1;
  running_ = true;
  for (const auto& peer : peers_) {
    if (peer->Sections().primary->HasBuffers() && peer->Sections().secondary->HasBuffers()) continue;
    kNoPeerMemory(count);
    Shutdown();
    return false;
  }
  kStarted();
  return true;
}

void Transport::GrowPeerTable() {
  // Unfinished handshakes get records of their own on the serving side, so
  // that requesters which never finish them cannot hold every record a
  // joiner could take.
  int32_t total = settledLimit_;
  if (serving_ && settledLimit_ > 0) total = std::min(kMaxPeers, settledLimit_ + kHandshakeRecords);
  while (PeerCount() < total) {
    auto record = std::make_unique<PeerRecord>();
    // The handshakes' records are spared when memory runs short; a record
    // of the peer count without buffers fails the start.
    const bool buffers = record->Sections().primary->HasBuffers() && record->Sections().secondary->HasBuffers();
    if (!buffers && PeerCount() >= settledLimit_) break;
    peers_.push_back(std::move(record));
    agreements_.push_back(std::make_unique<KeyAgreement>());
  }
}

void Transport::SetServing(bool on) {
  serving_ = on;
  if (running_) GrowPeerTable();
}

void Transport::Shutdown() {
  thread_.Stop();
  if (!running_) return;
  kStopped();
  for (int32_t i = 0; i < PeerCount(); ++i)
    if (peers_[i]->Active()) ReleasePeer(i);
  layer_.Flush();
  link_.Shutdown();
  layer_.Shutdown();
  peers_.clear();
  // The listeners may go with the transport stopped: a later start knows
  // only the ones it is given.
  for (TransportSink*& user : users_) user = nullptr;
  sink_ = nullptr;
  sockets_.Stop();
  running_ = false;
  if (g_startedTransports.fetch_sub(1) == 1) GetTransportClock().running = 0;
}

bool Transport::StartThread() {
  if (!sockets_.Running()) sockets_.Start();
  if (thread_.Start(&sockets_.Queue())) return true;
  kNoThread();
  return false;
}

void Transport::StopThread(bool sockets) {
  thread_.Stop();
  if (sockets) sockets_.Stop();
}

int32_t Transport::OpenSocket(const NetEndpoint& address) {
  if (!running_) {
    kSocketNotStarted(address.Describe());
    return -1;
  }
  const int32_t slot = link_.OpenAnySocket(address);
  if (slot >= 0) {
    layer_.SetSocket(slot);
    sockets_.Book().RegenerateIdentity();
    // Sealed from the first datagram on unless the session keys it itself.
    if (!link_.HasLocalKey()) link_.UseProcessKey();
  }
  return slot;
}

int32_t Transport::SetUser(int32_t bit, TransportSink* listener) {
  if (bit < 0 || bit >= kUserCount) {
    kUserRefused(bit);
    return -1;
  }
  users_[bit] = listener;
  if (bit == 0) sink_ = listener;
  return bit;
}

void Transport::ReleaseUser(int32_t bit, int32_t peer) {
  if (bit < 0 || bit >= kUserCount || peer < 0 || peer >= PeerCount()) return;
  peers_[peer]->userBits &= ~(1u << bit);
  kUserReleased(bit, peer);
}

bool Transport::HasUser(int32_t bit, int32_t peer) const {
  if (bit < 0 || bit >= kUserCount || peer < 0 || peer >= PeerCount()) return false;
  return peers_[peer]->Active() && (peers_[peer]->userBits >> bit & 1u) != 0;
}

int32_t Transport::FindPeerByIdentity(int32_t bit, const PeerIdentity& identity) const {
  if (bit < 0 || bit >= kUserCount || !identity.set) return -1;
  for (int32_t i = 0; i < PeerCount(); ++i) {
    const PeerRecord& p = *peers_[i];
    if (p.Active() && (p.userBits >> bit & 1u) && p.identity.Matches(identity)) return i;
  }
  return -1;
}

int32_t Transport::Connect(int32_t slot, const NetEndpoint& endpoint) {
  // A peer record with no address would send its connect requests nowhere
  // until the connect time ran out.
  if (endpoint.Empty()) {
    kConnectEmpty();
    return -1;
  }
  if (!running_) {
    kConnectNotStarted(endpoint.Describe());
    return -1;
  }
  if (!link_.SlotOpen(slot)) {
    kConnectNoSocket(endpoint.Describe(), slot);
    return -1;
  }
  // Both limits default to 0: the dial goes ahead as asked, but the log says
  // why it will never connect.
  if (!net_settings::NoTimeouts.Value()) {
    if (net_settings::ConnectTimeout.Value() <= 0) {
      kConnectInert(endpoint.Describe(), net_settings::ConnectTimeout.Name(), net_settings::ConnectTimeout.Value(),
                    "times out at once");
    } else if (net_settings::ConnectAttemptLimit.Value() <= 0) {
      kConnectInert(endpoint.Describe(), net_settings::ConnectAttemptLimit.Name(),
                    net_settings::ConnectAttemptLimit.Value(), "is never sent");
    }
  }
  FrozenTransportStep frozen;
  PeerIdentity identity;
  sockets_.Book().FindIdentity(endpoint, &identity);
  int32_t index = FindPeerByIdentity(0, identity);
  if (index < 0) index = AcquirePeer(0, slot, identity);
  if (index < 0) return -1;
  SetPeerEndpoint(index, endpoint);
  layer_.Flush();
  return index;
}

void Transport::Disconnect(int32_t peer, int32_t detail) {
  PeerRecord* p = Peer(peer);
  if (!p) return;
  p->Disconnect(DisconnectReason{8, 0, detail});
  ReleaseUser(0, peer);
}

void Transport::ResetConnections() {
  FrozenTransportStep frozen;
  for (int32_t i = 0; i < PeerCount(); ++i)
    if (peers_[i]->Active()) ReleasePeer(i);
  layer_.Flush();
}

void Transport::DisconnectAll(int32_t detail) {
  if (!running_) return;
  for (int32_t i = 0; i < PeerCount(); ++i)
    if (peers_[i]->Active() && peers_[i]->ConnectionState() > kPeerDisconnected) Disconnect(i, detail);
}

void Transport::Broadcast(SendClass kind, uint8_t tagMode, MessageBytes* bytes) {
  Broadcast(NextSequenceId(), kind, tagMode, bytes);
}

void Transport::Broadcast(int32_t messageId, SendClass kind, uint8_t tagMode, MessageBytes* bytes) {
  const MessageBytes m = *bytes;
  *bytes = MessageBytes{};
  if (!running_) return;
  for (int32_t i = 0; i < PeerCount(); ++i) {
    if (!peers_[i]->Active() || peers_[i]->ConnectionState() != kPeerConnected) continue;
    MessageBytes copy = m;
    SendBuffer(messageId, i, kind, tagMode, &copy);
  }
}

bool Transport::SendDatagram(const NetEndpoint& to, MessageBytes* bytes) {
  if (!running_) {
    *bytes = MessageBytes{};
    return false;
  }
  return layer_.QueueMessage(NextSequenceId(), to, kUserDatagramType, bytes);
}

void Transport::ReleaseChannel(int32_t slot) {
  if (slot != 0 && slot != 1) return;
  // The connections of the socket end with it: each other side is told
  // now, while the socket and the connection's keys are there to send the
  // notice, rather than by its no-delivery time.
  for (auto& p : peers_)
    if (p->Active() && p->SocketSlot() == slot && p->ConnectionState() > kPeerDisconnected)
      p->Disconnect(DisconnectReason{1, 0, 0});
  layer_.Flush();
  link_.CloseSocket(slot);
}

bool Transport::AddSectionProvider(int32_t peer, int32_t list, SectionProvider* provider) {
  return HasUser(0, peer) && Peer(peer)->AddProvider(list, provider);
}

void Transport::RemoveSectionProvider(int32_t peer, int32_t list, SectionProvider* provider) {
  if (HasUser(0, peer)) Peer(peer)->RemoveProvider(list, provider);
}

NetEndpoint Transport::GetPeerEndpoint(int32_t peer) const {
  if (peer < 0 || peer >= PeerCount()) return NetEndpoint{};
  const PeerRecord& p = *peers_[peer];
  return p.Active() && p.ConnectionState() > kPeerOpened && p.EndpointCount() > 0 ? p.Endpoints()[0] : NetEndpoint{};
}

uint8_t Transport::GetPeerFlagByte(int32_t peer) const {
  return peer >= 0 && peer < PeerCount() ? peers_[peer]->TagMode() : 0;
}

DisconnectReason Transport::GetDisconnectReason(int32_t peer) const {
  return peer >= 0 && peer < PeerCount() && peers_[peer]->Active() ? peers_[peer]->GetDisconnectReason()
                                                                     : DisconnectReason{};
}

void Transport::SetLocalKey(const CipherKeyBlock& block) { link_.SetLocalKey(block); }

bool Transport::UseSessionSecret(std::string_view secret) {
  if (!net_settings::PacketSecurity.Value()) return true;
  SessionSecretKeys keys = DeriveSessionSecretKeys(secret);
  if (!keys.ok) {
    kNoSessionKeys(secret.empty() ? "the secret is empty" : "the key library failed");
    return false;
  }
  std::memcpy(agreementSalt_, keys.salt, sizeof agreementSalt_);
  link_.UseSessionKeys(keys.join);
  // Once per process: a process runs several transports.
  static std::atomic<bool> said{false};
  if (!said.exchange(true)) kSessionKeyed();
  return true;
}

KeyAgreement* Transport::AgreementOf(int32_t peer) {
  if (peer < 0 || static_cast<size_t>(peer) >= agreements_.size()) return nullptr;
  return agreements_[static_cast<size_t>(peer)].get();
}

void Transport::PrepareAgreement(int32_t peer, const NetEndpoint& endpoint) {
  PeerRecord* p = peer >= 0 && peer < PeerCount() ? peers_[peer].get() : nullptr;
  KeyAgreement* agreement = AgreementOf(peer);
  if (!p || !agreement) return;
  if (!link_.SessionKeyed()) {
    p->SetAgreementPublic(nullptr);
    return;
  }
  link_.Unbind(endpoint);
  if (!agreement->Generate()) kNoKeyPair(p->Name());
  p->SetAgreementPublic(agreement->Ready() ? agreement->PublicKey() : nullptr);
}

void Transport::ResetState() {
  link_.ResetSecurity();
  kStateReset();
}

PeerRecord* Transport::NextActivePeer(const PeerRecord* record) {
  if (!GetTransportClock().running) return nullptr;
  int32_t i = 0;
  if (record) {
    while (i < PeerCount() && peers_[i].get() != record) ++i;
    ++i;
  }
  for (; i < PeerCount(); ++i)
    if (peers_[i]->Active()) return peers_[i].get();
  return nullptr;
}

EngineString Transport::DescribePeer(int32_t peer) const {
  if (peer < 0 || peer >= PeerCount()) return EngineString(PeerSlotStateName(kSlotFree));
  const PeerRecord& p = *peers_[peer];
  const int32_t reason = p.CloseReason();
  return PeerStatusText(PeerSlotStateName(p.slot.state), reason != 0 ? DisconnectReasonName(reason) : nullptr);
}

float Transport::GetPeerEstimate(int32_t peer) const {
  if (peer < 0 || peer >= PeerCount()) return 0.0f;
  return peers_[peer]->Estimates().Variance();
}

void Transport::ClearCloseTimers(int32_t peer) {
  if (peer < 0 || peer >= PeerCount()) return;
  peers_[peer]->slot.closeStartedMs = peers_[peer]->slot.closeDrainedMs = 0;
}

PeerRecord* Transport::Peer(int32_t peer) {
  return peer >= 0 && peer < PeerCount() && peers_[peer]->Active() ? peers_[peer].get() : nullptr;
}

int32_t Transport::PeerState(int32_t peer) const {
  return peer >= 0 && peer < PeerCount() && peers_[peer]->Active() ? peers_[peer]->ConnectionState() : kPeerClosed;
}

bool Transport::SendBuffer(int32_t peer, SendClass kind, uint8_t tagMode, MessageBytes* bytes) {
  return SendBuffer(NextSequenceId(), peer, kind, tagMode, bytes);
}

bool Transport::SendBuffer(int32_t id, int32_t peer, SendClass kind, uint8_t tagMode, MessageBytes* bytes) {
  PeerRecord* p = Peer(peer);
  // Only peers the session holds (user 0) are sent to.
  if (!HasUser(0, peer)) {
    kInactiveSend(id, SendClassName(kind), peer);
    *bytes = MessageBytes{};
    return false;
  }
  if (id != -2) kSendTrace(id, peer, SendClassName(kind));
  switch (kind) {
    case SendClass::Primary: return p->SendPrimary(id, tagMode, bytes);
    case SendClass::Secondary: return p->SendSecondary(id, tagMode, bytes);
    default: return p->SendUnreliable(id, tagMode, bytes);
  }
}

void Transport::UpdateAllPeers() {
  for (int32_t i = 0; i < PeerCount(); ++i) StepPeerConnection(i);
}

bool Transport::QuerySendState(PeerRecord& record, bool requested, bool* hasData, bool* second, int32_t* limit) {
  const bool keepaliveDue = record.KeepaliveDue();
  // The room of a peer packet: the datagram limit less the link header,
  // the security header of its slot and the receiver's nonce.
  *limit = record.MaxPayloadBytes();
  *hasData = keepaliveDue || requested;
  *second = false;
  return keepaliveDue || record.Sections().unreliable.HasDataToSend() ||
         record.Sections().primary->HasUnsentFragments();
}

void Transport::Poll(int32_t maxDatagrams) {
  if (!running_) return;
  FrozenTransportStep frozen;
  // Before anything that waited in the socket is read: what came for a
  // connection dropped here finds it gone and reaches nobody.
  DropIfResuming();
  sockets_.Queue().Pump(false);
  link_.Poll(maxDatagrams);
}

void Transport::DropIfResuming() {
  // Not stepped for the no-delivery time (the process was stopped, or a
  // frame took that long): this side sent nothing meanwhile, so the other
  // side's stall check has dropped its connections by now, and what waited
  // in the socket since is an old connection's, however fresh it reads.
  const int32_t now = GetTransportTimeMs();
  const int32_t deliveryLimit = net_settings::ServiceSettingD.Value();
  const int32_t pausedMs = now - lastUpdateMs_;
  const bool resumed = lastUpdateMs_ != 0 && deliveryLimit > 0 && pausedMs >= deliveryLimit;
  lastUpdateMs_ = now;
  if (!resumed) return;
  for (int32_t i = 0; i < PeerCount(); ++i) DropOnResuming(i, pausedMs);
}

void Transport::Update() {
  sockets_.Update();
  if (!running_) return;
  FrozenTransportStep frozen;
  DropIfResuming();
  // Before the users hear of connections: a finished handshake beyond the
  // records for settled peers is refused unannounced.
  ExpireHalfOpen();
  UpdateAllPeers();
  GetTransportClock().Tick();
  GetPeerEventTable().FlushAll();
  FlushNetLogSummaries();
  // The address book's sweep, once a second: its entries are few (proven
  // requesters only) and a sweep visits each once.
  const int32_t now = GetTransportTimeMs();
  if (static_cast<int32_t>(now - lastBookSweepMs_) >= 1000) {
    lastBookSweepMs_ = now;
    sockets_.Book().Expire(now, &Transport::EndpointHoldsPeer, this);
  }
  bool expected = false;
  const int32_t n = PeerCount();
  for (int32_t i = 0; i < n; ++i) {
    if (!CheckPeerRetired(i)) continue;
    ResolvePeerEndpoint(i);
    StepPeerConnection(i);
    StepPeerDialing(i);
    CheckPeerStall(i);
    expected = expected || peers_[i]->ConnectionState() == kPeerConnected;
  }
  // A connected peer sends (keep-alives at least): reads that find nothing
  // then tell of datagrams that do not arrive; an idle transport's do not.
  sockets_.Queue().SetTrafficExpected(expected);
  updateMeter_.Add(1);
  std::vector<PeerRecord*>& active = activeScratch_;
  active.clear();
  for (auto& p : peers_)
    if (p->Active() && p->ConnectionState() > kPeerOpened) active.push_back(p.get());
  if (!active.empty()) {
    const size_t count = active.size();
    const size_t start = link_.PumpRotation() % count;
    bool firstSent = false;
    // The update's packets go out together, one system call per socket.
    link_.BeginBatch();
    passStart_ = start;
    if (sink_ != nullptr) sink_->OnSendPass(true);
    for (size_t k = 0; k < count; ++k) {
      const bool sent = active[(start + k) % count]->SendUpdate();
      if (k == 0) firstSent = sent;
    }
    if (sink_ != nullptr) sink_->OnSendPass(false);
    link_.FlushBatch();
    if (firstSent) link_.AdvancePumpRotation();
  }
  layer_.Flush();
}

PeerRecord* Transport::FindRecord(int32_t slot, const NetEndpoint& endpoint, bool connectedOnly) {
  for (auto& p : peers_) {
    if (!p->Active() || p->SocketSlot() != slot || !p->HasEndpoint(endpoint)) continue;
    if (connectedOnly && p->ConnectionState() <= kPeerDisconnected) continue;
    return p.get();
  }
  return nullptr;
}

bool Transport::EndpointHeld(int32_t slot, const NetEndpoint& endpoint) const {
  for (const auto& p : peers_)
    if (p->Active() && p->userBits != 0 && p->SocketSlot() == slot && p->HasEndpoint(endpoint)) return true;
  return false;
}

bool Transport::EndpointHoldsPeer(void* transport, const NetEndpoint& endpoint) {
  const Transport* t = static_cast<const Transport*>(transport);
  for (const auto& p : t->peers_)
    if (p->Active() && p->HasEndpoint(endpoint)) return true;
  return false;
}

uint32_t Transport::CookieFor(const NetEndpoint& endpoint, int32_t bucketsBack) const {
  uint8_t bytes[NetEndpoint::kKeyBytes + 4];
  endpoint.KeyBytes(bytes);
  const uint32_t period = (static_cast<uint32_t>(GetTransportTimeMs()) >> kCookiePeriodShift) -
                          static_cast<uint32_t>(bucketsBack);
  std::memcpy(bytes + NetEndpoint::kKeyBytes, &period, 4);
  const uint64_t h = SipHash24(cookieSecret_, bytes, sizeof bytes);
  return static_cast<uint32_t>(h ^ (h >> 32));
}

int32_t Transport::TakeOverSilenceMs() {
  const int32_t d = net_settings::ServiceSettingD.Value();
  return d > 0 ? d : 10000;
}

void Transport::SendChallenge(const NetEndpoint& to) {
  if (kChallenged.Level() >= NetLogThreshold()) kChallenged(to.Describe());
  ++challengesSent_;
  ReservedControlMessage challenge;
  std::memset(static_cast<void*>(&challenge), 0, sizeof challenge);
  challenge.value = CookieFor(to);
  challenge.flag = 1;
  MessageBytes m{reinterpret_cast<const uint8_t*>(&challenge), sizeof challenge};
  layer_.QueueMessage(-2, to, kReservedControlType, &m);
}

void Transport::OnConnectionlessPacket(int32_t, const NetEndpoint&) { provenPending_ = false; }

void Transport::OnChallengeMessage(int32_t slot, const NetEndpoint& from, const ReservedControlMessage& message) {
  if (message.flag != 0) {
    // A challenge to one of our requests.
    for (auto& p : peers_)
      if (p->Active() && p->SocketSlot() == slot && p->OnChallenge(from, message.value)) break;
    return;
  }
  if (message.value == CookieFor(from) || message.value == CookieFor(from, 1)) {
    provenPending_ = true;
    provenFrom_ = from;
  } else {
    kBadEcho(from.Describe());
  }
}

bool Transport::MayTakeOver(const PeerRecord& p, int32_t slot, bool move) const {
  if (p.ConnectionState() <= kPeerDisconnected) return true;
  if (link_.IsSecured(slot)) {
    // Under a session secret every participant holds the join key: only
    // the connection's agreed key, or the silence of a plain slot, lets a
    // request from its own endpoint restart it.
    if (link_.SessionKeyed()) {
      for (int32_t i = 0; i < p.EndpointCount(); ++i)
        if (link_.OpenedWithAgreedKeyOf(p.Endpoints()[i])) return true;
      return !move && GetElapsedMs(p.Activity(2)) >= TakeOverSilenceMs();
    }
    if (!move) return link_.OpenedSecured();
    for (int32_t i = 0; i < p.EndpointCount(); ++i)
      if (link_.OpenedWithKeyOf(p.Endpoints()[i])) return true;
    return false;
  }
  return GetElapsedMs(p.Activity(2)) >= TakeOverSilenceMs();
}

LinkPeer* Transport::FindPeer(int32_t slot, const NetEndpoint& endpoint, bool connectedOnly) {
  return FindRecord(slot, endpoint, connectedOnly);
}

void Transport::Refuse(const NetEndpoint& to, uint32_t requesterId, uint32_t code, uint32_t nonce) {
  kRefusing(to.Describe(), code);
  ConnectRefused refused{requesterId, code, nonce};
  MessageBytes m{reinterpret_cast<const uint8_t*>(&refused), sizeof refused};
  layer_.QueueMessage(NextSequenceId(), to, kConnectRefusedType, &m);
}

void Transport::OnConnectionlessMessage(int32_t slot, const NetEndpoint& from, int32_t type,
                                        const ControlMessage& message) {
  // A valid echo vouches for the message right after it only.
  const bool proven = provenPending_ && provenFrom_ == from;
  provenPending_ = false;
  if (kControlIn.Writes()) kControlIn(type, types_.GetName(type), from.Describe());
  auto as = [&](auto* record) {
    std::memset(static_cast<void*>(record), 0, sizeof *record);
    std::memcpy(static_cast<void*>(record), message.data,
                std::min(sizeof *record, static_cast<size_t>(message.length)));
  };
  switch (type) {
    case kPingType: {
      PingMessage ping;
      as(&ping);
      if (kPing.Writes()) kPing(ping.sequence, from.Describe(), GetTransportTimeMs());
      PongMessage pong;
      std::memset(static_cast<void*>(&pong), 0, sizeof pong);
      pong.sequence = ping.sequence;
      pong.sendTime = ping.sendTime;
      MessageBytes m{reinterpret_cast<const uint8_t*>(&pong), sizeof pong};
      layer_.QueueMessage(NextSequenceId(), from, kPongType, &m);
      break;
    }
    case kPongType: {
      PongMessage pong;
      as(&pong);
      kPong(pong.sequence, from.Describe(), GetTransportTimeMs(), GetElapsedMs(static_cast<int32_t>(pong.sendTime)));
      break;
    }
    case kUserDatagramType:
      if (datagramHandler_) datagramHandler_->OnDatagram(from, message);
      else kNoDatagramHandler(message.length, from.Describe());
      break;
    case kConnectRequestType: {
      ConnectRequest request;
      as(&request);
      OnConnectRequest(slot, from, request, proven);
      break;
    }
    case kReservedControlType: {
      ReservedControlMessage control;
      as(&control);
      OnChallengeMessage(slot, from, control);
      break;
    }
    case kConnectRefusedType:
    case kConnectAcceptType:
    case kDisconnectNoticeType: {
      PeerRecord* peer = FindRecord(slot, from, false);
      if (!peer) break;
      // On a secured slot only the peer's own key speaks for its connection
      // (every message also has to carry the nonce this side gave it).
      if (link_.IsSecured(slot) && !link_.OpenedWithKeyOf(from)) {
        kIgnored(peer->Name(), "control message under another key");
        break;
      }
      if (type == kConnectRefusedType) {
        ConnectRefused r;
        as(&r);
        OnConnectRefused(*peer, r);
      } else if (type == kConnectAcceptType) {
        ConnectAccept a;
        as(&a);
        OnConnectAccept(*peer, a);
      } else {
        DisconnectNotice d;
        as(&d);
        OnDisconnectNotice(*peer, d);
      }
      break;
    }
    default: kUnknownType(type, types_.GetName(type), from.Describe()); break;
  }
}

void Transport::OnPeerMessage(PeerRecord& peer, int32_t type, const ControlMessage& message) {
  if (type == kConnectAcceptType) {
    ConnectAccept a;
    std::memset(static_cast<void*>(&a), 0, sizeof a);
    std::memcpy(&a, message.data, std::min(sizeof a, static_cast<size_t>(message.length)));
    OnConnectAccept(peer, a);
  } else if (type == kPeerUserDataType) {
    if (peer.ConnectionState() <= kPeerDisconnected) kEarlyPeerData(peer.Name());
    else if (sink_) sink_->OnUserMessage(peer.PeerIndex(), message.data, message.length, message.tagMode);
  } else if (type != kReservedControlType) {
    kUnknownType(type, types_.GetName(type), peer.Name());
  }
}

void Transport::OnConnectRequest(int32_t slot, const NetEndpoint& from, const ConnectRequest& request,
                                 bool proven) {
  if (kRequest.Level() >= NetLogThreshold()) kRequest(from.Describe(), request.requesterId);
  if (!serving_) {
    kNotServing(from.Describe());
    return;
  }
  // Until the requester shows that it receives at its endpoint (it echoed
  // our cookie in this packet), a request costs one answer and nothing is
  // kept: spoofed sources cannot fill the peer table or the address book.
  // Endpoints of records already held have shown it.
  if (!proven && !EndpointHeld(slot, from)) {
    SendChallenge(from);
    return;
  }
  auto holds = [&](int32_t i) {
    const PeerRecord& p = *peers_[i];
    return p.Active() && p.userBits != 0 && p.identity.Matches(request.identity);
  };
  int32_t index = -1;
  for (int32_t i = 0; i < PeerCount() && index < 0; ++i)
    if (holds(i)) index = i;
  if (index < 0) {
    // Whatever else came from this endpoint is replaced by the newcomer,
    // unless that is a live connection the request cannot speak for: then
    // nothing changes.
    for (int32_t i = 0; i < PeerCount(); ++i) {
      PeerRecord& p = *peers_[i];
      if (!p.Active() || p.userBits == 0 || p.SocketSlot() != slot || !p.HasEndpoint(from)) continue;
      if (!MayTakeOver(p, slot, false)) {
        kTakeOverRefused(from.Describe(), i, "another participant at its endpoint");
        return;
      }
    }
    for (int32_t i = 0; i < PeerCount(); ++i) {
      PeerRecord& p = *peers_[i];
      if (!p.Active() || p.userBits == 0 || p.SocketSlot() != slot || !p.HasEndpoint(from)) continue;
      p.Disconnect(DisconnectReason{4, 0, 0});
      SetPeerState(i, kSlotStarting);
      SetPeerState(i, kSlotClosed);
    }
    // Every record for settled peers in use: the table is full for it.
    if (SettledRecords() >= settledLimit_) return Refuse(from, request.requesterId, 2, request.nonce);
    // No room among the handshakes (each within its grace time): the
    // newcomer is refused as a full table is; its requests go on and find
    // room once a handshake gives way.
    if (!MakeHalfOpenRoom(from)) return Refuse(from, request.requesterId, 2, request.nonce);
    sockets_.Book().SetIdentity(from, request.identity);
    index = AcquirePeer(0, slot, request.identity, true);
    // A table full of players and half-open handshakes: a handshake past
    // its grace time gives way to the newcomer.
    if (index < 0 && GiveWayTo(from)) index = AcquirePeer(0, slot, request.identity, true);
    if (index < 0) return Refuse(from, request.requesterId, 2, request.nonce);
    PeerSlot& started = peers_[index]->slot;
    started.halfOpen = true;
    started.halfOpenSinceMs = GetTransportTimeMs();
  }
  if (!holds(index)) return;
  PeerRecord& p = *peers_[index];
  if (p.ConnectionState() > kPeerDisconnected) {
    if (p.HasEndpoint(from)) {
      const int32_t requester = static_cast<int32_t>(request.requesterId);
      if (p.RemoteIndex() == -1) {
        kRequestNoRemote(from.Describe(), -1, requester);
      } else if (requester > p.RemoteIndex()) {
        if (!MayTakeOver(p, slot, false)) {
          kTakeOverRefused(from.Describe(), index, "a restart it cannot prove");
          return;
        }
        kRequestRestart(from.Describe(), requester, p.RemoteIndex());
        p.Disconnect(DisconnectReason{4, 0, 0});
      } else if (requester < p.RemoteIndex()) {
        kOlderRequest(from.Describe(), requester, p.RemoteIndex());
        return Refuse(from, request.requesterId, 1, request.nonce);
      } else {
        kRequestRepeated(from.Describe(), requester);
      }
    } else {
      // A move: the participant's identity from another endpoint. Taken
      // only when the requester proved it receives there and either holds
      // the peer's key (secured) or the old endpoint has gone quiet.
      if (!proven || !MayTakeOver(p, slot, true)) {
        kTakeOverRefused(from.Describe(), index,
                         link_.IsSecured(slot) ? "not sealed with its key" : "its endpoint is not silent");
        return;
      }
      kMoved(index);
      if (link_.IsSecured(slot)) {
        for (int32_t i = 0; i < p.EndpointCount(); ++i)
          if (link_.OpenedWithKeyOf(p.Endpoints()[i])) {
            link_.BindLike(from, p.Endpoints()[i]);
            break;
          }
      }
      sockets_.Book().SetIdentity(from, request.identity);
      p.Disconnect(DisconnectReason{4, 0, 0});
    }
  }
  if (p.ConnectionState() <= kPeerDisconnected) {
    // A held record of a connection that ended starts anew only while the
    // settled peers have room (the records beyond them are handshakes').
    if (!p.slot.halfOpen && SettledRecords() >= settledLimit_)
      return Refuse(from, request.requesterId, 2, request.nonce);
    if (link_.SessionKeyed() && link_.IsSecured(slot)) {
      // This side's key pair and the connection's keys, from the request's
      // public key; the answer carries this side's. A request without a key
      // to agree with gets nothing.
      KeyAgreement* agreement = AgreementOf(index);
      CipherKeyBlock send, receive;
      if (!agreement || !agreement->Generate() ||
          !agreement->Derive(request.publicKey, false, agreementSalt_, &send, &receive)) {
        kNoAgreement(from.Describe(), "the connect request");
        if (p.slot.halfOpen) ReleasePeer(index);
        return;
      }
      link_.BindAgreed(from, send, receive, false);
      p.SetAgreementPublic(agreement->PublicKey());
    }
    p.slot.endpoint = from;
    p.Start(&from, 1, false, index);
    SetPeerState(index, kSlotDialing);
    p.slot.retryIndex = 0;
    StepPeerConnection(index);
  }
  kRequestAccepted(index, from.Describe(), static_cast<int32_t>(request.requesterId));
  p.OnAccepted(static_cast<int32_t>(request.requesterId), request.nonce);
  StepPeerConnection(index);
}

namespace {
bool HalfOpen(const PeerRecord& p) { return p.Active() && p.slot.halfOpen && p.ConnectionState() != kPeerConnected; }
}  // namespace

bool Transport::SameSource(const NetEndpoint& a, const NetEndpoint& b) {
  if (a.kind != b.kind) return false;
  NetEndpoint x = a, y = b;
  x.SetPorts(0, 0);
  y.SetPorts(0, 0);
  return x == y;
}

int32_t Transport::HandshakeGraceMs() {
  int32_t timeout = net_settings::HandshakeTimeout.Value();
  if (timeout <= 0) timeout = kDefaultHandshakeTimeoutMs;
  return std::min(kHandshakeGraceMs, timeout / 2);
}

bool Transport::FreeOldestHalfOpen(const NetEndpoint* source) {
  int32_t oldest = -1;
  for (int32_t i = 0; i < PeerCount(); ++i) {
    const PeerRecord& p = *peers_[i];
    if (!HalfOpen(p)) continue;
    if (source && (p.EndpointCount() == 0 || !SameSource(p.Endpoints()[0], *source))) continue;
    if (oldest < 0 || static_cast<int32_t>(p.slot.halfOpenSinceMs - peers_[oldest]->slot.halfOpenSinceMs) < 0)
      oldest = i;
  }
  if (oldest < 0) return false;
  kHalfOpenFreed(peers_[oldest]->Name(), source ? "its source's limit" : "the table's limit");
  ReleasePeer(oldest);
  ++halfOpenFreed_;
  return true;
}

int32_t Transport::HalfOpenCountOf(const NetEndpoint& source) const {
  int32_t n = 0;
  for (const auto& p : peers_)
    if (HalfOpen(*p) && p->EndpointCount() > 0 && SameSource(p->Endpoints()[0], source)) ++n;
  return n;
}

bool Transport::GiveWayTo(const NetEndpoint& from) {
  // A record whose keys were just agreed waits for its requester's first
  // packet, one round trip and a frame or two away: within the grace time
  // it gives way to nobody (else a stream of handshakes from many sources
  // frees each joiner's record before its first packet comes). Records
  // past it have had their chance, and give way oldest first; a source
  // that holds more of them than the newcomer's would gives way even
  // within the grace time, so that one busy source displaces only its own.
  const int32_t grace = HandshakeGraceMs();
  const int32_t own = HalfOpenCountOf(from);
  int32_t chosen = -1, chosenCount = 0;
  for (int32_t i = 0; i < PeerCount(); ++i) {
    const PeerRecord& p = *peers_[i];
    if (!HalfOpen(p) || p.EndpointCount() == 0) continue;
    const int32_t count = HalfOpenCountOf(p.Endpoints()[0]);
    if (GetElapsedMs(p.slot.halfOpenSinceMs) < grace && count <= own + 1) continue;
    const bool older =
        chosen >= 0 && static_cast<int32_t>(p.slot.halfOpenSinceMs - peers_[chosen]->slot.halfOpenSinceMs) < 0;
    if (chosen < 0 || count > chosenCount || (count == chosenCount && older)) chosen = i, chosenCount = count;
  }
  if (chosen < 0) return false;
  kHalfOpenFreed(peers_[chosen]->Name(), "the table's limit");
  ReleasePeer(chosen);
  ++halfOpenFreed_;
  return true;
}

bool Transport::MakeHalfOpenRoom(const NetEndpoint& from) {
  int32_t total = 0;
  for (const auto& p : peers_) total += HalfOpen(*p);
  // A source at its own limit replaces its oldest handshake.
  if (HalfOpenCountOf(from) >= kHalfOpenPerSource) return FreeOldestHalfOpen(&from);
  // kHandshakeRecords at most, and half the records of a table without
  // records of their own (one at least): the rest stay for players.
  const int32_t own = PeerCount() - settledLimit_;
  const int32_t bound = std::max(1, std::min(kHandshakeRecords, std::max(own, PeerCount() / 2)));
  return total < bound || GiveWayTo(from);
}

int32_t Transport::SettledRecords() const {
  int32_t n = 0;
  for (const auto& p : peers_)
    n += p->Active() && p->userBits != 0 && p->ConnectionState() > kPeerDisconnected && !HalfOpen(*p);
  return n;
}

void Transport::ExpireHalfOpen() {
  int32_t timeout = net_settings::HandshakeTimeout.Value();
  if (timeout <= 0) timeout = kDefaultHandshakeTimeoutMs;
  const int32_t now = GetTransportTimeMs();
  for (int32_t i = 0; i < PeerCount(); ++i) {
    PeerRecord& p = *peers_[i];
    if (!p.Active() || !p.slot.halfOpen) continue;
    // Finished: the first packet of the connection came. Handshakes that
    // finish together may outnumber the records left for settled peers:
    // one beyond them is refused as a full table's request is.
    if (p.ConnectionState() == kPeerConnected) {
      const bool room = SettledRecords() - 1 < settledLimit_;  // itself counted
      p.slot.halfOpen = false;
      if (!room) {
        kTableFullOnFinish(p.Name(), settledLimit_);
        SendPeerControl(i, 3);
        ReleasePeer(i);
      }
      continue;
    }
    if (static_cast<int32_t>(now - p.slot.halfOpenSinceMs) < timeout) continue;
    kHalfOpenFreed(p.Name(), "not finished in time");
    ReleasePeer(i);
    ++halfOpenFreed_;
  }
}

void Transport::OnConnectRefused(PeerRecord& peer, const ConnectRefused& refused) {
  if (peer.ConnectionState() <= kPeerDisconnected || peer.ConnectionState() == kPeerConnected) {
    kIgnoredInState(peer.Name(), "refusal", PeerStateName(peer.ConnectionState()));
    return;
  }
  if (static_cast<int32_t>(refused.requesterId) != peer.PeerIndex() || refused.nonce != peer.LocalNonce()) {
    kIgnoredOtherId(peer.Name(), "refusal", "the host", refused.requesterId, peer.PeerIndex());
    return;
  }
  // Codes 2 and 3 leave the request to repeat until its own timeout; codes
  // above 4 mean nothing and are ignored.
  if (refused.code == 2 || refused.code == 3) {
    kRefusedRetrying(peer.Name(), refused.code);
  } else if (refused.code == 0 || refused.code == 1 || refused.code == 4) {
    kRefusedStop(peer.Name(), refused.code);
    peer.Disconnect(DisconnectReason{3, 0, 0});
  }
}

void Transport::OnConnectAccept(PeerRecord& peer, const ConnectAccept& accept) {
  if (peer.ConnectionState() <= kPeerDisconnected) {
    kIgnoredInState(peer.Name(), "accept", PeerStateName(peer.ConnectionState()));
    return;
  }
  if (static_cast<int32_t>(accept.receiverId) != peer.PeerIndex() || accept.receiverNonce != peer.LocalNonce() ||
      accept.senderNonce == 0) {
    kIgnoredOtherId(peer.Name(), "accept", accept.senderId, accept.receiverId, peer.PeerIndex());
    return;
  }
  if (link_.SessionKeyed() && peer.Outgoing() && peer.ConnectionState() == kPeerConnecting &&
      link_.IsSecured(peer.SocketSlot())) {
    KeyAgreement* agreement = AgreementOf(peer.PeerIndex());
    CipherKeyBlock send, receive;
    if (!agreement || !agreement->Derive(accept.publicKey, true, agreementSalt_, &send, &receive)) {
      kNoAgreement(peer.Name(), "the accept");
      return;
    }
    // The host already has the keys: this side seals with them at once.
    for (int32_t i = 0; i < peer.EndpointCount(); ++i) link_.BindAgreed(peer.Endpoints()[i], send, receive, true);
    agreement->Clear();
  }
  if (peer.ConnectionState() >= kPeerAccepted && static_cast<int32_t>(accept.senderId) != peer.RemoteIndex()) {
    kRestart(peer.Name(), static_cast<int32_t>(accept.senderId), peer.RemoteIndex());
    const int32_t keep = peer.PrimaryHasSent() ? -1 : peer.PeerIndex();
    NetEndpoint endpoints[kMaxPeerEndpoints];
    const int32_t count = peer.EndpointCount();
    for (int32_t i = 0; i < count; ++i) endpoints[i] = peer.Endpoints()[i];
    const uint32_t nonce = peer.LocalNonce();
    peer.Disconnect(DisconnectReason{4, 0, 0});
    peer.Start(endpoints, count, false, keep);
    // The other side answered this side's nonce; it stays.
    peer.KeepLocalNonce(nonce);
  }
  kAcceptTaken(peer.Name(), accept.senderId, peer.PeerIndex());
  peer.OnAccepted(static_cast<int32_t>(accept.senderId), accept.senderNonce);
}

void Transport::OnDisconnectNotice(PeerRecord& peer, const DisconnectNotice& notice) {
  if (peer.ConnectionState() <= kPeerDisconnected) {
    kIgnoredInState(peer.Name(), "disconnect notice", PeerStateName(peer.ConnectionState()));
    return;
  }
  if (static_cast<int32_t>(notice.receiverId) != peer.PeerIndex() || notice.receiverNonce != peer.LocalNonce()) {
    kIgnoredOtherId(peer.Name(), "disconnect notice", notice.senderId, notice.receiverId, peer.PeerIndex());
    return;
  }
  kRemoteGone(peer.Name(), notice.reason, DisconnectReasonName(static_cast<int32_t>(notice.reason)));
  peer.Disconnect(DisconnectReason{7, static_cast<int32_t>(notice.reason), static_cast<int32_t>(notice.detail)});
}

bool Transport::GetPeerStats(int32_t peer, PeerStatsRecord* out) {
  if (out == nullptr) return false;
  // A record handed in again for another peer keeps nothing of the last.
  *out = PeerStatsRecord{};
  PeerRecord* record = Peer(peer);
  if (record == nullptr) return false;
  out->valid = 1;
  const std::string_view name = record->Name().View();
  const size_t n = name.size() < sizeof(out->addressText) - 1 ? name.size() : sizeof(out->addressText) - 1;
  std::memcpy(out->addressText, name.data(), n);
  out->addressText[n] = 0;
  // Per meter: bits per second as an integer and packets per second.
  PeerMeters& m = record->Meters();
  out->sendRateScaled = static_cast<int32_t>(m.sent.ValueRate() * 8.0f);
  out->sendRate = m.sent.CountRate();
  out->receiveRateScaled = static_cast<int32_t>(m.received.ValueRate() * 8.0f);
  out->receiveRate = m.received.CountRate();
  out->thirdRateScaled = static_cast<int32_t>(m.acknowledged.ValueRate() * 8.0f);
  out->thirdRate = m.acknowledged.CountRate();
  // The round-trip estimates, the timeout, the loss percentage and the mean
  // round trip of the last samples.
  const PeerEstimates& e = record->Estimates();
  out->blockValue = e.srtt;
  out->estimates[0] = e.rttvar;
  out->estimates[1] = e.rttvarPrev;
  out->estimates[2] = e.rttvarPrev2;
  out->startValue = static_cast<uint32_t>(e.rto);
  out->firstRatio = m.lossSamples.Average() * 100.0f;
  out->secondRatio = m.rttSamples.Average();
  return true;
}

}  // namespace engine
