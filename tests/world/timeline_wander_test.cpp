#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <vector>

#include "script/bitstream/bit_stream.h"
#include "world/timeline/wander_area.h"

namespace engine {
namespace {

struct Owner : TimelineSnapshotOwner {
  std::vector<std::pair<int32_t, bool>> turns;
  std::vector<std::pair<int32_t, int32_t>> actions;
  void NotifyMover(int32_t, uint32_t, const Float3&) override {}
  void OnMoverTurn(int32_t mover, float, bool summoned) override { turns.push_back({mover, summoned}); }
  void OnHostAction(int32_t mover, int32_t code) override { actions.push_back({mover, code}); }
};

// Gates across a straight corridor, 4 wide and 3 apart, each linked to the
// next.
TimelineSnapshot Corridor(int gates) {
  TimelineSnapshot s;
  for (int g = 0; g < gates; ++g) s.AddGate(1, {0, 0, 3.0f * g}, {4, 0, 3.0f * g}, 0);
  for (int g = 0; g + 1 < gates; ++g) s.AddLink(g, g + 1, true);
  return s;
}

WanderArea& Area(TimelineSnapshot& s) { return *WanderAreaOf(s); }

int32_t BitsOf(const WanderArea& area) {
  std::vector<uint8_t> bytes(4096, 0);
  BitWriter writer;
  writer.Init(0);
  BitBufferView view{bytes.data(), 4096};
  writer.AttachBuffer(&view, 0, 4096 * 8);
  area.Write(&writer);
  writer.ReleaseErrorText();
  return writer.BitsWritten();
}

TEST(TimelineWander, GatePathsCollectThePathsThatReachATarget) {
  // A chain start -> a -> target: [target, a, a, start].
  TimelineSnapshot s = Corridor(3);
  std::vector<int32_t> out, reached;
  std::vector<uint8_t> dead;
  EXPECT_TRUE(CollectGatePaths(s, 0, {2}, &out, &reached, &dead));
  EXPECT_EQ(out, (std::vector<int32_t>{2, 1, 1, 0}));
  EXPECT_EQ(reached, (std::vector<int32_t>{0, 1, 2}));
  // A gate already known returns at once; a target appends nothing.
  out.clear();
  EXPECT_TRUE(CollectGatePaths(s, 1, {2}, &out, &reached, &dead));
  EXPECT_TRUE(out.empty());
  std::vector<int32_t> r2;
  EXPECT_TRUE(CollectGatePaths(s, 2, {2}, &out, &r2, &dead));
  EXPECT_TRUE(out.empty());
  EXPECT_EQ(r2, (std::vector<int32_t>{2}));
  // A cycle that reaches no target ends, and nothing is collected.
  TimelineSnapshot loop = Corridor(3);
  loop.AddLink(2, 0, true);
  std::vector<int32_t> none, noReached;
  std::vector<uint8_t> noDead;
  EXPECT_FALSE(CollectGatePaths(loop, 0, {7}, &none, &noReached, &noDead));
  EXPECT_TRUE(none.empty());
  // A long ladder that leads nowhere is searched once per gate.
  TimelineSnapshot ladder;
  for (int g = 0; g < 2000; ++g) ladder.AddGate(1, {0, 0, float(g)}, {1, 0, float(g)}, 0);
  for (int g = 0; g + 2 < 2000; ++g) {
    ladder.AddLink(g, g + 1, true);
    ladder.AddLink(g, g + 2, true);
  }
  EXPECT_FALSE(CollectGatePaths(ladder, 0, {5000}, &none, &noReached, &noDead));
  // Linked both ways, every gate leads back onto the path: still one walk.
  for (int g = 0; g + 2 < 2000; ++g) {
    ladder.AddLink(g + 1, g, true);
    ladder.AddLink(g + 2, g, true);
  }
  std::vector<uint8_t> ladderDead;
  EXPECT_FALSE(CollectGatePaths(ladder, 0, {5000}, &none, &noReached, &ladderDead));
  EXPECT_EQ(std::count(ladderDead.begin(), ladderDead.end(), 1), 2000);
}

TEST(TimelineWander, AGateThatLeadsBackOntoThePathIsNoDeadEnd) {
  // 0 <-> 1 -> 2 (the target), and a side gate 3 <-> 1: searched from 0, the
  // side gate meets only 1, then on the path; 1 leads to the target, so the
  // side gate is known to reach it too, and a later search from it is
  // answered at once.
  TimelineSnapshot s = Corridor(3);
  s.AddGate(1, {8, 0, 3}, {12, 0, 3}, 0);
  s.AddLink(1, 0, true);
  s.AddLink(1, 3, true);
  s.AddLink(3, 1, true);
  std::vector<int32_t> out, reached;
  std::vector<uint8_t> dead;
  EXPECT_TRUE(CollectGatePaths(s, 0, {2}, &out, &reached, &dead));
  EXPECT_EQ(dead[3], 0);
  EXPECT_TRUE(std::binary_search(reached.begin(), reached.end(), 3));
  out.clear();
  EXPECT_TRUE(CollectGatePaths(s, 3, {2}, &out, &reached, &dead));
  EXPECT_TRUE(out.empty());
  // A side gate whose only way out is a gate leading nowhere is a dead end.
  TimelineSnapshot blind = Corridor(2);
  blind.AddGate(1, {8, 0, 3}, {12, 0, 3}, 0);
  blind.AddLink(1, 0, true);
  blind.AddLink(1, 2, true);
  blind.AddLink(2, 1, true);
  std::vector<int32_t> none, noReached;
  std::vector<uint8_t> blindDead;
  EXPECT_FALSE(CollectGatePaths(blind, 0, {9}, &none, &noReached, &blindDead));
  EXPECT_EQ(blindDead, (std::vector<uint8_t>{1, 1, 1}));
}

TEST(TimelineWander, AGateThatLeadsBackIntoThePathGetsTheAnswerOfThePath) {
  // 0 leads to the target 2 only back through 1, the gate the search came
  // from: it is on the way and known, not a dead end.
  TimelineSnapshot s = Corridor(3);
  s.AddLink(1, 0, true);
  std::vector<int32_t> out, reached;
  std::vector<uint8_t> dead;
  EXPECT_TRUE(CollectGatePaths(s, 1, {2}, &out, &reached, &dead));
  std::sort(out.begin(), out.end());
  EXPECT_EQ(out, (std::vector<int32_t>{0, 1, 2}));
  EXPECT_EQ(reached, (std::vector<int32_t>{0, 1, 2}));
  EXPECT_EQ(dead[0], 0);
  out.clear();
  EXPECT_TRUE(CollectGatePaths(s, 0, {2}, &out, &reached, &dead));
  EXPECT_TRUE(out.empty());

  // A cycle that reaches no target: every gate on it is a dead end once the
  // gate the cycle closes on is done, and is not searched again.
  TimelineSnapshot loop = Corridor(4);
  loop.AddLink(2, 0, true);
  std::vector<int32_t> none, noReached;
  std::vector<uint8_t> loopDead;
  EXPECT_FALSE(CollectGatePaths(loop, 0, {9}, &none, &noReached, &loopDead));
  EXPECT_EQ(loopDead, (std::vector<uint8_t>{1, 1, 1, 1}));
  EXPECT_TRUE(none.empty());
  EXPECT_TRUE(noReached.empty());
}

TEST(TimelineWander, NearestGatesOfPoints) {
  TimelineSnapshot s = Corridor(3);
  const Float3 near1{2, 0, 3.4f}, far{2, 0, 3e7f};
  std::vector<int32_t> out;
  AssignNearestCells(s, {&near1, nullptr, &far}, &out);
  EXPECT_EQ(out, (std::vector<int32_t>{1, -1, -1}));
}

TEST(TimelineWander, BuildingMakesTrianglesOfTheCorridorsBetweenTheSets) {
  TimelineSnapshot s = Corridor(4);
  WanderArea& area = Area(s);
  area.Build(s, {0}, {3});
  EXPECT_EQ(area.interiorGates, (std::vector<int32_t>{1, 2}));
  ASSERT_EQ(area.triangles.size(), 6u);
  float sum = 0.0f;
  for (float w : area.triangleWeights) sum += w;
  EXPECT_NEAR(sum, 1.0f, 1e-5f);
  EXPECT_EQ(area.trianglePairs[0].fromGate, 0);
  EXPECT_EQ(area.trianglePairs[0].toGate, 1);
  // Start gates that reach no end gate, or no gates, give no triangles.
  area.Build(s, {3}, {0});
  EXPECT_TRUE(area.triangles.empty());
  area.Build(s, {}, {});
  EXPECT_TRUE(area.triangles.empty());
  WanderPair pair;
  Float3 p, h;
  EXPECT_FALSE(area.PickSpawn(s, &pair, &p, &h));
  // Picks: a draw equal to a weight moves on; the last takes the rest.
  struct Case {
    float r;
    size_t triangle;
  } cases[] = {{0.0f, 0}, {0.2f, 0}, {0.25f, 1}, {0.45f, 1}, {0.5f, 2}, {0.99f, 2}, {1.5f, 2}};
  for (const Case& c : cases) EXPECT_EQ(WanderArea::PickTriangle({0.25f, 0.25f, 0.5f}, c.r), c.triangle) << c.r;
}

TEST(TimelineWander, TheShareDecidesWhoWanders) {
  for (float share : {0.0f, 1.0f}) {
    TimelineSnapshot s = Corridor(3);
    WanderArea& area = Area(s);
    area.wanderShare = share;
    area.waitMin = area.waitMax = 1.0f;
    ASSERT_TRUE(s.SpawnIntoHost(0, 0, 1, {2, 0, 1}, {0, 0, 1}));
    ASSERT_TRUE(s.SpawnIntoHost(1, 0, 1, {2, 0, 2}, {0, 0, 1}));
    EXPECT_EQ(area.HostedCount(), 2);
    const int32_t expected = share == 0.0f ? WanderSlot::Standing : WanderSlot::Waiting;
    for (const WanderSlot& slot : area.slots) EXPECT_EQ(slot.state, expected) << share;
    EXPECT_EQ(area.wandererCount, share == 0.0f ? 0 : 2);
    s.ReleaseHost(0);
    EXPECT_EQ(area.HostedCount(), 1);
    EXPECT_TRUE(area.slots[0].Vacant());
  }
}

TEST(TimelineWander, WanderersWalkInsideTheirCorridorsAndReplayFromACopy) {
  Owner owner;
  TimelineSnapshot s = Corridor(4);
  s.owner = &owner;
  WanderArea& area = Area(s);
  area.Build(s, {0}, {3});
  area.wanderShare = 1.0f;
  area.waitMin = 0.1f;
  area.waitMax = 0.3f;
  area.walkMin = 0.5f;
  area.walkMax = 4.0f;
  ASSERT_TRUE(s.SpawnIntoHost(0, 0, 1, {2, 0, 1}, {0, 0, 1}));
  s.movers[0].speed = s.movers[0].baseSpeed = 2.0f;
  const Float3 start = s.movers[0].position;
  TimelineSnapshot copy;
  for (int i = 0; i < 200; ++i) {
    if (i == 50) copy = s;
    s.Step(0.1f);
    const Float3& p = s.movers[0].position;
    ASSERT_TRUE(p.x >= -0.01f && p.x <= 4.01f && p.z >= -0.01f && p.z <= 9.01f) << i << " " << p.x << " " << p.z;
  }
  EXPECT_GT(owner.turns.size(), 3u);
  EXPECT_FALSE(owner.actions.empty());  // walks that ended
  EXPECT_GT(LengthSquared(s.movers[0].position - start), 0.0f);
  for (int i = 50; i < 200; ++i) copy.Step(0.1f);
  EXPECT_TRUE(SameSimulatedState(copy, s));

  // Without a walk length the wait runs out and the mover stays waiting.
  area.walkMax = 0.0f;
  area.slots[0].state = WanderSlot::Waiting;
  area.slots[0].waitLeft = 0.05f;
  s.Step(0.1f);
  EXPECT_EQ(area.slots[0].state, WanderSlot::Waiting);
}

TEST(TimelineWander, SummonsReachMoversInsideTheirRadiusAndSendThemOn) {
  Owner owner;
  TimelineSnapshot s = Corridor(4);
  s.owner = &owner;
  WanderArea& area = Area(s);
  area.Build(s, {0}, {3});
  ASSERT_TRUE(s.SpawnIntoHost(0, 0, 1, {2, 0, 2}, {0, 0, 1}));   // 2 from the point
  ASSERT_TRUE(s.SpawnIntoHost(1, 0, 1, {2, 0, 2.1f}, {0, 0, 1}));  // 1.9 from it
  for (Mover& m : s.movers) m.speed = m.baseSpeed = 1.0f;
  area.StartSummon({2, 0, 4}, 1.0f);
  // Nothing is reached in the step that starts the summon.
  s.Step(0.1f);
  EXPECT_TRUE(owner.turns.empty());
  area.summonTime = 2.0f;  // radius 2
  area.Step(s, 0.0f);
  EXPECT_EQ(area.slots[0].state, WanderSlot::Standing);
  EXPECT_EQ(area.slots[1].state, WanderSlot::Summoned);
  ASSERT_EQ(owner.turns.size(), 1u);
  EXPECT_EQ(owner.turns[0], (std::pair<int32_t, bool>{1, true}));
  // Without a host path the turn finishes at once and the mover leaves.
  s.Step(0.1f);
  EXPECT_EQ(s.movers[1].hostKind, kHostNone);
  EXPECT_EQ(s.movers[1].hostSlot, -1);
  EXPECT_EQ(area.HostedCount(), 1);
  EXPECT_EQ(owner.actions, (std::vector<std::pair<int32_t, int32_t>>{{1, kWanderLeftAction}}));
}

// A script that answers a turn by spawning into the area, as the mover
// handle's turn member may: the new movers and slots grow the snapshot's
// lists under the summon and under the mover being stepped.
struct SpawningOwner : Owner {
  TimelineSnapshot* snapshot = nullptr;
  int32_t spawnsLeft = 0;
  void OnMoverTurn(int32_t mover, float angle, bool summoned) override {
    Owner::OnMoverTurn(mover, angle, summoned);
    for (int k = 0; k < 8 && spawnsLeft > 0; ++k, --spawnsLeft) {
      const auto index = static_cast<int32_t>(snapshot->movers.size());
      if (!snapshot->SpawnIntoHost(index, 0, 1, {1, 0, 1}, {0, 0, 1})) continue;
      snapshot->movers[index].speed = snapshot->movers[index].baseSpeed = 1.0f;
    }
  }
};

TEST(TimelineWander, MoversSpawnedFromATurnJoinWithoutDisturbingTheStep) {
  SpawningOwner owner;
  TimelineSnapshot s = Corridor(4);
  s.owner = &owner;
  owner.snapshot = &s;
  WanderArea& area = Area(s);
  area.Build(s, {0}, {3});
  area.wanderShare = 1.0f;
  area.waitMin = area.waitMax = 0.05f;
  area.walkMin = 0.5f;
  area.walkMax = 2.0f;
  for (int32_t i = 0; i < 3; ++i) {
    ASSERT_TRUE(s.SpawnIntoHost(i, 0, 1, {1.0f + i, 0, 2}, {0, 0, 1}));
    s.movers[i].speed = s.movers[i].baseSpeed = 1.0f;
  }
  // Turns while movers step (after their waits) and while the summon walks
  // the slots both spawn.
  owner.spawnsLeft = 64;
  for (int i = 0; i < 20; ++i) s.Step(0.1f);
  area.StartSummon({2, 0, 2}, 1.0f);
  area.summonTime = 10.0f;
  owner.spawnsLeft = 64;
  area.Step(s, 0.0f);
  for (int i = 0; i < 5; ++i) s.Step(0.1f);
  EXPECT_EQ(owner.spawnsLeft, 0) << "every spawn was asked for";
  const auto hosted = std::count_if(s.movers.begin(), s.movers.end(), [](const Mover& m) { return m.hostKind == kHostEmbedded; });
  EXPECT_EQ(area.HostedCount(), static_cast<int32_t>(hosted)) << "the slots hold exactly the hosted movers";
  EXPECT_GT(s.movers.size(), 60u);
  for (const Mover& m : s.movers)
    ASSERT_TRUE(std::isfinite(m.position.x) && std::isfinite(m.position.z) && std::isfinite(m.timeBudget));
}

TEST(TimelineWander, KeyedFormCarriesSlotsAndTheSummonOnlyWhenThere) {
  WanderArea empty;
  const int32_t base = BitsOf(empty);
  WanderArea oneVacant;
  oneVacant.slots.emplace_back();
  EXPECT_EQ(BitsOf(oneVacant) - base, 1);  // a vacant slot is one bit
  WanderArea stopped;
  stopped.summonSpeed = 0.0f;
  EXPECT_EQ(BitsOf(stopped), base);  // speed 0: no point, no time
  stopped.summonSpeed = 0.5f;
  EXPECT_EQ(BitsOf(stopped), base + 96 + 32);

  // Through the snapshot, in hashed tags.
  TimelineSnapshot s = Corridor(4);
  WanderArea& area = Area(s);
  area.Build(s, {0}, {3});
  area.wanderShare = 1.0f;
  area.waitMin = area.waitMax = 0.5f;
  ASSERT_TRUE(s.SpawnIntoHost(0, 0, 1, {2, 0, 1}, {0, 0, 1}));
  ASSERT_TRUE(s.SpawnIntoHost(1, 0, 1, {2, 0, 2}, {0, 0, 1}));
  s.ReleaseHost(0);
  area.StartSummon({1, 0, 1}, 2.0f);
  std::vector<uint8_t> bytes(1 << 16, 0);
  BitWriter writer;
  writer.Init(1);
  BitBufferView view{bytes.data(), 1 << 16};
  writer.AttachBuffer(&view, 0, 8 << 16);
  s.Write(&writer);
  ASSERT_FALSE(writer.errorFlag);
  BitReader reader;
  reader.Init(1);
  ConstBitBufferView in{bytes.data(), 1 << 16};
  reader.AttachBuffer(&in, 0, writer.BitsWritten());
  TimelineSnapshot back;
  ASSERT_TRUE(back.Read(&reader));
  ASSERT_NE(WanderAreaOf(back), nullptr);
  EXPECT_EQ(WanderAreaOf(back)->HostedCount(), 1);
  EXPECT_EQ(WanderAreaOf(back)->wandererCount, 1);
  EXPECT_TRUE(WanderAreaOf(back)->SameState(area));
  writer.ReleaseErrorText();
  reader.ReleaseErrorText();
}

}  // namespace
}  // namespace engine
