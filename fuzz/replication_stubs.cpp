// The replicator's clock for the fuzz target: a fixed time and frame, so
// that every input is read against the same state.
#include "net/replication/entity_replicator.h"

namespace engine {

uint32_t EntityReplicator::Now() { return 1000; }
uint32_t EntityReplicator::Frame() { return 1; }

}  // namespace engine
