/*
 * Carries calls both ways between the connection manager and the channel hub, with the hub's peer
 * index serving as the token. Attach hands the token out, OnMessage and Detach check it against
 * the connection handle before using it, and SendMessage passes the hub's outgoing data to the
 * manager. Bind has to succeed first; before it and after Close, messages in either direction are
 * dropped.
 */
#include "world/timeline/session_channel_link.h"

#include "net/session/connection_manager.h"
#include "net/transport/transport_clock.h"

namespace engine {

namespace {

// A token that names no peer of the hub.
constexpr uint64_t kNoPeer = ~0ull;

}  // namespace

SessionChannelLink::~SessionChannelLink() = default;

bool SessionChannelLink::Bind(ConnectionManager* manager, BitChannelHub* hub, bool roleFlag) {
  if (manager == nullptr || hub == nullptr) return false;
  // Acquired before any member is set, so a refused block leaves the link as it was.
  const int32_t first = manager->MessageIds().Acquire(kTimelineChannelKey, kBitChannelMessageCount);
  if (first < 0) return false;
  manager_ = manager;
  hub_ = hub;
  firstId_ = first;
  hub->Bind(manager, first, this, roleFlag);
  return true;
}

void SessionChannelLink::Close() {
  // The hub is told while the link still points to it.
  if (hub_ != nullptr) hub_->OnSessionClosed();
  hub_ = nullptr;
  manager_ = nullptr;
}

bool SessionChannelLink::AddTo(SmallList8* handlers) {
  return handlers != nullptr && handlers->FindOrAdd(kTimelineChannelKey, this) >= 0;
}

uint64_t SessionChannelLink::Attach(ConnectionHandle handle) {
  if (hub_ == nullptr) return kNoPeer;
  const int32_t index = hub_->AddPeer(handle);
  // Peer 3 gets token 3; a refused peer gets the all-ones token, which later calls ignore.
  return index < 0 ? kNoPeer : static_cast<uint64_t>(index);
}

bool SessionChannelLink::OnMessage(ConnectionHandle handle, BitReader* reader, uint64_t token) {
  if (hub_ == nullptr || token == kNoPeer) return false;
  const int32_t index = static_cast<int32_t>(token);
  // A token of a slot that was detached and handed to another connection
  // must not reach the new peer's links.
  const std::vector<BitChannelPeer>& peers = hub_->Peers();
  // A negative index turns into a huge size_t, so this one comparison rejects it too.
  if (static_cast<size_t>(index) >= peers.size() || peers[index].key != handle) return false;
  return hub_->OnMessage(reader, index);
}

void SessionChannelLink::Detach(ConnectionHandle handle, uint64_t token) {
  if (hub_ == nullptr || token == kNoPeer) return;
  const int32_t index = static_cast<int32_t>(token);
  const std::vector<BitChannelPeer>& peers = hub_->Peers();
  if (static_cast<size_t>(index) < peers.size() && peers[index].key == handle) hub_->RemovePeer(index);
}

void SessionChannelLink::SendMessage(uint32_t peerKey, const BitWriter& writer) {
  if (manager_ == nullptr) return;
  manager_->SendToSlot(static_cast<uint32_t>(NextSequenceId()), peerKey, writer, kSendClass);
}

}  // namespace engine
