// The natives of the playback's script classes: the recording playback,
// which owns the running playback, and its recorded peer.
#include "engine/stream.h"
#include "net/session/connection_manager.h"
#include "net/session/session_objects.h"
#include "net/session/session_manager.h"
#include "net/session/session_script_parts.h"
#include "net/support/net_object_registry.h"
#include "net/support/net_playback.h"

namespace engine {

PlaybackRemoteObject::PlaybackRemoteObject() { PeerAddressScript::Box(&address, PeerRef{}); }

uint64_t PlaybackRemoteObject::GetTime() const {
  const NetObjectRegistry* registry = objectTable.GetAs<NetObjectRegistry>();
  if (registry == nullptr) return 0;
  return registry->LastUpdate() + static_cast<uint32_t>(registry->DueTime());
}

void PlaybackRemoteObject::SetMode(int32_t mode) {
  NetObjectRegistry* registry = objectTable.GetAs<NetObjectRegistry>();
  if (registry != nullptr && registry->playbackSession != nullptr) registry->playbackSession->SetMode(mode);
}

RecordingPlayback::RecordingPlayback() = default;

void RecordingPlayback::ForgetStoppedSession() {
  if (!managedSession_ || flagSession_ == nullptr || SessionManager::GetConnectionManager() == flagSession_) return;
  if (registry_ != nullptr) registry_->ForgetSession();
  if (session_ != nullptr) session_->ForgetSession();
  flagSession_ = nullptr;
}

void RecordingPlayback::DropPlayback() {
  // A recorded call's script stopping its own playback: the table's step
  // is still running, so the table goes when that step returns.
  if (registry_ != nullptr && registry_->Stepping()) NetObjectRegistry::RetireWhileStepping(std::move(registry_));
  registry_.reset();
  session_.reset();
}

RecordingPlayback::~RecordingPlayback() {
  // The objects go before the slots their calls address.
  ForgetStoppedSession();
  DropPlayback();
}

bool RecordingPlayback::StartPlayback(ScriptRef* result, ScriptVm* vm, std::shared_ptr<ByteStream> recording,
                                      ConnectionManager* session) {
  if (result != nullptr) result->Reset();
  ForgetStoppedSession();
  flagSession_ = session;
  managedSession_ = session != nullptr && session == SessionManager::GetConnectionManager();
  if (session != nullptr) session->SetGlobalPeerFlag(false);
  DropPlayback();
  registry_ = std::make_unique<NetObjectRegistry>();
  session_ = std::make_unique<PlaybackSession>(session, managedSession_);
  registry_->Init(std::move(recording), this, session_.get(), session);
  session_->AttachClock(vm, registry_.get());
  if (result != nullptr && PlaybackRemoteObjectScript::NewInstance(result)) {
    if (PlaybackRemoteObject* peer = PlaybackRemoteObjectScript::NativeOf(result->Get()))
      peer->objectTable.Assign(registry_.get());
  }
  return registry_->StreamOpen();
}

void RecordingPlayback::StopPlayback() {
  ForgetStoppedSession();
  DropPlayback();
  if (flagSession_ != nullptr) flagSession_->SetGlobalPeerFlag(true);
}

bool RecordingPlayback::SetSlotObject(const ScriptRef& object, int32_t slot) {
  if (slot < 0 || slot >= kSlots) return false;
  slots_[slot] = object;  // the new count is taken before the old one goes
  return true;
}

bool RecordingPlayback::ClearSlot(int32_t slot) {
  if (slot < 0 || slot >= kSlots) return false;
  slots_[slot].Reset();
  return true;
}

const ScriptRef* RecordingPlayback::GetSlotObject(int32_t slot) const {
  return slot >= 0 && slot < kSlots ? &slots_[slot] : nullptr;
}

}  // namespace engine
