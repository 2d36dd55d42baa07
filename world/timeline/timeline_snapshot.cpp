/*
 * Moves a set of movers through a graph of gates joined by one-way links, and keeps the gates,
 * links and hosts they depend on. Step gives each live mover a time budget, advances the grids and
 * the embedded host, applies disturbances, then lets StepMover spend the budget according to the
 * mover's state. Walking, straight moves, script paths, flight and hosts hand movers to one
 * another through ReenterGraph, EnterGateHost and Launch, and a mover that finds no way on ends up
 * idle. Gates and movers refer to each other by index, so slots are freed and reused rather than
 * erased. Link edits have to refresh the link windows and then the movers heading along those
 * links. The owner supplies settings, paths and event handling and may be null.
 */
#include "world/timeline/timeline_snapshot.h"

#include <algorithm>
#include <cmath>

#include "world/timeline/path_library.h"
#include "world/timeline/stable_random_table.h"
#include "world/timeline/cell_grid.h"
#include "world/timeline/wander_area.h"

namespace engine {

namespace {

// Height is left out, so progress along a link is measured on the ground plane and a slope counts
// no longer than flat ground.
float HorizontalDistance(const Float3& a, const Float3& b) {
  const float dx = a.x - b.x, dz = a.z - b.z;
  return std::sqrt(dx * dx + dz * dz);
}

// Stands in wherever a direction is too short to normalize.
constexpr Float3 kForward{0.0f, 0.0f, 1.0f};
// The path end correction's "no lift".
constexpr Float3 kNoOffset{0.0f, 0.0f, 0.0f};
// The look-ahead when no branch lies ahead.
constexpr float kFarDistance = 1.0e30f;
// Spread of the per-mover phases of speed oscillation and sway.
constexpr float kSpeedPhaseSpread = 6.2831853f;
constexpr float kSwayPhaseSpread = 6.2831853f;

// 0 at or below `from`, `value` at or beyond `to`, linear between; ends
// exchanged when `to` lies below `from`.
float Ramp(float x, float from, float to, float value) {
  // With the ends swapped, x is mirrored between them so the zero still lies at the original
  // `from`. Ramp(0.2, 1, 0, v) becomes x = 0.8 between 0 and 1 and gives 0.8 v.
  if (to < from) {
    std::swap(from, to);
    x = from + to - x;
  }
  if (x <= from) return 0.0f;
  if (x >= to) return value;
  // x lies strictly between the ends here; a span this small would make the division below
  // meaningless.
  if (to - from < kTimelineEpsilon) return 0.0f;
  return value * (x - from) / (to - from);
}

// A bound on the passes of one mover's step: a flight of short sub-steps
// takes one pass each.
constexpr int kMaxStepPasses = 4096;
// Scale from the slope between two gates (radians) to the sampled pitch.
constexpr float kPitchScale = 1.0f;

}  // namespace

// Whether the move from the mover's start to its position crosses the gate.
bool MoveCrossesGate(const Gate& g, const Mover& m);

// The embedded host is made up front, so GetHost finds it under kHostEmbedded without a grid
// having been added.
TimelineSnapshot::TimelineSnapshot()
    : scriptStateBits(kScriptStateBytes, 0), host(std::make_unique<WanderArea>()) {}

// An ownerId of -1 marks a free slot. The lowest free one is reused before the list grows, so
// indices already handed out keep their meaning: owners {3, -1, 5} give slot 1, and {3, 4, 5}
// append slot 3. Growing can move the gates in memory, so a Gate reference must not be held across
// this call.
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
  // Taken only after AllocateGate, which may have reallocated the list.
  Gate& gate = gates[index];
  gate.endA = endA;
  gate.endB = endB;
  gate.tag = tag;
  return index;
}

// Frees the slot without erasing it, since every other gate, link and mover names gates by index.
// The index must be in range; it is not checked here.
void TimelineSnapshot::RemoveGate(int32_t gate) {
  gates[gate].index = -1;
  gates[gate].ownerId = -1;
  // `incoming` names the gates that link here, so their links are dropped without searching the
  // whole graph.
  for (int32_t source : gates[gate].incoming)
    if (ValidGate(source)) gates[source].RemoveLink(gate);
}

bool TimelineSnapshot::IsGateOwnedBy(int32_t gate, int32_t ownerId) const {
  return ValidGate(gate) && gates[gate].ownerId == ownerId;
}

// The order of the steps matters. Windows are laid end to end in link order, so SortLinks comes
// before ComputeLinkWindows, and RetargetMovers comes last because it picks the first enabled link
// of the sorted list. The `incoming` entry mirrors the link for searches that start at the target.
void TimelineSnapshot::AddLink(int32_t from, int32_t to, bool enabled) {
  gates[from].AppendLink(to, GatesFaceOpposite(from, to), enabled);
  SortLinks(from);
  gates[to].incoming.push_back(from);
  ComputeLinkWindows(from);
  RetargetMovers(from);
}

// Opening or closing one link changes the share of the gate's width that the others get, so all
// windows are laid out again before movers whose link has closed are sent elsewhere.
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

// `k` counts the gate's incoming entries. The enabled flag is kept on the source's outgoing link,
// so the source is asked for it.
bool TimelineSnapshot::IsIncomingLinkEnabled(int32_t gate, int32_t k) const {
  if (!ValidGate(gate)) return false;
  const int32_t source = gates[gate].IncomingAt(k);
  return ValidGate(source) && gates[source].IsLinkEnabledTo(gate);
}

// Joins endA to endA and endB to endB; if these two sides cross, the gates run in opposite
// directions. In x and z, a gate from (0,0) to (1,0) and one from (1,5) to (0,5) have sides that
// cross at (0.5,2.5), so the result is true.
bool TimelineSnapshot::GatesFaceOpposite(int32_t a, int32_t b) const {
  return ValidGate(a) && ValidGate(b) && SegmentsIntersect(gates[a].endA, gates[b].endA, gates[a].endB, gates[b].endB);
}

bool TimelineSnapshot::HasSingleExit(int32_t a, int32_t b, bool requireEnabled) const {
  // The unsigned comparison turns a negative index into a very large one, so a = -1 with a valid b
  // is refused here already.
  if (static_cast<uint32_t>(a) > static_cast<uint32_t>(b) || !ValidGate(a) || !ValidGate(b)) return false;
  if (a == b) return true;
  const Gate& gate = gates[a];
  // A closed link still counts toward the size, so one open and one closed link do not make a
  // single exit, whatever `requireEnabled` says.
  return gate.links.size() == 1 && (!requireEnabled || gate.links[0].enabled);
}

// Splits the gate's parameter range 0 to 1 among its enabled links in proportion to the lengths of
// their target gates. Targets of length 1 and 3 get the windows 0 to 0.25 and 0.25 to 1. Closed
// links are passed over and keep the window they had.
void TimelineSnapshot::ComputeLinkWindows(int32_t gate) {
  Gate& g = gates[gate];
  float sum = 0.0f;
  int32_t enabled = 0;
  for (const GateLink& link : g.links) {
    if (!link.enabled) continue;
    ++enabled;
    // A target that is not a valid gate adds no length and so gets a window of no width, unless no
    // target has any and the range is shared equally.
    if (ValidGate(link.target)) sum += gates[link.target].Length();
  }
  // With all links closed there is nothing to divide; the old windows stay in place.
  if (enabled == 0) return;
  float total = 0.0f;
  for (GateLink& link : g.links) {
    if (!link.enabled) continue;
    link.windowStart = total;
    // Successors of no width at all would divide by zero: share equally.
    const float width = sum > 0.0f ? (ValidGate(link.target) ? gates[link.target].Length() : 0.0f) / sum
                                   : 1.0f / static_cast<float>(enabled);
    // Each window starts exactly where the one before it ended, which leaves no gap for a
    // parameter to fall into.
    total += width;
    link.windowEnd = total;
  }
}

