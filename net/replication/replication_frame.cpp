/*
 * Holds the process's one list of per-frame callbacks and runs it when stepped.
 */
#include "net/replication/replication_frame.h"

namespace engine {

ReplicationFrameState& GetReplicationFrameState() {
  static ReplicationFrameState state;
  return state;
}

void ReplicationFrameStep(ReplicationFrameState* state) {
  if (state != nullptr) state->items.Invoke();
}

}  // namespace engine
