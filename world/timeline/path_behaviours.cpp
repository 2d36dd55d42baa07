#include "world/timeline/path_behaviours.h"

#include <algorithm>
#include <cmath>

namespace engine {

namespace {

Float3 ClosestPoint(const Gate& g, const Float3& p) {
  const Float3 d = g.endB - g.endA;
  const float l2 = LengthSquared(d);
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
    if (here.links.size() != 1 || !s.ValidGate(here.links[0].target)) return kTimelineUnsetVector;
    g = here.links[0].target;
    p1 = ClosestPoint(s.gates[static_cast<size_t>(g)], m.position);
  }
  const float dx = p1.x - p0.x;
  const float dz = p1.z - p0.z;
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
    SnapshotRandom random(s);
    draw = random->NextUpTo(100);
  }
  Mover& m = s.movers[static_cast<size_t>(mover)];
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

}  // namespace engine