// Orders the links by the size of the angle between the gate's own direction and the line from its
// endA to the target's endB, widest first. Both branches store minus the absolute angle as the
// key: angles 0.5, -2.0 and 1.0 become -0.5, -2.0 and -1.0, and the order is -2.0, 1.0, 0.5.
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
      // Only a positive angle clears the flag; otherwise it keeps its value. PlanCurve reads it to
      // choose the side from which the target gate is entered.
      copy[i].backward = 0;
      keys.emplace_back(i, -angle);
    } else {
      keys.emplace_back(i, angle);
    }
  }
  // Stable, so links at equal angles keep their order on every peer.
  std::stable_sort(keys.begin(), keys.end(), [](const auto& a, const auto& b) { return a.second < b.second; });
  // The list was moved from above, which leaves its content unspecified, so it is emptied before
  // it is filled again.
  g.links.clear();
  for (const auto& key : keys) g.links.push_back(copy[key.first]);
}

void TimelineSnapshot::RetargetMovers(int32_t gate) {
  for (size_t i = 0; i < movers.size(); ++i) {
    Mover& mover = movers[i];
    // Only a mover walking the graph from this gate heads for one of its
    // links; one held by a host, in flight or on a path keeps the gate it
    // came from and must not be pulled out of what carries it.
    if (mover.free || mover.fromGate != gate || mover.state != static_cast<int32_t>(MoverState::OnGraph)) continue;
    const Gate& g = gates[gate];
    // A mover whose link is still open keeps its curve, so unrelated edits at the gate do not
    // disturb it.
    if (g.IsLinkEnabledTo(mover.toGate)) continue;
    // A script may link a gate to one that does not exist: a first open way
    // that leads nowhere ends the walk as no way at all does.
    const int32_t next = g.EnabledLinkTargetAt(0);
    if (ValidGate(next)) {
      mover.toGate = next;
      // The new curve starts at the mover's present position and heading, so it bends toward the
      // new gate instead of jumping.
      PlanCurve(static_cast<int32_t>(i));
    } else {
      StopMover(static_cast<int32_t>(i));
    }
  }
}

bool TimelineSnapshot::PassThroughLinks(int32_t gate, float t, LinkPassage* out) const {
  return gates[gate].PassThrough(t, out);
}

// Finds the link a free point lies on. The nearest gate is chosen first, then the areas between it
// and its neighbours are tested, outgoing links before incoming ones. Only open links count.
void TimelineSnapshot::LocateOnGraph(int32_t moverIndex, const Float3& point) {
  Mover& mover = movers[moverIndex];
  mover.position = point;
  int32_t nearest = -1;
  float best = 3.0e38f;
  for (size_t i = 0; i < gates.size(); ++i) {
    const float d = DistancePointSegment(point, gates[i].endA, gates[i].endB);
    // Of gates at the same distance the one with the higher index wins, so the result depends on
    // nothing but the gate list.
    if (d <= best) {
      best = d;
      nearest = static_cast<int32_t>(i);
    }
  }
  // Reached when there are no gates; the mover then has neither end of a link.
  if (nearest < 0) {
    mover.fromGate = -1;
    mover.toGate = -1;
    return;
  }
  const Gate& g = gates[nearest];
  for (const GateLink& link : g.links) {
    if (!link.enabled || !ValidGate(link.target)) continue;
    const Gate& t = gates[link.target];
    // The corners go around the area between the two gates: along this gate, across to the
    // target's endB, and back by its endA.
    const Float3 quad[4] = {g.endA, g.endB, t.endB, t.endA};
    if (PointInPolygon(quad, 4, point, kTimelineEpsilon)) {
      mover.fromGate = nearest;
      mover.toGate = link.target;
      return;
    }
  }
  // Links run one way, so a point on the near side of the gate belongs to a link kept by one of
  // its sources.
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
  // The point lies on no link. The mover heads straight for the nearest gate, with no gate behind
  // it.
  mover.fromGate = -1;
  mover.toGate = nearest;
}

bool TimelineSnapshot::CrossesGate(int32_t gate, int32_t moverIndex) const {
  return MoveCrossesGate(gates[gate], movers[moverIndex]);
}

bool MoveCrossesGate(const Gate& g, const Mover& m) {
  if (SegmentsIntersect(m.start, m.position, g.endA, g.endB)) return true;
  Float3 at;
  // A second try for moves the segment test does not report: both lines are extended, and their
  // meeting point has to lie within kTimelineEpsilon of the gate.
  if (!LinesIntersectAt(m.start, m.position, g.endA, g.endB, &at)) return false;
  // The crossing must lie on the gate itself.
  if (DistancePointSegment({at.x, 0.0f, at.z}, {g.endA.x, 0.0f, g.endA.z}, {g.endB.x, 0.0f, g.endB.z}) >
      kTimelineEpsilon)
    return false;
  return HorizontalDistance(at, m.start) < HorizontalDistance(m.position, m.start);
}

// Plans the walk to toGate from where the mover stands. `toGate`, `gateParam` and `heading` have
// to be set beforehand; `gateParam` is read as a place on the target gate, not on the gate behind.
// Without a valid target only `start` is renewed.
void TimelineSnapshot::PlanCurve(int32_t moverIndex) {
  Mover& m = movers[moverIndex];
  m.start = m.position;
  if (!ValidGate(m.toGate)) return;
  const Gate& to = gates[m.toGate];
  m.target = to.PointAt(m.gateParam);
  // These values hold when there is no link to read, as for a mover that LocateOnGraph sent to the
  // nearest gate.
  bool backward = true, reversed = false;
  if (ValidGate(m.fromGate)) {
    const int32_t link = gates[m.fromGate].FindLink(m.toGate);
    if (link >= 0) {
      backward = gates[m.fromGate].links[link].backward != 0;
      reversed = gates[m.fromGate].links[link].reversed != 0;
    }
  }
  // The factor is 1 when exactly one of the two flags is set, and it picks which of the gate's two
  // normals the curve arrives along. For a gate from x = 0 to x = 2 at constant z, 1 gives (0,0,1)
  // and 0 gives (0,0,-1).
  const float l = backward != reversed ? 1.0f : 0.0f;
  const float dx = to.endB.x - to.endA.x, dz = to.endB.z - to.endA.z;
  Float3 n{dz * (0.5f - l), 0.0f, dx * (l - 0.5f)};
  const float lengthSquared = n.x * n.x + n.z * n.z;
  // A gate with no horizontal length has no normal; dividing by its length would spoil the curve.
  if (lengthSquared < kTimelineEpsilonSquared) {
    n = kForward;
  } else {
    const float inv = 1.0f / std::sqrt(lengthSquared);
    n = {n.x * inv, 0.0f, n.z * inv};
  }
  m.curve.Plan(m.position, m.target, m.heading, n, 1.0f / kTangentScale);
  // FollowGates recognizes an arrival by this value, so it has to be renewed together with the
  // curve.
  m.remaining = m.curve.curveLength;
}

// Ends all movement and tells the owner. The host is released before the state changes, because
// ReleaseHost does nothing for a mover that is no longer Hosted.
void TimelineSnapshot::StopMover(int32_t moverIndex) {
  ReleaseHost(moverIndex);
  Mover& m = movers[moverIndex];
  m.state = static_cast<int32_t>(MoverState::Idle);
  m.timeBudget = 0.0f;
  m.launchTimer = 0.0f;
  if (owner != nullptr) owner->NotifyMover(moverIndex, kMoverStoppedEvent, m.position);
}

}  // namespace engine

