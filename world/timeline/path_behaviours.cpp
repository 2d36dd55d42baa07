/*
 * Starts a mover along a path. StartPathBehaviour chooses by the path's start kind and changes the
 * mover in the snapshot, through MoveBy, FollowPath and SetLaunch or by writing its fields, and
 * hands back in PathStartResult the delays, drawn time or value that the start produced. StartMove
 * is the shared step: it makes a linear move when the path names no path set and follows the
 * stored path otherwise. Random numbers are drawn through SnapshotRandom on the snapshot, so
 * adding, removing or reordering a draw changes the ones after it.
 */
#include "world/timeline/path_behaviours.h"

#include <algorithm>
#include <cmath>

#include "world/timeline/cell_grid.h"

namespace engine {

namespace {

Float3 ClosestPoint(const Gate& g, const Float3& p) {
  const Float3 d = g.endB - g.endA;
  const float l2 = LengthSquared(d);
  // Gate ends that coincide answer endA, which avoids a division by zero. Clamping keeps the point
  // on the gate: with ends at x 0 and 10, a mover at x 14 gives t = 1.4, cut to 1, so endB.
  const float t = l2 < kTimelineEpsilonSquared ? 0.0f : std::clamp(Dot(p - g.endA, d) / l2, 0.0f, 1.0f);
  return g.endA + d * t;
}

}  // namespace

Float3 GateOffsetAhead(const TimelineSnapshot& s, const Mover& m, int32_t gate, int32_t hops) {
  if (!s.ValidGate(gate)) return kTimelineUnsetVector;
  const Float3 p0 = ClosestPoint(s.gates[static_cast<size_t>(gate)], m.position);
  Float3 p1 = p0;
  int32_t g = gate;
  for (int32_t i = 0; i < hops; ++i) {
    const Gate& here = s.gates[static_cast<size_t>(g)];
    // Each hop needs exactly one link; a fork or a dead end answers the unset vector, which
    // StartMove turns into zero parameters.
    if (here.links.size() != 1 || !s.ValidGate(here.links[0].target)) return kTimelineUnsetVector;
    g = here.links[0].target;
    p1 = ClosestPoint(s.gates[static_cast<size_t>(g)], m.position);
  }
  const float dx = p1.x - p0.x;
  const float dz = p1.z - p0.z;
  // Not a world offset: y is the rise and z the flat distance. From (0, 0, 0) to (3, 2, 4) this
  // gives (0, 2, 5).
  return {0.0f, p1.y - p0.y, std::sqrt(dx * dx + dz * dz)};
}

bool StopByChance(TimelineSnapshot& s, int32_t mover, int32_t gate, int32_t* value, bool* moves) {
  *moves = false;
  if (!s.ValidGate(gate) || mover < 0 || static_cast<size_t>(mover) >= s.movers.size()) return false;
  const Gate& g = s.gates[static_cast<size_t>(gate)];
  if (g.links.empty() || !s.ValidGate(g.links[0].target)) return false;
  const Gate& t = s.gates[static_cast<size_t>(g.links[0].target)];
  int32_t draw = 0;
  {
    // The indices and the link are checked first, so a call that answers false takes no random
    // number.
    SnapshotRandom random(s);
    draw = random->NextUpTo(100);
  }
  Mover& m = s.movers[static_cast<size_t>(mover)];
  // With userValue 30 a draw of 12 stops the mover and a draw of 30 lets it go on.
  if (draw < g.userValue) {
    m.speed = 0.0f;
    m.baseSpeed = 0.0f;
    *value = t.userValue;
    return true;
  }
  m.userTag = t.userValue + 100;
  *value = -1;
  *moves = true;
  return true;
}

Matrix4 MoverFrame(const Float3& position, const Float3& facing) {
  const Float3 up{0.0f, 1.0f, 0.0f};
  const Float3 f = LengthSquared(facing) < kTimelineEpsilonSquared ? kPathFallbackForward : Normalize(facing);
  Float3 side = Cross(up, f);
  // Facing straight up or down makes the cross product zero, which has no direction to normalize.
  side = LengthSquared(side) < kTimelineEpsilonSquared ? Float3{1.0f, 0.0f, 0.0f} : Normalize(side);
  Matrix4 m;
  const Float3 rows[4] = {side, up, f, position};
  for (int r = 0; r < 4; ++r) {
    m.m[r][0] = rows[r].x;
    m.m[r][1] = rows[r].y;
    m.m[r][2] = rows[r].z;
  }
  return m;
}

Float3 FlatHeading(const Float3& v, const Float3& forward) {
  Float3 flat{v.x, 0.0f, v.z};
  // The fallback is used as given, its height included.
  if (LengthSquared(flat) < kTimelineEpsilonSquared) flat = forward;
  if (LengthSquared(flat) < kTimelineEpsilonSquared) return {0.0f, 1.0f, 0.0f};
  return Normalize(flat);
}

void StopMoverNow(TimelineSnapshot& s, int32_t mover) {
  if (mover < 0 || static_cast<size_t>(mover) >= s.movers.size() || s.movers[static_cast<size_t>(mover)].free) return;
  Mover& m = s.movers[static_cast<size_t>(mover)];
  m.speed = 0.0f;
  m.baseSpeed = 0.0f;
}

namespace {

// The linear move toward the path, or the path itself for a path the
// library holds. False when the path is too short to start.
bool StartMove(TimelineSnapshot& s, int32_t mover, const MoverPath& path, const Matrix4& frame, int32_t k) {
  const PathMotion& p = path.motion;
  // Checked before the mover is touched, so false here leaves it unchanged; the size of the
  // duration counts, not its sign.
  if (std::fabs(p.duration) < kMinPathDuration) return false;
  Mover& m = s.movers[static_cast<size_t>(mover)];
  if (path.pathSet < 0) {
    const Float3 offset = frame.TransformDirection({p.offset.x, p.offset.y, p.offset.z + kPathOffsetZ});
    // A script's offset too large for the frame overflows: no move.
    if (!IsFinite(offset)) return false;
    s.MoveBy(mover, offset, p.duration, true);
    return true;
  }
  Float3 params{};
  if (p.aheadHops > 0) {
    params = GateOffsetAhead(s, m, k, p.aheadHops);
    // No single way ahead: the path starts without a rise or a distance.
    if (params.x == kTimelineUnsetVector.x && params.y == kTimelineUnsetVector.y) params = {};
  }
  // An offset ahead of (0, 2, 5) with start offsets of 0.5 in y and 1 in z becomes (0, 1.5, 4).
  params.x = 0.0f;
  params.y -= p.startOffsetY;
  params.z -= p.startOffsetZ;
  const Float3 forward{frame.m[2][0], 0.0f, frame.m[2][2]};
  Float3 heading = LengthSquared(forward) < kTimelineEpsilonSquared ? kPathFallbackForward : forward;
  heading = LengthSquared(heading) < kTimelineEpsilonSquared ? Float3{0.0f, 1.0f, 0.0f} : Normalize(heading);
  m.heading = heading;
  s.FollowPath(mover, path.pathSet, path.pathIndex, params);
  return true;
}

void StartLaunch(TimelineSnapshot& s, int32_t mover, const MoverPath& path, const Matrix4& frame, int32_t k) {
  // The result is not used: the launch is set even when StartMove refused an offset that
  // overflowed.
  StartMove(s, mover, path, frame, k);
  const PathMotion& p = path.motion;
  Mover& m = s.movers[static_cast<size_t>(mover)];
  m.variant = p.variant;
  Float3 velocity = frame.TransformDirection(p.launchVelocity);
  if (!IsFinite(velocity)) velocity = {};
  float r = 0.0f;
  {
    SnapshotRandom random(s);
    r = random->NextFloatUpTo(kDragSpread) - kDragBase;
  }
  // A duration of 2 with a second part at 0.5 gives a launch delay of 1.5.
  const float timer = p.duration - (p.hasSecondPart ? p.secondTime : 0.0f);
  s.SetLaunch(mover, velocity, {0.0f, kLaunchLift, 0.0f}, timer, {r, 0.0f, r});
}

}  // namespace

PathStartResult StartPathBehaviour(TimelineSnapshot& s, int32_t mover, const MoverPath& path, const Matrix4& frame,
                                   int32_t k) {
  PathStartResult out;
  if (mover < 0 || static_cast<size_t>(mover) >= s.movers.size() || s.movers[static_cast<size_t>(mover)].free)
    return out;
  const PathMotion& p = path.motion;
  switch (p.start) {
    case PathStart::None:
      return out;
    case PathStart::Move:
      out.started = StartMove(s, mover, path, frame, k);
      return out;
    case PathStart::Launch:
      if (std::fabs(p.duration) < kMinPathDuration) return out;
      StartLaunch(s, mover, path, frame, k);
      out.started = true;
      return out;
    case PathStart::ChooseGrid: {
      if (std::fabs(p.duration) < kMinPathDuration) return out;
      StartLaunch(s, mover, path, frame, k);
      int32_t grid = -1;
      // The lowest grid index that names gate k wins. Without a match userTag becomes -1.
      for (size_t i = 0; i < s.grids.size() && grid < 0; ++i) {
        const CellGrid* g = CellGridOf(s, static_cast<int32_t>(i));
        if (g != nullptr && (g->gateA == k || g->gateB == k || g->gateC == k)) grid = static_cast<int32_t>(i);
      }
      s.movers[static_cast<size_t>(mover)].userTag = grid;
      out.memberObjectADelay = p.duration;
      out.started = true;
      return out;
    }
    case PathStart::Wait: {
      if (!StartMove(s, mover, path, frame, k)) return out;
      out.started = true;
      if (!s.ValidGate(k)) return out;
      const Gate& g = s.gates[static_cast<size_t>(k)];
      if (g.links.empty() || !s.ValidGate(g.links[0].target)) return out;
      const Gate& a = s.gates[static_cast<size_t>(g.links[0].target)];
      const float d = std::min(Length(g.endB - a.endB), Length(g.endA - a.endA));
      // Read after StartMove, which may have changed the speed. With d = 6 and speed 3 the wait is
      // drawn up to 2.
      const float speed = s.movers[static_cast<size_t>(mover)].speed;
      // A mover that does not move waits for nothing, nor one whose wait
      // does not fit a number.
      if (!(speed > 0.0f) || !std::isfinite(d / speed)) return out;
      SnapshotRandom random(s);
      out.memberObjectBDelay = random->NextFloatUpTo(d / speed);
      return out;
    }
    case PathStart::StopOrMove: {
      bool moves = false;
      int32_t value = 0;
      if (!StopByChance(s, mover, k, &value, &moves)) return out;
      out.value = value;
      out.started = true;
      // Stopping counts as a start too, so started is already true; only the moving case gets a
      // delay.
      if (moves) {
        StartMove(s, mover, path, frame, k);
        out.memberObjectADelay = p.duration;
      }
      return out;
    }
    case PathStart::Timed: {
      const Float3 offset = frame.TransformDirection(p.offset);
      float d = 0.0f;
      {
        SnapshotRandom random(s);
        // Drawn before the overflow test, so a refused start has still taken a number. With times
        // 1 to 3, a draw of 0.5 and a duration of 2, the move lasts 3.5.
        d = p.timeMin + random->NextFloatUpTo(p.timeMax - p.timeMin);
      }
      // Script numbers whose sum overflows start no move.
      if (!IsFinite(offset) || !std::isfinite(d + p.duration)) return out;
      s.MoveBy(mover, offset, d + p.duration, false);
      out.timedDuration = d + p.duration;
      out.drew = true;
      out.drawnTime = d;
      out.started = true;
      return out;
    }
    case PathStart::Stop:
      StopMoverNow(s, mover);
      out.started = true;
      return out;
  }
  return out;
}

}  // namespace engine
