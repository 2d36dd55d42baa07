#pragma once
// The channel on which host and peers agree on the replicated classes.
//
// The host sends every entry of its class table to each peer that joins,
// and every class registered later to all its peers, each as one message
// {name, layout digest, index}; the channel also carries plain texts. A
// joining peer keeps its own table aside from its first peer until its
// last peer leaves and collects the host's entries meanwhile, accepting a
// class it knows only when its own table has it too.
//
// The channel is a session handler: attach, receive and detach of each
// connection add the peer, read its message and remove the peer. It
// reserves three consecutive message ids (kind 0 class entry, 1 text).
// Names come from peers: they are read into a buffer of 256 characters
// and interned only when their entry is appended.
#include <cstdint>
#include <memory>
#include <string_view>
#include <vector>

#include "net/session/message_ids.h"
#include "net/session/replicated_class_table.h"
#include "script/bitstream/bit_stream.h"

namespace engine {

class ConnectionManager;

inline constexpr uint32_t kClassTableMessageKey = 0x636c7462u;
inline constexpr FieldKey kClassEntryBlockKey = FieldKey::Make(0x8168b6bau);
inline constexpr FieldKey kClassEntryDigestKey = FieldKey::Make(0x064d2a2cu);
inline constexpr FieldKey kClassEntryIndexKey = FieldKey::Make(0x63546e78u);
inline constexpr FieldKey kClassTableTextKey = FieldKey::Make(0x2f876d76u);

class ClassTableChannel : public SlotHandler {
 public:
  // Entries must arrive, and in order.
  static constexpr int32_t kSendClass = 0;
  static constexpr int32_t kMessageCount = 3;

  // The module's channel: Create makes and starts it (nothing when one
  // exists; false when its ids cannot be reserved), Destroy ends it.
  static bool Create(ConnectionManager* manager, bool host);
  static void Destroy();
  static ClassTableChannel* Get();

  ClassTableChannel() = default;
  ~ClassTableChannel() override;
  ClassTableChannel(const ClassTableChannel&) = delete;
  ClassTableChannel& operator=(const ClassTableChannel&) = delete;

  // Reserves the ids and installs the handler of its side as the class
  // table's; false, with nothing changed, when the id table has no room.
  bool Init(ConnectionManager* manager, bool host);
  void Shutdown();
  // Puts the channel into a handler set under its key; false when full.
  bool AddTo(SmallList8* handlers);

  bool SendEntry(ConnectionHandle peer, std::string_view name, uint32_t digest, uint16_t index);
  bool SendEntryToAll(std::string_view name, uint32_t digest, uint16_t index);
  void SendText(ConnectionHandle peer, std::string_view text);

  void AddPeer(ConnectionHandle peer);
  void RemovePeer(ConnectionHandle peer);
  // False when the message does not read (the reader fails with why).
  bool Receive(ConnectionHandle peer, BitReader* reader);

  uint64_t Attach(ConnectionHandle handle) override {
    AddPeer(handle);
    return 0;
  }
  bool OnMessage(ConnectionHandle handle, BitReader* reader, uint64_t) override { return Receive(handle, reader); }
  void Detach(ConnectionHandle handle, uint64_t) override { RemovePeer(handle); }

  bool IsHost() const { return host_; }
  int32_t FirstId() const { return firstId_; }
  const std::vector<ConnectionHandle>& Peers() const { return peers_; }
  ClassTableHandler* Handler() const { return handler_.get(); }

 private:
  ConnectionManager* manager_ = nullptr;
  int32_t firstId_ = 0;
  uint32_t key_ = 0;
  int32_t count_ = 0;
  std::vector<ConnectionHandle> peers_;
  std::unique_ptr<ClassTableHandler> handler_;
  bool host_ = false;
};

// Appends the class to the active table and announces it to every peer of
// the module's channel.
void RegisterReplicatedClass(const ClassRef& scriptClass);

}  // namespace engine
