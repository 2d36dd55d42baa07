/*
 * Checks how scripted paths are looked up and how movers play them. PathLibrary resolves a set id
 * and a path index, while TimelineSnapshot plays the result either as a state of its own, begun
 * with FollowPath and advanced by Step, or through StepHostPath, which works on a budget given by
 * the caller. Both fixtures share one library with a normal two-second path and two degenerate
 * ones. In both ways of playing, a path that ends must hand back the time it did not use.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <memory>

#include "world/timeline/path_library.h"
#include "world/timeline/timeline_snapshot.h"

namespace engine {
namespace {

std::shared_ptr<MoverPath> MakePath(std::vector<Float3> points, float segment) {
  auto path = std::make_shared<MoverPath>();
  path->points = std::move(points);
  // The duration applies to one segment, so three points at 1.0 make a path of two seconds.
  path->segmentDuration = segment;
  return path;
}

std::shared_ptr<PathSet> MakeSet(int32_t id, int32_t paths) {
  auto set = std::make_shared<PathSet>();
  set->setId = id;
  for (int32_t i = 0; i < paths; ++i) set->paths.push_back(MakePath({{0, 0, 0}, {0, 0, 1}}, 1.0f));
  return set;
}

TEST(TimelinePathLibrary, FindsSetsByIdAndExtraPathsByPosition) {
  PathLibrary library;
  std::vector<std::shared_ptr<MoverPath>> extra;
  for (int i = 0; i < 5; ++i) extra.push_back(MakePath({}, 1.0f));
  library.SetExtraPaths(extra);
  auto first = MakeSet(2, 3);
  // Two of the four sets are accepted. Ids must be at least 0 and below kMaxPathSetId, so -4 and
  // kMaxPathSetId itself are left out.
  EXPECT_EQ(library.Load({MakeSet(0, 1), first, MakeSet(-4, 1), MakeSet(kMaxPathSetId, 1)}), 2);
  // Extra paths are addressed by set id alone, counted from 1000: 1003 is position 3, and with
  // five of them 1005 is one past the end.
  EXPECT_EQ(library.Find(1003, 7), extra[3].get()) << "the path index does not matter for extra paths";
  EXPECT_EQ(extra[3]->pathSet, 1003);
  EXPECT_TRUE(extra[3]->isExtra);
  EXPECT_EQ(library.Find(1, 0), nullptr) << "a skipped set id is empty";
  EXPECT_EQ(library.Find(2, 3), nullptr);
  EXPECT_EQ(library.Find(7, 0), nullptr) << "past the sets but below the extra paths";
  EXPECT_EQ(library.Find(-1, 0), nullptr);
  EXPECT_EQ(library.Find(1005, 0), nullptr);

  // A later set 2 replaces the first and numbers its own paths.
  auto second = MakeSet(2, 2);
  library.Load({second});
  EXPECT_EQ(library.Find(2, 1), second->paths[1].get());
  EXPECT_EQ(second->paths[1]->pathIndex, 1);
  EXPECT_EQ(second->paths[1]->pathSet, 2);
  // The first set 2 had a path at index 2. Getting null here shows that the old set was replaced
  // as a whole and not merged with the new one.
  EXPECT_EQ(library.Find(2, 2), nullptr);
}

class PathOwner : public TimelineSnapshotOwner {
 public:
  void NotifyMover(int32_t, uint32_t event, const Float3&) override { events.push_back(event); }
  const PathLibrary* Paths() const override { return &library; }
  void PushSample(int32_t, const MoverSample& sample) override { samples.push_back(sample); }
  PathLibrary library;
  std::vector<MoverSample> samples;
  std::vector<uint32_t> events;
};

struct PathFixture {
  // Declared before s, which keeps a pointer to it, so the owner is destroyed after the snapshot.
  PathOwner owner;
  TimelineSnapshot s;
  std::shared_ptr<MoverPath> path;
  PathFixture() {
    for (int g = 0; g < 8; ++g) s.AddGate(1, {0, 0, float(g)}, {2, 0, float(g)}, 0);
    for (int g = 0; g < 7; ++g) s.AddLink(g, g + 1, true);
    s.owner = &owner;
    // Forward one unit per second in the heading's direction, up and down.
    path = MakePath({{0, 0, 0}, {0, 1, 1}, {0, 0, 2}}, 1.0f);
    path->exitSpeed = 3.0f;
    path->exitRate = 1.0f;
    auto set = std::make_shared<PathSet>();
    set->setId = 0;
    set->paths.push_back(path);
    // Index 1 has a single point and so no segment; index 2 has a segment that takes no time.
    // Neither can use up any budget.
    set->paths.push_back(MakePath({{0, 0, 0}}, 1.0f));
    set->paths.push_back(MakePath({{0, 0, 0}, {0, 0, 1}}, 0.0f));
    owner.library.Load({set});
    EXPECT_TRUE(s.SpawnOnGate(0, 0, 0.5f, 1.0f));
  }
};

TEST(TimelinePathMotion, AMoverPlaysItsPathThenReturnsToTheGraph) {
  PathFixture f;
  EXPECT_FALSE(f.s.FollowPath(0, 0, 9, {0, 0, 1})) << "no such path";
  ASSERT_TRUE(f.s.FollowPath(0, 0, 0, {0, 0, 1}));
  const Mover& m = f.s.movers[0];
  EXPECT_EQ(m.state, static_cast<int32_t>(MoverState::ScriptPath));
  EXPECT_NEAR(m.target.z, 2.0f, 1e-5f) << "the path's end in the mover's frame";
  f.s.Step(0.5f);
  EXPECT_NEAR(m.position.z, 0.5f, 1e-4f);
  EXPECT_NEAR(m.position.y, 0.5f, 1e-4f);
  f.s.Step(1.0f);
  EXPECT_NEAR(m.position.y, 0.5f, 1e-4f) << "halfway down the second segment";
  EXPECT_NEAR(m.position.z, 1.5f, 1e-4f);
  // The last 0.5 s ends the path; the rest of the step goes on the graph at
  // the exit speed, which falls back toward the base speed.
  f.s.Step(1.0f);
  EXPECT_EQ(m.state, static_cast<int32_t>(MoverState::OnGraph));
  EXPECT_EQ(m.pathProgress, -1.0f);
  EXPECT_GT(m.position.z, 2.5f);
  EXPECT_LT(m.speed, 3.0f);
  EXPECT_LT(m.speedRate, 0.0f);
}

TEST(TimelinePathMotion, DegeneratePathsEndAtOnceAndKeepTheBudget) {
  for (int32_t index : {1, 2}) {
    PathFixture f;
    ASSERT_TRUE(f.s.FollowPath(0, 0, index, {0, 0, 1}));
    f.s.Step(1.0f);
    const Mover& m = f.s.movers[0];
    EXPECT_EQ(m.state, static_cast<int32_t>(MoverState::OnGraph)) << index;
    EXPECT_GT(m.position.z, 0.5f) << index << ": the step's time went on the graph";
  }
  // A path whose library is gone ends the same way.
  PathFixture f;
  ASSERT_TRUE(f.s.FollowPath(0, 0, 0, {0, 0, 1}));
  // The library is reached through the owner, so without one the path can no longer be found while
  // the mover is already playing it.
  f.s.owner = nullptr;
  f.s.Step(1.0f);
  EXPECT_EQ(f.s.movers[0].state, static_cast<int32_t>(MoverState::OnGraph));
}

TEST(TimelinePathMotion, NearItsEndAPathLeansWithTheSlopeBetweenItsGates) {
  for (uint8_t nearEnd : {0, 1}) {
    PathFixture f;
    f.s.gates[1].endA.y = f.s.gates[1].endB.y = 1.0f;  // one up over one along
    // The library holds this same path object and not a copy, so a change made after Load still
    // takes effect.
    f.path->nearEndAtStart = nearEnd;
    ASSERT_TRUE(f.s.FollowPath(0, 0, 0, {0, 0, 1}));
    // Spawning has already pushed a sample, which must not be counted with the one from the step.
    f.owner.samples.clear();
    f.s.Step(0.5f);
    ASSERT_EQ(f.owner.samples.size(), 1u);
    const MoverSample& sample = f.owner.samples[0];
    // Gate 1 is one unit higher and one unit further, a slope of 45 degrees, and leaning uphill is
    // a negative pitch.
    EXPECT_NEAR(sample.pitch, nearEnd ? -kPi / 4 : 0.0f, 1e-5f);
    EXPECT_EQ(sample.grounded, nearEnd) << "off the ground until the path nears its end";
    EXPECT_EQ(sample.onGraph, 0);
  }
}

// A host path played at (5, 0, 5) facing +x: the mover's start and the
// host's direction build the frame, not the mover's heading.
struct HostPathFixture : PathFixture {
  HostPathFixture() {
    Mover& m = s.movers[0];
    m.start = {5, 0, 5};
    m.position = m.start;
    // With the direction along +x, the path's forward z becomes world x: its end at z = 2 lands on
    // x = 5 + 2 = 7.
    m.hostVector = {1, 0, 0};
    m.pathSet = 0;
    m.pathIndex = 0;
    m.pathProgress = 0.0f;
  }
};

TEST(TimelineHostPath, PlaysInTheHostFrameAndLeavesTheRestOfTheBudget) {
  HostPathFixture f;
  Mover& m = f.s.movers[0];
  float budget = 0.5f;
  EXPECT_FALSE(f.s.StepHostPath(0, &budget, nullptr));
  EXPECT_EQ(budget, 0.0f);
  EXPECT_NEAR(m.position.x, 5.5f, 1e-5f);
  EXPECT_NEAR(m.position.y, 0.5f, 1e-5f);
  EXPECT_NEAR(m.position.z, 5.0f, 1e-5f);
  EXPECT_NEAR(m.heading.x, 1.0f, 1e-5f);
  budget = 2.0f;
  // 0.5 s of the two-second path is already played, so 1.5 of the 2.0 is used and 0.5 remains.
  EXPECT_TRUE(f.s.StepHostPath(0, &budget, nullptr));
  EXPECT_NEAR(budget, 0.5f, 1e-5f) << "the time past the path's end is left";
  EXPECT_NEAR(m.position.x, 7.0f, 1e-5f);
  EXPECT_EQ(m.pathProgress, -1.0f);
  // No path runs now: an aim only turns the mover toward it.
  const Float3 aim{7, 0, 9};
  budget = 1.0f;
  EXPECT_TRUE(f.s.StepHostPath(0, &budget, &aim));
  EXPECT_EQ(budget, 1.0f);
  EXPECT_NEAR(m.heading.z, 1.0f, 1e-5f);
  EXPECT_NEAR(m.position.x, 7.0f, 1e-5f);
}

TEST(TimelineHostPath, TurnsWithThePointsOrientationsAndEndsFacingTheAim) {
  HostPathFixture f;
  Mover& m = f.s.movers[0];
  m.hostVector = {0, 0, 1};
  // Half a second per point, the second point turned a quarter about up.
  auto turning = MakePath({{0, 0, 0}, {0, 0, 2}}, 0.5f);
  turning->orientations = {Matrix4::Identity(), Matrix4::RotateY(kPi / 2)};
  // Worked out with the same matrix the path uses, so the test does not depend on which way
  // RotateY turns.
  const Float3 end = Matrix4::RotateY(kPi / 2).TransformDirection({0, 0, 1});
  auto set = std::make_shared<PathSet>();
  set->setId = 1;
  set->paths.push_back(turning);
  f.owner.library.Load({set});
  m.pathSet = 1;
  float budget = 0.25f;
  EXPECT_FALSE(f.s.StepHostPath(0, &budget, nullptr));
  // 0.25 s is half of the 0.5 s segment, so the mover covers half of its 2 units: 5 + 1 = 6.
  EXPECT_NEAR(m.position.z, 6.0f, 1e-5f) << "halfway through the segment, not a quarter of a second's worth";
  const float half = std::sqrt(0.5f);
  EXPECT_NEAR(m.heading.x, end.x * half, 1e-5f) << "half turned";
  EXPECT_NEAR(m.heading.z, half, 1e-5f);
  budget = 0.25f;
  EXPECT_TRUE(f.s.StepHostPath(0, &budget, nullptr));
  EXPECT_NEAR(m.heading.x, end.x, 1e-5f) << "the last point's turn applied to the host's direction";
  EXPECT_NEAR(m.heading.z, end.z, 1e-5f);

  // With an aim the turn goes toward it, and the end faces it.
  m.pathProgress = 0.0f;
  m.position = m.start;
  const Float3 aim{5, 0, 0};  // behind the end point (5, 0, 7)
  budget = 0.5f;
  EXPECT_TRUE(f.s.StepHostPath(0, &budget, &aim));
  EXPECT_NEAR(m.heading.z, -1.0f, 1e-5f);
}

TEST(TimelineHostPath, DegeneratePathsFinishAtOnce) {
  // Index 9 does not exist. FollowPath refuses such an index, but here it is written straight into
  // the mover, so StepHostPath itself has to finish without moving it or touching the budget.
  for (int32_t index : {1, 2, 9}) {
    HostPathFixture f;
    Mover& m = f.s.movers[0];
    m.pathIndex = static_cast<int16_t>(index);
    float budget = 1.0f;
    EXPECT_TRUE(f.s.StepHostPath(0, &budget, nullptr)) << index;
    EXPECT_EQ(budget, 1.0f) << index;
    EXPECT_EQ(m.pathProgress, -1.0f) << index;
    EXPECT_NEAR(m.position.x, 5.0f, 1e-5f) << index;
  }
}

}  // namespace
}  // namespace engine
