/*
 * Names a new local connection to the clock, if one is set, and on loss of that same connection
 * clears the id, time and clock.
 */
#include "net/replication/replica_event_sink.h"

#include "net/replication/timed_fields.h"

namespace engine {

void ClientEventSink::SetLocalConnection(ReplicaSinkId connection) {
  local_ = connection.value;
  time_ = 0;
  if (clock_ != nullptr) clock_->SetOwnPeer(PeerRef{connection.kind, connection.value});
}

void ClientEventSink::OnConnectionGone(ReplicaSinkId connection) {
  if (connection.value != local_) return;
  local_ = 0;
  time_ = 0;
  if (clock_ != nullptr) clock_->Reset();
}

}  // namespace engine
