#pragma once
// The replication module's per-frame work: the items that are active run
// once per frame, in the order they were added, from each replica's update.
#include "engine/callable.h"

namespace engine {

struct ReplicationFrameState {
  CallbackList<void()> items;
};

// The module's state (one per process).
ReplicationFrameState& GetReplicationFrameState();
void ReplicationFrameStep(ReplicationFrameState* state);

}  // namespace engine
