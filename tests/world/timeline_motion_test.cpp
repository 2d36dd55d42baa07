/*
 * Drives TimelineSnapshot through short straight corridors of gates and checks where movers end
 * up, in which state, and what their hosts and owner were told. A test spawns a mover, gives it a
 * command such as a launch, a linear move or a host placement, then spends time through Step or
 * StepMover. Test hosts count their calls in a shared record, while owners supply settings or
 * store landings, samples, branches and events. Gates stand one unit apart and movers mostly go at
 * speed 1, so seconds walked and z positions often read as the same number.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <memory>
#include <vector>

#include "world/timeline/stable_random_table.h"
#include "world/timeline/timeline_snapshot.h"

namespace engine {
namespace {

// A host that holds movers and spends their budget, counting its calls.
struct Calls {
  int enters = 0, leaves = 0, advances = 0, steps = 0, refreshes = 0;
  // -2 means no Enter has been seen yet, since -1 is a real argument, passed when a mover is
  // spawned straight into the host.
  int32_t lastGate = -2;
  std::vector<int> refreshOrder;
};

// The counters sit behind a shared pointer, so a cloned host goes on counting in the same Calls. A
// test that copies a snapshot therefore sees the sum over both hosts.
class TestHost : public MoverHost {
 public:
  explicit TestHost(std::shared_ptr<Calls> calls, int id = 0) : calls(std::move(calls)), id(id) {}
  std::unique_ptr<MoverHost> Clone() const override { return std::make_unique<TestHost>(*this); }
  void Step(TimelineSnapshot&, float) override { ++calls->steps; }
  void Advance(TimelineSnapshot& s, int32_t mover, float* budget) override {
    ++calls->advances;
    // Turns the time received into height, so position.y later tells how many seconds the host was
    // given.
    s.movers[mover].position.y += *budget;
    *budget = 0.0f;
  }
  void Enter(TimelineSnapshot&, int32_t, int32_t gate) override {
    ++calls->enters;
    calls->lastGate = gate;
  }
  void Leave(TimelineSnapshot& s, int32_t mover) override {
    ++calls->leaves;
    EXPECT_EQ(s.movers[mover].state, static_cast<int32_t>(MoverState::Hosted)) << "left before the state changes";
  }
  void Refresh() override {
    ++calls->refreshes;
    calls->refreshOrder.push_back(id);
  }
  std::shared_ptr<Calls> calls;
  int id;
};

// A straight corridor of gates along z, one unit apart.
TimelineSnapshot Corridor(int gates) {
  TimelineSnapshot s;
  // Gate g runs from x = 0 to x = 2 at z = g, so its middle is x = 1. The gates go in before the
  // links because a link names two of them by index.
  for (int g = 0; g < gates; ++g) s.AddGate(1, {0, 0, float(g)}, {2, 0, float(g)}, 0);
  for (int g = 0; g + 1 < gates; ++g) s.AddLink(g, g + 1, true);
  return s;
}

const int32_t kOnGraph = static_cast<int32_t>(MoverState::OnGraph);
const int32_t kFlight = static_cast<int32_t>(MoverState::Flight);
const int32_t kHosted = static_cast<int32_t>(MoverState::Hosted);

TEST(TimelineMotion, LaunchTimerSplitsTheStepItRunsOutIn) {
  TimelineSnapshot s = Corridor(10);
  ASSERT_TRUE(s.SpawnOnGate(0, 0, 0.5f, 1.0f));
  // Velocity, acceleration, delay and drag. Two steps bring the delay of 2.5 down to 0.5; the
  // third walks 0.5 s to z = 2.5 and flies the rest. Rising at 5 against a pull of 1 gains about 5
  // * 0.5 - 0.125 = 2.4 units, hence the bound of 2.
  s.SetLaunch(0, {0, 5, 0}, {0, -1, 0}, 2.5f, {0, 0, 0});
  s.Step(1.0f);
  s.Step(1.0f);
  EXPECT_EQ(s.movers[0].state, kOnGraph);
  EXPECT_NEAR(s.movers[0].launchTimer, 0.5f, 1e-5f);
  s.Step(1.0f);
  const Mover& m = s.movers[0];
  EXPECT_EQ(m.state, kFlight);
  // -1 stands for no pending launch; 0 could not, because a delay of 0 launches on the next step.
  EXPECT_EQ(m.launchTimer, -1.0f);
  EXPECT_NEAR(m.start.z, 2.5f, 1e-3f) << "launched 0.5 s into the third step";
  EXPECT_GT(m.position.y, 2.0f) << "and flew the other 0.5 s";
}

class LandingOwner : public TimelineSnapshotOwner {
 public:
  void NotifyMover(int32_t, uint32_t, const Float3&) override {}
  void OnLanded(int32_t mover) override { landed.push_back(mover); }
  std::vector<int32_t> landed;
};

TEST(TimelineMotion, HaltLaunchesAndTheFlightLandsBackOnTheGraph) {
  LandingOwner owner;
  TimelineSnapshot s = Corridor(10);
  s.owner = &owner;
  ASSERT_TRUE(s.SpawnOnGate(0, 0, 0.5f, 1.0f));
  s.Step(0.5f);
  s.Halt(0);
  // Going up at 2 against a pull of 4, the flight lasts about 1 s. Moving 1 unit per second along
  // z, it carries the mover from 0.5 to about 1.5, past gate 1, so fromGate must have changed on
  // landing.
  s.SetLaunch(0, {0, 2, 1}, {0, -4, 0}, 0.0f, {0, 0, 0});
  s.Step(0.5f);
  EXPECT_EQ(s.movers[0].state, kFlight) << "a halted mover launches on its next step";
  // The limit of 10 makes a flight that never lands fail the state check below instead of hanging
  // the test.
  for (int i = 0; i < 10 && s.movers[0].state == kFlight; ++i) s.Step(0.5f);
  const Mover& m = s.movers[0];
  EXPECT_EQ(m.state, kOnGraph) << "it lands and follows the gates again";
  EXPECT_NEAR(m.position.y, 0.0f, 1e-4f);
  EXPECT_GT(m.fromGate, 0) << "the gates crossed in flight count";
  EXPECT_EQ(owner.landed, std::vector<int32_t>{0});
}

class SampleOwner : public TimelineSnapshotOwner {
 public:
  void NotifyMover(int32_t, uint32_t, const Float3&) override {}
  float StepTime() const override { return 10.0f; }
  void PushSample(int32_t mover, const MoverSample& sample) override {
    EXPECT_EQ(mover, 0);
    samples.push_back(sample);
  }
  std::vector<MoverSample> samples;
};

TEST(TimelineMotion, EveryPieceOfAStepLeavesASampleStampedWhereItEnded) {
  SampleOwner owner;
  TimelineSnapshot s = Corridor(10);
  s.owner = &owner;
  ASSERT_TRUE(s.SpawnOnGate(0, 0, 0.5f, 1.0f));
  // Spawning pushes a sample of its own, so the pieces of the step begin at index 1.
  ASSERT_EQ(owner.samples.size(), 1u);
  EXPECT_EQ(owner.samples[0].time, 10.0f) << "placing stamps the step's start";
  EXPECT_NEAR(owner.samples[0].position.x, 1.0f, 1e-5f);
  EXPECT_EQ(owner.samples[0].onGraph, 1);
  // Half a second on the graph, then a flight of short sub-steps.
  s.SetLaunch(0, {0, 5, 0}, {0, -1, 0}, 0.5f, {0, 0, 0});
  // One mover's step by hand, disturbed as the disturbance list leaves it.
  s.movers[0].timeBudget = 1.0f;
  s.movers[0].disturbed = 1;
  s.movers[0].disturbance = 0.25f;
  s.StepMover(0, 1.0f);
  ASSERT_GE(owner.samples.size(), 3u);
  const MoverSample& walked = owner.samples[1];
  // 10 + 0.5: half of the one-second budget is still held for the flight when the walk ends. A
  // stamp taken at the end of the step would read 11.
  EXPECT_NEAR(walked.time, 10.5f, 1e-5f) << "the launch's share is not spent yet";
  EXPECT_EQ(walked.onGraph, 1);
  EXPECT_EQ(walked.grounded, 1);
  EXPECT_EQ(walked.disturbance, 0.25f);
  EXPECT_NEAR(walked.position.z, 0.5f, 1e-4f);
  const MoverSample& flying = owner.samples[2];
  EXPECT_NEAR(flying.time, 10.5f + kMaxFlightStep, 1e-5f);
  EXPECT_EQ(flying.onGraph, 0);
  EXPECT_EQ(flying.grounded, 0);
  EXPECT_NEAR(owner.samples.back().time, 11.0f, 1e-5f);
  for (size_t i = 1; i < owner.samples.size(); ++i) EXPECT_GE(owner.samples[i].time, owner.samples[i - 1].time);
}

TEST(TimelineMotion, AFlightIsIntegratedInShortSubSteps) {
  TimelineSnapshot s = Corridor(3);
  ASSERT_TRUE(s.SpawnOnGate(0, 0, 0.5f, 0.0f));
  // High enough that a fall of less than 5 units in one second never meets the ground, so the
  // flight uses the whole step.
  s.movers[0].position.y = 100.0f;
  s.SetLaunch(0, {0, 0, 0}, {0, -10, 0}, -1.0f, {0, 0.5f, 0});
  s.Launch(0);
  s.Step(1.0f);
  // The same sub-steps by hand: position first, then velocity and drag.
  float y = 100.0f, v = 0.0f;
  // Twenty sub-steps must add up to the one-second step, so this count is tied to kMaxFlightStep
  // being 0.05. The order inside affects the result: the first pass moves nothing because v is
  // still 0, then v becomes -0.5 and drag brings it to -0.4875.
  for (int k = 0; k < 20; ++k) {
    y += v * kMaxFlightStep;
    v += -10.0f * kMaxFlightStep;
    v -= v * 0.5f * kMaxFlightStep;
  }
  EXPECT_NEAR(s.movers[0].position.y, y, 1e-3f);
  EXPECT_NEAR(s.movers[0].velocity.y, v, 1e-3f);
}

TEST(TimelineMotion, HostsTakeMoversAtTheirGateAndAreCopiedWithTheSnapshot) {
  auto calls = std::make_shared<Calls>();
  TimelineSnapshot s = Corridor(4);
  s.host = MoverHostSlot(std::make_unique<TestHost>(calls));
  // Reaching gate 2 hands the mover to the embedded host. At speed 1 that takes 2 of the 3
  // seconds, and Advance gets the last one, so position.y ends at 1.
  s.gates[2].hostKind = kHostEmbedded;
  ASSERT_TRUE(s.SpawnOnGate(0, 0, 0.5f, 1.0f));
  s.Step(3.0f);
  EXPECT_EQ(s.movers[0].state, kHosted);
  EXPECT_EQ(s.movers[0].hostKind, kHostEmbedded);
  EXPECT_EQ(calls->enters, 1);
  EXPECT_EQ(calls->lastGate, 2);
  EXPECT_EQ(calls->advances, 1) << "the rest of the step goes to the host";
  EXPECT_NEAR(s.movers[0].position.y, 1.0f, 1e-3f);
  EXPECT_EQ(calls->steps, 1);
  float budget = 0.5f;
  EXPECT_TRUE(s.AdvanceInHost(0, &budget));
  EXPECT_EQ(calls->advances, 2);
  EXPECT_FLOAT_EQ(budget, 0.0f);

  // A copy holds a host of its own.
  TimelineSnapshot copy = s;
  ASSERT_NE(copy.host.get(), nullptr);
  EXPECT_NE(copy.host.get(), s.host.get());

  // Commands let the host go first.
  s.RemoveMover(0);
  EXPECT_EQ(calls->leaves, 1);
  // Removing the mover from s left the copy's mover hosted, so this command makes the cloned host
  // let go, and the shared counter goes from 1 to 2.
  copy.MoveBy(0, {0, 0, 1}, 1.0f, true);
  EXPECT_EQ(calls->leaves, 2);
  EXPECT_EQ(copy.movers[0].hostKind, kHostNone);
  EXPECT_EQ(copy.movers[0].hostIndex, -1);

  // A lookup that finds nothing gives null: an unknown kind, the none kind, or a grid index at or
  // past the number of grids.
  EXPECT_EQ(s.GetHost(3, 0), nullptr);
  EXPECT_EQ(s.GetHost(kHostNone, 5), nullptr);
  EXPECT_EQ(s.GetHost(kHostGrid, 0), nullptr);
  s.grids.emplace_back(std::make_unique<TestHost>(calls));
  EXPECT_NE(s.GetHost(kHostGrid, 0), nullptr);
  EXPECT_EQ(s.GetHost(kHostGrid, 1), nullptr);
  // A mover naming a grid that is not there spends nothing in a host.
  ASSERT_TRUE(s.SpawnOnGate(1, 0, 0.5f, 1.0f));
  s.movers[1].hostKind = kHostGrid;
  s.movers[1].hostIndex = 4;
  budget = 0.5f;
  // The budget drops to 0 although no host received it; the false result is what marks the
  // difference. The advance count staying at 2 shows that the call did not fall back to the
  // embedded host, which is still there.
  EXPECT_FALSE(s.AdvanceInHost(1, &budget));
  EXPECT_FLOAT_EQ(budget, 0.0f);
  EXPECT_EQ(calls->advances, 2);
}

TEST(TimelineMotion, RefreshingGridsReachesEveryGridInIndexOrderButNotTheEmbeddedHost) {
  auto calls = std::make_shared<Calls>();
  TimelineSnapshot s = Corridor(2);
  s.RefreshGrids();  // no grids: nothing to reach
  s.host = MoverHostSlot(std::make_unique<TestHost>(calls, 9));
  for (int id = 0; id < 3; ++id) s.grids.emplace_back(std::make_unique<TestHost>(calls, id));
  s.RefreshGrids();
  EXPECT_EQ(calls->refreshOrder, (std::vector<int>{0, 1, 2}));
  EXPECT_EQ(calls->steps, 0) << "a refresh is not a step";
}

TEST(TimelineMotion, ALinearMoveEndsBackOnTheGraph) {
  TimelineSnapshot s = Corridor(6);
  ASSERT_TRUE(s.SpawnOnGate(0, 0, 0.5f, 1.0f));
  // An offset of 1.5 ends halfway between gates 1 and 2, so the gates have to be chosen from the
  // end point and not kept from the start, which was gate 0.
  s.MoveBy(0, {0, 0, 1.5f}, 1.0f, true);
  s.Step(1.0f);
  EXPECT_EQ(s.movers[0].state, kOnGraph);
  EXPECT_EQ(s.movers[0].fromGate, 1);
  EXPECT_EQ(s.movers[0].toGate, 2);
  // With no gate to return to, the mover stops (and is launched next).
  TimelineSnapshot bare;
  bare.EnsureMover(0, 0.5f, 1.0f);
  bare.movers[0].position = {0, 0, 0};
  bare.MoveBy(0, {1, 0, 0}, 0.5f, true);
  bare.movers[0].timeBudget = 1.0f;
  bare.StepMover(0, 1.0f);
  EXPECT_NE(bare.movers[0].state, static_cast<int32_t>(MoverState::LinearMove));
}

}  // namespace
}  // namespace engine

namespace engine {
namespace {

class SettingsOwner : public TimelineSnapshotOwner {
 public:
  void NotifyMover(int32_t, uint32_t, const Float3&) override {}
  const MoverSettings* Settings() const override { return &settings; }
  float StepTime() const override { return time; }
  MoverBranch ComputeBranch(int32_t, int32_t gate, int32_t) override {
    // Counting the questions lets a test tell a remembered branch from one that is asked for
    // again.
    ++asked;
    MoverBranch b;
    b.branchGate = gate;
    if (gate == branchAt) {
      b.branchId = 7;
      b.branchDistance = 0.25f;
    }
    return b;
  }
  void OnBranchReached(int32_t, int32_t gate, int32_t id) override { reached.push_back({gate, id}); }
  MoverSettings settings;
  float time = 0.0f;
  int32_t branchAt = -1;
  int asked = 0;
  std::vector<std::pair<int32_t, int32_t>> reached;
};

TEST(TimelineMotion, SwayAndOscillationFollowTheMoversStablePhase) {
  StableRandomTable::Fill();
  // Mover 0 takes its phase from table entry 0, times a full turn in radians. Fill has to run
  // before Get. The expectations are built from the same entry, so they hold whatever number it
  // contains.
  const float phase = StableRandomTable::Get(0) * 6.2831853f;
  SettingsOwner owner;
  owner.settings.swayEnabled = 1;
  owner.settings.swayAmplitude = 0.5f;
  TimelineSnapshot plain = Corridor(6);
  ASSERT_TRUE(plain.SpawnOnGate(0, 0, 0.5f, 1.0f));
  // Copied after the spawn and before the owner is set, so both snapshots start from the same
  // mover and differ only in having an owner with settings.
  TimelineSnapshot swaying = plain;
  swaying.owner = &owner;
  // The sway grows with the distance from the gate the advance starts at.
  for (int i = 0; i < 2; ++i) {
    plain.Step(0.5f);
    swaying.Step(0.5f);
  }
  EXPECT_NEAR(swaying.movers[0].position.x - plain.movers[0].position.x, -std::sin(phase) * 0.5f, 1e-4f);
  EXPECT_NEAR(swaying.movers[0].position.z, plain.movers[0].position.z, 1e-4f);

  owner.settings = {};
  owner.settings.oscillationEnabled = 1;
  owner.settings.oscillationFrequency = 2.0f;
  owner.settings.oscillationScale = 0.5f;
  owner.settings.oscillationLimit = 0.4f;
  owner.time = 0.3f;
  swaying.Step(0.1f);
  // The sine is clamped before it is scaled, so the speed stays within 1 - 0.4 * 0.5 = 0.8 and
  // 1.2. Scaling first would allow 0.6 to 1.4.
  const float v = std::clamp(std::sin(0.3f * 2.0f + phase), -0.4f, 0.4f);
  EXPECT_NEAR(swaying.movers[0].speed, v * 0.5f + 1.0f, 1e-5f);
}

TEST(TimelineMotion, ASwayingMoverFacesAlongItsCurveUnlessItsHeadingFollowsTheMotion) {
  StableRandomTable::Fill();
  SettingsOwner owner;
  owner.settings.swayEnabled = 1;
  owner.settings.swayAmplitude = 0.5f;
  owner.settings.swayFrequency = 1.0f;
  for (bool fromMotion : {false, true}) {
    owner.settings.headingFromMotion = fromMotion ? 1 : 0;
    TimelineSnapshot s = Corridor(8);
    s.owner = &owner;
    ASSERT_TRUE(s.SpawnOnGate(0, 0, 0.5f, 1.0f));
    bool turned = false;
    // Three steps stay on the first leg, a straight curve along z; a later
    // leg starts where the sway left the mover and bends back to its gate.
    for (int i = 0; i < 3; ++i) {
      s.Step(0.3f);
      const Float3 h = s.movers[0].heading;
      EXPECT_NEAR(h.x * h.x + h.z * h.z, 1.0f, 1e-4f);
      if (std::fabs(h.x) > 1e-3f) turned = true;
      if (!fromMotion) {
        EXPECT_NEAR(h.x, 0.0f, 1e-5f) << "step " << i << ": the sway offset turned the mover";
      }
    }
    EXPECT_EQ(turned, fromMotion) << "the heading follows the swaying motion only when asked";
  }
}

TEST(TimelineMotion, ABranchAheadStopsTheMoveAtItsDistanceOnce) {
  SettingsOwner owner;
  owner.branchAt = 2;
  TimelineSnapshot s = Corridor(6);
  s.owner = &owner;
  ASSERT_TRUE(s.SpawnOnGate(0, 0, 0.5f, 1.0f));
  s.Step(1.5f);  // reaches gate 1, heads for gate 2 with a branch 0.25 before it
  ASSERT_TRUE(owner.reached.empty());
  // From z = 1.5 this step would reach 1.8, so it passes the branch point at 2 - 0.25 = 1.75.
  s.Step(0.3f);
  ASSERT_EQ(owner.reached.size(), 1u);
  EXPECT_EQ(owner.reached[0], std::make_pair(2, 7));
  s.Step(1.0f);
  EXPECT_EQ(owner.reached.size(), 1u) << "reached once";
  EXPECT_GE(s.movers[0].fromGate, 2) << "and the mover goes on";
  // Ends near z = 2.9, short of gate 3, so the move toward gate 4 has not begun and the questions
  // were for gates 1, 2 and 3.
  s.Step(0.1f);
  EXPECT_EQ(owner.asked, 3) << "asked once per gate, as the move toward it starts";
}

}  // namespace
}  // namespace engine

namespace engine {
namespace {

TEST(TimelineMotion, SpawningIntoTheHostAndPlacingBackOnAGate) {
  auto calls = std::make_shared<Calls>();
  TimelineSnapshot s = Corridor(4);
  s.host = MoverHostSlot();  // without its embedded area
  EXPECT_FALSE(s.SpawnIntoHost(0, 0, 1, {1, 0, 0.5f}, {0, 0, 1})) << "no host";
  s.host = MoverHostSlot(std::make_unique<TestHost>(calls));
  EXPECT_FALSE(s.SpawnIntoHost(0, 0, 9, {1, 0, 0.5f}, {0, 0, 1})) << "bad gate";
  // A negative mover index is refused too. The counts of 1 below also show that none of the three
  // refused calls entered the host or added a live mover.
  EXPECT_FALSE(s.SpawnIntoHost(-1, 0, 1, {1, 0, 0.5f}, {0, 0, 1}));
  ASSERT_TRUE(s.SpawnIntoHost(2, 0, 1, {1, 0, 0.5f}, {0, 0, 1}));
  EXPECT_EQ(s.movers[2].state, kHosted);
  EXPECT_EQ(s.liveMoverCount, 1);
  EXPECT_EQ(calls->enters, 1);
  // A direct spawn passes -1 and not its gate 1, so a host can tell it from a mover that arrived
  // through a gate.
  EXPECT_EQ(calls->lastGate, -1);
  s.movers[2].gateParam = 0.5f;
  s.PlaceOnGate(2, 1);
  EXPECT_EQ(calls->leaves, 1);
  EXPECT_EQ(s.movers[2].state, kOnGraph);
  EXPECT_EQ(s.movers[2].toGate, 2);
}

// Hears what the snapshot tells the controller.
struct ListeningOwner : TimelineSnapshotOwner {
  std::vector<std::pair<int32_t, uint32_t>> events;
  std::vector<int32_t> samples, branchGates;
  void NotifyMover(int32_t mover, uint32_t event, const Float3&) override { events.push_back({mover, event}); }
  void PushSample(int32_t mover, const MoverSample&) override { samples.push_back(mover); }
  MoverBranch ComputeBranch(int32_t, int32_t gate, int32_t) override {
    branchGates.push_back(gate);
    MoverBranch b;
    b.branchGate = gate;
    return b;
  }
};

TEST(TimelineMotion, SpawningAtAPointPlacesTheMoverInItsCorridorOrTowardTheNearestGate) {
  TimelineSnapshot s = Corridor(3);
  ListeningOwner owner;
  s.owner = &owner;
  EXPECT_FALSE(s.SpawnAtPoint(-1, {1, 0, 0.5f}, 0.5f));
  // The point lies halfway between gates 0 and 1, so 0.5 remains to the target. Slot 2 is filled
  // while 0 and 1 were never spawned, so a live count of 1 counts movers and not slots.
  ASSERT_TRUE(s.SpawnAtPoint(2, {1, 0, 0.5f}, 0.5f));
  const Mover& m = s.movers[2];
  EXPECT_EQ(m.state, kOnGraph);
  EXPECT_EQ(m.fromGate, 0);
  EXPECT_EQ(m.toGate, 1);
  EXPECT_FLOAT_EQ(m.target.z, 1.0f) << "the curve runs to the next gate";
  EXPECT_NEAR(m.remaining, 0.5f, 1e-3f);
  EXPECT_FLOAT_EQ(std::fabs(m.heading.z), 1.0f) << "facing across its gate";
  EXPECT_EQ(s.liveMoverCount, 1);
  EXPECT_EQ(owner.samples, (std::vector<int32_t>{2}));
  // Spawned again while live: counted once; off every corridor it heads
  // for the nearest gate.
  ASSERT_TRUE(s.SpawnAtPoint(2, {1, 0, -3}, 0.5f));
  EXPECT_EQ(s.liveMoverCount, 1);
  EXPECT_EQ(s.movers[2].fromGate, -1);
  EXPECT_EQ(s.movers[2].toGate, 0);
  EXPECT_NEAR(s.movers[2].remaining, 3.0f, 0.1f);
  EXPECT_FLOAT_EQ(s.movers[2].speed, 0.0f) << "its speed is the caller's to set";
  s.movers[2].speed = s.movers[2].baseSpeed = 1.0f;
  s.Step(1.0f);
  EXPECT_NEAR(s.movers[2].position.z, -2.0f, 0.1f);
}

TEST(TimelineMotion, SmallMotionOperations) {
  TimelineSnapshot s = Corridor(2);
  ListeningOwner owner;
  s.owner = &owner;
  ASSERT_TRUE(s.SpawnOnGate(0, 0, 0.5f, 1.0f));
  // The branch is asked once per gate.
  s.GetBranch(0, 1, 0);
  s.GetBranch(0, 1, 0);
  s.GetBranch(0, 0, 0);
  // Three calls lead to two questions, because the repeated request for gate 1 is answered from
  // what is already known. The list also shows that spawning asked nothing.
  EXPECT_EQ(owner.branchGates, (std::vector<int32_t>{1, 0}));
  Mover& m = s.movers[0];
  m.position = {1, 0, 0.25f};
  float a = 0, b = 0;
  s.GateDistances(0, &a, &b);
  EXPECT_FLOAT_EQ(a, 0.25f);
  EXPECT_FLOAT_EQ(b, 0.75f);
  s.UpdateRemaining(0);
  EXPECT_FLOAT_EQ(m.remaining, 0.75f);
  EXPECT_FALSE(s.HasArrived(0));
  s.ResetTarget(0);
  EXPECT_FLOAT_EQ(m.start.z, 0.25f);
  // The ground between gates at heights 0 and 2: a quarter of the way up.
  s.gates[1].endA.y = s.gates[1].endB.y = 2.0f;
  s.ResetTarget(0);
  // The odd height of 5 shows that the ground is worked out from the gates, 0 + 0.25 * 2 = 0.5,
  // and not from where the mover is.
  m.position.y = 5.0f;
  EXPECT_FLOAT_EQ(s.GroundHeightHere(0), 0.5f);
  s.SnapToGround(0, a, b);
  EXPECT_FLOAT_EQ(m.position.y, 0.5f);
  // Without gates to stand on the height stays.
  m.fromGate = m.toGate = -1;
  s.SnapToGround(0, a, b);
  EXPECT_FLOAT_EQ(m.position.y, 0.5f);
  m.disturbed = 1;
  m.disturbance = 2.0f;
  s.ResetStepBudget(0, 0.15f);
  EXPECT_FLOAT_EQ(m.timeBudget, 0.15f);
  EXPECT_EQ(m.disturbed, 0);
  EXPECT_FLOAT_EQ(m.disturbance, 0.0f);
  s.EnterDeadEnd(0);
  EXPECT_EQ(m.state, static_cast<int32_t>(MoverState::Idle));
  // The list covers the whole test, so a size of 1 also says that none of the calls before the
  // dead end notified the owner.
  ASSERT_EQ(owner.events.size(), 1u);
  EXPECT_EQ(owner.events[0].second, kMoverDeadEndEvent);
  // Without oscillation settings the speed is kept.
  EXPECT_FLOAT_EQ(s.UpdateOscillatingSpeed(0), 1.0f);
}

}  // namespace
}  // namespace engine
