#pragma once
// Voice over the network session. On the server a VoiceRelay keeps one
// talker record per client connection: every packet a client sends goes
// into the queue of each listener scripts attached to that talker, and each
// listener's queue drains into the downstream voice blocks of its messages.
// On a client a VoiceLink joins one VoiceChat to the server connection.
//
// Both are channels of the session: they sit in its slot handler sets under
// the voice channel key, so the session's connect and disconnect reach
// AddConnection / OnConnect and RemoveConnection / OnDisconnect, and per
// connection they add themselves as the slot's kind-1 packet handler.
//
// Neither locks: the session's calls and the script operations run on the
// session's thread. The link takes the chat's locks.
#include <cstdint>

#include "audio/voice/voice_blocks.h"
#include "audio/voice/voice_tables.h"
#include "net/session/connection_manager.h"
#include "net/session/replica_core.h"

namespace engine {

class VoiceChat;

// The key of the voice channels in the session's id table and handler sets.
inline constexpr uint32_t VoiceChannelKey = 0x564f4943u;

// The part both voice channels share.
class VoiceChannel : public SlotHandler, public PacketHandler {
 public:
  VoiceChannel() = default;
  ~VoiceChannel() override;
  VoiceChannel(const VoiceChannel&) = delete;
  VoiceChannel& operator=(const VoiceChannel&) = delete;

  // Joins the session (null: leaves it): reserves the channel's id block
  // (no ids of its own) and holds the session weakly, so a session that
  // goes first is simply not reached any more.
  void AttachSession(ConnectionManager* session);
  // Joins a replica's session: AttachSession with its connections, then the
  // channel goes under its key into the replica's two handler sets, so the
  // connections it establishes from then on reach the channel. The channel
  // leaves both sets when it attaches elsewhere or goes; a replica that goes
  // first is not reached.
  void AttachReplica(ReplicaCore* core);
  // Puts the channel into a handler set of the session (the one given to
  // Connect, or the defaults of incoming connections); false when full.
  bool AddTo(SmallList8* handlers);
  // The channel's packet handler on the connection, kind 1; -1 always.
  int32_t RegisterConnection(ConnectionHandle id);
  void UnregisterConnection(ConnectionHandle id);
  void Clear();

  ConnectionManager* Session() const { return session_.GetAs<ConnectionManager>(); }
  int32_t ChannelId() const { return channelId_; }
  uint32_t ChannelKey() const { return channelKey_; }

  // The three calls the session makes per connection.
  virtual bool HasData(ConnectionHandle id) = 0;
  virtual bool Write(ConnectionHandle id, BitWriter* writer) = 0;
  // True when the block could not be read.
  virtual bool Read(ConnectionHandle id, BitReader* reader) = 0;

  // SlotHandler: the session's connect and disconnect.
  uint64_t Attach(ConnectionHandle handle) override;
  bool OnMessage(ConnectionHandle, BitReader*, uint64_t) override { return false; }
  void Detach(ConnectionHandle handle, uint64_t token) override;

  // PacketHandler: the transport's calls on the kind-1 sink.
  bool WantsToWrite(ConnectionHandle handle) override { return HasData(handle); }
  bool WritePayload(ConnectionHandle handle, int32_t, BitWriter* writer) override { return Write(handle, writer); }
  int32_t ReadPayload(ConnectionHandle handle, int32_t, BitReader* reader) override {
    return Read(handle, reader) ? 1 : 0;
  }
  void OnDelivery(ConnectionHandle, int32_t, bool, bool) override {}
  void OnReset(ConnectionHandle) override {}
  const char* GetName(int32_t, int32_t, int32_t) override { return "voice"; }

 protected:
  virtual int32_t Connected(ConnectionHandle id) = 0;
  virtual void Disconnected(ConnectionHandle id) = 0;

 private:
  void LeaveHandlerSets();

  WeakRef session_;
  WeakRef replica_;  // the ReplicaCore whose handler sets hold the channel
  int32_t channelId_ = 0;
  uint32_t channelKey_ = 0;
};

// One client connection on the relay: who hears it, and what waits to be
// sent to it.
struct VoiceTalkerRecord {
  uint32_t connectionId = 0;
  VoiceKeyTable listeners;
  VoiceListenerQueue* queue = nullptr;  // owned

  VoiceTalkerRecord() = default;
  VoiceTalkerRecord(VoiceTalkerRecord&& other) noexcept { *this = std::move(other); }
  VoiceTalkerRecord& operator=(VoiceTalkerRecord&& other) noexcept;
  ~VoiceTalkerRecord();
};

// The record of `key` among `records` (linear); -1.
int32_t FindTalkerRecord(const VoiceTalkerRecord* records, int32_t count, const uint32_t* key);

class VoiceRelay : public VoiceChannel {
 public:
  VoiceRelay() = default;
  ~VoiceRelay() override;

  // A record for the connection (kept sorted by id as unsigned; a 33rd is
  // refused), then the handler registered for it either way. 0.
  int32_t AddConnection(ConnectionHandle id);
  // The record goes, the id leaves every listener list, the handler is
  // unregistered.
  void RemoveConnection(ConnectionHandle id);
  // Unknown talker or listener: a level-4 log record, nothing changes.
  void AddListener(ConnectionHandle talker, ConnectionHandle listener);
  void RemoveListener(ConnectionHandle talker, ConnectionHandle listener);
  bool IsListener(ConnectionHandle talker, ConnectionHandle listener);

  bool HasData(ConnectionHandle id) override;
  bool Write(ConnectionHandle id, BitWriter* writer) override;
  bool Read(ConnectionHandle id, BitReader* reader) override;

  int32_t RecordCount() const { return recordCount_; }
  const VoiceTalkerRecord& RecordAt(int32_t index) const { return records_[index]; }
  // Packets copied into listener queues so far.
  int64_t RelayedPackets() const { return relayed_; }

 protected:
  int32_t Connected(ConnectionHandle id) override { return AddConnection(id); }
  void Disconnected(ConnectionHandle id) override { RemoveConnection(id); }

 private:
  VoiceTalkerRecord* Find(uint32_t id);
  void Relay(const VoiceTalkerRecord& talker, const uint8_t* packet);

  VoiceTalkerRecord records_[VoiceTableCapacity];
  int32_t recordCount_ = 0;
  int64_t relayed_ = 0;
};

class VoiceLink : public VoiceChannel {
 public:
  VoiceLink() = default;
  ~VoiceLink() override;

  // Joins the session and holds the chat (either may be null); the chat
  // held before is released.
  void Bind(ConnectionManager* session, VoiceChat* chat);
  // The same through a replica's session (see AttachReplica).
  void BindReplica(ReplicaCore* core, VoiceChat* chat);
  // Sends for this connection from now on. 0.
  int32_t OnConnect(ConnectionHandle id);
  void OnDisconnect() { connectionId_ = 0; }

  bool HasData(ConnectionHandle id) override;
  bool Write(ConnectionHandle id, BitWriter* writer) override;
  bool Read(ConnectionHandle id, BitReader* reader) override;

  ConnectionHandle ConnectionId() const { return connectionId_; }
  VoiceChat* Chat() const { return chat_; }

 protected:
  int32_t Connected(ConnectionHandle id) override { return OnConnect(id); }
  void Disconnected(ConnectionHandle) override { OnDisconnect(); }

 private:
  void HoldChat(VoiceChat* chat);
  ConnectionHandle connectionId_ = 0;
  VoiceChat* chat_ = nullptr;  // counted
};

}  // namespace engine
