#pragma once
// The pieces of the movers' path behaviours that decide on the snapshot
// alone: the height and distance to a gate some single links ahead, and the
// stop by chance at a branch gate. Every draw comes from the snapshot's
// generator, so a replayed step decides the same.
#include <cstdint>

#include "world/timeline/timeline_snapshot.h"

namespace engine {

// From the closest point of gate g to the mover, `hops` single links on:
// (0, rise, horizontal distance) between the two closest points; the unset
// vector for a gate the snapshot lacks or a gate on the way that does not
// have exactly one link.
Float3 GateOffsetAhead(const TimelineSnapshot& s, const Mover& m, int32_t gate, int32_t hops);

// The stop by chance at gate g: nothing (false, *value untouched) when g has
// no links. A draw of 0..100 below g's userValue stops the mover (speed and
// base speed 0) and gives the next gate's userValue; otherwise the mover's
// userTag becomes that userValue + 100, *value -1, and `*moves` is set for
// the caller to start the move. True when it decided.
bool StopByChance(TimelineSnapshot& s, int32_t mover, int32_t gate, int32_t* value, bool* moves);

}  // namespace engine
