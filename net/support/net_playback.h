#pragma once
// The session side of a recording's playback: the clock that samples each
// played batch's time, the VM recorded calls run in, the registry it plays
// into (weakly) and the mode operation through which the session pauses,
// resumes and ends a stop. The registry's commands live in
// net_playback.cpp beside it.
#include <cstdint>
#include <memory>

#include "engine/weak_ref.h"

namespace engine {

class ClockedFieldRegistry;
class ConnectionManager;
class NetObjectRegistry;
namespace platform {
class ScriptVm;
}  // namespace platform
using platform::ScriptVm;

class PlaybackSession {
 public:
  // `session` carries the transport's global peer flag (may be null); a
  // managed one is the session manager's and counts as gone once the
  // manager has stopped.
  explicit PlaybackSession(ConnectionManager* session, bool managed = false);
  ~PlaybackSession();
  PlaybackSession(const PlaybackSession&) = delete;
  PlaybackSession& operator=(const PlaybackSession&) = delete;

  // 2 pauses (the session skips its callbacks), 3 ends a pause and a stop,
  // 4 ends a pause only; other modes do nothing.
  void SetMode(int32_t mode);
  // The clock for kind 0, the call target and the registry played into.
  void AttachClock(ScriptVm* callTarget, NetObjectRegistry* registry);
  // The session went first: modes no longer reach its flag.
  void ForgetSession() { session_ = nullptr; }
  // The recorded peer's id: the clock's own peer {kind 1, id}.
  void SetOwnPeer(uint32_t id);

  ClockedFieldRegistry* Clock() const { return clock_.get(); }
  NetObjectRegistry* Registry() const { return registry_.GetAs<NetObjectRegistry>(); }
  ScriptVm* CallTarget() const { return callTarget_; }
  uint32_t OwnPeerId() const { return ownPeerId_; }
  int32_t ClockKind() const { return clockKind_; }
  // The session while it lives.
  ConnectionManager* Session() const;

 private:
  ConnectionManager* session_ = nullptr;
  bool managed_ = false;
  std::unique_ptr<ClockedFieldRegistry> clock_;
  ScriptVm* callTarget_ = nullptr;
  WeakRef registry_;
  uint32_t ownPeerId_ = 0;
  int32_t clockKind_ = 0;
};

// The peer id a playback's own peer takes (a module value; 0 until set).
uint32_t PlaybackOwnPeerId();
void SetPlaybackOwnPeerId(uint32_t id);

}  // namespace engine
