#include "net/transport/net_link.h"

#include <cstring>

#include "net/transport/net_log.h"
#include "net/transport/payload_codecs.h"
#include "net/transport/peer_event_table.h"
#include "net/transport/transport_clock.h"
#include "net/transport/transport_settings.h"

namespace engine {

namespace {

constexpr const char* kLinkCategory = "net.link";

const NetLogSite kShortBody{4, kLinkCategory, "link packet of {} bytes dropped: the header takes {}"};
const NetLogSite kReservedBit{4, kLinkCategory, "link packet dropped: reserved bit set"};
const NetLogSite kBadVersion{4, kLinkCategory, "link packet dropped: version {}"};
const NetLogSite kBadTagMode{4, kLinkCategory, "link packet dropped: tag mode 3"};
const NetLogSite kForeignPeerPacket{4, kLinkCategory,
                                    "peer packet from {} ({} bytes) dropped: not its connection's nonce"};
const NetLogSite kTooLong{5, kLinkCategory, "link packet dropped: payload {} bytes, room {}"};
// What arrives from outside that does not open is the sender's doing: a
// warning, counted once a report interval.
const NetLogSite kShortSecured =
    NetLogSite::Counted(4, kLinkCategory, "datagram from {} shorter than its security header");
const NetLogSite kTracedTooLong{5, kLinkCategory, "connectionless stream of {} bytes refused: the packet holds {}"};
const NetLogSite kOversizedPacket{5, kLinkCategory, "packet of {} bytes dropped: the limit is {}"};
const NetLogSite kNotSealed{6, kLinkCategory, "packet to {} cannot be sealed"};
const NetLogSite kNoSocket{4, kLinkCategory, "datagram of {} bytes ({}) to {}: no socket"};
const NetLogSite kUnreachable{5, kLinkCategory, "datagram of {} bytes ({}) to {}: host unreachable"};
const NetLogSite kWouldBlock{4, kLinkCategory, "datagram of {} bytes ({}) to {}: the socket would block"};
const NetLogSite kSendFailed{4, kLinkCategory, "datagram send gave {} for {} bytes ({}) to {}"};
const NetLogSite kIssue{5, kNetIssueCategory, "network issue {} on peer {}: {}"};
const NetLogSite kOpenFailed{5, kLinkCategory, "socket for {} not opened"};
const NetLogSite kReceiveFailed{5, kLinkCategory, "receive failed: {}"};
const NetLogSite kNoSender{5, kLinkCategory, "datagram of {} bytes without a sender dropped"};
const NetLogSite kBudgetReached{4, kLinkCategory,
                                "poll budget reached: {} datagrams read in {} ms (budget {} datagrams, {} ms); "
                                "the rest wait for the next frame"};
constexpr int32_t kDefaultPollTimeBudgetMs = 4;
constexpr int32_t kBudgetClockEvery = 16;
const NetLogSite kKeyAdded{3, kLinkCategory, "pending key {} ({})", false};
const NetLogSite kLocalKey{3, kLinkCategory, "local key {} ({})", false};
const NetLogSite kSecurityReset{3, kLinkCategory, "packet security reset", false};
const NetLogSite kBoundFailed =
    NetLogSite::Counted(4, kLinkCategory, "bound key {} of {} does not open the datagram, nor does any other");
const NetLogSite kJoinKeyFromBound{2, kLinkCategory, "{} sealed with the join key {} its agreed keys were in use"};
const NetLogSite kMovedBudget{2, kLinkCategory,
                              "datagram from {} not tried against the other endpoints' keys: the poll's {} are spent"};
const NetLogSite kNoKey = NetLogSite::Counted(4, kLinkCategory, "no key opens the datagram from {}");
const NetLogSite kBound{3, kLinkCategory, "key {} bound to {}"};
const NetLogSite kAgreedInUse{2, kLinkCategory, "{} seals with the agreed keys"};
const NetLogSite kNotSessionKeyed =
    NetLogSite::Counted(4, kLinkCategory,
                        "datagram from {} does not open with this session's keys (a sender with another "
                        "session.secret, or none)");
const NetLogSite kRebound{4, kLinkCategory, "key {} of {} replaced by key {}"};
const NetLogSite kSealFailed{6, kLinkCategory, "key {} failed to seal for {}"};
const NetLogSite kNoLocalKey{6, kLinkCategory, "no local key to seal with"};
const NetLogSite kDatagramIn{2, kLinkCategory, "datagram of {} bytes from {}"};
const NetLogSite kDatagramOut{2, kLinkCategory, "datagram of {} bytes ({}) to {}"};
const NetLogSite kPacketTrace{1, kLinkCategory, "packet {} carried message {}"};
const NetLogSite kPacketSize{1, kLinkCategory, "packet {} {} {} bytes on the wire"};

const char* KindLabel(int32_t kind) { return kind == kConnectionlessPacket ? "connectionless" : "peer"; }

}  // namespace

NetLink::NetLink(SocketSystem* system) : system_(system) {}

NetLink::~NetLink() {
  Shutdown();
  ResetSecurity();
  delete keyPool_;
  keyPool_ = nullptr;
}

bool NetLink::Init() {
  for (RateMeter* m : {&sentMeter_, &receivedMeter_, &sentWireMeter_, &receivedWireMeter_}) m->Init(2000);
  limit_ = net_settings::DatagramLimit.Value();
  if (limit_ < 0) limit_ = 0;
  datagramBuffer_.assign(static_cast<size_t>(limit_), 0);
  sendBuffer_.assign(static_cast<size_t>(limit_), 0);
  // Room for the frame header and the codec's bound of the largest body.
  compressBuffer_.assign(static_cast<size_t>(2 + 2 + CompressBound(limit_)), 0);
  batchFrames_.assign(compressBuffer_.size() * kMaxLinkBatch, 0);
  batchCount_ = 0;
  initialised_ = true;
  return true;
}

void NetLink::Shutdown() {
  CloseAllSockets();
  connectionless_ = nullptr;
  initialised_ = false;
}

bool NetLink::IsSecured(int32_t slot) const {
  return net_settings::PacketSecurity.Value() && slot >= 0 && slot < kMaxLinkSlots && !slots_[slot].plain;
}

int32_t NetLink::GetMaxPayload(int32_t slot) const {
  return limit_ - kLinkHeaderBytes - GetSecurityOverhead(slot);
}

bool NetLink::GetDatagramLimit(bool unaligned, uint32_t* out) const {
  // Before Init the link has not taken its limit yet: the setting's is the
  // one it will take.
  const int32_t limit = initialised_ ? limit_ : net_settings::DatagramLimit.Value();
  const int32_t value = unaligned ? limit : limit & ~int32_t{7};
  if (value < 0) return false;
  if (out) *out = static_cast<uint32_t>(value);
  return true;
}

bool NetLink::LocalAddress(int32_t slot, NetEndpoint* out) const {
  return SlotOpen(slot) && slots_[slot].Query(out);
}

bool NetLink::OpenSocket(int32_t slot, const NetEndpoint& address, bool broadcast) {
  if (slot < 0 || slot >= kMaxLinkSlots || !system_) return false;
  SocketSlot& s = slots_[slot];
  // Bound to the address's ports, non-blocking, broadcast when asked, the
  // system joining received datagrams where it can (a batch sent with
  // segmentation offload then arrives in one buffer, which the link cuts
  // apart), read through the receive queue.
  if (s.Create(address.kind) && s.CloseRegistration(*system_, address) && s.SetMode(*system_, 0) &&
      (!broadcast || s.ForwardA(*system_, 2, 1))) {
    s.ForwardB(*system_);
    if (s.Register(*system_)) return true;
  }
  s.Release(*system_);
  kOpenFailed(address.Describe());
  return false;
}

int32_t NetLink::OpenAnySocket(const NetEndpoint& address) {
  for (int32_t slot = 0; slot < kMaxLinkSlots; ++slot)
    if (!slots_[slot].link && OpenSocket(slot, address, true)) return slot;
  return -1;
}

void NetLink::CloseSocket(int32_t slot) {
  if (slot < 0 || slot >= kMaxLinkSlots || !system_) return;
  slots_[slot].Release(*system_);
}

void NetLink::CloseAllSockets() {
  for (int32_t slot = 0; slot < kMaxLinkSlots; ++slot) CloseSocket(slot);
}

bool NetLink::ReadAndDeliver(int32_t slot, const NetEndpoint& from, int32_t receiveTime, const uint8_t* body,
                             int32_t length) {
  if (length < kLinkHeaderBytes) {
    kShortBody(length, kLinkHeaderBytes);
    return false;
  }
  if (body[1] & 0x4) return kReservedBit(), false;
  if (body[0] != kLinkPacketVersion) return kBadVersion(body[0]), false;
  if ((body[1] & 3) == 3) return kBadTagMode(), false;
  LinkPacket packet;
  packet.kind = (body[1] >> 3) & 3;
  packet.tagMode = body[1] & 3;
  packet.socketIndex = slot;
  packet.endpoint = from;
  packet.receiveTime = receiveTime;
  packet.payload = body + kLinkHeaderBytes;
  packet.length = length - kLinkHeaderBytes;
  if (packet.kind == kPeerPacket) {
    if (packet.length < kPeerNonceBytes) return kShortBody(length, kLinkHeaderBytes + kPeerNonceBytes), false;
    std::memcpy(&packet.nonce, packet.payload, sizeof packet.nonce);
    packet.payload += kPeerNonceBytes;
    packet.length -= kPeerNonceBytes;
  }
  const int32_t room = packet.kind == kPeerPacket ? GetMaxPeerPayload(slot) : GetMaxPayload(slot);
  if (packet.length > room) {
    kTooLong(packet.length, room);
    return false;
  }
  receivedMeter_.Add(packet.length);
  receivedWireMeter_.Add(LinkPacket::WireSize(packet.length));
  BitReader reader;
  reader.Init(packet.tagMode);
  ConstBitBufferView view{packet.payload, packet.length};
  reader.AttachBuffer(&view, 0, packet.length * 8);
  if (packet.kind == kConnectionlessPacket) {
    if (connectionless_)
      connectionless_->OnPacket(slot, from, static_cast<uint32_t>(receiveTime), &reader);
  } else if (packet.kind == kPeerPacket && peers_ && packet.length > 0) {
    LinkPeer* peer = peers_->FindPeer(slot, from, true);
    if (peer && peer->ConnectionState() > 2) {
      // Nothing of a packet acts (sequence window, acknowledgements,
      // messages) unless it carries the nonce this side gave the peer.
      // A peer with agreed keys speaks with them only: the join key, which
      // every holder of the secret has, does not speak for it.
      if (packet.nonce != peer->LocalNonce() || (opened_ && !OpenedWithKeyOf(from))) {
        ++foreignPeerPackets_;
        kForeignPeerPacket(from.Describe(), packet.length);
      } else {
        peer->ReceivePacket(&reader, LinkPacket::WireSize(packet.length), receiveTime);
      }
    }
  }
  reader.ReleaseErrorText();
  return true;
}

int32_t NetLink::Poll(int32_t maxDatagrams) {
  if (!initialised_ || !system_) return 0;
  // Every datagram read counts against the budget, delivered or dropped:
  // a flood of datagrams that are dropped costs the frame no more than a
  // flood of good ones. The clock is read once per kBudgetClockEvery.
  int32_t budgetMs = net_settings::PollTimeBudget.Value();
  if (budgetMs <= 0) budgetMs = kDefaultPollTimeBudgetMs;
  const int32_t start = GetUnfrozenTransportTimeMs();
  int32_t delivered = 0, read = 0;
  bool empty = false;
  movedBudget_ = kMovedKeyBudget;
  while (!empty) {
    if (read >= maxDatagrams ||
        (read > 0 && read % kBudgetClockEvery == 0 && GetUnfrozenTransportTimeMs() - start >= budgetMs)) {
      ++budgetStops_;
      kBudgetReached(read, GetUnfrozenTransportTimeMs() - start, maxDatagrams, budgetMs);
      break;
    }
    int32_t slot = -1, length = 0, time = 0;
    bool dropped = false;
    NetEndpoint from;
    for (int32_t s = 0; s < kMaxLinkSlots && slot < 0 && !dropped; ++s) {
      if (!slots_[s].link) continue;
      SlotBuffer view{datagramBuffer_.data(), limit_};
      const int32_t n = slots_[s].Receive(*system_, &view, &from, &time);
      if (n > 0) {
        // The endpoint's text is made only when the trace is written: this
        // runs for every datagram.
        if (kDatagramIn.Writes()) kDatagramIn(n, from.Describe());
        if (from.Empty()) {
          kNoSender(n);
          dropped = true;
          continue;
        }
        slot = s;
        length = n;
      } else if (n == kDatagramDropped) {
        dropped = true;
      } else if (n < 0 && n != -2) {
        kReceiveFailed(n);
      }
    }
    if (dropped) {
      ++read;
      ++droppedDatagrams_;
      continue;
    }
    if (slot < 0) {
      empty = true;
      break;
    }
    ++read;
    ++delivered;
    const int32_t overhead = GetSecurityOverhead(slot);
    if (length < overhead) {
      kShortSecured(from.Describe());
      continue;
    }
    opened_ = nullptr;
    // A datagram no key opens was said (and counted) by the opening.
    if (overhead && !OpenIncoming(datagramBuffer_.data(), length, from)) continue;
    if (overhead) ++openedCount_;
    ReadAndDeliver(slot, from, time, datagramBuffer_.data() + overhead, length - overhead);
    opened_ = nullptr;
  }
  return delivered;
}

void NetLink::WriteLinkDatagram(uint8_t* at, const LinkPacket& packet, int32_t head) {
  at[0] = kLinkPacketVersion;
  at[1] = static_cast<uint8_t>((packet.tagMode & 3) | ((packet.kind & 3) << 3));
  if (packet.kind == kPeerPacket) std::memcpy(at + kLinkHeaderBytes, &packet.nonce, sizeof packet.nonce);
  if (packet.length > 0) std::memcpy(at + head, packet.payload, static_cast<size_t>(packet.length));
}

bool NetLink::SendPacket(const LinkPacket& packet) {
  const int32_t slot = packet.socketIndex;
  const int32_t base = GetSecurityOverhead(slot);
  const int32_t head = kLinkHeaderBytes + (packet.kind == kPeerPacket ? kPeerNonceBytes : 0);
  const int32_t total = packet.length + head + base;
  if (total > limit_ || packet.length < 0) {
    kOversizedPacket(total, limit_);
    return false;
  }
  // Batched and unsealed through a codec that passes bytes through, the
  // datagram is put together in its frame of the batch, where the codec
  // would only have copied it.
  if (batching_ && base == 0 && system_ && SlotOpen(slot)) {
    uint8_t* frame = NextBatchFrame();
    if (uint8_t* into = system_->Queue().OpenPlainFrame(frame, total, static_cast<int32_t>(compressBuffer_.size()))) {
      WriteLinkDatagram(into, packet, head);
      batch_[batchCount_++] = BatchedDatagram{slot, packet.kind, total, packet.length, total + 2, packet.endpoint};
      return true;
    }
  }
  uint8_t* body = sendBuffer_.data();
  WriteLinkDatagram(body + base, packet, head);
  if (base && !SealOutgoing(body, total, packet.endpoint)) {
    kNotSealed(packet.endpoint.Describe());
    return false;
  }
  if (batching_) return QueueDatagram(slot, packet.kind, packet.endpoint, body, total, packet.length);
  const int32_t sent = SendDatagram(slot, packet.kind, packet.endpoint, body, total);
  CountSent(sent, packet.length);
  return sent >= 1;
}

void NetLink::CountSent(int32_t sent, int32_t payloadLength) {
  if (sent < 1) return;
  sentMeter_.Add(sent);
  sentWireMeter_.Add(LinkPacket::WireSize(payloadLength));
}

bool NetLink::QueueDatagram(int32_t slot, int32_t kind, const NetEndpoint& to, const uint8_t* body, int32_t length,
                            int32_t payloadLength) {
  if (!SlotOpen(slot) || !system_) {
    kNoSocket(length, KindLabel(kind), to.Describe());
    return false;
  }
  uint8_t* frame = NextBatchFrame();
  const int32_t n = system_->Queue().EncodeFrame(body, length, frame, static_cast<int32_t>(compressBuffer_.size()));
  if (n <= 0) {
    kSendFailed(-3, length, KindLabel(kind), to.Describe());
    return false;
  }
  batch_[batchCount_++] = BatchedDatagram{slot, kind, length, payloadLength, n, to};
  return true;
}

uint8_t* NetLink::NextBatchFrame() {
  if (batchCount_ == kMaxLinkBatch) {
    FlushBatch();
    batching_ = true;
  }
  return batchFrames_.data() + compressBuffer_.size() * static_cast<size_t>(batchCount_);
}

void NetLink::FlushBatch() {
  batching_ = false;
  const int32_t count = batchCount_;
  batchCount_ = 0;
  if (count == 0) return;
  const size_t capacity = compressBuffer_.size();
  LinkDatagram* frames = flushFrames_;
  int32_t* index = flushIndex_;
  for (int32_t slot = 0; slot < kMaxLinkSlots; ++slot) {
    int32_t n = 0;
    for (int32_t i = 0; i < count; ++i) {
      if (batch_[i].slot != slot) continue;
      frames[n].data = batchFrames_.data() + capacity * static_cast<size_t>(i);
      frames[n].size = batch_[i].frameLength;
      frames[n].endpoint = batch_[i].to;
      frames[n].result = 0;
      index[n++] = i;
    }
    if (n == 0) continue;
    if (system_) slots_[slot].SendBatch(*system_, frames, n);
    for (int32_t k = 0; k < n; ++k) {
      const BatchedDatagram& d = batch_[index[k]];
      const int32_t r = system_ ? frames[k].result : -3;
      if (r != d.frameLength) OnSendResult(slot, d.kind, d.to, d.length, r);
      CountSent(r, d.payloadLength);
    }
  }
}

void NetLink::ReportSendIssue(int32_t slot, const NetEndpoint& to, int32_t kind, const char* text) {
  LinkPeer* peer = peers_ ? peers_->FindPeer(slot, to, false) : nullptr;
  if (!peer) return;
  const int32_t row = peer->ConnectionId();
  if (GetPeerEventTable().NoteEvent(row < 0 ? -1 : row, kind, text, 0, -1)) kIssue(kind, row, text);
}

int32_t NetLink::SendDatagram(int32_t slot, int32_t kind, const NetEndpoint& to, const uint8_t* body, int32_t length) {
  if (kDatagramOut.Writes()) kDatagramOut(length, KindLabel(kind), to.Describe());
  if (!SlotOpen(slot) || !system_) {
    kNoSocket(length, KindLabel(kind), to.Describe());
    return 0;
  }
  const int32_t frame = system_->Queue().EncodeFrame(body, length, compressBuffer_.data(),
                                                     static_cast<int32_t>(compressBuffer_.size()));
  if (frame <= 0) {
    kSendFailed(-3, length, KindLabel(kind), to.Describe());
    return -3;
  }
  SlotFrame view{compressBuffer_.data(), frame};
  const int32_t r = slots_[slot].Send(*system_, &view, to);
  if (r != frame) OnSendResult(slot, kind, to, length, r);
  return r;
}

void NetLink::OnSendResult(int32_t slot, int32_t kind, const NetEndpoint& to, int32_t length, int32_t r) {
  if (r == -1) {
    kUnreachable(length, KindLabel(kind), to.Describe());
    LinkPeer* peer = peers_ ? peers_->FindPeer(slot, to, false) : nullptr;
    if (peer && peer->ConnectionState() > 2) peer->SetSendFailed();
  } else if (r == -2) {
    kWouldBlock(length, KindLabel(kind), to.Describe());
    ReportSendIssue(slot, to, 15, "socket would block");
  } else if (r < 0) {
    kSendFailed(r, length, KindLabel(kind), to.Describe());
    ReportSendIssue(slot, to, 17, "datagram send failed");
  } else {
    kSendFailed(r, length, KindLabel(kind), to.Describe());
    ReportSendIssue(slot, to, 16, "datagram sent short");
  }
}

LinkPacket NetLink::PacketOf(int32_t kind, int32_t slot, BitWriter* writer, const NetEndpoint& to) {
  LinkPacket packet;
  packet.kind = kind;
  packet.tagMode = static_cast<uint8_t>(writer->modeByte & 3);
  packet.socketIndex = slot;
  packet.endpoint = to;
  packet.payload = writer->buffer;
  packet.length = writer->BytesWritten();
  return packet;
}

void NetLink::SendBitStream(int32_t slot, BitWriter* writer, const NetEndpoint& to, int32_t* wireSize,
                            uint32_t nonce) {
  LinkPacket packet = PacketOf(kPeerPacket, slot, writer, to);
  packet.nonce = nonce;
  if (wireSize) *wireSize = LinkPacket::WireSize(packet.length);
  SendPacket(packet);
}

void NetLink::SendTracedBitStream(int32_t slot, BitWriter* writer, const int32_t* messageIds, int32_t count,
                                  const NetEndpoint& to) {
  const LinkPacket packet = PacketOf(kConnectionlessPacket, slot, writer, to);
  const int32_t traceId = NextPacketTraceId();
  // A stream past the packet's room is refused here, in the stream's own
  // terms; its messages are still traced, with nothing on the wire.
  const int32_t capacity = GetMaxPayload(slot);
  int32_t wire = 0;
  if (packet.length > capacity) {
    kTracedTooLong(packet.length, capacity);
  } else {
    SendPacket(packet);
    wire = LinkPacket::WireSize(packet.length);
  }
  for (int32_t i = 0; i < count; ++i) kPacketTrace(traceId, messageIds[i]);
  kPacketSize(traceId, KindLabel(packet.kind), wire);
}

void NetLink::AddPendingKeys(std::vector<CipherKeyBlock>* blocks) {
  if (net_settings::PacketSecurity.Value()) {
    if (!keyPool_) keyPool_ = new CipherKeyPool();
    for (CipherKeyBlock& b : *blocks) {
      if (!b.keyId) b.keyId = ComputeKeyId(b);
      kKeyAdded(b.keyId, b.name);
      keyPool_->AddKey(b);
    }
  }
  blocks->clear();
}

void NetLink::ResetSecurity() {
  delete keyPool_;
  keyPool_ = new CipherKeyPool();
  delete localCipher_;
  localCipher_ = nullptr;
  for (Binding& b : bound_) DeleteBinding(b);
  bound_.clear();
  opened_ = nullptr;
  sessionKeyed_ = false;
  kSecurityReset();
}

void NetLink::SetLocalKey(const CipherKeyBlock& block) {
  if (!net_settings::PacketSecurity.Value()) return;
  if (!keyPool_) keyPool_ = new CipherKeyPool();
  PacketCipher* cipher = new PacketCipher(block);
  kLocalKey(cipher->KeyId(), block.name);
  delete localCipher_;
  localCipher_ = cipher;
}

NetLink::Binding* NetLink::FindBinding(const NetEndpoint& endpoint) {
  for (Binding& b : bound_)
    if (b.endpoint == endpoint) return &b;
  return nullptr;
}

bool NetLink::OpenedWithKeyOf(const NetEndpoint& endpoint) const {
  if (!opened_) return false;
  // The endpoint's key: its binding's, else the standing key that opens
  // for unbound endpoints. An agreed binding that has not opened anything
  // yet still lets the standing (join) key speak for it.
  const PacketCipher* standing = keyPool_ ? keyPool_->Standing() : nullptr;
  const bool byStanding = standing && standing->KeyId() == opened_->KeyId();
  for (const Binding& b : bound_)
    if (b.endpoint == endpoint)
      return b.cipher->KeyId() == opened_->KeyId() || (b.agreed && !b.openConfirmed && byStanding);
  return byStanding;
}

void NetLink::DeleteBinding(Binding& b) {
  delete b.cipher;
  delete b.sealCipher;
  b.cipher = b.sealCipher = nullptr;
}

void NetLink::UseSessionKeys(const CipherKeyBlock& join) {
  if (!net_settings::PacketSecurity.Value()) return;
  SetLocalKey(join);
  keyPool_->SetStandingKey(join);
  sessionKeyed_ = true;
}

void NetLink::BindAgreed(const NetEndpoint& to, const CipherKeyBlock& send, const CipherKeyBlock& receive,
                         bool sealNow) {
  if (!net_settings::PacketSecurity.Value()) return;
  Binding made{to, new PacketCipher(receive), new PacketCipher(send), true, false, sealNow};
  if (Binding* present = FindBinding(to)) {
    DeleteBinding(*present);
    *present = made;
  } else {
    bound_.push_back(made);
  }
  kBound(made.cipher->KeyId(), to.Describe());
}

void NetLink::Unbind(const NetEndpoint& endpoint) {
  for (size_t i = 0; i < bound_.size(); ++i) {
    if (!(bound_[i].endpoint == endpoint)) continue;
    if (opened_ == bound_[i].cipher) opened_ = nullptr;
    DeleteBinding(bound_[i]);
    bound_[i] = bound_.back();
    bound_.pop_back();
    return;
  }
}

bool NetLink::OpenedWithAgreedKeyOf(const NetEndpoint& endpoint) const {
  if (!opened_) return false;
  for (const Binding& b : bound_)
    if (b.endpoint == endpoint) return b.agreed && b.cipher->KeyId() == opened_->KeyId();
  return false;
}

bool NetLink::HasAgreedBinding(const NetEndpoint& endpoint) const {
  for (const Binding& b : bound_)
    if (b.endpoint == endpoint) return b.agreed;
  return false;
}

void NetLink::BindLike(const NetEndpoint& to, const NetEndpoint& like) {
  Binding* source = FindBinding(like);
  // An endpoint on the standing key needs no binding.
  if (!source || to == like) return;
  Binding copy = *source;
  copy.endpoint = to;
  copy.cipher = source->cipher->Clone();
  copy.sealCipher = source->sealCipher ? source->sealCipher->Clone() : nullptr;
  if (Binding* present = FindBinding(to)) {
    DeleteBinding(*present);
    *present = copy;
  } else {
    bound_.push_back(copy);
  }
  Binding* moved = FindBinding(to);
  kBound(moved->cipher->KeyId(), to.Describe());
}

void NetLink::UseProcessKey() {
  const CipherKeyBlock* block = ProcessKeyBlock();
  if (!net_settings::PacketSecurity.Value() || !block) return;
  SetLocalKey(*block);
  keyPool_->SetStandingKey(*block);
}

bool NetLink::OpenIncoming(uint8_t* body, int32_t length, const NetEndpoint& from) {
  opened_ = nullptr;
  if (length < kSecurityHeaderBytes) return false;
  Binding* binding = FindBinding(from);
  if (binding) {
    if (binding->cipher->Open(body, length)) {
      opened_ = binding->cipher;
      // The other side seals with the agreed keys: so does this one now.
      if (binding->agreed && !binding->openConfirmed) {
        binding->openConfirmed = binding->sealReady = true;
        kAgreedInUse(from.Describe());
      }
      return true;
    }
  }
  PacketCipher* standing = keyPool_ ? keyPool_->Standing() : nullptr;
  PacketCipher* found = keyPool_ ? keyPool_->TakeMatching(body, length, standing == nullptr) : nullptr;
  if (!found && standing) {
    if (standing->Open(body, length)) {
      // A bound endpoint under the join key: until the other side has the
      // agreed keys (its datagrams of the handshake) that is how it seals;
      // after, a datagram sent before the switch or a restarted process.
      // The transport decides what such a datagram may speak for.
      if (binding) kJoinKeyFromBound(from.Describe(), binding->openConfirmed ? "after" : "before");
      opened_ = standing;
      return true;
    }
    if (keyPool_->Count() > 0) keyPool_->LogKeyIds();
  }
  if (!found) {
    // A participant that moved to a new endpoint still seals with the key
    // bound to its old one. Such a datagram is delivered without binding
    // the new endpoint: only a move the transport takes binds it.
    if (!binding && OpenMoved(body, length, from)) return true;
    // Something is wrong only here: no key this side holds opens it.
    if (binding) kBoundFailed(binding->cipher->KeyId(), from.Describe());
    else if (sessionKeyed_) kNotSessionKeyed(from.Describe());
    else kNoKey(from.Describe());
    return false;
  }
  if (!binding) {
    kBound(found->KeyId(), from.Describe());
    bound_.push_back(Binding{from, found});
  } else {
    kRebound(binding->cipher->KeyId(), from.Describe(), found->KeyId());
    delete binding->cipher;
    binding->cipher = found;
  }
  opened_ = found;
  return true;
}

bool NetLink::OpenMoved(uint8_t* body, int32_t length, const NetEndpoint& from) {
  // A NAT that maps the participant anew mostly keeps its address and
  // gives it another port: the bindings of the same address (few) are
  // tried for every datagram. The others cost one opening each from a
  // budget of the poll, so a flood from unknown addresses costs at most
  // that many per frame whatever the number of bindings; a participant
  // whose address changed gets through once the flood leaves budget.
  NetEndpoint host = from;
  host.SetPorts(0, 0);
  auto sameHost = [&](const Binding& b) {
    NetEndpoint e = b.endpoint;
    e.SetPorts(0, 0);
    return e == host;
  };
  for (Binding& b : bound_) {
    if (!sameHost(b)) continue;
    ++movedKeyTries_;
    if (!b.cipher->Open(body, length)) continue;
    opened_ = b.cipher;
    return true;
  }
  for (Binding& b : bound_) {
    if (sameHost(b)) continue;
    if (movedBudget_ <= 0) {
      ++movedBudgetStops_;
      kMovedBudget(from.Describe(), kMovedKeyBudget);
      return false;
    }
    --movedBudget_;
    ++movedKeyTries_;
    if (!b.cipher->Open(body, length)) continue;
    opened_ = b.cipher;
    return true;
  }
  return false;
}

bool NetLink::SealOutgoing(uint8_t* body, int32_t length, const NetEndpoint& to) {
  for (Binding& b : bound_) {
    if (!(b.endpoint == to)) continue;
    if (!b.sealCipher) return b.cipher->Seal(body, length);
    if (b.sealReady) return b.sealCipher->Seal(body, length);
    break;  // agreed keys the other side may not have yet: the join key
  }
  if (!localCipher_) {
    kNoLocalKey();
    return false;
  }
  if (localCipher_->Seal(body, length)) return true;
  kSealFailed(localCipher_->KeyId(), to.Describe());
  return false;
}

}  // namespace engine
