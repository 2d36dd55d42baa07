// What the playback fuzz target's table reaches beyond its commands: the
// playback's session and slots (it runs without them), the clock and the
// list of waiting remote objects.
#include "net/replication/replica_object.h"
#include "net/replication/timed_fields.h"
#include "net/session/session_objects.h"
#include "net/support/net_playback.h"

namespace engine {

const ScriptRef* RecordingPlayback::GetSlotObject(int32_t) const { return nullptr; }
void PlaybackSession::SetOwnPeer(uint32_t) {}
void ClockedFieldRegistry::SampleFrom(uint32_t) {}
ReplicaObjectList::~ReplicaObjectList() = default;
void ReplicaObjectList::ResolveAll() {}
ReplicaObjectList& GetReplicaObjectList() {
  static ReplicaObjectList list;
  return list;
}

}  // namespace engine
