/*
 * Exercises the gate graph that movers walk in a timeline snapshot, from window arithmetic on a
 * single gate up to movers stepped across several gates. The Graph fixture lays out three gates
 * without links, so a test that uses it adds the links it needs and can work out the windows from
 * the gate lengths 1 and 3. Links divide a gate's parameter range 0 to 1 into windows; enabling or
 * disabling a link recomputes them, and movers bound through a closed link are then retargeted or
 * stopped. Stops reach the tests through an owner attached to the snapshot before the change is
 * made.
 */
#include <gtest/gtest.h>

#include "world/timeline/gate.h"
#include "world/timeline/stable_random_table.h"
#include "world/timeline/timeline_snapshot.h"

namespace engine {
namespace {

// Gate 0 along x at z = 0; two successors at z = 1, of lengths 1 and 3, to
// the left and to the right of gate 0's direction.
struct Graph {
  TimelineSnapshot s;
  int32_t source, narrow, wide;
  Graph() {
    // The first argument is the owner id that IsGateOwnedBy compares against. The returned index
    // is the handle later calls take, and it also indexes s.gates.
    source = s.AddGate(7, {0, 0, 0}, {4, 0, 0}, 0);
    narrow = s.AddGate(7, {0, 0, 1}, {1, 0, 1}, 0);
    wide = s.AddGate(7, {1, 0, 1}, {4, 0, 1}, 0);
  }
};

// Each enabled link gets a share of 0 to 1 in proportion to its target's length: 1 / (1 + 3) =
// 0.25 for the narrow gate, the remaining 0.75 for the wide one.
TEST(TimelineGate, WindowsFollowTargetWidthsAndDisabledLinksKeepTheirs) {
  Graph g;
  g.s.AddLink(g.source, g.narrow, true);
  g.s.AddLink(g.source, g.wide, true);
  // This has to stay a reference: the checks after SetLinkEnabled read the recomputed windows
  // through it, and a copy would still show the old ones.
  const Gate& source = g.s.gates[g.source];
  ASSERT_EQ(source.LinkCount(), 2);
  // The narrow gate's far end lies at the larger angle from gate 0: it sorts first.
  const int32_t first = source.links[0].target;
  const int32_t second = source.links[1].target;
  ASSERT_EQ(first, g.narrow);
  const float firstWidth = 0.25f;
  EXPECT_FLOAT_EQ(source.links[0].windowStart, 0.0f);
  EXPECT_FLOAT_EQ(source.links[0].windowEnd, firstWidth);
  EXPECT_FLOAT_EQ(source.links[1].windowStart, firstWidth);
  EXPECT_FLOAT_EQ(source.links[1].windowEnd, 1.0f);

  // Closing a link leaves its own window at 0 to 0.25 and spreads the open links over the whole
  // range, so the two windows now overlap. The enabled flag has to be checked along with the
  // window.
  g.s.SetLinkEnabled(g.source, first, false);
  EXPECT_FLOAT_EQ(source.links[0].windowEnd, firstWidth);
  EXPECT_FLOAT_EQ(source.links[1].windowStart, 0.0f);
  EXPECT_FLOAT_EQ(source.links[1].windowEnd, 1.0f);
  // The position counts open links alone, so 0 skips the closed link and names the second one.
  EXPECT_EQ(source.EnabledLinkTargetAt(0), second);
  EXPECT_EQ(g.s.gates[second].incoming, std::vector<int32_t>{g.source});
  // The second argument is a position in the target's incoming list, not a gate index. Closing a
  // link keeps its incoming entry but reports it as disabled, and a position past the end of the
  // list also gives false.
  EXPECT_TRUE(g.s.IsIncomingLinkEnabled(second, 0));
  EXPECT_FALSE(g.s.IsIncomingLinkEnabled(first, 0));
  EXPECT_FALSE(g.s.IsIncomingLinkEnabled(first, 1));
}

// The snapshot's pass-through reads the windows its links were given.
TEST(TimelineGate, PassingAGateOfTheSnapshotUsesItsComputedWindows) {
  Graph g;
  g.s.AddLink(g.source, g.narrow, true);
  g.s.AddLink(g.source, g.wide, true);
  LinkPassage out;
  // 0.5 falls in the wide gate's window, 0.25 to 1, and is rescaled within it: (0.5 - 0.25) / 0.75
  // = 1/3.
  ASSERT_TRUE(g.s.PassThroughLinks(g.source, 0.5f, &out));
  EXPECT_EQ(out.gate, g.wide);
  EXPECT_FLOAT_EQ(out.parameter, 1.0f / 3.0f);
  // Both links were open, so toggling closes both and no window can take the parameter.
  g.s.ToggleLinks(g.source);
  EXPECT_FALSE(g.s.PassThroughLinks(g.source, 0.5f, &out));
}

// With a total width of 0 there is no proportion to divide by, so the two links get half the range
// each.
TEST(TimelineGate, ZeroWidthSuccessorsShareTheRangeEqually) {
  TimelineSnapshot s;
  const int32_t a = s.AddGate(1, {0, 0, 0}, {1, 0, 0}, 0);
  const int32_t b = s.AddGate(1, {0, 0, 1}, {0, 0, 1}, 0);
  const int32_t c = s.AddGate(1, {1, 0, 1}, {1, 0, 1}, 0);
  s.AddLink(a, b, true);
  s.AddLink(a, c, true);
  EXPECT_FLOAT_EQ(s.gates[a].links[0].windowEnd, 0.5f);
  EXPECT_FLOAT_EQ(s.gates[a].links[1].windowEnd, 1.0f);
}

TEST(TimelineGate, PassThroughMapsIntoTheWindowAndMirrorsReversedLinks) {
  Gate g;
  // The arguments are target, reversed and enabled. Appending on a bare gate does not share out
  // the range as the snapshot's AddLink does, so the windows are set by hand below.
  g.AppendLink(3, false, true);
  g.AppendLink(4, false, true);
  g.links[0].windowEnd = 0.25f;
  g.links[1].windowStart = 0.25f;
  LinkPassage out;
  ASSERT_TRUE(g.PassThrough(0.5f, &out));
  EXPECT_EQ(out.gate, 4);
  EXPECT_FLOAT_EQ(out.parameter, 1.0f / 3.0f);
  // A reversed link mirrors the result within the target: 1 - 1/3 = 2/3.
  g.links[1].reversed = 1;
  ASSERT_TRUE(g.PassThrough(0.5f, &out));
  EXPECT_FLOAT_EQ(out.parameter, 2.0f / 3.0f);
  // The border belongs to the earlier link.
  ASSERT_TRUE(g.PassThrough(0.25f, &out));
  EXPECT_EQ(out.gate, 3);
  g.links[0].enabled = 0;
  g.links[1].enabled = 0;
  // The result is reset because the previous pass left gate 3 in it, which would hide what a
  // refused pass leaves behind.
  out = LinkPassage{};
  EXPECT_FALSE(g.PassThrough(0.5f, &out));
  EXPECT_EQ(out.gate, -1);
}

TEST(TimelineGate, MemberQueriesWithoutALink) {
  Gate g;
  g.AppendLink(2, true, false);
  g.AppendLink(5, false, true);
  // Removing or enabling a link to a gate that is not a target is a silent no-op; it neither fails
  // nor adds a link.
  g.RemoveLink(9);
  g.SetLinkEnabled(9, true);
  EXPECT_EQ(g.LinkCount(), 2);
  // The two queries answer differently for a missing link: backward defaults to true, reversed to
  // false.
  EXPECT_TRUE(g.IsLinkBackwardTo(9));
  EXPECT_FALSE(g.IsLinkReversedTo(9));
  EXPECT_TRUE(g.IsLinkReversedTo(2));
  EXPECT_EQ(g.EnabledLinkTargetAt(0), 5);
  EXPECT_EQ(g.EnabledLinkTargetAt(1), -1);
  EXPECT_EQ(g.LinkTargetAt(-1), -1);
  EXPECT_FALSE(g.IsLinkEnabledAt(2));
  // The closed link counts too: two links make a junction even though one way is open.
  EXPECT_TRUE(g.IsJunction());
  g.endA = {0, 0, 0};
  g.endB = {2, 0, 0};
  // The parameter is the distance from endA divided by the gate's length, capped at 1: here 3 / 2
  // becomes 1. A point behind endA therefore gets a positive value, 1 / 2 for x = -1.
  EXPECT_FLOAT_EQ(g.ParamOfPoint({3, 0, 0}), 1.0f);
  EXPECT_FLOAT_EQ(g.ParamOfPoint({-1, 0, 0}), 0.5f);  // a distance ratio, not a projection
  g.endB = g.endA;
  // A gate of no length yields the middle instead of a division by zero.
  EXPECT_FLOAT_EQ(g.ParamOfPoint({1, 0, 0}), 0.5f);
}

TEST(TimelineGate, RemovedGateLeavesItsSourcesAndItsSlotIsReused) {
  Graph g;
  g.s.AddLink(g.source, g.narrow, true);
  g.s.AddLink(g.source, g.wide, true);
  g.s.RemoveGate(g.narrow);
  EXPECT_EQ(g.s.gates[g.source].FindLink(g.narrow), -1);
  EXPECT_EQ(g.s.gates[g.source].LinkCount(), 1);
  EXPECT_FALSE(g.s.IsGateOwnedBy(g.narrow, 7));
  // The freed slot is handed out again under the same index, so an index kept across a removal may
  // later name a different gate with another owner.
  EXPECT_EQ(g.s.AllocateGate(9), g.narrow);
  EXPECT_TRUE(g.s.IsGateOwnedBy(g.narrow, 9));
  EXPECT_FALSE(g.s.IsGateOwnedBy(99, 9));
}

TEST(TimelineGate, SingleExitAndFacingRefuseBadIndices) {
  TimelineSnapshot s;
  for (int i = 0; i < 6; ++i) s.AddGate(1, {float(i), 0, 0}, {float(i), 0, 1}, 0);
  // This link is added disabled. The query accepts it with the last argument false and refuses it
  // with true, while a gate paired with itself passes without an open link.
  s.AddLink(4, 5, false);
  EXPECT_TRUE(s.HasSingleExit(4, 4, true));
  EXPECT_FALSE(s.HasSingleExit(5, 4, false));
  EXPECT_TRUE(s.HasSingleExit(4, 5, false));
  EXPECT_FALSE(s.HasSingleExit(4, 5, true));
  EXPECT_FALSE(s.HasSingleExit(-1, 4, false));
  // Six gates were added, so 6 is the first index past the end.
  EXPECT_FALSE(s.HasSingleExit(4, 6, false));
  EXPECT_FALSE(s.GatesFaceOpposite(0, 6));
  EXPECT_FALSE(s.IsIncomingLinkEnabled(6, 0));
}

TEST(TimelineGate, LocateFindsTheCorridorOrFallsBackToTheNearestGate) {
  Graph g;
  g.s.AddLink(g.source, g.wide, true);
  g.s.movers.emplace_back();
  // The point lies between the source at z = 0 and the wide gate at z = 1, within the x range of
  // both, so the mover gets both ends of that link.
  g.s.LocateOnGraph(0, {2, 0, 0.5f});
  EXPECT_EQ(g.s.movers[0].fromGate, g.source);
  EXPECT_EQ(g.s.movers[0].toGate, g.wide);
  // No corridor holds this point. The mover gets the nearest gate as its destination and no
  // origin, and it keeps the given position instead of being moved onto the gate.
  g.s.LocateOnGraph(0, {2, 0, -5});
  EXPECT_EQ(g.s.movers[0].fromGate, -1);
  EXPECT_EQ(g.s.movers[0].toGate, g.source);
  EXPECT_FLOAT_EQ(g.s.movers[0].position.z, -5.0f);
}

// Keeps the stop events and drops the other kinds, so an empty list says nothing about other
// notifications.
struct RecordingOwner : TimelineSnapshotOwner {
  std::vector<int32_t> stopped;
  void NotifyMover(int32_t mover, uint32_t event, const Float3&) override {
    if (event == kMoverStoppedEvent) stopped.push_back(mover);
  }
};

TEST(TimelineGate, AMoveCrossesAGateOnlyWhereItsPathMeetsTheGateItself) {
  Graph g;
  ASSERT_TRUE(g.s.SpawnOnGate(0, g.source, 0.5f, 1.0f));
  struct Case {
    Float3 start, position;
    int32_t gate;
    bool crosses;
  } cases[] = {
      {{2, 0, 0.5f}, {2, 0, 1.5f}, g.wide, true},     // through the gate
      {{2, 0, 0.2f}, {2, 0, 0.8f}, g.wide, false},    // stops short of it
      {{0.5f, 0, 0.5f}, {0.5f, 0, 1.5f}, g.wide, false},  // beside the gate's ends
      {{0.5f, 0, 0.5f}, {0.5f, 0, 1.5f}, g.narrow, true},
      {{0, 0, 0.5f}, {4, 0, 0.5f}, g.wide, false},    // alongside, never meeting
  };
  for (const Case& c : cases) {
    // The test is on the segment from start to position, both overwritten for each case. At x =
    // 0.5 the path misses the wide gate, which spans 1 to 4, but meets the narrow one, which spans
    // 0 to 1.
    g.s.movers[0].start = c.start;
    g.s.movers[0].position = c.position;
    EXPECT_EQ(g.s.CrossesGate(c.gate, 0), c.crosses)
        << c.start.x << "," << c.start.z << " -> " << c.position.x << "," << c.position.z;
  }
}

TEST(TimelineGate, DisablingTheWayRetargetsOrStopsMovers) {
  Graph g;
  RecordingOwner owner;
  g.s.owner = &owner;
  g.s.AddLink(g.source, g.narrow, true);
  g.s.AddLink(g.source, g.wide, true);
  Mover m;
  // The mover is built by hand, so its index must match the slot push_back gives it; the stop
  // event is expected to carry that number.
  m.index = 0;
  m.free = 0;
  m.state = static_cast<int32_t>(MoverState::OnGraph);
  m.fromGate = g.source;
  m.toGate = g.narrow;
  m.position = {0.5f, 0, 0};
  m.heading = {0, 0, 1};
  m.gateParam = 0.5f;
  g.s.movers.push_back(m);
  g.s.SetLinkEnabled(g.source, g.narrow, false);
  EXPECT_EQ(g.s.movers[0].toGate, g.wide);
  // The windows must be recomputed before the mover is retargeted. The wide gate then owns 0 to 1,
  // so gateParam 0.5 lands at x = 1 + 0.5 * 3 = 2.5; its former window would have given 1/3 and x
  // = 2.
  EXPECT_FLOAT_EQ(g.s.movers[0].target.x, 2.5f);
  EXPECT_GT(g.s.movers[0].curve.curveLength, 0.0f);
  EXPECT_TRUE(owner.stopped.empty());
  g.s.SetLinkEnabled(g.source, g.wide, false);
  EXPECT_EQ(g.s.movers[0].state, static_cast<int32_t>(MoverState::Idle));
  EXPECT_EQ(owner.stopped, std::vector<int32_t>{0});
}

// Toggling a gate's links reroutes only the movers walking the graph from
// it; the others keep their way and their carrier.
TEST(TimelineGate, TogglingLinksLeavesMoversOffTheGraphAlone) {
  for (const MoverState state : {MoverState::Hosted, MoverState::Flight, MoverState::ScriptPath, MoverState::Idle}) {
    Graph g;
    RecordingOwner owner;
    g.s.owner = &owner;
    g.s.AddLink(g.source, g.narrow, true);
    // One link open and one closed means the first toggle swaps them, which would send a mover on
    // the graph to the wide gate.
    g.s.AddLink(g.source, g.wide, false);
    Mover m;
    m.index = 0;
    m.free = 0;
    m.state = static_cast<int32_t>(state);
    m.fromGate = g.source;
    m.toGate = g.narrow;
    // This point lies on none of the gates, so a recomputed target would show.
    m.target = {7, 0, 7};
    g.s.movers.push_back(m);
    g.s.ToggleLinks(g.source);
    EXPECT_EQ(g.s.movers[0].toGate, g.narrow) << static_cast<int>(state);
    EXPECT_EQ(g.s.movers[0].state, static_cast<int32_t>(state));
    EXPECT_FLOAT_EQ(g.s.movers[0].target.x, 7.0f);
    g.s.ToggleLinks(g.source);
    EXPECT_EQ(g.s.movers[0].state, static_cast<int32_t>(state)) << "no way left stops no mover off the graph";
    EXPECT_TRUE(owner.stopped.empty());
  }
}

// A link a script appended to a gate that does not exist is no way on: a
// mover whose way closes and whose first open link leads nowhere stops.
TEST(TimelineGate, AFirstOpenLinkToNoGateStopsTheMover) {
  for (const int32_t nowhere : {-1, 99}) {
    Graph g;
    RecordingOwner owner;
    g.s.owner = &owner;
    g.s.AddLink(g.source, g.narrow, true);
    // Appending directly on the gate puts in a target outside the snapshot's gates 0 to 2, once
    // below the range and once above it.
    g.s.gates[g.source].AppendLink(nowhere, false, true);
    Mover m;
    m.index = 0;
    m.free = 0;
    m.state = static_cast<int32_t>(MoverState::OnGraph);
    m.fromGate = g.source;
    m.toGate = g.narrow;
    g.s.movers.push_back(m);
    g.s.SetLinkEnabled(g.source, g.narrow, false);
    EXPECT_EQ(g.s.movers[0].state, static_cast<int32_t>(MoverState::Idle)) << nowhere;
    EXPECT_EQ(owner.stopped, std::vector<int32_t>{0});
  }
}

TEST(TimelineGate, CurveRunsFromStartToEndAndZeroLengthIsAtItsEnd) {
  MoverCurve c;
  c.Plan({0, 5, 0}, {3, 9, 4}, {0, 0, 1}, {1, 0, 0}, 3.0f);
  // The length is measured in the ground plane: sqrt(3 * 3 + 4 * 4) = 5, with the height
  // difference of 4 left out.
  EXPECT_FLOAT_EQ(c.curveLength, 5.0f);
  const Float3 start = c.Evaluate(0.0f);
  EXPECT_FLOAT_EQ(start.x, 0.0f);
  EXPECT_FLOAT_EQ(start.y, 0.0f);
  EXPECT_FLOAT_EQ(c.points[1].y, 5.0f / 3.0f);
  EXPECT_FLOAT_EQ(c.PeekProgress(2.0f), 2.0f);
  EXPECT_FLOAT_EQ(c.curveProgress, 0.0f);
  // PeekPoint takes a distance along the curve and Evaluate a fraction of it: 2 / 5 = 0.4.
  const Float3 peeked = c.PeekPoint(2.0f), at = c.Evaluate(0.4f);
  EXPECT_FLOAT_EQ(peeked.x, at.x);
  EXPECT_FLOAT_EQ(peeked.z, at.z);
  EXPECT_FLOAT_EQ(c.curveProgress, 0.0f) << "a peek stores nothing";
  c.SetProgressFraction(0.5f);
  EXPECT_FLOAT_EQ(c.curveProgress, 2.5f);
  const Float3 half = c.Current(), mid = c.Evaluate(0.5f);
  EXPECT_FLOAT_EQ(half.x, mid.x);
  EXPECT_FLOAT_EQ(half.z, mid.z);
  // Progress is capped at the curve's length: 2.5 + 10 stops at 5, which is the end point.
  const Float3 end = c.Advance(10.0f);
  EXPECT_FLOAT_EQ(end.x, 3.0f);
  EXPECT_FLOAT_EQ(end.z, 4.0f);
  EXPECT_TRUE(c.IsAtEnd());

  MoverCurve still;
  still.Plan({1, 0, 1}, {1, 0, 1}, {0, 0, 1}, {0, 0, 1}, 3.0f);
  EXPECT_TRUE(still.IsAtEnd());
  // With no length to divide by, the current point is still the planned one.
  const Float3 p = still.Current();
  EXPECT_FLOAT_EQ(p.x, 1.0f);
  EXPECT_FLOAT_EQ(p.z, 1.0f);
}

TEST(TimelineGate, MoverCommands) {
  TimelineSnapshot s;
  // Asking for slot 5 in an empty snapshot grows the list to six; the slots skipped on the way
  // stay free with index -1.
  Mover& m = s.EnsureMover(5, 0.25f, 2.0f);
  EXPECT_EQ(s.movers.size(), 6u);
  EXPECT_EQ(m.index, 5);
  EXPECT_EQ(m.free, 0);
  EXPECT_TRUE(s.movers[4].free);
  EXPECT_EQ(s.movers[4].index, -1);

  // A move of no duration is done at once; a timed one keeps its speed.
  s.movers[5].position = {1, 0, 1};
  s.MoveBy(5, {3, 0, 4}, 0.0f, true);
  EXPECT_FLOAT_EQ(s.movers[5].position.x, 4.0f);
  // The move also turns the mover along its offset: 4 / 5 = 0.8.
  EXPECT_FLOAT_EQ(s.movers[5].heading.z, 0.8f);
  s.MoveBy(5, {0, 0, 2}, 2.0f, false);
  EXPECT_FLOAT_EQ(s.movers[5].moveSpeed, 1.0f);
  // StepMover is called directly, so the time it may spend is set here. The speed is 2 / 2 = 1,
  // and one second takes z from 5 to 6, halfway through the move.
  s.movers[5].timeBudget = 1.0f;
  s.StepMover(5, 1.0f);
  EXPECT_FLOAT_EQ(s.movers[5].position.z, 6.0f);
  s.Halt(5);
  EXPECT_EQ(s.movers[5].state, static_cast<int32_t>(MoverState::Idle));
  EXPECT_EQ(s.movers[5].launchTimer, 0.0f);

  // Spawning refuses a gate that does not exist.
  EXPECT_FALSE(s.SpawnOnGate(0, 3, 0.5f, 1.0f));
  // EnsureMover put slot 5 in use without raising this count, and the refused spawn leaves it
  // alone as well.
  EXPECT_EQ(s.liveMoverCount, 0);
}

TEST(TimelineGate, MoversFollowTheGatesAndStopAtADeadEnd) {
  TimelineSnapshot s;
  for (int g = 0; g < 3; ++g) s.AddGate(1, {0, 0, float(g)}, {2, 0, float(g)}, 0);
  s.AddLink(0, 1, true);
  s.AddLink(1, 2, true);
  ASSERT_TRUE(s.SpawnOnGate(0, 0, 0.5f, 1.0f));
  EXPECT_EQ(s.liveMoverCount, 1);
  EXPECT_EQ(s.movers[0].toGate, 1);
  // Time left over after a gate is spent on the next stretch: gate 1 is reached after 1 second,
  // and the other 0.5 leads on toward gate 2.
  s.Step(1.5f);
  EXPECT_EQ(s.movers[0].fromGate, 1);
  EXPECT_EQ(s.movers[0].toGate, 2);
  EXPECT_NEAR(s.movers[0].position.z, 1.5f, 1e-3f);
  s.Step(5.0f);  // reaches gate 2, which leads nowhere
  EXPECT_EQ(s.movers[0].state, static_cast<int32_t>(MoverState::Idle));
  EXPECT_EQ(s.movers[0].fromGate, 2);
  // Removal frees the slot but keeps it in the list, so the indices of other movers do not shift.
  s.RemoveMover(0);
  EXPECT_EQ(s.liveMoverCount, 0);
  EXPECT_TRUE(s.movers[0].free);
}

TEST(TimelineGate, AMoverPutOnAGateWithNoWayOnStandsThere) {
  TimelineSnapshot s;
  for (int g = 0; g < 3; ++g) s.AddGate(1, {0, 0, float(g)}, {2, 0, float(g)}, 0);
  s.AddLink(0, 1, true);
  ASSERT_TRUE(s.SpawnOnGate(0, 0, 0.5f, 1.0f));
  ASSERT_EQ(s.movers[0].toGate, 1);
  s.Step(0.5f);
  // Put back on gate 2, which leads nowhere and has no host.
  s.movers[0].position = s.gates[2].PointAt(0.5f);
  s.PlaceOnGate(0, 2);
  const Float3 at = s.movers[0].position;
  EXPECT_EQ(s.movers[0].state, static_cast<int32_t>(MoverState::Idle));
  EXPECT_EQ(s.movers[0].fromGate, 2);
  EXPECT_EQ(s.movers[0].toGate, -1) << "the old way is dropped";
  // Two seconds at speed 1 would be enough to return to gate 1 if the old destination had
  // survived.
  s.Step(2.0f);
  EXPECT_FLOAT_EQ(s.movers[0].position.z, at.z) << "it does not walk back";
  EXPECT_FLOAT_EQ(s.movers[0].position.x, at.x);
}

TEST(TimelineGate, SnapshotCopiesAreDeep) {
  Graph g;
  g.s.AddLink(g.source, g.wide, true);
  TimelineSnapshot copy = g.s;
  // Writes go to the copy and checks to the original, covering nested links, a string and the
  // state array; storage shared between the two would show up here.
  copy.gates[g.source].links[0].enabled = 0;
  copy.gates[g.source].name = "changed";
  copy.scriptStateBits[3] = 9;
  EXPECT_EQ(g.s.gates[g.source].links[0].enabled, 1);
  EXPECT_TRUE(g.s.gates[g.source].name.empty());
  EXPECT_EQ(g.s.scriptStateBits[3], 0);
  EXPECT_EQ(g.s.scriptStateBits.size(), 1024u);
}

TEST(TimelineGate, StableTableRepeatsByKeyModulo100) {
  StableRandomTable::Fill();
  const float five = StableRandomTable::Get(5);
  // Exact float comparison is right here, since both keys select the same stored entry: 105 mod
  // 100 = 5.
  EXPECT_EQ(five, StableRandomTable::Get(105));
  // Filling again must reproduce the same values, because simulation results depend on them being
  // repeatable.
  StableRandomTable::Fill();
  EXPECT_EQ(five, StableRandomTable::Get(5));
  for (uint32_t k = 0; k < 100; ++k) {
    EXPECT_GE(StableRandomTable::Get(k), 0.0f);
    EXPECT_LT(StableRandomTable::Get(k), 1.0f);
  }
}

}  // namespace
}  // namespace engine
