#pragma once
// The pieces of the movers' path behaviours that decide on the snapshot
// alone: the height and distance to a gate some single links ahead, and the
// stop by chance at a branch gate. Every draw comes from the snapshot's
// generator, so a replayed step decides the same.
#include <cstdint>

#include "world/timeline/path_library.h"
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

// Tuning of the path starts.
inline constexpr float kMinPathDuration = 1e-3f;
inline constexpr float kPathOffsetZ = 0.0f;
inline constexpr float kLaunchLift = -9.81f;
inline constexpr float kDragSpread = 0.2f;
inline constexpr float kDragBase = 0.1f;
// The heading a path start takes when the frame looks straight up or down.
inline constexpr Float3 kPathFallbackForward{0.0f, 0.0f, 1.0f};

// The frame at a mover: rows side, up, facing (normalized) and the
// position.
Matrix4 MoverFrame(const Float3& position, const Float3& facing);

// What a path start asks of the script side, and the value it gives back
// to its action.
struct PathStartResult {
  bool started = false;
  int32_t value = 0;
  // After these times the handle's first or second member object is handed
  // to the step script (negative: not asked).
  float memberObjectADelay = -1.0f;
  float memberObjectBDelay = -1.0f;
  // The timed start's whole time, for the handle's event (negative: none),
  // and the extra time it drew (when `drew`).
  float timedDuration = -1.0f;
  bool drew = false;
  float drawnTime = 0.0f;
};

// Starts mover `mover` of the snapshot on `path` in `frame`; k is the gate
// of the branch point (-1 for a landing). Draws come from the snapshot's
// generator. Nothing starts for a vacant mover.
PathStartResult StartPathBehaviour(TimelineSnapshot& s, int32_t mover, const MoverPath& path, const Matrix4& frame,
                                   int32_t k);

// The mover halts: speed and base speed 0.
void StopMoverNow(TimelineSnapshot& s, int32_t mover);

// The heading flattened to the ground plane and normalized; the forward
// direction when it has no horizontal part, up when even that has none.
Float3 FlatHeading(const Float3& v, const Float3& forward);

}  // namespace engine
