/*
 * Keeps what a played recording needs from its session: the clock, the call target, a weak hold on
 * the registry and the pause state passed on through SetMode. Each SetMode asks Session() again
 * whether the connection manager may still be touched. AttachClock comes before SetOwnPeer,
 * because the id reaches the clock only if one exists by then.
 */
#include <string>

#include "engine/log.h"
#include "net/replication/timed_fields.h"
#include "net/session/connection_manager.h"
#include "net/session/session_manager.h"
#include "net/support/net_object_registry.h"
#include "net/support/net_playback.h"

namespace engine {

namespace {

constexpr LogSite kOwnPeer(2, "net", "playback: own peer {} (slot {}, serial {})");

}  // namespace

PlaybackSession::PlaybackSession(ConnectionManager* session, bool managed) : session_(session), managed_(managed) {}

ConnectionManager* PlaybackSession::Session() const {
  // Compares addresses without reading through session_, which may already dangle once the manager
  // has stopped.
  if (managed_ && SessionManager::GetConnectionManager() != session_) return nullptr;
  return session_;
}

PlaybackSession::~PlaybackSession() = default;

void PlaybackSession::SetMode(int32_t mode) {
  ConnectionManager* session = Session();
  switch (mode) {
    case 2:
      if (session != nullptr) session->SetGlobalPeerFlag(true);
      break;
    case 3:
      if (session != nullptr) session->SetGlobalPeerFlag(false);
      if (NetObjectRegistry* registry = Registry()) registry->playbackFlag = 0;
      break;
    case 4:
      if (session != nullptr) session->SetGlobalPeerFlag(false);
      break;
    default: break;
  }
}

void PlaybackSession::AttachClock(ScriptVm* callTarget, NetObjectRegistry* registry) {
  callTarget_ = callTarget;
  registry_.Release();
  if (registry != nullptr) registry_.Assign(registry);
  // A second AttachClock swaps target and registry but keeps the clock.
  if (clockKind_ == 0 && clock_ == nullptr) clock_ = std::make_unique<ClockedFieldRegistry>();
}

void PlaybackSession::SetOwnPeer(uint32_t id) {
  ownPeerId_ = id;
  if (clock_ != nullptr) clock_->SetOwnPeer(PeerRef{1, id});
  // For id 70 this logs slot 6 (70 & 31) and serial 2 (70 >> 5).
  kOwnPeer.Log({std::to_string(id), std::to_string(id & 0x1f), std::to_string(id >> 5)});
}

}  // namespace engine
