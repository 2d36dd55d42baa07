#include "net/session/transport_bridge.h"

#include <algorithm>

#include "engine/log.h"
#include "net/session/connection_manager.h"
#include "net/session/host_replica_provider.h"
#include "net/session/session_secret.h"
#include "net/transport/peer_event_table.h"
#include "net/transport/transport_clock.h"
#include "net/transport/transport_settings.h"
#include "net/transport/unreliable_channel.h"
#include "script/bitstream/message_header.h"

namespace engine {

namespace {


bool ValidPeer(int32_t peer) { return peer >= 0 && peer < kSessionPeerCount; }

SendClass ClassOf(int32_t sendClass) {
  switch (sendClass) {
    case 0: return SendClass::Primary;
    case 1: return SendClass::Secondary;
    default: return SendClass::Unreliable;
  }
}

// The sink's payload goes with its bit count in front, so a receiver whose
// slot has no handler reads past it and keeps the packet's other sections.
constexpr FieldKey kSinkBitsKey = FieldKey::Make(0x3c9a6e21u);
constexpr int32_t kSinkBitsWidth = 16;
// How far a packet's room for a sink's payload moves with the header's
// acknowledgements alone.
constexpr int32_t kRoomJitterBits = 64;
BitStreamMessage kSinkBitsRead{"packet sink: the payload's bit count could not be read", -1};
BitStreamMessage kSinkBitsRange{"packet sink: the payload's bit count passes the packet", -1};
BitStreamMessage kSinkKindRead{"packet sink: the message kind of the payload could not be read", -1};
static_assert(kPayloadNotTaken == SectionProvider::kProviderNotTaken);

}  // namespace

void TransportBridge::CreateStatusBoard(TransportEventListener* listener) {
  listener_ = listener;
  board_ = std::make_unique<PeerStatusBoard>(listener, this);
}

void TransportBridge::DeleteStatusBoard() {
  board_.reset();
  listener_ = nullptr;
}

int32_t TransportBridge::CloseReasonOf(int32_t peer) const {
  return ValidPeer(peer) && transport_->PeerState(peer) < kPeerConnecting ? records_[peer].code : 0;
}

bool TransportBridge::CopyPeerEndpoint(int32_t peer, NetEndpoint* out) const {
  PeerRecord* record = ValidPeer(peer) ? transport_->Peer(peer) : nullptr;
  if (record == nullptr || record->EndpointCount() == 0) return false;
  *out = record->Endpoints()[0];
  return true;
}

int32_t TransportBridge::PeerIndexFor(int32_t socketIndex, const NetEndpoint& endpoint) {
  for (int32_t i = 0; i < transport_->PeerCount() && i < kSessionPeerCount; ++i) {
    PeerRecord* peer = transport_->Peer(i);
    if (peer != nullptr && peer->SocketSlot() == socketIndex && peer->HasEndpoint(endpoint)) return i;
  }
  const int32_t peer = transport_->Connect(socketIndex, endpoint);
  if (!ValidPeer(peer)) return -1;
  records_[peer] = PeerDisconnectRecord{};
  seenState_[peer] = transport_->PeerState(peer);
  return peer;
}

void TransportBridge::NoteGone(int32_t peer) {
  seenState_[peer] = kPeerClosed;
  if (listener_ != nullptr) listener_->SetSlotState(peer, 0, 0);
}

void TransportBridge::DisconnectPeer(int32_t peer, uint32_t reasonHash) {
  if (!ValidPeer(peer)) return;
  transport_->Disconnect(peer, static_cast<int32_t>(reasonHash));
  records_[peer] = PeerDisconnectRecord{8, 0, reasonHash};
  NoteGone(peer);
}

void TransportBridge::DisconnectAll(uint32_t reasonHash) {
  for (int32_t i = 0; i < kSessionPeerCount; ++i) {
    if (transport_->PeerState(i) > kPeerDisconnected) DisconnectPeer(i, reasonHash);
  }
}

PeerDisconnectRecord TransportBridge::GetDisconnectRecord(int32_t peer) {
  if (!ValidPeer(peer) || transport_->PeerState(peer) >= kPeerConnecting) return PeerDisconnectRecord{};
  return records_[peer];
}

void TransportBridge::ResetConnections() {
  transport_->ResetConnections();
  for (int32_t i = 0; i < kSessionPeerCount; ++i) seenState_[i] = kPeerClosed;
}

void TransportBridge::CopyPeerEndpoint(int32_t peer, NetEndpoint* out) { *out = transport_->GetPeerEndpoint(peer); }

// The mode the peer's record writes its packets in: messages for the peer
// are written in it too.
uint8_t TransportBridge::GetPeerFlagByte(int32_t peer) { return transport_->GetPeerFlagByte(peer); }

void TransportBridge::AddPacketSink(int32_t peer, int32_t kind, PacketSink* sink) {
  if (!ValidPeer(peer) || (kind != 0 && kind != 1)) return;
  sinks_[peer][kind].push_back(sink);
  const int32_t first = kind == 0 ? 0 : 1;
  const int32_t end = kind == 0 ? 1 : kSinkSections;
  for (int32_t s = first; s < end; ++s) {
    if (sections_[peer][s].sink != nullptr) continue;
    sections_[peer][s].sink = sink;
    break;
  }
  OfferSection(peer);
}

bool TransportBridge::SinkSection::HasData(int32_t peer) { return sink != nullptr && sink->WantsToWrite(peer); }

bool TransportBridge::SinkSection::Write(int32_t peer, int32_t sequence, BitWriter* writer) {
  if (sink == nullptr || !writer->WriteInt32B(kSinkBitsKey, kSinkBitsWidth, 0)) return false;
  const int32_t countAt = writer->cursorBit - kSinkBitsWidth;
  const int32_t start = writer->cursorBit;
  // The update is a message of kind 1 (body only); the room the update
  // writers are given is what is left after it.
  if (!writer->WriteInt32(kMessageKindKey, kMessageKindBits, 1)) return false;
  if (passPackets < kMaxPacketsPerUpdate) passRooms[passPackets] = writer->BitsLeft();
  ++passPackets;
  const int32_t staged = sequence >= 0 ? sink->PutStagedPayload(peer, sequence, writer) : 0;
  if (staged < 0) return false;
  if (staged == 0 && !sink->WritePayload(peer, sequence, writer)) return false;
  const int32_t end = writer->cursorBit;
  const int32_t bits = end - start;
  if (bits >= (1 << kSinkBitsWidth)) return false;
  // The count goes into the field written in front of the payload.
  writer->cursorBit = countAt;
  writer->PokeSmall(static_cast<uint8_t>(bits & 0xff), 8);
  writer->cursorBit = countAt + 8;
  writer->PokeSmall(static_cast<uint8_t>(bits >> 8), 8);
  writer->cursorBit = end;
  return true;
}

int32_t TransportBridge::SinkSection::Read(int32_t peer, int32_t sequence, BitReader* reader) {
  uint32_t bits = 0;
  if (!reader->ReadInt32B(kSinkBitsKey, kSinkBitsWidth, &bits)) {
    reader->Fail(&kSinkBitsRead);
    return 1;
  }
  if (static_cast<int64_t>(bits) > reader->BitsLeft()) {
    reader->Fail(&kSinkBitsRange);
    return 1;
  }
  const int32_t end = reader->cursorBit + static_cast<int32_t>(bits);
  // The handler reads inside the payload only.
  const int32_t capacity = reader->bitCapacity;
  reader->bitCapacity = end - reader->startBit;
  int32_t kind = 0;
  if (!reader->ReadInt32(kMessageKindKey, kMessageKindBits, &kind)) {
    reader->bitCapacity = capacity;
    reader->Fail(&kSinkKindRead);
    return 1;
  }
  // Kinds 0 and 1 are read by the update reader (no update has a lead-in);
  // kind 2 and above carry nothing this program reads, and are skipped.
  const int32_t result =
      kind >= 2 ? 0 : (sink != nullptr ? sink->ReadPayload(peer, sequence, reader) : kPayloadNotTaken);
  reader->bitCapacity = capacity;
  if (result != 0 && result != kPayloadNotTaken) return result;
  if (reader->cursorBit < end) reader->Skip(end - reader->cursorBit);
  // Not taken: the packet stands and its sender hears it was not delivered,
  // so the payload comes again once someone takes it.
  return result == kPayloadNotTaken ? SectionProvider::kProviderNotTaken : 0;
}

// Delivered out of order counts as lost: what it carried is sent again.
void TransportBridge::SinkSection::OnPacketAck(int32_t peer, int32_t sequence, bool delivered, bool outOfOrder) {
  if (sink != nullptr) sink->OnDelivery(peer, sequence, delivered, outOfOrder);
}

void TransportBridge::OnSendPass(bool starting) {
  if (starting) {
    staging_.clear();
    int32_t limit = net_settings::PacketsPerUpdate.Value();
    if (limit > kMaxPacketsPerUpdate) limit = kMaxPacketsPerUpdate;
    for (int32_t i = 0; i < kSessionPeerCount; ++i) {
      for (SinkSection& section : sections_[i]) section.passPackets = 0;
    }
    if (limit <= 0) return;
    // The handlers with a connected peer whose payload had room last time;
    // each then gets all its connections in one call.
    for (int32_t s = 0; s < kSinkSections; ++s) {
      for (int32_t i = 0; i < kSessionPeerCount && i < transport_->PeerCount(); ++i) {
        SinkSection& section = sections_[i][s];
        if (section.sink == nullptr || section.sink->handler == nullptr || section.roomCount == 0) continue;
        PeerRecord* peer = transport_->Peer(i);
        if (peer == nullptr || peer->ConnectionState() != kPeerConnected) continue;
        const ConnectionHandle handle = section.sink->ActiveHandle(i);
        if (handle == 0) continue;
        PacketHandler* handler = section.sink->handler;
        bool known = false;
        for (PacketHandler* h : staging_) known = known || h == handler;
        if (!known) staging_.push_back(handler);
      }
    }
    // In the order the pass sends, so that the first clients it needs are
    // the first written.
    for (PacketHandler* handler : staging_) {
      stages_.clear();
      for (int32_t k = 0; k < transport_->SendPassCount(); ++k) {
        const int32_t i = transport_->SendPassPeer(k);
        if (i < 0 || i >= kSessionPeerCount) continue;
        for (int32_t s = 0; s < kSinkSections; ++s) {
          SinkSection& section = sections_[i][s];
          if (section.sink == nullptr || section.sink->handler != handler || section.roomCount == 0) continue;
          PeerRecord* peer = transport_->Peer(i);
          if (peer == nullptr || peer->ConnectionState() != kPeerConnected) continue;
          const ConnectionHandle handle = section.sink->ActiveHandle(i);
          if (handle == 0) continue;
          stages_.push_back({handle, peer->TagMode(), peer->Sections().header.NewestSent() + 1, limit, section.rooms,
                             section.roomCount});
          break;  // one stage per connection and handler
        }
      }
      handler->StagePayloads(stages_.data(), static_cast<int32_t>(stages_.size()));
    }
    return;
  }
  for (PacketHandler* handler : staging_) handler->EndSendPass();
  staging_.clear();
  for (int32_t i = 0; i < kSessionPeerCount; ++i) {
    for (SinkSection& section : sections_[i]) {
      if (section.passPackets == 0) continue;
      const int32_t before = section.roomCount;
      section.roomCount = section.passPackets < kMaxPacketsPerUpdate ? section.passPackets : kMaxPacketsPerUpdate;
      for (int32_t k = 0; k < section.roomCount; ++k) {
        // A room a few bits from the one before (the header's acknowledgements
        // vary) is staged for the smaller, so that the payload fits; one far
        // smaller (a reliable message took part of the packet) for the
        // larger, as that part is seldom taken again.
        const int32_t now = section.passRooms[k];
        const int32_t last = k < before ? section.lastRooms[k] : now;
        section.lastRooms[k] = now;
        section.rooms[k] = now > last - kRoomJitterBits && now < last + kRoomJitterBits ? std::min(now, last)
                                                                                      : std::max(now, last);
      }
    }
  }
}

void TransportBridge::SinkSection::OnDetach(int32_t peer) {
  if (sink != nullptr) sink->OnReset(peer);
}

void TransportBridge::OfferSection(int32_t peer) {
  // The transport takes providers of held peers only and ignores repeats.
  for (int32_t s = 0; s < kSinkSections; ++s) {
    SinkSection& section = sections_[peer][s];
    if (section.sink != nullptr) transport_->AddSectionProvider(peer, SectionList(s), &section);
  }
}

void TransportBridge::RemovePacketSink(int32_t peer, int32_t kind, PacketSink* sink) {
  if (!ValidPeer(peer) || (kind != 0 && kind != 1)) return;
  std::vector<PacketSink*>& list = sinks_[peer][kind];
  for (size_t i = 0; i < list.size(); ++i) {
    if (list[i] != sink) continue;
    list[i] = list.back();
    list.pop_back();
    break;
  }
  for (int32_t s = 0; s < kSinkSections; ++s) {
    SinkSection& section = sections_[peer][s];
    if (section.sink != sink) continue;
    transport_->RemoveSectionProvider(peer, SectionList(s), &section);
    section.sink = nullptr;
  }
}

void TransportBridge::SendBuffer(uint32_t traceId, int32_t peer, uint8_t tagMode, const uint8_t* data, int32_t size,
                                 int32_t sendClass) {
  MessageBytes bytes{data, size};
  // The session's message id (kNoTraceId: not traced) is the transport's.
  transport_->SendBuffer(static_cast<int32_t>(traceId), peer, ClassOf(sendClass), tagMode, &bytes);
}

void TransportBridge::Broadcast(uint32_t traceId, uint8_t tagMode, const uint8_t* data, int32_t size,
                                int32_t sendClass) {
  MessageBytes bytes{data, size};
  transport_->Broadcast(static_cast<int32_t>(traceId), ClassOf(sendClass), tagMode, &bytes);
}

void TransportBridge::SendUnconnected(int32_t, const NetEndpoint& to, const uint8_t* data, int32_t size) {
  MessageBytes bytes{data, size};
  transport_->SendDatagram(to, &bytes);
}

void TransportBridge::OnDatagram(const NetEndpoint& from, const ControlMessage& message) {
  OutOfBandSource* replica = hostProvider_ != nullptr ? hostProvider_->Current() : nullptr;
  BitReader reader;
  reader.Init(message.tagMode);
  ConstBitBufferView view{message.data, message.length};
  reader.AttachBuffer(&view, 0, message.length * 8);
  DispatchOutOfBand(replica, from, &reader);
  // What a broken datagram left in the reader error text goes with it: a
  // sender of short datagrams must not fill the text the next message needs.
  reader.ReleaseErrorText();
}

bool TransportBridge::NoteEvent(int32_t peer, int32_t kind, const char* text, int32_t mode, int32_t value) {
  return GetPeerEventTable().NoteEvent(peer, kind, text, mode, value);
}

void TransportBridge::ReleaseChannel(int32_t index) {
  transport_->ReleaseChannel(index);
}

void TransportBridge::FrameUpdate() {
  framed_.clear();
  for (int32_t i = 0; i < kSessionPeerCount; ++i) {
    for (const SinkSection& section : sections_[i]) {
      PacketHandler* handler = section.sink != nullptr ? section.sink->handler : nullptr;
      if (handler == nullptr) continue;
      bool known = false;
      for (PacketHandler* h : framed_) known = known || h == handler;
      if (!known) framed_.push_back(handler);
    }
  }
  for (PacketHandler* handler : framed_) handler->OnFrameUpdate(true);
  transport_->Poll();
  transport_->Update();
  // A handler that went within the update (its sinks removed) is told no more.
  for (PacketHandler* handler : framed_) {
    bool present = false;
    for (int32_t i = 0; i < kSessionPeerCount && !present; ++i) {
      for (const SinkSection& section : sections_[i]) {
        present = present || (section.sink != nullptr && section.sink->handler == handler);
      }
    }
    if (present) handler->OnFrameUpdate(false);
  }
  for (int32_t i = 0; i < kSessionPeerCount; ++i) {
    const int32_t state = transport_->PeerState(i);
    const int32_t seen = seenState_[i];
    if (state == seen) continue;
    seenState_[i] = state;
    if (state >= kPeerConnecting) OfferSection(i);
    if (state == kPeerConnected) {
      if (board_ != nullptr) board_->OnConnectResult(i, true);
    } else if (state <= kPeerDisconnected && seen >= kPeerConnecting) {
      if (PeerRecord* record = transport_->Peer(i)) {
        const DisconnectReason& reason = record->LastDisconnect();
        records_[i] = PeerDisconnectRecord{reason.reason, reason.subReason, static_cast<uint32_t>(reason.detail)};
      }
      if (board_ == nullptr) continue;
      // An attempt that never connected failed; a connection that did is lost.
      seen == kPeerConnected ? board_->OnPeerLost(i) : board_->OnConnectResult(i, false);
    }
  }
}

void TransportBridge::BoardUpdate(bool firstEight, bool firstPeer) {
  if (board_ == nullptr) return;
  board_->Refresh();
  board_->RefreshMeters(firstEight, firstPeer);
}

void TransportBridge::CopyPeerStatus(PeerStatusRecord* out, int32_t count) {
  if (board_ != nullptr) board_->CopyRecords(out, count);
}

void TransportBridge::OnPeerOpened(int32_t peerIndex) {
  if (ValidPeer(peerIndex) && board_ != nullptr) board_->OnDialing(peerIndex, 0);
}

void TransportBridge::OnUserMessage(int32_t peerIndex, const uint8_t* data, int32_t length, uint8_t tagMode) {
  if (board_ != nullptr) board_->OnMessage(peerIndex, data, length, tagMode);
}

int32_t TransportBridge::OpenSocket(const NetEndpoint& endpoint) {
  // A transport that cannot be keyed by the secret opens no socket: it
  // would seal with a key no other process has.
  if (!KeyTransportBySessionSecret(transport_)) return -1;
  return transport_->OpenSocket(endpoint);
}

void TransportBridge::Prepare() {
  if (!transport_->Running()) transport_->Startup(this);
  // Between frames the network thread moves what the sockets hold into the
  // receive queue, each datagram stamped when it came.
  if (transport_->Running()) transport_->StartThread();
}

float TransportBridge::CurrentFigure() { return GetUpdateRate(); }

}  // namespace engine
