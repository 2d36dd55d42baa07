#include "world/timeline/timeline_snapshot.h"

#include <algorithm>
#include <cmath>

namespace engine {

namespace {

float HorizontalDistance(const Float3& a, const Float3& b) {
  const float dx = a.x - b.x, dz = a.z - b.z;
  return std::sqrt(dx * dx + dz * dz);
}

constexpr Float3 kForward{0.0f, 0.0f, 1.0f};

}  // namespace

TimelineSnapshot::TimelineSnapshot() : scriptStateBits(kScriptStateBytes, 0) {}

int32_t TimelineSnapshot::AllocateGate(int32_t ownerId) {
  size_t slot = 0;
  while (slot < gates.size() && gates[slot].ownerId != -1) ++slot;
  if (slot == gates.size()) gates.emplace_back();
  gates[slot].index = static_cast<int32_t>(slot);
  gates[slot].ownerId = ownerId;
  return static_cast<int32_t>(slot);
}

int32_t TimelineSnapshot::AddGate(int32_t ownerId, const Float3& endA, const Float3& endB, int32_t tag) {
  const int32_t index = AllocateGate(ownerId);
  Gate& gate = gates[index];
  gate.endA = endA;
  gate.endB = endB;
  gate.tag = tag;
  return index;
}

void TimelineSnapshot::RemoveGate(int32_t gate) {
  gates[gate].index = -1;
  gates[gate].ownerId = -1;
  for (int32_t source : gates[gate].incoming)
    if (ValidGate(source)) gates[source].RemoveLink(gate);
}

bool TimelineSnapshot::IsGateOwnedBy(int32_t gate, int32_t ownerId) const {
  return ValidGate(gate) && gates[gate].ownerId == ownerId;
}

void TimelineSnapshot::AddLink(int32_t from, int32_t to, bool enabled) {
  const bool reversed = ValidGate(from) && ValidGate(to) &&
                        SegmentsIntersect(gates[from].endA, gates[to].endA, gates[from].endB, gates[to].endB);
  gates[from].AppendLink(to, reversed, enabled);
  SortLinks(from);
  gates[to].incoming.push_back(from);
  ComputeLinkWindows(from);
  RetargetMovers(from);
}

void TimelineSnapshot::SetLinkEnabled(int32_t gate, int32_t target, bool value) {
  gates[gate].SetLinkEnabled(target, value);
  ComputeLinkWindows(gate);
  RetargetMovers(gate);
}

void TimelineSnapshot::ToggleLinks(int32_t gate) {
  gates[gate].ToggleLinks();
  ComputeLinkWindows(gate);
  RetargetMovers(gate);
}

bool TimelineSnapshot::IsIncomingLinkEnabled(int32_t gate, int32_t k) const {
  if (!ValidGate(gate)) return false;
  const int32_t source = gates[gate].IncomingAt(k);
  return ValidGate(source) && gates[source].IsLinkEnabledTo(gate);
}

bool TimelineSnapshot::GatesFaceOpposite(int32_t a, int32_t b) const {
  return ValidGate(a) && ValidGate(b) && SegmentsIntersect(gates[a].endA, gates[b].endA, gates[a].endB, gates[b].endB);
}

bool TimelineSnapshot::HasSingleExit(int32_t a, int32_t b, bool requireEnabled) const {
  if (static_cast<uint32_t>(a) > static_cast<uint32_t>(b) || !ValidGate(a) || !ValidGate(b)) return false;
  if (a == b) return true;
  const Gate& gate = gates[a];
  return gate.links.size() == 1 && (!requireEnabled || gate.links[0].enabled);
}

void TimelineSnapshot::ComputeLinkWindows(int32_t gate) {
  Gate& g = gates[gate];
  float sum = 0.0f;
  int32_t enabled = 0;
  for (const GateLink& link : g.links) {
    if (!link.enabled) continue;
    ++enabled;
    if (ValidGate(link.target)) sum += gates[link.target].Length();
  }
  if (enabled == 0) return;
  float total = 0.0f;
  for (GateLink& link : g.links) {
    if (!link.enabled) continue;
    link.windowStart = total;
    // Successors of no width at all would divide by zero: share equally.
    const float width = sum > 0.0f ? (ValidGate(link.target) ? gates[link.target].Length() : 0.0f) / sum
                                   : 1.0f / static_cast<float>(enabled);
    total += width;
    link.windowEnd = total;
  }
}

void TimelineSnapshot::SortLinks(int32_t gate) {
  Gate& g = gates[gate];
  if (g.links.empty()) return;
  std::vector<GateLink> copy = std::move(g.links);
  std::vector<std::pair<size_t, float>> keys;
  keys.reserve(copy.size());
  const Float3 direction{g.endB.x - g.endA.x, g.endB.y - g.endA.y, g.endB.z - g.endA.z};
  for (size_t i = 0; i < copy.size(); ++i) {
    const Float3 targetEnd = ValidGate(copy[i].target) ? gates[copy[i].target].endB : g.endA;
    const Float3 toTarget{targetEnd.x - g.endA.x, targetEnd.y - g.endA.y, targetEnd.z - g.endA.z};
    const float angle = SignedAngleAboutUp(direction, toTarget);
    if (angle > 0.0f) {
      copy[i].backward = 0;
      keys.emplace_back(i, -angle);
    } else {
      keys.emplace_back(i, angle);
    }
  }
  // Stable, so links at equal angles keep their order on every peer.
  std::stable_sort(keys.begin(), keys.end(), [](const auto& a, const auto& b) { return a.second < b.second; });
  g.links.clear();
  for (const auto& key : keys) g.links.push_back(copy[key.first]);
}

void TimelineSnapshot::RetargetMovers(int32_t gate) {
  for (size_t i = 0; i < movers.size(); ++i) {
    Mover& mover = movers[i];
    if (mover.free || mover.fromGate != gate) continue;
    const Gate& g = gates[gate];
    if (g.IsLinkEnabledTo(mover.toGate)) continue;
    const int32_t next = g.EnabledLinkTargetAt(0);
    if (next >= 0) {
      mover.toGate = next;
      PlanCurve(static_cast<int32_t>(i));
    } else if (g.EnabledLinkCount() == 0) {
      StopMover(static_cast<int32_t>(i));
    }
  }
}

bool TimelineSnapshot::PassThroughLinks(int32_t gate, float t, LinkPassage* out) const {
  return gates[gate].PassThrough(t, out);
}

void TimelineSnapshot::LocateOnGraph(int32_t moverIndex, const Float3& point) {
  Mover& mover = movers[moverIndex];
  mover.position = point;
  int32_t nearest = -1;
  float best = 3.0e38f;
  for (size_t i = 0; i < gates.size(); ++i) {
    const float d = DistancePointSegment(point, gates[i].endA, gates[i].endB);
    if (d <= best) {
      best = d;
      nearest = static_cast<int32_t>(i);
    }
  }
  if (nearest < 0) {
    mover.fromGate = -1;
    mover.toGate = -1;
    return;
  }
  const Gate& g = gates[nearest];
  for (const GateLink& link : g.links) {
    if (!link.enabled || !ValidGate(link.target)) continue;
    const Gate& t = gates[link.target];
    const Float3 quad[4] = {g.endA, g.endB, t.endB, t.endA};
    if (PointInPolygon(quad, 4, point, kTimelineEpsilon)) {
      mover.fromGate = nearest;
      mover.toGate = link.target;
      return;
    }
  }
  for (int32_t source : g.incoming) {
    if (!ValidGate(source) || !gates[source].IsLinkEnabledTo(nearest)) continue;
    const Gate& s = gates[source];
    const Float3 quad[4] = {s.endA, s.endB, g.endB, g.endA};
    if (PointInPolygon(quad, 4, point, kTimelineEpsilon)) {
      mover.fromGate = source;
      mover.toGate = nearest;
      return;
    }
  }
  mover.fromGate = -1;
  mover.toGate = nearest;
}

bool TimelineSnapshot::CrossesGate(int32_t gate, int32_t moverIndex) const {
  const Gate& g = gates[gate];
  const Mover& m = movers[moverIndex];
  if (SegmentsIntersect(m.start, m.position, g.endA, g.endB)) return true;
  Float3 at;
  if (!LinesIntersectAt(m.start, m.position, g.endA, g.endB, &at)) return false;
  // The crossing must lie on the gate itself.
  if (DistancePointSegment({at.x, 0.0f, at.z}, {g.endA.x, 0.0f, g.endA.z}, {g.endB.x, 0.0f, g.endB.z}) >
      kTimelineEpsilon)
    return false;
  return HorizontalDistance(at, m.start) < HorizontalDistance(m.position, m.start);
}

void TimelineSnapshot::PlanCurve(int32_t moverIndex) {
  Mover& m = movers[moverIndex];
  m.start = m.position;
  if (!ValidGate(m.toGate)) return;
  const Gate& to = gates[m.toGate];
  m.target = to.PointAt(m.gateParam);
  bool backward = true, reversed = false;
  if (ValidGate(m.fromGate)) {
    const int32_t link = gates[m.fromGate].FindLink(m.toGate);
    if (link >= 0) {
      backward = gates[m.fromGate].links[link].backward != 0;
      reversed = gates[m.fromGate].links[link].reversed != 0;
    }
  }
  const float l = backward != reversed ? 1.0f : 0.0f;
  const float dx = to.endB.x - to.endA.x, dz = to.endB.z - to.endA.z;
  Float3 n{dz * (0.5f - l), 0.0f, dx * (l - 0.5f)};
  const float lengthSquared = n.x * n.x + n.z * n.z;
  if (lengthSquared < kTimelineEpsilonSquared) {
    n = kForward;
  } else {
    const float inv = 1.0f / std::sqrt(lengthSquared);
    n = {n.x * inv, 0.0f, n.z * inv};
  }
  m.curve.Plan(m.position, m.target, m.heading, n, 1.0f / kTangentScale);
  m.remaining = m.curve.curveLength;
}

void TimelineSnapshot::StopMover(int32_t moverIndex) {
  Mover& m = movers[moverIndex];
  m.state = static_cast<int32_t>(MoverState::Idle);
  m.timeBudget = 0.0f;
  m.launchTimer = 0.0f;
  if (owner != nullptr) owner->NotifyMover(moverIndex, kMoverStoppedEvent, m.position);
}

}  // namespace engine
