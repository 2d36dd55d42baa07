#pragma once
// Joins a channel hub to the network session: the link is the hub's handler
// in the connection manager's slot handler sets (under the hub's message
// key) and its sender over the manager's slot sends. Attaching a slot adds
// the peer to the hub under the slot's connection handle; detaching removes
// it. Everything runs on the session's thread, like the hub itself.
#include <cstdint>

#include "net/session/message_ids.h"
#include "world/timeline/bit_channel.h"

namespace engine {

class ConnectionManager;

class SessionChannelLink : public SlotHandler, public BitChannelSender {
 public:
  // The transport channel the hub's messages travel on.
  static constexpr int32_t kSendClass = -2;

  SessionChannelLink() = default;
  ~SessionChannelLink() override;
  SessionChannelLink(const SessionChannelLink&) = delete;
  SessionChannelLink& operator=(const SessionChannelLink&) = delete;

  // Reserves the hub's four ids in the manager's table and binds the hub to
  // the manager with the role flag. False, with nothing bound, when the id
  // table has no room for the block.
  bool Bind(ConnectionManager* manager, BitChannelHub* hub, bool roleFlag);
  // The session ends: the hub forgets its channels and peers, and the link
  // stops reaching both.
  void Close();
  // Puts the link into a handler set (the one given to Connect, or the
  // defaults of incoming connections) under the hub's key; false when the
  // set is full.
  bool AddTo(SmallList8* handlers);

  uint64_t Attach(ConnectionHandle handle) override;
  bool OnMessage(ConnectionHandle handle, BitReader* reader, uint64_t token) override;
  void Detach(ConnectionHandle handle, uint64_t token) override;
  void SendMessage(uint32_t peerKey, const BitWriter& writer) override;

  BitChannelHub* Hub() const { return hub_; }
  int32_t FirstId() const { return firstId_; }

 private:
  ConnectionManager* manager_ = nullptr;
  BitChannelHub* hub_ = nullptr;
  int32_t firstId_ = -1;
};

}  // namespace engine
