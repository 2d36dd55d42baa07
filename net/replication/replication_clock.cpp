// The replicator's clock: the transport's network clock and the frame
// counter (kept apart so that the update code links without the scheduler).
#include "core/jobs/frame_scheduler.h"
#include "net/replication/entity_replicator.h"
#include "net/transport/transport_clock.h"

namespace engine {

uint32_t EntityReplicator::Now() { return static_cast<uint32_t>(GetNetClock()); }
uint32_t EntityReplicator::Frame() { return GetFrameCounter(); }

}  // namespace engine
