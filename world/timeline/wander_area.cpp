/*
 * Finds the gates that lie between start and end gates, turns the corridors between them into
 * weighted triangles for spawning, and moves the movers hosted there. Build fills the geometry
 * from the gate search, and Enter and Leave tie a mover to a slot through its hostSlot. Advance
 * then runs one state of that slot per call, spending a time budget: a wait ends in
 * ChooseWalkTarget, which starts a turn, the turn ends in a walk, and the walk ends in a new wait.
 * Step works across the slots instead and switches movers to the summoned state, from which
 * AdvanceSummoned returns them to the graph. Slots, mover fields and the snapshot's random state
 * are shared by these methods, so the order of draws and of state changes matters.
 */
#include "world/timeline/wander_area.h"

#include <algorithm>
#include <cmath>
#include <numbers>


namespace engine {

namespace {

using Draw = SnapshotRandom;

float HorizontalLength(const Float3& v) { return std::sqrt(v.x * v.x + v.z * v.z); }

// The list must be ascending, or the binary search misses values that are there. Build sorts its
// lists before they get here.
bool Contains(const std::vector<int32_t>& sorted, int32_t value) {
  return std::binary_search(sorted.begin(), sorted.end(), value);
}

// Keeps the list ascending for Contains and drops a value it already holds.
void InsertSorted(std::vector<int32_t>* sorted, int32_t value) {
  const auto at = std::lower_bound(sorted->begin(), sorted->end(), value);
  if (at == sorted->end() || *at != value) sorted->insert(at, value);
}

// A corridor of width: one end of the first gate lies off the second.
bool HasWidth(const Gate& from, const Gate& to) {
  // One end off the second gate is enough, so a corridor that narrows to a point at one side still
  // has width.
  return DistancePointSegment(from.endA, to.endA, to.endB) > kTimelineEpsilon ||
         DistancePointSegment(from.endB, to.endA, to.endB) > kTimelineEpsilon;
}

// The cross product's length is twice the area, so this is four times the squared area. Build only
// uses ratios of its root, where the factor cancels.
float TriangleAreaSquared(const WanderTriangle& t) { return LengthSquared(Cross(t.b - t.a, t.c - t.a)); }

}  // namespace

WanderArea* WanderAreaOf(const TimelineSnapshot& snapshot) { return dynamic_cast<WanderArea*>(snapshot.host.get()); }

// --- Gate paths ----------------------------------------------------------------

bool CollectGatePaths(const TimelineSnapshot& snapshot, int32_t gate, const std::vector<int32_t>& targets,
                      std::vector<int32_t>* out, std::vector<int32_t>* reached, std::vector<uint8_t>* deadEnds) {
  // Resizing keeps the marks of earlier calls, so a search from the next start gate skips what is
  // already known to lead nowhere.
  deadEnds->resize(snapshot.gates.size(), 0);
  // 0 off the path, else the gate's depth on it + 1.
  std::vector<int32_t> onPath(snapshot.gates.size(), 0);
  // Larger than any depth, so a gate whose links met nothing on the path passes the dead-end test
  // when it is popped.
  constexpr int32_t kNoCut = INT32_MAX;
  struct Frame {
    int32_t gate;
    size_t link;
    bool found;
    int32_t cut;       // shallowest gate on the path its search ran into
    size_t undecided;  // the undecided list's size when it was entered
  };
  std::vector<Frame> stack;
  // Gates that reached nothing but a gate on the path, with the depth of
  // that gate: they lead wherever it leads, so they are no dead ends until
  // it is found to be one, and meeting one again is meeting that gate
  // (searching it again would walk the same links once per way in).
  std::vector<std::pair<int32_t, int32_t>> undecided;
  // The same cuts by gate, for direct lookup. Empty is -1 because 0 is a real depth, that of the
  // gate the search began at.
  std::vector<int32_t> undecidedCut(snapshot.gates.size(), -1);
  auto settle = [&](size_t from, bool dead) {
    for (size_t i = from; i < undecided.size(); ++i) {
      if (dead) (*deadEnds)[undecided[i].first] = 1;
      undecidedCut[undecided[i].first] = -1;
    }
    undecided.resize(from);
  };
  // A gate answered at once (1 true, 0 false), or -1 when its links must be
  // searched (it is then on the stack).
  auto visit = [&](int32_t c) -> int32_t {
    if (!snapshot.ValidGate(c)) return 0;
    if (Contains(*reached, c)) return 1;
    if (onPath[c] != 0 || undecidedCut[c] >= 0) {
      // Only a gate's links meet these: the first visit has no frame yet.
      if (!stack.empty()) {
        Frame& top = stack.back();
        // onPath holds depth + 1, so one is taken off to compare it with the stored cuts. The
        // minimum keeps the shallowest gate met.
        top.cut = std::min(top.cut, onPath[c] != 0 ? onPath[c] - 1 : undecidedCut[c]);
      }
      return 0;
    }
    if ((*deadEnds)[c]) return 0;
    if (Contains(targets, c)) {
      InsertSorted(reached, c);
      return 1;
    }
    onPath[c] = static_cast<int32_t>(stack.size()) + 1;
    stack.push_back({c, 0, false, kNoCut, undecided.size()});
    return -1;
  };
  const int32_t first = visit(gate);
  // A first gate that is itself a target, or already in reached, is answered here and adds nothing
  // to out.
  if (first >= 0) return first == 1;
  bool result = false;
  while (!stack.empty()) {
    Frame& f = stack.back();
    const std::vector<GateLink>& links = snapshot.gates[f.gate].links;
    if (f.link < links.size()) {
      // The link counter moves on before visit, which may push a frame and move the stack's
      // storage. After that call f may dangle, so the frame is reached through stack.back() again.
      const int32_t next = links[f.link++].target;
      const int32_t answer = visit(next);
      // A gate answered at once pushed nothing: the frame is still the top.
      if (answer == 1) {
        out->push_back(next);
        stack.back().found = true;
      }
      continue;
    }
    // Copied because the pop destroys the frame that f refers to.
    const Frame done = f;
    const int32_t depth = static_cast<int32_t>(stack.size()) - 1;
    stack.pop_back();
    onPath[done.gate] = 0;
    if (done.found) {
      out->push_back(done.gate);
      InsertSorted(reached, done.gate);
      // The gates that came back to this one lead to a target through it: a
      // later search finds them.
      const auto kept = std::stable_partition(undecided.begin() + static_cast<std::ptrdiff_t>(done.undecided),
                                              undecided.end(), [depth](const auto& u) { return u.second < depth; });
      settle(static_cast<size_t>(kept - undecided.begin()), false);
    } else if (done.cut >= depth) {
      // Nothing below it led off the path above it: it and those that came
      // back to it lead nowhere.
      (*deadEnds)[done.gate] = 1;
      // With A linking only to B and B only to A, B meets A at depth 0 and is popped at depth 1
      // undecided, passing cut 0 to A. A is popped at depth 0 with cut 0, so it is dead, and this
      // call marks B dead too.
      settle(done.undecided, true);
    } else if (!stack.empty()) {
      undecided.push_back({done.gate, done.cut});
      undecidedCut[done.gate] = done.cut;
      stack.back().cut = std::min(stack.back().cut, done.cut);
    }
    if (stack.empty()) {
      result = done.found;
    } else if (done.found) {
      // A gate with a parent is thus added twice. For A to B to target T, out becomes T, B, B, A,
      // and Build removes the repeats.
      out->push_back(done.gate);
      stack.back().found = true;
    }
  }
  return result;
}

void AssignNearestCells(const TimelineSnapshot& snapshot, const std::vector<const Float3*>& points,
                        std::vector<int32_t>* out) {
  out->reserve(out->size() + points.size());
  for (const Float3* point : points) {
    // Pushed before the null test, so the new entries match the points one for one, and entries
    // already in out stay in front.
    out->push_back(-1);
    if (point == nullptr) continue;
    float best = 2000000.0f;
    for (const Gate& g : snapshot.gates) {
      const float d = DistancePointSegment(*point, g.endA, g.endB);
      if (d < best) {
        best = d;
        out->back() = g.index;
      }
    }
  }
}

// --- Building and spawning -----------------------------------------------------------

void WanderArea::Build(const TimelineSnapshot& snapshot, const std::vector<int32_t>& startGates,
                       std::vector<int32_t> endGates) {
  // The end gates come by value so that they can be sorted here. Both Contains and the gate search
  // need them ascending.
  std::sort(endGates.begin(), endGates.end());
  std::vector<int32_t> on, reached;
  std::vector<uint8_t> deadEnds;
  // The searches share reached and deadEnds, so a later start gate stops at gates an earlier one
  // has settled.
  for (int32_t s : startGates) CollectGatePaths(snapshot, s, endGates, &on, &reached, &deadEnds);
  // Sorting brings the repeats together for unique and makes the list fit for Contains below.
  std::sort(on.begin(), on.end());
  on.erase(std::unique(on.begin(), on.end()), on.end());
  std::vector<int32_t> starts = startGates;
  std::sort(starts.begin(), starts.end());
  interiorGates.clear();
  // Taken in ascending order from on, so interiorGates is ascending as well, which IsInterior
  // relies on.
  for (int32_t g : on)
    if (!Contains(starts, g) && !Contains(endGates, g)) interiorGates.push_back(g);

  triangles.clear();
  trianglePairs.clear();
  triangleWeights.clear();
  for (int32_t u : on) {
    const Gate& from = snapshot.gates[u];
    for (const GateLink& link : from.links) {
      if (!Contains(on, link.target)) continue;
      const Gate& to = snapshot.gates[link.target];
      const Float3 p1 = from.PointAt(link.windowStart);
      const Float3 p2 = from.PointAt(link.windowEnd);
      // The corridor runs from the link's window on the first gate to the whole second gate. The
      // four-sided shape is cut along the line from p1 to endB.
      triangles.push_back({p1, to.endA, to.endB});
      triangles.push_back({p1, to.endB, p2});
      // Pushed once per triangle, so one index serves triangles, pairs and weights.
      trianglePairs.push_back({u, link.target});
      trianglePairs.push_back({u, link.target});
    }
  }
  float total = 0.0f;
  // Areas of 3 and 1 give roots of 6 and 2, a total of 8 and weights of 0.75 and 0.25.
  for (const WanderTriangle& t : triangles) total += std::sqrt(TriangleAreaSquared(t));
  // An area of flat triangles shares evenly instead of dividing by zero.
  for (const WanderTriangle& t : triangles)
    triangleWeights.push_back(total > kTimelineEpsilonSquared ? std::sqrt(TriangleAreaSquared(t)) * (1.0f / total)
                                                              : 1.0f / static_cast<float>(triangles.size()));
}

// With weights 0.75 and 0.25, a draw of 0.8 leaves 0.05 after the first and gives index 1. Empty
// weights give 0, which is no valid index, so callers test for that first.
size_t WanderArea::PickTriangle(const std::vector<float>& weights, float r) {
  size_t i = 0;
  while (i + 1 < weights.size() && r >= weights[i]) {
    r -= weights[i];
    ++i;
  }
  return i;
}

bool WanderArea::PickSpawn(TimelineSnapshot& snapshot, WanderPair* pair, Float3* point, Float3* heading) const {
  if (triangleWeights.empty()) return false;
  // The draws come in a fixed order: triangle, point, angle. Changing it gives other spawns from
  // the same random state.
  Draw draw(snapshot);
  const size_t i = PickTriangle(triangleWeights, draw->NextFloat());
  const WanderTriangle& t = triangles[i];
  *point = draw->NextPointInTriangle(t.a, t.b, t.c);
  // Angle 0 faces along +z and a quarter turn along +x. The heading is level and of length one.
  const float angle = draw->NextFloatUpTo(2.0f * std::numbers::pi_v<float>);
  *heading = {std::sin(angle), 0.0f, std::cos(angle)};
  *pair = trianglePairs[i];
  return true;
}

// The radius grows from zero again, and a summon still running is replaced. A negative speed means
// no summon, as Step tests.
void WanderArea::StartSummon(const Float3& point, float speed) {
  summonPoint = point;
  summonSpeed = speed;
  summonTime = 0.0f;
}

bool WanderArea::SetMoverPath(TimelineSnapshot& snapshot, int32_t mover, int32_t set, int32_t path) {
  if (!snapshot.ValidMover(mover)) return false;
  Mover& m = snapshot.movers[mover];
  m.pathSet = static_cast<int16_t>(set);
  m.pathIndex = static_cast<int16_t>(path);
  m.pathProgress = 0.0f;
  return true;
}

// Vacant slots are reused and none is erased, so the hostSlot of other movers stays right. The
// slot is not claimed until the caller sets its mover: two calls without that in between return
// the same one.
int32_t WanderArea::AllocateSlot() {
  for (size_t i = 0; i < slots.size(); ++i)
    if (slots[i].Vacant()) return static_cast<int32_t>(i);
  slots.emplace_back();
  return static_cast<int32_t>(slots.size()) - 1;
}

bool WanderArea::IsInterior(int32_t gate) const { return Contains(interiorGates, gate); }

// The slot must also name the mover, so a stale hostSlot gives null and not another mover's slot.
WanderSlot* WanderArea::SlotOf(const TimelineSnapshot& snapshot, int32_t mover) {
  if (!snapshot.ValidMover(mover)) return nullptr;
  const int32_t k = snapshot.movers[mover].hostSlot;
  return k >= 0 && static_cast<size_t>(k) < slots.size() && slots[k].mover == mover ? &slots[k] : nullptr;
}

// --- Hosting ---------------------------------------------------------------------------

void WanderArea::Enter(TimelineSnapshot& snapshot, int32_t mover, int32_t) {
  // The mover index is not checked here and must be one the snapshot holds.
  const int32_t k = AllocateSlot();
  Mover& m = snapshot.movers[mover];
  m.hostSlot = k;
  WanderSlot& slot = slots[k];
  slot.mover = m.index;
  // Counted before the division, which therefore never divides by zero.
  ++hostedCount;
  // Keeps the wanderers near their share as movers arrive. With a share of 0.5 the tests are 0/1,
  // 1/2, 1/3 and 2/4, so the first and third wander. The others keep the slot's default state,
  // Standing.
  if (static_cast<float>(wandererCount) / static_cast<float>(hostedCount) < wanderShare) {
    slot.waitLeft = Draw(snapshot)->NextFloatInRange(waitMin, waitMax);
    slot.state = WanderSlot::Waiting;
    slot.wanderer = 1;
    ++wandererCount;
  }
}

void WanderArea::Leave(TimelineSnapshot& snapshot, int32_t mover) {
  WanderSlot* slot = SlotOf(snapshot, mover);
  if (slot == nullptr) return;
  // Read before the slot is reset, which clears the flag. A mover without a slot has returned
  // above, so the counts drop once per stay.
  if (slot->wanderer) --wandererCount;
  --hostedCount;
  *slot = WanderSlot{};
  snapshot.movers[mover].hostSlot = -1;
}

bool WanderArea::WantsHostedState(const TimelineSnapshot& snapshot, int32_t mover) const {
  if (!snapshot.ValidMover(mover)) return false;
  const int32_t k = snapshot.movers[mover].hostSlot;
  const WanderSlot* slot = k >= 0 && static_cast<size_t>(k) < slots.size() && slots[k].mover == mover ? &slots[k] : nullptr;
  // These are the two states whose motion Advance hands to StepHostPath.
  return slot != nullptr && (slot->state == WanderSlot::Turning || slot->state == WanderSlot::Summoned);
}

// --- Motion ------------------------------------------------------------------------------

void WanderArea::Advance(TimelineSnapshot& snapshot, int32_t mover, float* budget) {
  WanderSlot* slot = SlotOf(snapshot, mover);
  // A mover with no speed does not even count down its wait. The test also keeps MoveToTarget from
  // dividing by zero.
  if (slot == nullptr || std::fabs(snapshot.movers[mover].speed) < kTimelineEpsilon ||
      slot->state == WanderSlot::Standing) {
    *budget = 0.0f;
    return;
  }
  switch (slot->state) {
    case WanderSlot::Waiting: AdvanceWait(snapshot, mover, budget); break;
    case WanderSlot::Turning: AdvanceTurn(snapshot, mover, budget); break;
    case WanderSlot::Walking: AdvanceWalk(snapshot, mover, budget); break;
    case WanderSlot::Summoned: AdvanceSummoned(snapshot, mover, budget); break;
    default: *budget = 0.0f; break;
  }
}

void WanderArea::AdvanceWait(TimelineSnapshot& snapshot, int32_t mover, float* budget) {
  WanderSlot& slot = *SlotOf(snapshot, mover);
  // With 0.1 left to wait and a budget of 0.25, waitLeft becomes -0.15, and the 0.15 left over
  // goes back into the budget for the turn.
  slot.waitLeft -= *budget;
  *budget = 0.0f;
  if (slot.waitLeft >= 0.0f) return;
  *budget = -slot.waitLeft;
  // If no walk is found the slot stays in Waiting with nothing left to wait, so the next step
  // tries again.
  slot.waitLeft = 0.0f;
  // No walk to be had: the rest of the step is spent waiting.
  if (!ChooseWalkTarget(snapshot, mover)) *budget = 0.0f;
}

void WanderArea::AdvanceTurn(TimelineSnapshot& snapshot, int32_t mover, float* budget) {
  const Float3 aim = snapshot.movers[mover].target;
  if (snapshot.StepHostPath(mover, budget, &aim)) {
    // Looked up after the path step, and allowed to be null, since that call can change the
    // snapshot.
    if (WanderSlot* slot = SlotOf(snapshot, mover)) slot->state = WanderSlot::Walking;
  }
}

void WanderArea::MoveToTarget(Mover& m, float* budget) {
  const float d2 = LengthSquared(m.target - m.position);
  if (std::fabs(d2) < kTimelineEpsilonSquared) return;
  // The budget is time. At speed 2 with 0.5 left, a target 0.6 away is reached and 0.2 remains,
  // while one 3 away is approached by 1 and nothing remains.
  const float step = std::min(std::sqrt(d2), m.speed * *budget);
  // Moves along the heading, not toward the target, so the heading must already point there.
  m.position += m.heading * step;
  *budget -= step / m.speed;
}

void WanderArea::AdvanceWalk(TimelineSnapshot& snapshot, int32_t mover, float* budget) {
  MoveToTarget(snapshot.movers[mover], budget);
  // Time left over means the target was reached. Otherwise the walk goes on in the next step.
  if (*budget <= kTimelineEpsilon) return;
  WanderSlot& slot = *SlotOf(snapshot, mover);
  const Mover& before = snapshot.movers[mover];
  // Taken before StepCorridor rewrites the mover's gates. The mover stands on this gate, so its
  // edge must not be found as the next one ahead.
  const int32_t passed = slot.crossing == WanderSlot::Next ? before.toGate : before.fromGate;
  // The length is tested first, so a walk that is used up neither changes corridor nor spends a
  // draw.
  if (std::fabs(slot.walkLeft) >= kTimelineEpsilon && StepCorridor(snapshot, mover)) {
    Mover& m = snapshot.movers[mover];
    const Float3 probe = m.position + m.heading * kWalkProbe;
    for (const CorridorEdge& e : CorridorEdges(snapshot, mover, passed)) {
      Float3 x;
      if (!SegmentsIntersect(m.position, probe, e.a, e.b) || !LinesIntersectAt(m.position, probe, e.a, e.b, &x))
        continue;
      const float length = HorizontalLength(e.b - e.a);
      if (length < kTimelineEpsilon) break;
      // The share along the edge is measured level, then applied to the whole edge, so the target
      // takes the edge's own height.
      const float s = HorizontalLength(x - e.a) / length;
      const Float3 p = e.a + (e.b - e.a) * s;
      const float d = std::sqrt(LengthSquared(p - m.position));
      if (d < kTimelineEpsilon) break;
      slot.crossing = e.mode;
      m.heading = (p - m.position) * (1.0f / d);
      // With 5 left to walk and the edge 3 away, the target is on the edge and 2 remain for the
      // corridor beyond. With 2 left, the walk ends before the edge.
      const float step = std::min(d, slot.walkLeft);
      m.target = m.position + m.heading * step;
      slot.walkLeft -= step;
      break;
    }
    // If no edge was usable, the slot is still Walking but its crossing is Wall. A later call then
    // fails in StepCorridor and ends the walk.
    return;
  }
  slot.waitLeft = Draw(snapshot)->NextFloatInRange(waitMin, waitMax);
  slot.state = WanderSlot::Waiting;
  QueueMoverAction(snapshot, mover, kWanderStoppedAction);
}

void WanderArea::AdvanceSummoned(TimelineSnapshot& snapshot, int32_t mover, float* budget) {
  const Float3 aim = snapshot.movers[mover].target;
  if (!snapshot.StepHostPath(mover, budget, &aim)) return;
  QueueMoverAction(snapshot, mover, kWanderLeftAction);
  // The slot goes first: a gate that hosts in this area again takes the
  // mover into a slot of its own.
  Leave(snapshot, mover);
  Mover& m = snapshot.movers[mover];
  // The position along the link is worked out from where the path ended, before a next gate is
  // chosen.
  if (snapshot.ValidGate(m.fromGate) && snapshot.ValidGate(m.toGate))
    m.gateParam = snapshot.gates[m.fromGate].ParamOnLink(snapshot.gates[m.toGate], m.position);
  m.hostKind = kHostNone;
  m.state = static_cast<int32_t>(MoverState::OnGraph);
  m.hostIndex = -1;
  if (snapshot.ChooseNextGate(mover)) {
    snapshot.PlanCurve(mover);
  } else {
    snapshot.EnterGateHost(mover);
  }
}

std::vector<CorridorEdge> WanderArea::CorridorEdges(const TimelineSnapshot& snapshot, int32_t mover,
                                                    int32_t excluded) const {
  std::vector<CorridorEdge> edges;
  const Mover& m = snapshot.movers[mover];
  if (!snapshot.ValidGate(m.fromGate) || !snapshot.ValidGate(m.toGate)) return edges;
  const Gate& f = snapshot.gates[m.fromGate];
  const Gate& t = snapshot.gates[m.toGate];
  // The whole gate is taken when the two gates have no link.
  float w0 = 0.0f, w1 = 1.0f;
  const int32_t link = f.FindLink(m.toGate);
  if (link >= 0) {
    w0 = f.links[link].windowStart;
    w1 = f.links[link].windowEnd;
  }
  const Float3 b0 = f.PointAt(w0), b1 = f.PointAt(w1);
  // A gate edge is a passage only if the gate is interior and has links that way. Start and end
  // gates count as walls, which keeps walks inside the area.
  if (excluded != m.fromGate)
    edges.push_back({b0, b1, !f.incoming.empty() && IsInterior(m.fromGate) ? WanderSlot::Previous : WanderSlot::Wall});
  if (excluded != m.toGate)
    edges.push_back({t.endA, t.endB, !t.links.empty() && IsInterior(m.toGate) ? WanderSlot::Next : WanderSlot::Wall});
  edges.push_back({b0, t.endA, WanderSlot::Wall});
  edges.push_back({b1, t.endB, WanderSlot::Wall});
  return edges;
}

bool WanderArea::StepCorridor(TimelineSnapshot& snapshot, int32_t mover) {
  WanderSlot& slot = *SlotOf(snapshot, mover);
  Mover& m = snapshot.movers[mover];
  // The loop runs on this copy, so the direction holds through corridors without width while the
  // slot itself is already cleared for a false return.
  const int32_t crossing = slot.crossing;
  slot.crossing = WanderSlot::Wall;
  // The bound ends the loop even when corridors without width form a ring.
  for (size_t round = 0; round < snapshot.gates.size(); ++round) {
    if (crossing == WanderSlot::Next) {
      if (!snapshot.ValidGate(m.toGate)) return false;
      const Gate& t = snapshot.gates[m.toGate];
      const float h = t.ParamOfPoint(m.position);
      const GateLink* way = nullptr;
      for (const GateLink& link : t.links) {
        // The first fitting link wins and both bounds count: with windows 0 to 0.3 and 0.3 to 1, a
        // position of 0.3 takes the first and 0.4 the second.
        if (link.enabled && link.windowStart <= h && h <= link.windowEnd && snapshot.ValidGate(link.target)) {
          way = &link;
          break;
        }
      }
      if (way == nullptr) return false;
      m.fromGate = m.toGate;
      // Remembered so that the next ChooseWalkTarget leaves out the edge the mover came in by.
      slot.lastGate = m.toGate;
      m.toGate = way->target;
    } else if (crossing == WanderSlot::Previous) {
      if (!snapshot.ValidGate(m.fromGate)) return false;
      const Gate& f = snapshot.gates[m.fromGate];
      if (f.incoming.empty()) return false;
      // Going back, the corridor is drawn at random and does not depend on where on the gate the
      // mover stands.
      const int32_t pick = Draw(snapshot)->NextUpTo(static_cast<int32_t>(f.incoming.size()) - 1);
      if (!snapshot.ValidGate(f.incoming[pick])) return false;
      m.toGate = m.fromGate;
      slot.lastGate = m.fromGate;
      m.fromGate = f.incoming[pick];
    } else {
      return false;
    }
    // Corridors without width are passed through.
    if (HasWidth(snapshot.gates[m.fromGate], snapshot.gates[m.toGate])) return true;
  }
  return false;
}

bool WanderArea::ChooseWalkTarget(TimelineSnapshot& snapshot, int32_t mover) {
  if (std::fabs(walkMax) < kTimelineEpsilon) return false;
  WanderSlot& slot = *SlotOf(snapshot, mover);
  const std::vector<CorridorEdge> edges = CorridorEdges(snapshot, mover, slot.lastGate);
  // The exclusion holds for one choice only. Without this the edge would stay barred while the
  // mover remains in the corridor.
  slot.lastGate = -1;
  if (edges.empty()) return false;
  std::vector<float> weights;
  float total = 0.0f;
  for (const CorridorEdge& e : edges) {
    // Longer edges are drawn more often.
    weights.push_back(std::sqrt(LengthSquared(e.b - e.a)));
    total += weights.back();
  }
  if (total < kTimelineEpsilon) return false;
  for (float& w : weights) w /= total;
  Mover& m = snapshot.movers[mover];
  Draw draw(snapshot);
  // One draw fixes the relative place on the edge for the rounds below, which differ only in the
  // edge.
  const float u = draw->NextFloat();
  Float3 best = m.position;
  float g = 0.0f;
  slot.crossing = WanderSlot::Wall;
  float f = 1.0f;
  // Edges are drawn by weight without repeats. With 0.5, 0.25 and 0.25, h = 0.6 falls on the
  // second. If that is refused, f drops to 0.75 and its weight to 0, and a second h of 0.6 passes
  // over it to the third.
  for (size_t round = 0; round < edges.size(); ++round) {
    float h = draw->NextFloatUpTo(f);
    size_t i = 0;
    while (i + 1 < edges.size()) {
      h -= weights[i];
      if (h < 0.0f) break;
      ++i;
    }
    const CorridorEdge& e = edges[i];
    const Float3 x = e.a + (e.b - e.a) * u;
    const float q = LengthSquared(x - m.position);
    // A wall must lie farther than the shortest walk, but a passage will do at any distance
    // because the walk can go on behind it. Both sides are squared, which saves the root.
    const bool accept = walkMin * walkMin < q || e.mode != WanderSlot::Wall;
    // A refused point is still kept if it is the farthest so far, so a small corridor yields its
    // longest walk instead of none.
    if (q > g || accept) {
      slot.crossing = e.mode;
      best = x;
      g = q;
    }
    f -= weights[i];
    weights[i] = 0.0f;
    if (accept) break;
  }
  const float d = std::sqrt(g);
  if (d < kTimelineEpsilon) return false;
  slot.walkLeft = draw->NextFloatInRange(walkMin, walkMax);
  const Float3 direction = (best - m.position) * (1.0f / d);
  const float step = std::min(slot.walkLeft, d);
  m.target = m.position + direction * step;
  slot.state = WanderSlot::Turning;
  // For an edge 4 away, a drawn length of 6 leaves 2 for the next corridor. A length of 3 stops
  // inside this one with nothing left.
  slot.walkLeft -= step;
  // Comes last, when slot and target are complete, because the owner's script may spawn into the
  // area during the call.
  AnnounceTurn(snapshot, mover, direction, false);
  return true;
}

void WanderArea::AnnounceTurn(TimelineSnapshot& snapshot, int32_t mover, const Float3& direction, bool summoned) {
  Mover& m = snapshot.movers[mover];
  // The place and heading before the turn are stored. The heading itself is not changed here.
  m.start = m.position;
  m.hostVector = m.heading;
  const float angle = SignedAngleAboutUp(m.heading, direction);
  if (snapshot.owner != nullptr) snapshot.owner->OnMoverTurn(mover, angle, summoned);
}

void WanderArea::QueueMoverAction(TimelineSnapshot& snapshot, int32_t mover, int32_t code) {
  if (snapshot.owner != nullptr) snapshot.owner->OnHostAction(mover, code);
}

void WanderArea::Step(TimelineSnapshot& snapshot, float dt) {
  // Written as a negation so that a speed that is not a number also counts as no summon.
  if (!(summonSpeed >= 0.0f)) return;
  // Uses the time before dt is added. At speed 4 and steps of 0.5 the radii are 0, 2 and 4, so the
  // first step reaches nobody.
  const float r = summonSpeed * summonTime;
  // The slots there are now: a turn's script may spawn into the area, and
  // those it adds are reached from the next step on.
  const size_t count = slots.size();
  for (size_t k = 0; k < count; ++k) {
    WanderSlot& slot = slots[k];
    if (slot.Vacant() || !snapshot.ValidMover(slot.mover)) continue;
    // A turn under way is not broken off; the mover is caught in a later step. Standing movers are
    // not skipped, so a summon also calls those that do not wander.
    if (slot.state == WanderSlot::Turning || slot.state == WanderSlot::Summoned) continue;
    Mover& m = snapshot.movers[slot.mover];
    const Float3 v = summonPoint - m.position;
    const float d2 = LengthSquared(v);
    if (!(d2 < r * r)) continue;
    slot.state = WanderSlot::Summoned;
    m.target = summonPoint;
    // A mover on the point itself keeps its heading.
    const Float3 direction = d2 >= kTimelineEpsilonSquared ? v * (1.0f / std::sqrt(d2)) : m.heading;
    AnnounceTurn(snapshot, slot.mover, direction, true);
  }
  // The summon lasts until the area is empty, so movers that enter meanwhile are called as well.
  if (hostedCount == 0) summonSpeed = -1.0f;
  summonTime += dt;
}

bool WanderArea::SameState(const WanderArea& o) const {
  auto same3 = [](const Float3& a, const Float3& b) { return a.x == b.x && a.y == b.y && a.z == b.z; };
  if (wanderShare != o.wanderShare || walkMin != o.walkMin || walkMax != o.walkMax || waitMin != o.waitMin ||
      waitMax != o.waitMax || triangleWeights != o.triangleWeights || interiorGates != o.interiorGates ||
      slots != o.slots || !same3(summonPoint, o.summonPoint) || summonSpeed != o.summonSpeed ||
      summonTime != o.summonTime || hostedCount != o.hostedCount || wandererCount != o.wandererCount ||
      triangles.size() != o.triangles.size() || trianglePairs.size() != o.trianglePairs.size())
    return false;
  // The sizes were compared above, so indexing the other area's lists is in range. Floats are
  // compared exactly, without a tolerance.
  for (size_t i = 0; i < triangles.size(); ++i) {
    const WanderTriangle &x = triangles[i], &y = o.triangles[i];
    if (!same3(x.a, y.a) || !same3(x.b, y.b) || !same3(x.c, y.c)) return false;
    if (trianglePairs[i].fromGate != o.trianglePairs[i].fromGate || trianglePairs[i].toGate != o.trianglePairs[i].toGate)
      return false;
  }
  return true;
}

}  // namespace engine
