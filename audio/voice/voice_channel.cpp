/*
 * Ties a voice channel to a session and to the two handler sets of a replica core. Attaching first
 * undoes the earlier attachment, then takes a message id and joins the sets. Connection callbacks
 * add or remove the channel as a packet sink, and do nothing without a session.
 */
#include "audio/voice/voice_relay.h"

// The voice channels' side of the session; the rest of the relay and the
// link lives in voice_relay.cpp.

namespace engine {

namespace {

// The token of a connection the channel took.
constexpr uint64_t kTaken = 0;

}  // namespace

VoiceChannel::~VoiceChannel() { LeaveHandlerSets(); }

void VoiceChannel::LeaveHandlerSets() {
  // The sets hold a plain pointer to this channel, so it must be removed before it is destroyed.
  // Without a core there is nothing to remove.
  if (auto* core = replica_.GetAs<ReplicaCore>()) {
    core->HandlersFull().Remove(this);
    core->HandlersReduced().Remove(this);
  }
  replica_.Release();
}

void VoiceChannel::AttachReplica(ReplicaCore* core) {
  ConnectionManager* connections = core != nullptr ? core->Connections() : nullptr;
  // Must come before the sets are joined and replica_ is assigned, since it leaves the old sets
  // and releases that reference. A null session leaves the channel detached.
  AttachSession(connections);
  if (connections == nullptr) return;
  AddTo(&core->HandlersFull());
  AddTo(&core->HandlersReduced());
  replica_.Assign(core, core->WeakBlockSlot());
}

void VoiceChannel::AttachSession(ConnectionManager* session) {
  LeaveHandlerSets();
  session_.Release();
  Clear();
  if (session == nullptr) return;
  session_.Assign(session);
  channelId_ = session->MessageIds().Acquire(VoiceChannelKey, 0);
  channelKey_ = VoiceChannelKey;
}

bool VoiceChannel::AddTo(SmallList8* handlers) {
  return handlers != nullptr && handlers->FindOrAdd(VoiceChannelKey, this) >= 0;
}

int32_t VoiceChannel::RegisterConnection(ConnectionHandle id) {
  if (ConnectionManager* session = Session()) session->AddPacketSink(id, 1, this);
  return -1;
}

void VoiceChannel::UnregisterConnection(ConnectionHandle id) {
  if (ConnectionManager* session = Session()) session->RemovePacketSink(id, 1, this);
}

void VoiceChannel::Clear() {
  channelId_ = 0;
  channelKey_ = 0;
}

uint64_t VoiceChannel::Attach(ConnectionHandle handle) {
  Connected(handle);
  return kTaken;
}

void VoiceChannel::Detach(ConnectionHandle handle, uint64_t) { Disconnected(handle); }

}  // namespace engine
