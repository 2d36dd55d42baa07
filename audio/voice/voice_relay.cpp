/*
 * Carries voice between connections: the relay end keeps one record per talker, and the link end
 * ties a local chat to a single connection. Each packet in a talker's block is offered to the
 * queues of those listeners that have a record, and a later Write for a listener draws on its own
 * queue. A record therefore plays two parts: its listener list is for what the connection says,
 * its queue for what it hears. Records and listener lists stay sorted by id, which Find and Relay
 * depend on.
 */
#include "audio/voice/voice_relay.h"

#include <new>

#include "audio/voice/voice_chat.h"
#include "script/shared/log_emitters.h"

namespace engine {

namespace {

constexpr TypedLogSite<uint32_t> kNoTalker(4, "voice", "voice relay: no talker record for connection {}");
constexpr TypedLogSite<uint32_t> kNoListener(4, "voice", "voice relay: connection {} is not a listener");
constexpr TypedLogSite<uint32_t> kRecordsFull(4, "voice", "voice relay: no room for the talker of connection {}");
constexpr TypedLogSite<uint32_t> kListenersFull(4, "voice", "voice relay: no room for listener {}");

}  // namespace

// --- Talker records -------------------------------------------------------------

VoiceTalkerRecord& VoiceTalkerRecord::operator=(VoiceTalkerRecord&& other) noexcept {
  // The record owns its queue, so the old one is freed and the pointer is taken over and cleared
  // in the source. Without this test a self-move would delete the queue and lose it.
  if (this == &other) return *this;
  delete queue;
  connectionId = other.connectionId;
  listeners = other.listeners;
  other.listeners.count = 0;
  queue = other.queue;
  other.queue = nullptr;
  return *this;
}

VoiceTalkerRecord::~VoiceTalkerRecord() { delete queue; }

int32_t FindTalkerRecord(const VoiceTalkerRecord* records, int32_t count, const uint32_t* key) {
  for (int32_t i = 0; i < count; ++i) {
    if (records[i].connectionId == *key) return i;
  }
  return -1;
}

// --- Relay -----------------------------------------------------------------------

VoiceRelay::~VoiceRelay() {
  while (recordCount_ > 0) RemoveConnection(records_[recordCount_ - 1].connectionId);
}

// The pointer goes into the record array and is good only until a connection is added or removed.
VoiceTalkerRecord* VoiceRelay::Find(uint32_t id) {
  // The records are sorted: each relayed packet looks up every listener.
  const SortedSearchResult found =
      SearchSortedItems(records_, recordCount_, id, [](const VoiceTalkerRecord& r) { return r.connectionId; });
  return found.index < 0 ? nullptr : &records_[found.index];
}

// A known id keeps its record and queue. When memory or the table runs out this still registers
// the connection and returns 0; with no record, its blocks are then read and dropped.
int32_t VoiceRelay::AddConnection(ConnectionHandle id) {
  const SortedSearchResult found =
      SearchSortedItems(records_, recordCount_, id, [](const VoiceTalkerRecord& r) { return r.connectionId; });
  if (found.index < 0) {
    VoiceTalkerRecord record;
    record.connectionId = id;
    record.queue = new (std::nothrow) VoiceListenerQueue();
    if (record.queue == nullptr ||
        SortedFixedInsert(records_, &recordCount_, VoiceTableCapacity, std::move(record), 1,
                          [](const VoiceTalkerRecord& r) { return r.connectionId; }) < 0) {
      kRecordsFull.Log(id & 0x1f);
    }
  }
  RegisterConnection(id);
  return 0;
}

void VoiceRelay::RemoveConnection(ConnectionHandle id) {
  const int32_t at = FindTalkerRecord(records_, recordCount_, &id);
  if (at >= 0) {
    // Removing 5 from 3, 5, 9 moves 9 into the second place; the move assignment frees the queue
    // of 5.
    std::move(records_ + at + 1, records_ + recordCount_, records_ + at);
    --recordCount_;
    // The moved-from last slot keeps no queue.
    records_[recordCount_] = VoiceTalkerRecord();
  }
  for (int32_t i = 0; i < recordCount_; ++i) records_[i].listeners.Remove(id);
  UnregisterConnection(id);
}

void VoiceRelay::AddListener(ConnectionHandle talker, ConnectionHandle listener) {
  VoiceTalkerRecord* record = Find(talker);
  if (record == nullptr) {
    kNoTalker.Log(talker & 0x1f);
    return;
  }
  // Sorted insertion keeps the order that Relay walks by.
  if (record->listeners.SortedInsert(listener, 1) < 0) kListenersFull.Log(listener & 0x1f);
}

void VoiceRelay::RemoveListener(ConnectionHandle talker, ConnectionHandle listener) {
  VoiceTalkerRecord* record = Find(talker);
  if (record == nullptr) {
    kNoTalker.Log(talker & 0x1f);
    return;
  }
  if (!record->listeners.Remove(listener)) kNoListener.Log(listener & 0x1f);
}

bool VoiceRelay::IsListener(ConnectionHandle talker, ConnectionHandle listener) {
  VoiceTalkerRecord* record = Find(talker);
  if (record == nullptr) {
    kNoTalker.Log(talker & 0x1f);
    return false;
  }
  return record->listeners.Find(listener) >= 0;
}

// An unknown connection reports data, and Write then returns true with nothing written.
bool VoiceRelay::HasData(ConnectionHandle id) {
  VoiceTalkerRecord* record = Find(id);
  return record == nullptr || record->queue->Packets().PeekPacketLength() >= VoicePacketHeaderBytes;
}

bool VoiceRelay::Write(ConnectionHandle id, BitWriter* writer) {
  VoiceTalkerRecord* record = Find(id);
  if (record == nullptr) return true;
  return WriteDownstreamVoiceBlock(writer, record->queue);
}

void VoiceRelay::Relay(const VoiceTalkerRecord& talker, const uint8_t* packet) {
  const TalkerRef from{1, talker.connectionId};
  // Listeners and records are both sorted by unsigned id: one walk over
  // both finds every listener's record.
  int32_t r = 0;
  // Listeners 7 and 9 against records 3, 5, 9: for 7 the walk stops at 9 and skips, and for 9 it
  // delivers from the same place. relayed_ counts accepted deliveries, so one packet taken by two
  // listeners adds 2.
  for (int32_t i = 0; i < talker.listeners.count && r < recordCount_; ++i) {
    const uint32_t id = talker.listeners.keys[i];
    while (r < recordCount_ && records_[r].connectionId < id) ++r;
    if (r == recordCount_ || records_[r].connectionId != id) continue;
    VoiceTalkerRecord& listener = records_[r];
    if (listener.queue->Deliver(packet, from, listener.connectionId)) ++relayed_;
  }
}

bool VoiceRelay::Read(ConnectionHandle id, BitReader* reader) {
  // The callback captures nothing and gets a void pointer, so the relay and the talker travel in
  // this struct; the talker is looked up once for the whole block.
  struct Context {
    VoiceRelay* relay;
    const VoiceTalkerRecord* talker;
  } context{this, Find(id)};
  // An unknown connection's block is read and dropped.
  return ReadUpstreamVoiceBlock(
      reader,
      [](void* c, const uint8_t* packet, int32_t) {
        auto* ctx = static_cast<Context*>(c);
        if (ctx->talker != nullptr) ctx->relay->Relay(*ctx->talker, packet);
      },
      &context);
}

// --- Link -------------------------------------------------------------------------

VoiceLink::~VoiceLink() {
  if (connectionId_ != 0) UnregisterConnection(connectionId_);
  if (chat_ != nullptr) VoiceChat::Release(chat_);
}

void VoiceLink::Bind(ConnectionManager* session, VoiceChat* chat) {
  AttachSession(session);
  HoldChat(chat);
}

void VoiceLink::BindReplica(ReplicaCore* core, VoiceChat* chat) {
  AttachReplica(core);
  HoldChat(chat);
}

void VoiceLink::HoldChat(VoiceChat* chat) {
  // Added before the old reference is released: binding the same chat again could otherwise
  // destroy it.
  if (chat != nullptr) chat->AddRef();
  if (chat_ != nullptr) VoiceChat::Release(chat_);
  chat_ = chat;
}

// Only one connection is remembered; HasData and Write refuse another id, and 0 means none yet.
int32_t VoiceLink::OnConnect(ConnectionHandle id) {
  RegisterConnection(id);
  connectionId_ = id;
  return 0;
}

bool VoiceLink::HasData(ConnectionHandle id) {
  return connectionId_ != 0 && id == connectionId_ && chat_ != nullptr && chat_->HasOutgoing();
}

bool VoiceLink::Write(ConnectionHandle id, BitWriter* writer) {
  if (chat_ == nullptr || connectionId_ == 0 || id != connectionId_) return false;
  return WriteUpstreamVoiceBlock(writer, chat_);
}

bool VoiceLink::Read(ConnectionHandle, BitReader* reader) { return ReadDownstreamVoiceBlock(reader, chat_); }

}  // namespace engine