namespace engine {

namespace {

// Exact, with no tolerance, so even the smallest drift between two simulations shows.
bool SameFloat3(const Float3& a, const Float3& b) { return a.x == b.x && a.y == b.y && a.z == b.z; }

// The gate's direction turned a quarter in the ground plane: a gate running toward +x gives +z. A
// gate too short to have a direction gives +z as well.
Float3 HorizontalNormal(const Gate& g) {
  Float3 n{g.endA.z - g.endB.z, 0.0f, g.endB.x - g.endA.x};
  const float length = std::sqrt(n.x * n.x + n.z * n.z);
  if (length < kTimelineEpsilon) return {0.0f, 0.0f, 1.0f};
  return {n.x / length, 0.0f, n.z / length};
}

}  // namespace

// Makes the slot live and on the graph, growing the list if the index lies beyond it. Growth can
// move the movers in memory, so references taken earlier must not be used afterwards. Fields not
// set here keep what the slot held.
Mover& TimelineSnapshot::EnsureMover(int32_t index, float gateParam, float speed) {
  if (movers.size() < static_cast<size_t>(index) + 1) movers.resize(static_cast<size_t>(index) + 1);
  Mover& m = movers[index];
  m.speed = speed;
  m.baseSpeed = speed;
  m.gateParam = gateParam;
  m.state = static_cast<int32_t>(MoverState::OnGraph);
  m.free = 0;
  m.index = index;
  return m;
}

bool TimelineSnapshot::SpawnOnGate(int32_t index, int32_t gate, float gateParam, float speed) {
  if (index < 0 || !ValidGate(gate) || gates[gate].ownerId == -1) return false;
  // Read before EnsureMover clears the free flag; otherwise a new mover would look live and not be
  // counted.
  const bool wasLive = ValidMover(index) && !movers[index].free;
  Mover& m = EnsureMover(index, gateParam, speed);
  m.fromGate = gate;
  // Has to come before ChooseNextGate, which replaces `gateParam` with the place on the next gate.
  m.position = gates[gate].PointAt(gateParam);
  // Without a way on from its gate the mover stands where it was put.
  if (!ChooseNextGate(index)) m.state = static_cast<int32_t>(MoverState::Idle);
  PlaceMover(index, !wasLive);
  return true;
}

bool TimelineSnapshot::SpawnAtPoint(int32_t index, const Float3& point, float gateParam) {
  if (index < 0) return false;
  const bool wasLive = ValidMover(index) && !movers[index].free;
  // EnsureMover overwrites the Hosted state, after which ReleaseHost would no longer tell the host
  // that the mover has left.
  if (wasLive) ReleaseHost(index);
  EnsureMover(index, gateParam, 0.0f);
  LocateOnGraph(index, point);
  PlaceMover(index, !wasLive);
  return true;
}

// Shared end of the two graph spawns. The heading is set before PlanCurve because the curve leaves
// along it. The live count rises only for a slot that was free, so spawning over a live mover
// counts once.
void TimelineSnapshot::PlaceMover(int32_t index, bool newlyLive) {
  Mover& m = movers[index];
  if (ValidGate(m.fromGate)) m.heading = HorizontalNormal(gates[m.fromGate]);
  PlanCurve(index);
  PushFirstSample(m);
  if (newlyLive) ++liveMoverCount;
}

// Gives the owner a sample of the spawn place, stamped with the step time, before any step has
// moved the mover.
void TimelineSnapshot::PushFirstSample(const Mover& m) {
  if (owner == nullptr) return;
  MoverSample sample;
  sample.position = m.position;
  sample.heading = m.heading;
  sample.time = owner->StepTime();
  owner->PushSample(m.index, sample);
}

bool TimelineSnapshot::SpawnIntoHost(int32_t index, int32_t fromGate, int32_t toGate, const Float3& position,
                                     const Float3& heading) {
  if (index < 0 || !ValidGate(fromGate) || !ValidGate(toGate) || !host) return false;
  const bool wasLive = ValidMover(index) && !movers[index].free;
  if (wasLive) ReleaseHost(index);
  Mover& m = EnsureMover(index, 0.0f, 0.0f);
  m.state = static_cast<int32_t>(MoverState::Hosted);
  m.hostKind = kHostEmbedded;
  // The embedded host is found by its kind alone, so no index is needed.
  m.hostIndex = -1;
  m.position = position;
  m.heading = heading;
  m.fromGate = fromGate;
  m.toGate = toGate;
  // Works out where across the link the given position lies, since the caller supplies a point and
  // not a parameter.
  m.gateParam = gates[fromGate].ParamOnLink(gates[toGate], position);
  PushFirstSample(m);
  if (!wasLive) ++liveMoverCount;
  // Called last, when the mover's fields and the live count are complete. The -1 takes the place
  // of the gate that EnterGateHost passes.
  host.get()->Enter(*this, index, -1);
  return true;
}

// Tries an open link first, then a host attached to the gate, and lets the mover stand there if
// neither takes it. The position is not changed, and `gateParam` is read as a place on this gate.
void TimelineSnapshot::PlaceOnGate(int32_t mover, int32_t gate) {
  ReleaseHost(mover);
  Mover& m = movers[mover];
  m.state = static_cast<int32_t>(MoverState::OnGraph);
  m.fromGate = gate;
  if (ChooseNextGate(mover)) {
    PlanCurve(mover);
  } else if (!EnterGateHost(mover)) {
    StandAtGate(mover);
  }
}

// Clears the target and curve too, so nothing of the previous walk is left to follow once the
// mover has stopped.
void TimelineSnapshot::StandAtGate(int32_t mover) {
  Mover& m = movers[mover];
  m.toGate = -1;
  m.start = m.target = m.position;
  m.curve = MoverCurve{};
  m.remaining = 0.0f;
  EnterDeadEnd(mover);
}

// Resets the slot and keeps it, so the indices of other movers stay valid. A repeated call returns
// early and does not lower the count twice. The host is released first, as the reset wipes the
// record of which host it was.
void TimelineSnapshot::RemoveMover(int32_t mover) {
  if (movers[mover].free) return;
  ReleaseHost(mover);
  movers[mover] = Mover{};
  --liveMoverCount;
}

// Starts a straight move in world space, height included. An offset of (3,0,4) over 2 seconds has
// length 5 and gives the direction (0.6,0,0.8) and a speed of 2.5.
void TimelineSnapshot::MoveBy(int32_t mover, const Float3& offset, float duration, bool setHeading) {
  ReleaseHost(mover);
  Mover& m = movers[mover];
  m.state = static_cast<int32_t>(MoverState::LinearMove);
  m.moveDirection = offset;
  const float lengthSquared = offset.x * offset.x + offset.y * offset.y + offset.z * offset.z;
  const float length = std::sqrt(lengthSquared);
  // An offset too short to normalize leaves the heading as it is.
  if (lengthSquared >= kTimelineEpsilonSquared) {
    m.moveDirection = {offset.x / length, offset.y / length, offset.z / length};
    if (setHeading) m.heading = m.moveDirection;
  }
  m.start = m.position;
  m.target = {m.position.x + offset.x, m.position.y + offset.y, m.position.z + offset.z};
  if (duration <= 0.0f) {
    // No time to spend: the move is done at once instead of dividing by it.
    m.position = m.target;
    // The mover stays in LinearMove with no time left, so the next StepLinear takes it back to the
    // graph without spending budget.
    m.moveTimeLeft = 0.0f;
    m.moveSpeed = 0.0f;
    return;
  }
  m.moveTimeLeft = duration;
  m.moveSpeed = length / duration;
}

// Does the same as StopMover but sends no event to the owner.
void TimelineSnapshot::Halt(int32_t mover) {
  ReleaseHost(mover);
  Mover& m = movers[mover];
  m.state = static_cast<int32_t>(MoverState::Idle);
  m.timeBudget = 0.0f;
  m.launchTimer = 0.0f;
}

// Changes what `gateParam` means: before the call it is a place on fromGate, afterwards the
// matching place on toGate. On failure the mover is left as it was.
bool TimelineSnapshot::ChooseNextGate(int32_t mover) {
  Mover& m = movers[mover];
  if (!ValidGate(m.fromGate)) return false;
  LinkPassage passage;
  if (!gates[m.fromGate].PassThrough(m.gateParam, &passage) || !ValidGate(passage.gate)) return false;
  m.toGate = passage.gate;
  m.gateParam = passage.parameter;
  return true;
}

bool TimelineSnapshot::AdvanceInHost(int32_t mover, float* budget) {
  MoverHost* h = GetHost(movers[mover].hostKind, movers[mover].hostIndex);
  // Without its host the mover cannot advance; dropping the budget ends its step.
  if (h == nullptr) {
    *budget = 0.0f;
    return false;
  }
  h->Advance(*this, mover, budget);
  return true;
}

// Time left from the last step is not carried over, and the disturbance marks last one step: Step
// clears them here before it calls UpdateDisturbances.
void TimelineSnapshot::ResetStepBudget(int32_t mover, float budget) {
  Mover& m = movers[mover];
  m.timeBudget = budget;
  m.carryTime = 0.0f;
  m.disturbed = 0;
  m.disturbance = 0.0f;
}

// Unlike StopMover it leaves the time budget and launch timer alone and reports a different event.
void TimelineSnapshot::EnterDeadEnd(int32_t mover) {
  Mover& m = movers[mover];
  m.state = static_cast<int32_t>(MoverState::Idle);
  if (owner != nullptr) owner->NotifyMover(mover, kMoverDeadEndEvent, m.position);
}

// The answer is kept in the mover under the gate it was asked for, so the owner is consulted again
// only when the target gate changes.
MoverBranch TimelineSnapshot::GetBranch(int32_t mover, int32_t gate, int32_t tag) {
  Mover& m = movers[mover];
  if (m.branch.branchGate != gate) {
    m.branch = owner != nullptr ? owner->ComputeBranch(mover, gate, tag) : MoverBranch{};
    // Asked once per gate, also when nobody answers.
    if (owner == nullptr) m.branch.branchGate = gate;
  }
  return m.branch;
}

// Moving `start` up to the present position makes the next crossing test cover only the movement
// after this point. Curve and remaining distance are not renewed.
void TimelineSnapshot::ResetTarget(int32_t mover) {
  Mover& m = movers[mover];
  m.start = m.position;
  if (ValidGate(m.toGate)) m.target = gates[m.toGate].PointAt(m.gateParam);
}

bool TimelineSnapshot::HasArrived(int32_t mover) const { return std::fabs(movers[mover].remaining) < kArriveDistance; }

void TimelineSnapshot::GateDistances(int32_t mover, float* fromGate, float* toTarget) const {
  const Mover& m = movers[mover];
  *fromGate = ValidGate(m.fromGate) ? HorizontalDistance(m.position, gates[m.fromGate].PointAt(m.gateParam)) : 0.0f;
  *toTarget = HorizontalDistance(m.position, m.target);
}

float TimelineSnapshot::GroundHeightHere(int32_t mover) const {
  float a = 0.0f, b = 0.0f;
  GateDistances(mover, &a, &b);
  return GroundHeight(movers[mover], a, b);
}

void TimelineSnapshot::SnapToGround(int32_t mover, float fromDistance, float toDistance) {
  const float height = GroundHeight(movers[mover], fromDistance, toDistance);
  // GroundHeight returns minus infinity when the mover has no valid gate at either end; the height
  // then stays unchanged.
  if (std::isfinite(height)) movers[mover].position.y = height;
}

// Measures the straight distance to the target, where PlanCurve sets the length of the curve.
void TimelineSnapshot::UpdateRemaining(int32_t mover) {
  Mover& m = movers[mover];
  m.remaining = HorizontalDistance(m.position, m.target);
}

// Swings the speed around the base speed. The result is computed from baseSpeed every time, so it
// does not drift. With base 2, scale 0.5 and limit 0.8, a sine of 1 is cut to 0.8 and gives 2.4. A
// standing or disturbed mover, or one still returning to its base speed, is left alone.
float TimelineSnapshot::UpdateOscillatingSpeed(int32_t mover) {
  Mover& m = movers[mover];
  const MoverSettings* settings = owner != nullptr ? owner->Settings() : nullptr;
  if (settings != nullptr && settings->oscillationEnabled && m.speed > kTimelineEpsilon &&
      std::fabs(m.speedRate) < kTimelineEpsilon && !m.disturbed) {
    // The phase depends only on the mover's index, which gives each mover its own rhythm that can
    // be repeated in another simulation.
    const float phase = StableRandomTable::Get(static_cast<uint32_t>(mover)) * kSpeedPhaseSpread;
    const float v = std::clamp(std::sin(owner->StepTime() * settings->oscillationFrequency + phase),
                               -settings->oscillationLimit, settings->oscillationLimit);
    m.speed = v * settings->oscillationScale + m.baseSpeed;
  }
  return m.speed;
}

// Budgets are filled before the hosts run, and the disturbances are settled before the movers read
// them, so the order of these blocks has to stay.
void TimelineSnapshot::Step(float dt) {
  for (size_t i = 0; i < movers.size(); ++i)
    if (!movers[i].free) ResetStepBudget(static_cast<int32_t>(i), dt);
  // By index: a grid's reports run script members that may add a grid.
  const size_t gridCount = grids.size();
  // The count is taken beforehand: a grid added during the loop is first stepped in the next call.
  for (size_t g = 0; g < gridCount; ++g) {
    MoverHost* grid = grids[g].get();
    if (grid == nullptr) continue;
    // Set before each step, so a change of the snapshot's owner reaches the hosts without a
    // separate call.
    grid->owner = owner;
    grid->Step(*this, dt);
  }
  if (host) {
    host.get()->owner = owner;
    host.get()->Step(*this, dt);
  }
  UpdateDisturbances(dt);
  for (size_t i = 0; i < movers.size(); ++i)
    if (!movers[i].free) StepMover(static_cast<int32_t>(i), dt);
}

void TimelineSnapshot::StepMover(int32_t mover, float dt) {
  // Each pass must spend time or change the mover's state; a pass that does
  // neither ends the step, so a mover that cannot move never loops. Flights
  // take several passes of short sub-steps.
  for (int pass = 0; pass < kMaxStepPasses; ++pass) {
    Mover& m = movers[mover];
    if (m.free) return;
    // Remembered from before the pass, so a timer set while the mover advances is not charged for
    // time already spent.
    const bool timerActive = m.launchTimer >= 0.0f;
    // Cuts the pass off at the moment of launch. With 0.3 on the timer and a budget of 1.0, the
    // present state gets 0.3, the timer runs out, and the remaining 0.7 goes to the flight in the
    // next pass.
    if (m.launchTimer >= kTimerThreshold && m.timeBudget > m.launchTimer) {
      // The rest of the step is spent after the launch.
      m.carryTime = m.timeBudget - m.launchTimer;
      m.timeBudget = m.launchTimer;
    }
    // The handlers below may change the state; the sample and the progress check need the one this
    // pass began with.
    const int32_t state = m.state;
    const uint8_t nearEnd = m.pathNearEnd;
    const float before = m.timeBudget;
    switch (static_cast<MoverState>(state)) {
      case MoverState::Idle:
        // Standing still uses up time as well, so a launch timer also runs down for an idle mover.
        m.timeBudget = 0.0f;
        break;
      case MoverState::OnGraph:
        FollowGates(m, &m.timeBudget);
        break;
      case MoverState::LinearMove:
        StepLinear(m, &m.timeBudget);
        break;
      case MoverState::Flight:
        Fly(mover, &movers[mover].timeBudget);
        break;
      case MoverState::Hosted:
        AdvanceInHost(mover, &m.timeBudget);
        break;
      case MoverState::ScriptPath:
        StepPath(mover, &m.timeBudget);
        break;
      default:
        break;
    }
    if (movers[mover].free) return;
    // Looked up again by index: if `movers` grew during the handler, the earlier reference would
    // dangle.
    Mover& after = movers[mover];
    const float used = before - after.timeBudget;
    if (owner != nullptr) owner->PushSample(mover, MakeSample(after, state, nearEnd != 0, dt));
    if (timerActive && after.launchTimer >= kTimerThreshold) after.launchTimer -= used;
    bool launched = false;
    // A tolerance is needed because subtracting the time used rarely gives exactly zero.
    if (std::fabs(after.launchTimer) < kTimelineEpsilon) {
      Launch(mover);
      // Launch can fail to start a flight, when the mover finds no place on the graph; only a real
      // one counts as progress.
      launched = movers[mover].state == static_cast<int32_t>(MoverState::Flight);
    }
    Mover& done = movers[mover];
    // Given back only after the launch, so the flight and not the old state spends it.
    done.timeBudget += done.carryTime;
    done.carryTime = 0.0f;
    if (std::fabs(done.timeBudget) < kTimelineEpsilon) return;
    if (!launched && used < kTimelineEpsilon && done.state == state) return;
  }
}

// Needs an owner for the clock; StepMover calls it only when there is one. `state` and `nearEnd`
// come from the start of the pass, while the position is the one reached.
MoverSample TimelineSnapshot::MakeSample(const Mover& m, int32_t state, bool nearEnd, float dt) const {
  MoverSample sample;
  sample.position = m.position;
  sample.heading = m.heading;
  // Near the end of a script path the mover leans with the slope between
  // its gates.
  if (state == static_cast<int32_t>(MoverState::ScriptPath) && nearEnd && ValidGate(m.fromGate) &&
      ValidGate(m.toGate)) {
    const Float3 a = gates[m.fromGate].Midpoint();
    const Float3 b = gates[m.toGate].Midpoint();
    const float h = HorizontalDistance(a, b);
    // Positive when the path leads down: from height 3 to height 1 over a distance of 2 gives
    // atan(1), about 0.785. Gates above one another have no slope and leave the pitch at its
    // default.
    if (h > kTimelineEpsilon) sample.pitch = std::atan((a.y - b.y) / h) * kPitchScale;
  }
  // The step time is the start of the step, and time not yet spent is taken off its end. With step
  // time 10, dt 1 and 0.7 carried over for a launch, the sample is stamped 10.3.
  sample.time = owner->StepTime() + dt - m.timeBudget - m.carryTime;
  const bool onPathOffGround = state == static_cast<int32_t>(MoverState::ScriptPath) && !nearEnd;
  sample.grounded = state == static_cast<int32_t>(MoverState::Flight) || m.hostKind == kHostGrid || onPathOffGround ? 0 : 1;
  sample.onGraph = state == static_cast<int32_t>(MoverState::OnGraph) ? 1 : 0;
  sample.disturbance = m.disturbed ? m.disturbance : 0.0f;
  return sample;
}

// An index beyond the grids or an unknown kind gives null, which callers have to expect.
MoverHost* TimelineSnapshot::GetHost(int32_t kind, int32_t index) const {
  if (kind == kHostGrid) {
    if (index < 0 || static_cast<size_t>(index) >= grids.size()) return nullptr;
    return grids[index].get();
  }
  if (kind == kHostEmbedded) return host.get();
  return nullptr;
}

// Does nothing for a mover that is not hosted, so callers need not ask first. The state itself
// stays Hosted: the caller has to set the new one, and only after this call.
void TimelineSnapshot::ReleaseHost(int32_t mover) {
  Mover& m = movers[mover];
  if (m.state != static_cast<int32_t>(MoverState::Hosted)) return;
  if (MoverHost* h = GetHost(m.hostKind, m.hostIndex)) h->Leave(*this, mover);
  // Fetched again, since Leave is given the whole snapshot and may have changed the list of
  // movers.
  Mover& after = movers[mover];
  after.hostKind = kHostNone;
  after.hostIndex = -1;
}

// Only arms the launch; StepMover counts the delay down and calls Launch when it is close to zero.
// A clearly negative delay leaves the timer inactive.
void TimelineSnapshot::SetLaunch(int32_t mover, const Float3& velocity, const Float3& acceleration, float delay,
                                 const Float3& drag) {
  Mover& m = movers[mover];
  m.launchTimer = delay;
  m.velocity = velocity;
  m.acceleration = acceleration;
  m.drag = drag;
}

void TimelineSnapshot::Launch(int32_t mover) {
  const int32_t state = movers[mover].state;
  if (state == static_cast<int32_t>(MoverState::LinearMove) || state == static_cast<int32_t>(MoverState::ScriptPath)) {
    // Straight moves and script paths leave the links, so the mover first has to find the gates it
    // is between. If it cannot, ReenterGraph has already put it into a host or stopped it, and no
    // flight begins.
    if (!ReenterGraph(mover)) return;
  }
  ReleaseHost(mover);
  Mover& m = movers[mover];
  m.start = m.position;
  m.state = static_cast<int32_t>(MoverState::Flight);
  // Below zero the timer is neither counted down nor taken as run out, so one launch does not lead
  // to another.
  m.launchTimer = -1.0f;
}

bool TimelineSnapshot::TrackGatesInFlight(int32_t mover) { return TrackGates(movers[mover]); }

// Moves fromGate forward over the gates crossed between `start` and `position`, and returns true
// once the next gate is still ahead. In a chain 0, 1, 2, 3, a mover bound from 0 to 1 that ends
// between 2 and 3 gets fromGate 2. `toGate` is not updated, so callers have to choose it again
// when fromGate has changed.
bool TimelineSnapshot::TrackGates(Mover& m) const {
  if (ValidGate(m.toGate) && MoveCrossesGate(gates[m.toGate], m)) m.fromGate = m.toGate;
  // Each gate is passed at most once: a ring of crossed gates ends.
  for (size_t k = 0; k <= gates.size(); ++k) {
    if (!ValidGate(m.fromGate)) return false;
    LinkPassage passage;
    if (!gates[m.fromGate].PassThrough(m.gateParam, &passage) || !ValidGate(passage.gate)) return false;
    if (!MoveCrossesGate(gates[passage.gate], m)) return true;
    m.gateParam = passage.parameter;
    m.fromGate = passage.gate;
  }
  return false;
}

// Hands the mover to the host attached to the gate behind it. When it returns false the mover is
// unchanged and the caller can try something else.
bool TimelineSnapshot::EnterGateHost(int32_t mover) {
  Mover& m = movers[mover];
  if (!ValidGate(m.fromGate) || gates[m.fromGate].hostKind == kHostNone) return false;
  MoverHost* h = GetHost(gates[m.fromGate].hostKind, gates[m.fromGate].hostIndex);
  if (h == nullptr) return false;
  // State and host are recorded before Enter, so the host receives a mover that already belongs to
  // it.
  m.state = static_cast<int32_t>(MoverState::Hosted);
  m.hostKind = gates[m.fromGate].hostKind;
  m.hostIndex = gates[m.fromGate].hostIndex;
  h->Enter(*this, mover, m.fromGate);
  return true;
}

// Brings a mover back from a flight, path or straight move. Returns true only if it walks the
// graph again; otherwise the gate's host has taken it or it was stopped, and the caller must not
// treat it as walking.
bool TimelineSnapshot::ReenterGraph(int32_t mover) {
  const int32_t old = movers[mover].fromGate;
  ReleaseHost(mover);
  movers[mover].state = static_cast<int32_t>(MoverState::OnGraph);
  // If the gate behind is the same as before, toGate and gateParam still apply; otherwise a new
  // way on is needed.
  if (TrackGatesInFlight(mover) && (movers[mover].fromGate == old || ChooseNextGate(mover))) {
    Mover& m = movers[mover];
    // A flight or straight move can leave the heading pointing up or down; walking needs it level
    // and of unit length.
    m.heading.y = 0.0f;
    const float length = std::sqrt(m.heading.x * m.heading.x + m.heading.z * m.heading.z);
    m.heading = length >= kTimelineEpsilon ? Float3{m.heading.x / length, 0.0f, m.heading.z / length} : kForward;
    PlanCurve(mover);
    return true;
  }
  if (!EnterGateHost(mover)) StopMover(mover);
  return false;
}

// The origin is `start` and the path's z runs along the heading, so both must stay fixed while the
// path plays. `lateral` scales pathAxisA, which FollowPath builds from the heading and the up
// axis; `vertical` scales the end correction.
Float3 TimelineSnapshot::PathPointToWorld(const Mover& m, const Float3& q, float lateral, float vertical) const {
  Float3 p = m.start + m.heading * q.z;
  p += m.pathAxisA * lateral;
  p += m.pathAxisB * vertical;
  p.y += q.y;
  return p;
}

// Finds how far the path's marked point lies above or below the ground between the gates there,
// and returns the lift that closes the gap. A path without a valid mark gets none.
Float3 TimelineSnapshot::PathEndCorrection(const MoverPath& path, int32_t mover) const {
  if (path.markIndex < 0 || path.markIndex >= path.PointCount()) return kNoOffset;
  const Mover& m = movers[mover];
  const int32_t mark = path.markIndex;
  const Float3 p = PathPointToWorld(m, path.points[mark], path.LateralWeight(mark), path.VerticalWeight(mark));
  // Tracking rewrites the gate fields, so it runs on a copy and the real mover keeps its place.
  Mover copy = m;
  copy.position = p;
  Float3 k;
  float param = copy.gateParam;
  if (TrackGates(copy)) {
    if (copy.fromGate == m.fromGate) {
      if (!ValidGate(copy.toGate)) return kNoOffset;
      k = gates[copy.toGate].PointAt(copy.gateParam);
    } else {
      LinkPassage passage;
      if (!gates[copy.fromGate].PassThrough(copy.gateParam, &passage) || !ValidGate(passage.gate)) return kNoOffset;
      k = gates[passage.gate].PointAt(passage.parameter);
    }
  } else {
    // No way on was found from there, so the height is drawn toward the path's end, which
    // FollowPath has stored in `target` beforehand.
    k = copy.target;
  }
  if (!ValidGate(copy.fromGate)) return kNoOffset;
  const Float3 f = gates[copy.fromGate].PointAt(param);
  const float a = HorizontalDistance(p, f), c = HorizontalDistance(p, k);
  // Interpolated by distance: with 1 to the gate behind at height 0 and 3 to the one ahead at
  // height 4, the ground is at 1. If the marked point is at 0.4, the lift is 0.6.
  const float h = a + c >= kTimelineEpsilon ? f.y + (k.y - f.y) * a / (a + c) : f.y;
  return {0.0f, h - p.y, 0.0f};
}

bool TimelineSnapshot::FollowPath(int32_t mover, int32_t set, int32_t pathIndex, const Float3& params) {
  const PathLibrary* library = owner != nullptr ? owner->Paths() : nullptr;
  const MoverPath* path = library != nullptr ? library->Find(set, pathIndex) : nullptr;
  // The mover keeps the pair in 16 bits each.
  if (path == nullptr || set < INT16_MIN || set > INT16_MAX || pathIndex < INT16_MIN || pathIndex > INT16_MAX)
    return false;
  Mover& m = movers[mover];
  m.state = static_cast<int32_t>(MoverState::ScriptPath);
  m.pathSet = static_cast<int16_t>(set);
  m.pathIndex = static_cast<int16_t>(pathIndex);
  m.pathProgress = 0.0f;
  // The extra reach of the path: params.z along the heading and params.y upward, blended in at
  // each point by its lateral weight.
  m.pathAxisA = m.heading * params.z;
  m.pathAxisA.y += params.y;
  m.start = m.position;
  if (path->PointCount() > 0) {
    const int32_t last = path->PointCount() - 1;
    m.target = PathPointToWorld(m, path->points[last], path->LateralWeight(last), path->VerticalWeight(last));
  } else {
    m.target = m.position;
  }
  m.pathNearEnd = path->nearEndAtStart;
  // Comes after start, target and pathAxisA are set, as the correction reads all three.
  m.pathAxisB = PathEndCorrection(*path, mover);
  return true;
}

// Puts the mover exactly on the path's end, then sets the speed it leaves with. This has to be
// done before ReenterGraph, which searches the gates from that position.
void TimelineSnapshot::EndPath(int32_t mover, const MoverPath* path) {
  Mover& m = movers[mover];
  m.position = m.target;
  m.pathProgress = -1.0f;
  const float rate = path != nullptr && path->exitRate >= 0.0f ? path->exitRate : -1.0f;
  if (path != nullptr && path->exitSpeed >= 0.0f && rate >= 0.0f) {
    m.speed = path->exitSpeed;
    // The sign leads back to the base speed. With base 2, an exit speed of 5 and a rate of 1 store
    // -1, and FollowGates brings the speed down to 2 in 3 seconds; an exit speed of 1 stores +1.
    m.speedRate = path->exitSpeed >= m.baseSpeed ? -rate : rate;
  } else {
    m.speed = m.baseSpeed;
    m.speedRate = 0.0f;
  }
  ReenterGraph(mover);
}

void TimelineSnapshot::StepPath(int32_t mover, float* budget) {
  Mover& m = movers[mover];
  const PathLibrary* library = owner != nullptr ? owner->Paths() : nullptr;
  const MoverPath* path = library != nullptr ? library->Find(m.pathSet, m.pathIndex) : nullptr;
  // A path that is gone, has under two points or no time per point ends at
  // once, with the budget kept for what follows.
  if (path == nullptr || path->PointCount() < 2 || path->segmentDuration < kTimelineEpsilon) {
    EndPath(mover, path);
    return;
  }
  m.pathProgress += *budget;
  *budget = 0.0f;
  const int32_t n = path->PointCount();
  const float duration = path->segmentDuration;
  const float steps = std::floor(m.pathProgress / duration);
  // n points make n - 1 segments. Time beyond the last one goes back into the budget, so with 4
  // points 0.5 apart and a progress of 1.7, the mover still has 0.2 to spend on the graph.
  if (steps >= static_cast<float>(n - 1)) {
    *budget = m.pathProgress - static_cast<float>(n - 1) * duration;
    EndPath(mover, path);
    return;
  }
  const int32_t g = std::max(0, static_cast<int32_t>(steps));
  // The fraction of the segment played. With 0.5 per segment, a progress of 1.2 is in segment 2 at
  // 0.4.
  const float f = (m.pathProgress - static_cast<float>(g) * duration) / duration;
  const Float3& a = path->points[g];
  const Float3& b = path->points[g + 1];
  const Float3 q{a.x + (b.x - a.x) * f, a.y + (b.y - a.y) * f, a.z + (b.z - a.z) * f};
  const float u = path->LateralWeight(g) + (path->LateralWeight(g + 1) - path->LateralWeight(g)) * f;
  const float v = path->VerticalWeight(g) + (path->VerticalWeight(g + 1) - path->VerticalWeight(g)) * f;
  // Set from two segments before the mark onward: with the mark at point 5, from segment 3. It
  // stays set for the rest of the path, and samples then count as grounded and take the slope of
  // the gates.
  if (path->markIndex != -1 && g >= path->markIndex - 2) m.pathNearEnd = 1;
  m.position = PathPointToWorld(m, q, u, v);
}

namespace {

// The unit vector along v, or `fallback` when v is too short to say.
Float3 NormalizedOr(const Float3& v, const Float3& fallback) {
  const float lengthSquared = LengthSquared(v);
  if (lengthSquared < kTimelineEpsilonSquared) return fallback;
  return v * (1.0f / std::sqrt(lengthSquared));
}

// Turns v about +y by the angle, the sense of SignedAngleAboutUp.
Float3 TurnAboutUp(const Float3& v, float angle) {
  const float c = std::cos(angle), s = std::sin(angle);
  // A quarter turn takes +z to +x. The height of v is not affected.
  return {v.x * c + v.z * s, v.y, -v.x * s + v.z * c};
}

Float3 ForwardAxis(const Matrix4& r) { return {r.m[2][0], r.m[2][1], r.m[2][2]}; }

// A host path's frame: at the origin, facing the horizontal direction of
// `facing`, up the world's up axis.
struct HostFrame {
  Float3 origin;
  Float3 forward;
  Float3 right;
  Float3 Apply(const Float3& q) const {
    // The height is added without turning, so a path keeps its rise whatever way the frame faces.
    return {origin.x + q.x * right.x + q.z * forward.x, origin.y + q.y, origin.z + q.x * right.z + q.z * forward.z};
  }
};

// A facing that points straight up or down has no horizontal part and falls back to +z, whose
// right side is +x.
HostFrame MakeHostFrame(const Float3& origin, const Float3& facing) {
  const Float3 f = NormalizedOr({facing.x, 0.0f, facing.z}, kForward);
  return {origin, f, {f.z, 0.0f, -f.x}};
}

}  // namespace

// Plays a path in a frame given by `start` and `hostVector`, which must not change while it runs.
// Returns true when no path is playing any more and false while one is; a negative progress means
// there is none. `aim` may be null.
bool TimelineSnapshot::StepHostPath(int32_t mover, float* budget, const Float3* aim) {
  Mover& m = movers[mover];
  if (m.pathProgress < 0.0f) {
    if (aim != nullptr) m.heading = NormalizedOr(*aim - m.position, m.heading);
    return true;
  }
  const PathLibrary* library = owner != nullptr ? owner->Paths() : nullptr;
  const MoverPath* path = library != nullptr ? library->Find(m.pathSet, m.pathIndex) : nullptr;
  // An unusable path is dropped with the budget untouched, so the caller can still spend the time.
  if (path == nullptr || path->PointCount() < 2 || path->segmentDuration < kTimelineEpsilon) {
    m.pathProgress = -1.0f;
    return true;
  }
  m.pathProgress += *budget;
  *budget = 0.0f;
  const int32_t n = path->PointCount();
  const float duration = path->segmentDuration;
  const float total = static_cast<float>(n - 1) * duration;
  const HostFrame frame = MakeHostFrame(m.start, m.hostVector);
  // Needed before the end is reached too, because the turn toward the aim is measured from the
  // place where the mover will finish.
  const Float3 lastPlace = frame.Apply(path->points[n - 1]);
  const Float3 lastFacing = path->Orientation(n - 1).TransformDirection(m.hostVector);
  const float steps = std::floor(m.pathProgress / duration);
  if (steps >= static_cast<float>(n - 1)) {
    m.position = lastPlace;
    m.heading = aim != nullptr ? NormalizedOr(*aim - m.position, lastFacing) : lastFacing;
    *budget = m.pathProgress - total;
    m.pathProgress = -1.0f;
    return true;
  }
  const int32_t g = std::max(0, static_cast<int32_t>(steps));
  // The fraction of segment g played so far. Taking the seconds spent in
  // the segment as the fraction would jump the mover at every point of a
  // path whose points are not one second apart.
  const float f = (m.pathProgress - static_cast<float>(g) * duration) / duration;
  const Float3& a = path->points[g];
  const Float3& b = path->points[g + 1];
  m.position = frame.Apply({a.x + (b.x - a.x) * f, a.y + (b.y - a.y) * f, a.z + (b.z - a.z) * f});
  const Matrix4 from = path->Orientation(g);
  float angle = f * SignedAngleAboutUp(ForwardAxis(from), ForwardAxis(path->Orientation(g + 1)));
  if (aim != nullptr) {
    const Float3 toAim = NormalizedOr(*aim - lastPlace, lastFacing);
    // The turn from the final facing to the aim is spread over the whole path. If it is 90 degrees
    // and the path takes 2 seconds, 22.5 degrees have been added after 0.5, and the heading meets
    // the aim at the end without a jump.
    angle += SignedAngleAboutUp(lastFacing, toAim) * m.pathProgress / total;
  }
  m.heading = TurnAboutUp(from.TransformDirection(m.hostVector), angle);
  return false;
}

// The height between the gate behind and the target, by distance: heights 2 and 6 with distances 1
// and 3 give 3. Without a gate behind, the target's height counts. With neither it is minus
// infinity, which a flying mover does not reach, so it does not land.
float TimelineSnapshot::GroundHeight(const Mover& m, float fromDistance, float toDistance) const {
  if (!ValidGate(m.fromGate)) return ValidGate(m.toGate) ? m.target.y : -INFINITY;
  const float f = gates[m.fromGate].PointAt(m.gateParam).y;
  const float sum = fromDistance + toDistance;
  return sum >= kTimelineEpsilon ? f + (m.target.y - f) * fromDistance / sum : f;
}

void TimelineSnapshot::Fly(int32_t mover, float* budget) {
  Mover& m = movers[mover];
  // Takes only a short slice of the budget; StepMover comes back for the rest, so crossings and
  // landings are checked at close intervals.
  const float u = std::min(*budget, kMaxFlightStep);
  // The old velocity moves the mover before acceleration and then drag change it. With height
  // speed 10, acceleration -10, drag 0.1 and a slice of 0.1, the mover rises 1.0 and the speed
  // becomes 9, then 8.91.
  const Float3 v = m.velocity;
  m.position = {m.position.x + v.x * u, m.position.y + v.y * u, m.position.z + v.z * u};
  m.velocity = {v.x + m.acceleration.x * u, v.y + m.acceleration.y * u, v.z + m.acceleration.z * u};
  m.velocity = {m.velocity.x - m.velocity.x * m.drag.x * u, m.velocity.y - m.velocity.y * m.drag.y * u,
                m.velocity.z - m.velocity.z * m.drag.z * u};
  *budget -= u;
  const int32_t old = m.fromGate;
  if (TrackGatesInFlight(mover)) {
    // Passing a gate makes the old target stale, so the next one is chosen before the ground
    // height is read from it.
    if (movers[mover].fromGate != old && !ChooseNextGate(mover)) {
      StopMover(mover);
      return;
    }
    ResetTarget(mover);
  }
  Mover& l = movers[mover];
  const float height = GroundHeightHere(mover);
  if (height >= l.position.y) {
    l.position.y = height;
    // Landing is reported only when the mover walks the graph again, not when a host took it or it
    // was stopped.
    if (ReenterGraph(mover) && owner != nullptr) owner->OnLanded(mover);
  }
}

void TimelineSnapshot::AdvanceOnCurve(Mover& m, float distance) {
  const Float3 old = m.position;
  // Has to be read before Advance, which moves the curve on.
  const Float3 p0 = m.curve.Current();
  const Float3 p = m.curve.Advance(distance);
  m.position.x = p.x;
  m.position.z = p.z;
  // The direction is the curve's own: a sway offset carried in the position
  // from the last advance must not turn the mover.
  const float dx = p.x - p0.x, dz = p.z - p0.z;
  const float lengthSquared = dx * dx + dz * dz;
  // Too short a step to say keeps the heading it had.
  Float3 direction = m.heading;
  if (lengthSquared >= kTimelineEpsilonSquared) {
    const float length = std::sqrt(lengthSquared);
    direction = {dx / length, 0.0f, dz / length};
  }
  const float fromDistance =
      ValidGate(m.fromGate) ? HorizontalDistance(old, gates[m.fromGate].PointAt(m.gateParam)) : 0.0f;
  const float toDistance = HorizontalDistance(old, m.target);
  const MoverSettings* settings = owner != nullptr ? owner->Settings() : nullptr;
  if (settings != nullptr && settings->swayEnabled) {
    ApplySway(m, direction, fromDistance, toDistance);
    if (settings->headingFromMotion) {
      // With sway, the heading can follow the path actually travelled, side movement included,
      // instead of the curve.
      const float sx = m.position.x - old.x, sz = m.position.z - old.z;
      const float swayed = sx * sx + sz * sz;
      if (swayed >= kTimelineEpsilonSquared) {
        const float length = std::sqrt(swayed);
        direction = {sx / length, 0.0f, sz / length};
      }
    }
  }
  m.heading = direction;
  // Height follows the gates: from the last crossing to the target, by the
  // progress reached, so the height belongs to the point the mover stands
  // on rather than to the one it left.
  const float total = m.curve.curveLength;
  // A curve of no length counts as finished, which gives the target's height. From height 0 to 4,
  // a quarter of the way along gives 1.
  const float f = total > 0.0f ? m.curve.curveProgress / total : 1.0f;
  m.position.y = m.start.y + (m.target.y - m.start.y) * f;
  m.remaining = total - m.curve.curveProgress;
}

// Shifts the position sideways by a wave over the distance travelled. AdvanceOnCurve sets x and z
// from the curve each time, so the shift does not add up. The owner and its settings must exist;
// the caller has checked both.
void TimelineSnapshot::ApplySway(Mover& m, const Float3& d, float x, float c) {
  const MoverSettings& settings = *owner->Settings();
  const float phase = StableRandomTable::Get(static_cast<uint32_t>(m.index)) * kSwayPhaseSpread;
  const float sway = std::sin(phase + x * settings.swayFrequency) * settings.swayAmplitude;
  // In from either gate over the fade distance, out toward the gate's ends.
  const float f = settings.swayFadeDistance;
  // With a fade distance of 2 there is no sway within 2 of either gate, half of it at 3 and the
  // full amount from 4 on, so movers cross gates at their planned place.
  const float e = Ramp(std::min(x, c), f, 2.0f * f, sway);
  const float g = std::min(m.gateParam, 1.0f - m.gateParam);
  // Weakens the sway for movers near an end of the gate, keeping them inside the link. With an
  // edge fade of 0.2, a parameter of 0.1 halves it.
  const float factor = Ramp(g, 0.0f, settings.swayEdgeFade, e);
  // The motion direction crossed with up: to the mover's side.
  m.position.x += -d.z * factor;
  m.position.z += d.x * factor;
}

void TimelineSnapshot::FollowGates(Mover& m, float* budget) {
  if (*budget < kTimelineEpsilon) return;
  const int32_t self = m.index;
  float rem = m.remaining;
  for (int loop = 0; loop < 64 && *budget >= kTimelineEpsilon; ++loop) {
    // The branch ahead of the target gate, asked once per gate.
    if (m.branch.branchGate != m.toGate) {
      GetBranch(self, m.toGate, ValidGate(m.toGate) ? gates[m.toGate].tag : 0);
      rem = m.remaining;
    }
    float lookAhead = kFarDistance;
    // The branch distance is measured back from the target gate: with 10 left to go and a branch
    // distance of 3, the mover may advance 7 before the owner decides.
    if (m.branch.branchId != kNoBranch && rem - m.branch.branchDistance > kTimelineEpsilon)
      lookAhead = rem - m.branch.branchDistance;
    // Arrivals: at most one per gate in one loop, so a ring of gates of no
    // length cannot hold the step.
    int32_t passes = 0;
    while (std::fabs(m.remaining) < kArriveDistance) {
      if (++passes > static_cast<int32_t>(gates.size())) {
        *budget = 0.0f;
        return;
      }
      m.fromGate = m.toGate;
      if (!ValidGate(m.fromGate)) {
        StopMover(self);
        return;
      }
      // The host takes the mover together with the budget that is left; StepMover's next pass
      // spends it there.
      if (EnterGateHost(self)) return;
      LinkPassage passage;
      if (!gates[m.fromGate].PassThrough(m.gateParam, &passage) || !ValidGate(passage.gate)) {
        *budget = 0.0f;
        EnterDeadEnd(self);
        return;
      }
      m.gateParam = passage.parameter;
      m.toGate = passage.gate;
      // Sets a new remaining distance, which ends the loop as soon as the next curve is long
      // enough.
      PlanCurve(self);
    }
    if (passes > 1) {
      // Several gates passed at once: stand on the last one.
      m.position = gates[m.fromGate].PointAt(m.gateParam);
      PlanCurve(self);
    }
    UpdateOscillatingSpeed(self);
    // The nearest of three limits: the gate, the branch point, or what the speed allows. At speed
    // 2 with a budget of 0.5 the reach is 1.0; if the gate is 0.4 away, 0.2 is used and 0.3 is
    // left for the next link.
    const float dist = std::min({m.remaining, lookAhead, m.speed * *budget});
    // An exact comparison works here because std::min returns one of its arguments unchanged.
    const bool byLookAhead = dist == lookAhead;
    float used = *budget;
    if (dist > kTimelineEpsilon && m.speed > kTimelineEpsilon) {
      used = dist / m.speed;
      *budget -= used;
      AdvanceOnCurve(m, dist);
    } else {
      *budget = 0.0f;
    }
    // A speed on its way back to the base speed stops there.
    if (std::fabs(m.speedRate) >= kTimelineEpsilon) {
      const float next = m.speed + used * m.speedRate;
      // Not negative once the new speed reaches or passes the base. From 2.5 toward 2, a next
      // speed of 1.9 gives -0.5 times -0.1 and the speed is set to 2; 2.2 gives a negative product
      // and is taken as it is.
      if ((m.baseSpeed - m.speed) * (next - m.baseSpeed) >= 0.0f) {
        m.speed = m.baseSpeed;
        m.speedRate = 0.0f;
      } else {
        m.speed = next;
      }
    }
    const float newRem = m.remaining;
    if (rem - newRem > lookAhead || byLookAhead) {
      // The branch point is reached: the handle decides, the step ends.
      if (owner != nullptr) owner->OnBranchReached(self, m.toGate, m.branch.branchId);
      return;
    }
    rem = newRem;
  }
}

void TimelineSnapshot::StepLinear(Mover& m, float* budget) {
  const float t = std::min(*budget, m.moveTimeLeft);
  // No time is left, as after a MoveBy with no duration. The budget is kept, so the mover can go
  // on along the graph in the same step.
  if (t <= 0.0f) {
    ReenterGraph(m.index);
    return;
  }
  const float d = m.moveSpeed * t;
  m.position = {m.position.x + m.moveDirection.x * d, m.position.y + m.moveDirection.y * d,
                m.position.z + m.moveDirection.z * d};
  m.moveTimeLeft -= t;
  *budget -= t;
  if (m.moveTimeLeft <= kTimelineEpsilon) {
    // Replaces the summed position by the exact end, so rounding does not build up over many small
    // steps.
    m.position = m.target;
    ReenterGraph(m.index);
  }
}

// Compares two snapshots field by field without tolerance, cheap totals first. It covers only the
// fields named here, so newly added simulated state has to be added as well to be noticed.
bool SameSimulatedState(const TimelineSnapshot& a, const TimelineSnapshot& b) {
  if (a.gates.size() != b.gates.size() || a.movers.size() != b.movers.size()) return false;
  if (a.random != b.random || a.liveMoverCount != b.liveMoverCount) return false;
  if (a.disturbances != b.disturbances) return false;
  const WanderArea* wa = WanderAreaOf(a);
  const WanderArea* wb = WanderAreaOf(b);
  // Both absent counts as equal and one absent as different; SameState is reached only when both
  // exist.
  if ((wa == nullptr) != (wb == nullptr) || (wa != nullptr && !wa->SameState(*wb))) return false;
  if (a.scriptStateBitCount != b.scriptStateBitCount || a.scriptStateBits != b.scriptStateBits) return false;
  if (a.grids.size() != b.grids.size()) return false;
  for (size_t i = 0; i < a.grids.size(); ++i) {
    const CellGrid* ga = CellGridOf(a, static_cast<int32_t>(i));
    const CellGrid* gb = CellGridOf(b, static_cast<int32_t>(i));
    if ((ga == nullptr) != (gb == nullptr) || (ga != nullptr && !ga->SameState(*gb))) return false;
  }
  for (size_t i = 0; i < a.gates.size(); ++i) {
    const Gate& x = a.gates[i];
    const Gate& y = b.gates[i];
    if (x.index != y.index || x.ownerId != y.ownerId || !SameFloat3(x.endA, y.endA) || !SameFloat3(x.endB, y.endB) ||
        x.tag != y.tag || x.incoming != y.incoming || x.links.size() != y.links.size())
      return false;
    // Links are compared in order, so the same links sorted differently count as a difference.
    for (size_t k = 0; k < x.links.size(); ++k) {
      const GateLink& p = x.links[k];
      const GateLink& q = y.links[k];
      if (p.target != q.target || p.enabled != q.enabled || p.reversed != q.reversed ||
          p.windowStart != q.windowStart || p.windowEnd != q.windowEnd)
        return false;
    }
  }
  for (size_t i = 0; i < a.movers.size(); ++i) {
    const Mover& x = a.movers[i];
    const Mover& y = b.movers[i];
    if (x.index != y.index || x.free != y.free || x.state != y.state || x.fromGate != y.fromGate ||
        x.toGate != y.toGate || !SameFloat3(x.position, y.position) || x.gateParam != y.gateParam ||
        x.speed != y.speed || x.remaining != y.remaining || x.curve.curveProgress != y.curve.curveProgress)
      return false;
  }
  return true;
}

}  // namespace engine
