/*
 * Checks the code that carries a mover's timed samples to the placement of an entity, and the path
 * and branch decisions around it. The follower tests push samples, run an update or an
 * interpolation, then read back the entity's matrix or the follower's offset, pitch and roll. The
 * later tests build small snapshots of gates, links and movers by hand and call free functions on
 * them. Random draws are checked by range, by sure and impossible chances, and by repeating a draw
 * from equal state, so no test rests on one lucky value. Tests that create an entity make the
 * followers let go of it before they release it themselves.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <utility>

#include "core/entity/entity.h"
#include "engine/random.h"
#include "platform/physics/physics_engine.h"
#include "world/timeline/cell_grid.h"
#include "world/timeline/path_behaviours.h"
#include "world/timeline/path_library.h"
#include "world/timeline/stable_random_table.h"
#include "world/timeline/timeline_natives.h"

namespace engine {
namespace {

// Samples start out ungrounded and unpitched, so a test that wants the ground probe has to set
// grounded itself.
MoverSample Sample(float time, const Float3& position, const Float3& heading = {0, 0, 1}) {
  MoverSample s;
  s.time = time;
  s.position = position;
  s.heading = heading;
  s.pitch = 0.0f;
  s.grounded = 0;
  return s;
}

TEST(TimelineFollower, SamplesRewriteHistoryAndTrimKeepsThePairInUse) {
  MoverFollower f;
  // Position x equals the sample's index, so later checks can tell which of the original samples
  // survived.
  for (int i = 0; i < 10; ++i) f.PushSample(Sample(0.15f * static_cast<float>(i), {static_cast<float>(i), 0, 0}));
  ASSERT_EQ(f.samples.count, 10);
  // A replayed step from 0.6 on drops the samples at and after it.
  f.PushSample(Sample(0.6f, {40, 0, 0}));
  // The samples at 0, 0.15, 0.3 and 0.45 stay and the new one at 0.6 becomes the fifth. Times must
  // stay strictly rising for the segment search, which is why a replay replaces the tail instead
  // of being appended to it.
  ASSERT_EQ(f.samples.count, 5);
  EXPECT_FLOAT_EQ(f.SampleAt(4).position.x, 40.0f);
  EXPECT_FLOAT_EQ(f.SampleAt(3).position.x, 3.0f);
  // A steep heading keeps the previous sample's.
  f.PushSample(Sample(0.75f, {41, 0, 0}, {0, 1, 0}));
  EXPECT_FLOAT_EQ(f.SampleAt(5).heading.z, 1.0f);
  EXPECT_FLOAT_EQ(f.SampleAt(5).heading.y, 0.0f);

  // The result is the index of the older sample of a pair. A time before the oldest sample gives
  // the first pair, 0.31 lies between 0.3 (index 2) and 0.45 (index 3), and with six samples the
  // last pair starts at index 4.
  EXPECT_EQ(f.FindSampleSegment(-1.0f), 0);
  EXPECT_EQ(f.FindSampleSegment(0.31f), 2);
  EXPECT_EQ(f.FindSampleSegment(9.0f), 4) << "past the newest: the last pair";
  // With times 0 to 0.75 in steps of 0.15, the samples at 0, 0.15 and 0.3 go because their
  // successors (0.15, 0.3 and 0.45) are already passed at 0.5. The one at 0.45 stays, since it
  // still forms the pair around 0.5 with 0.6.
  f.TrimSamples(0.5f);
  EXPECT_EQ(f.samples.count, 3) << "the oldest go while the second-oldest is passed";
  EXPECT_FLOAT_EQ(f.SampleAt(0).time, 0.45f);
  f.TrimSamples(100.0f);
  EXPECT_EQ(f.samples.count, 2) << "two samples are never trimmed";
  // The ring keeps working across wraps and growth.
  for (int i = 0; i < 40; ++i) f.PushSample(Sample(1.0f + 0.15f * static_cast<float>(i), {0, 0, 0}));
  // The two kept samples end at 0.75 and the new ones begin at 1.0, so no push rewrites history
  // and the count is 2 + 40.
  EXPECT_EQ(f.samples.count, 42);
  for (int k = 1; k < f.samples.count; ++k) EXPECT_LT(f.SampleAt(k - 1).time, f.SampleAt(k).time);

  MoverFollower one;
  // There is no earlier sample whose heading could be borrowed, so the fixed forward direction has
  // to stand in. A single sample also makes no pair, hence the failed interpolation and the -1
  // below.
  one.PushSample(Sample(0.0f, {0, 0, 0}, {0, -1, 0}));
  EXPECT_FLOAT_EQ(one.SampleAt(0).heading.z, kTimelineForward.z) << "a lone steep sample looks forward";
  MoverPose pose;
  EXPECT_FALSE(one.Interpolate(0.0f, &pose, true, nullptr));
  EXPECT_EQ(one.FindSampleSegment(0.0f), -1);
}

TEST(TimelineFollower, InterpolationTurnsAndBanks) {
  MoverFollower f;
  f.PushSample(Sample(0.0f, {0, 0, 0}, {0, 0, 1}));
  f.PushSample(Sample(1.0f, {2, 0, 0}, {1, 0, 0}));
  MoverSettings settings;
  // The curve halves its input, so the expected roll is simply half the turn rate.
  settings.bankCurve = {nullptr, [](const void*, float x) { return x * 0.5f; }};
  MoverPose pose;
  ASSERT_TRUE(f.Interpolate(0.5f + kTimelineEpsilon, &pose, true, &settings));
  EXPECT_NEAR(pose.position.x, 1.0f, 1e-4f);
  EXPECT_NEAR(pose.heading.x, std::sqrt(0.5f), 1e-4f) << "half way through the turn";
  EXPECT_NEAR(pose.heading.z, std::sqrt(0.5f), 1e-4f);
  // The pair spans one second, so the signed angle between the two headings is also the turn rate
  // in radians per second. A quarter turn is about 1.571, which gives a roll of about 0.785 with
  // the sign of the rate.
  const float rate = SignedAngleAboutUp({1, 0, 0}, {0, 0, 1});
  EXPECT_NEAR(pose.roll, std::fabs(rate) * 0.5f * (rate > 0 ? 1.0f : -1.0f), 1e-4f);
  // Past the newest sample the pair's end holds.
  ASSERT_TRUE(f.Interpolate(5.0f, &pose, false, nullptr));
  EXPECT_NEAR(pose.position.x, 2.0f, 1e-4f);
  EXPECT_NEAR(pose.heading.z, 1.0f, 1e-4f) << "without turning: the first sample's heading";
}

TEST(TimelineFollower, OffsetBlendsFromTheEntityAndDecays) {
  // An offset beyond the limit is dropped to zero, not shortened to the limit: 3.5 against 3 gives
  // 0, while 2 is kept whole.
  EXPECT_FLOAT_EQ(Length(MoverFollower::OffsetWithinLimit({3.5f, 0, 0}, {0, 0, 0}, 3.0f)), 0.0f);
  EXPECT_FLOAT_EQ(MoverFollower::OffsetWithinLimit({2, 0, 0}, {0, 0, 0}, 3.0f).x, 2.0f);

  Entity* entity = Entity::Create("follower");
  MoverFollower f;
  f.SetEntity(entity);
  f.smoothing = 1;
  // Clearing offsetReady makes the next update measure the offset afresh from the context's
  // reference position. Both samples lie at the origin, so whatever translation the entity shows
  // is the offset alone.
  f.offsetReady = 0;
  f.PushSample(Sample(0.0f, {0, 0, 0}));
  f.PushSample(Sample(10.0f, {0, 0, 0}));
  FollowerUpdateContext context;
  context.dt = 0.5f;
  context.referencePosition = {2, 0, 0};
  f.UpdateAt(context, 1.0f, 1.0f, nullptr, nullptr);
  ASSERT_TRUE(context.handled);
  EXPECT_NEAR(entity->WorldMatrix().GetTranslation().x, 2.0f, 1e-4f) << "shown where it was";
  // The offset is applied first and decayed afterwards: the first update shows 2 and leaves 1.5,
  // which is what the second update then shows. Decaying first would make the entity jump on its
  // very first frame.
  EXPECT_NEAR(f.offset.x, 1.5f, 1e-4f) << "decays at offsetDecayRate per second";
  f.UpdateAt(context, 1.0f, 1.0f, nullptr, nullptr);
  EXPECT_NEAR(entity->WorldMatrix().GetTranslation().x, 1.5f, 1e-4f);
  for (int i = 0; i < 10; ++i) f.UpdateAt(context, 1.0f, 1.0f, nullptr, nullptr);
  EXPECT_LT(Length(f.offset), 1e-3f);

  // Far away: no offset at all. Disabled: nothing, and measured again later.
  f.offsetReady = 0;
  // 3.5 is too far to blend over, so the entity goes straight to the pose at x = 0.
  context.referencePosition = {3.5f, 0, 0};
  f.UpdateAt(context, 1.0f, 1.0f, nullptr, nullptr);
  EXPECT_NEAR(entity->WorldMatrix().GetTranslation().x, 0.0f, 1e-4f);
  f.SetEnabled(false, 1.0f);
  // This reference must not be picked up while the follower is disabled. The update has to clear
  // the handled flag left set by the calls before, and offsetReady stays 0 so that enabling
  // measures a new offset.
  context.referencePosition = {9, 0, 0};
  f.UpdateAt(context, 1.0f, 1.0f, nullptr, nullptr);
  EXPECT_FALSE(context.handled);
  EXPECT_EQ(f.offsetReady, 0);
  f.SetEnabled(true, 2.0f);
  EXPECT_FALSE(f.IsActive(f.activeFrom)) << "active only after activeFrom";
  context.referencePosition = {1, 0, 0};
  f.UpdateAt(context, 2.0f, 1.0f, nullptr, nullptr);
  EXPECT_NEAR(entity->WorldMatrix().GetTranslation().x, 1.0f, 1e-4f);

  // Placing at once, with or without a pair of samples.
  MoverFollower g;
  g.SetEntity(entity);
  // With no samples this call has nothing to place and must simply return. After one push the lone
  // sample is used directly, although Interpolate needs a pair.
  g.ApplyAt(0.0f);
  g.PushSample(Sample(0.0f, {5, 1, 0}));
  g.ApplyAt(3.0f);
  EXPECT_NEAR(entity->WorldMatrix().GetTranslation().x, 5.0f, 1e-4f);
  // The mask asks that all of its bits are set and leaves the entity's other flags open.
  EXPECT_EQ(entity->Flags() & 0x1821u, 0x1821u);
  g.ReleaseEntity();
  f.ReleaseEntity();
  entity->Release();
}

// Decay tuning a script may give (a negative rate, a negative distance)
// never grows the offset: the entity stays within it of the pose.
TEST(TimelineFollower, OffsetNeverGrowsWhateverTheDecayTuning) {
  Entity* entity = Entity::Create("follower");
  // Subtracting rate times dt unchecked would add 5 per step at a rate of -10. At -3e38 it would
  // add 1.5e38 per step and pass the float range on the third one, which the finite-matrix check
  // would catch.
  for (auto [rate, distance] : {std::pair{-10.0f, 0.2f}, std::pair{-3e38f, 0.2f}, std::pair{1e30f, -1.0f}}) {
    MoverFollower f;
    f.SetEntity(entity);
    f.smoothing = 1;
    f.offsetReady = 0;
    f.offsetDecayRate = rate;
    f.offsetDecayDistance = distance;
    f.PushSample(Sample(0.0f, {0, 0, 0}));
    f.PushSample(Sample(10.0f, {0, 0, 0}));
    FollowerUpdateContext context;
    context.dt = 0.5f;
    context.referencePosition = {2, 0, 0};
    for (int i = 0; i < 50; ++i) {
      f.UpdateAt(context, 1.0f, 1.0f, nullptr, nullptr);
      ASSERT_TRUE(IsFiniteMatrix(entity->WorldMatrix())) << rate << " " << i;
      // 2 is the distance measured on the first update, so it bounds the offset for the whole run.
      ASSERT_LE(Length(f.offset), 2.0f + 1e-4f) << rate << " " << i;
    }
    f.ReleaseEntity();
  }
  entity->Release();
}

TEST(TimelineFollower, BranchChancesRepeatPerSeedAndLookAheadFollowsSingleLinks) {
  // A seed gives the same two bits every time; sure and impossible chances
  // decide alone.
  for (uint32_t seed : {0u, 7u, 123456u}) {
    // The first chance sets bit 0 and the second sets bit 1, so the results run from 0 to 3.
    EXPECT_EQ(RollBranchChances({0.5f, 0.5f}, seed), RollBranchChances({0.5f, 0.5f}, seed));
    EXPECT_EQ(RollBranchChances({1.0f, 0.0f}, seed), 1);
    EXPECT_EQ(RollBranchChances({0.0f, 1.0f}, seed), 2);
    EXPECT_EQ(RollBranchChances({0.0f, 0.0f}, seed), 0);
  }
  // Two independent even chances should both succeed for about 50 of the 200 seeds. If one draw
  // decided both bits the count would be near 100 and break the upper bound.
  int both = 0;
  for (uint32_t seed = 0; seed < 200; ++seed) both += RollBranchChances({0.5f, 0.5f}, seed) == 3;
  EXPECT_GT(both, 20);
  EXPECT_LT(both, 80);

  // Gates along +z, 2 apart: 0 -> 1 -> 2, and 2 branches to 3 and 4.
  TimelineSnapshot s;
  // The gates lie at z = 0, 2, 4 and 6, with gate 4 on the same line as gate 3 so that gate 2 has
  // two ways on.
  s.gates.resize(5);
  for (int i = 0; i < 5; ++i) {
    s.gates[i].index = i;
    s.gates[i].endA = {-1, 0, 2.0f * static_cast<float>(i < 4 ? i : 3)};
    s.gates[i].endB = {1, 0, 2.0f * static_cast<float>(i < 4 ? i : 3)};
  }
  s.gates[0].AppendLink(1, false, true);
  s.gates[1].AppendLink(2, false, true);
  s.gates[2].AppendLink(3, false, true);
  s.gates[2].AppendLink(4, false, true);
  Mover m;
  m.free = 0;
  m.toGate = 0;
  m.position = {0, 0, -1};
  m.heading = {0, 0, 1};
  m.gateParam = 0.5f;
  // This matches the mover's place: it stands at z = -1, one unit before gate 0 at z = 0.
  m.remaining = 1.0f;
  EXPECT_TRUE(LookAheadClear(s, m, 1.0f, -5.0f)) << "within remaining nothing else is asked";
  // Along the way gate 0 is 1 ahead, gate 1 is 3 ahead and gate 2 is 5 ahead. A distance of 4 ends
  // before the branching gate, while 6 would need a choice at gate 2 and is refused.
  EXPECT_TRUE(LookAheadClear(s, m, 4.0f, 10.0f));
  EXPECT_FALSE(LookAheadClear(s, m, 6.0f, 10.0f)) << "gate 2 branches before the distance";
  EXPECT_FALSE(LookAheadClear(s, m, 4.0f, kMaxLookAngle + 1.0f));
  m.heading = {1, 0, 0};
  EXPECT_FALSE(LookAheadClear(s, m, 4.0f, 10.0f)) << "the way turns away from the heading";
  // There are five gates, so index 9 must be refused and not read.
  m.toGate = 9;
  EXPECT_FALSE(LookAheadClear(s, m, 4.0f, 10.0f));
}

TEST(TimelineFollower, PathSetsChooseInsideTheirPathsAndBranchesSeedByGateAndMover) {
  auto setOf = [](int n, std::vector<int> flagged = {}) {
    PathSet set;
    for (int i = 0; i < n; ++i) {
      set.paths.push_back(std::make_shared<MoverPath>());
      set.paths.back()->minDistance = 2.0f;
    }
    for (int i : flagged) set.paths[static_cast<size_t>(i)]->choiceFlag = 1;
    return set;
  };
  struct Case {
    int paths;
    int fixed;
    std::vector<int> flagged;
    int r;
    bool first, second;
    int expected;
  };
  // The draw is reduced modulo the number of candidates, and negative draws wrap upwards: -3 over
  // 5 paths gives 2. A fixed choice wins when it is a valid index (2 of 3) and is ignored when not
  // (5 of 3, so 4 % 3 = 1). With first alone set the candidates are the flagged paths: {1, 3} with
  // draw 3 gives 3 % 2 = 1, which is path 3. No candidates give -1.
  const Case cases[] = {
      {5, -1, {}, 7, false, false, 2},     {5, 7, {}, 12, false, false, 2},  {5, -1, {1, 3}, 3, true, false, 3},
      {5, -1, {}, -3, false, false, 2},    {3, 2, {}, 0, false, false, 2},   {3, 5, {}, 4, true, true, 1},
      {3, -1, {}, 9, true, false, -1},     {0, 0, {}, 1, false, false, -1},  {5, -1, {1, 3}, -1, true, false, 3},
  };
  for (const Case& c : cases) {
    PathSet set = setOf(c.paths, c.flagged);
    set.fixedChoice = c.fixed;
    EXPECT_EQ(set.Choose(c.r, c.first, c.second), c.expected) << c.paths << " paths, r " << c.r;
  }

  // The stub hands back whatever bits the test stores, so the outcome of the chances is fixed
  // while the choice of path still runs through the real code.
  struct Host : TimelineScriptHost {
    int32_t bits = 0;
    bool RunImmediateCall(TimelineController&, BitReader*) override { return false; }
    void RunCall(TimelineController&, int32_t, BitReader*) override {}
    int32_t BranchChanceBits(TimelineController&, int32_t, int32_t) override { return bits; }
  } host;
  TimelineController controller(&host);
  PathLibrary library;
  auto set = std::make_shared<PathSet>(setOf(3));
  set->setId = 0;
  ASSERT_EQ(library.Load({set}), 0);
  controller.SetPathLibrary(&library);
  RandomGenerator random(4u + 1u * 65536u);
  const int32_t r = random.NextUpTo(255);
  MoverBranch b = controller.ComputeBranch(1, 4, 0);
  // The id packs the chosen path in the low byte and the raw draw above it. A draw of 10 over 3
  // paths gives 1 | 2560 = 2561. Seeding by gate plus mover times 65536 makes the same pair repeat
  // its choice.
  EXPECT_EQ(b.branchId, (r % 3) | (r << 8));
  EXPECT_FLOAT_EQ(b.branchDistance, 2.0f);
  EXPECT_EQ(b.branchGate, 4);
  EXPECT_NE(controller.ComputeBranch(2, 4, 0).branchId >> 8, r) << "another mover draws another byte";
  // A high row's seed wraps past 32 bits.
  RandomGenerator wrapped(4u + 40000u * 65536u);
  // The seed 40000 * 65536 + 4 = 2621440004 is above the signed 32-bit limit of 2147483647 but
  // fits an unsigned value, which is why the operands carry the u suffix.
  const int32_t high = wrapped.NextUpTo(255);
  EXPECT_EQ(controller.ComputeBranch(40000, 4, 0).branchId, (high % 3) | (high << 8));
  host.bits = 1;  // first, not second, and no path flagged
  b = controller.ComputeBranch(1, 4, 0);
  EXPECT_EQ(b.branchId, kNoBranch);
  EXPECT_EQ(b.branchSet, 0);
  EXPECT_EQ(controller.ComputeBranch(1, 4, 9).branchId, kNoBranch) << "no such set";
}

TEST(TimelineFollower, TheGroundProbeLiftsAGroundedPoseOntoTheFloorBelow) {
  phx::QueryFilter filter;
  MoverFollower::InitGroundProbeFilter(&filter, false);
  EXPECT_EQ(filter.group, 1);
  EXPECT_EQ(filter.mask, 0u);
  EXPECT_EQ(filter.flags, 4098u | 0x80u);
  MoverFollower::InitGroundProbeFilter(&filter, true);
  EXPECT_EQ(filter.flags, 4098u);

  phx::World world(phx::WorldDesc{}, phx::WorldVersion);
  phx::QueryWorld query(&world);
  phx::AddStaticBox(&world, {0.0f, -0.5f, 0.0f}, {5.0f, 0.3f, 5.0f});  // top at -0.2
  Entity* entity = Entity::Create("probed");
  MoverFollower f;
  f.SetEntity(entity);
  MoverSample a = Sample(0.0f, {1, 0, 1}), b = Sample(1.0f, {1, 0, 1});
  // Both samples are grounded, so the first update below shows that groundProbe alone decides
  // whether the probe runs.
  a.grounded = b.grounded = 1;
  f.PushSample(a);
  f.PushSample(b);
  FollowerUpdateContext context;
  context.dt = 0.1f;
  context.world = &query;
  f.UpdateAt(context, 1.0f, 0.5f, nullptr, nullptr);
  EXPECT_NEAR(entity->WorldMatrix().GetTranslation().y, 0.0f, 1e-5f) << "without groundProbe the height stays";
  f.groundProbe = 1;
  f.UpdateAt(context, 1.0f, 0.5f, nullptr, nullptr);
  // The sample's height is 0 and the box top lies at -0.2, so the probe moves the pose down here
  // as well as up.
  EXPECT_NEAR(entity->WorldMatrix().GetTranslation().y, -0.2f, 1e-4f);
  Mover suppressed;
  suppressed.suppressEffects = 1;
  f.UpdateAt(context, 1.0f, 0.5f, &suppressed, nullptr);
  // Each update starts again from the samples' pose, so the probed height of the call before does
  // not linger.
  EXPECT_NEAR(entity->WorldMatrix().GetTranslation().y, 0.0f, 1e-5f) << "a mover without effects is not probed";
  f.ReleaseEntity();
  entity->Release();
}

TEST(TimelineFollower, BankAndPitchStepsAreRateLimitedAndTurnTheMatrixOnlyOnceNotZero) {
  constexpr float kDegree = 0.017453292f;
  // The shared step: toward the target by at most dt times the rate, in
  // degrees per second; a zero angle leaves the matrix alone.
  struct Case {
    // Angles are in radians and the rate is in degrees per second. In the first case 45 * 0.5 =
    // 22.5 degrees, about 0.393, which is short of the target of 1.
    float from, target, rate, dt, expected;
  } cases[] = {
      {0.0f, 1.0f, 45.0f, 0.5f, 22.5f * kDegree},   // limited by the rate
      {0.0f, 0.1f, 45.0f, 0.5f, 0.1f},              // reaches the target
      {0.5f, -1.0f, 10.0f, 1.0f, 0.5f - 10.0f * kDegree},  // down as well
      {0.0f, 0.0f, 45.0f, 1.0f, 0.0f},
  };
  for (const Case& c : cases) {
    float angle = c.from;
    Matrix4 m;
    MoverFollower::ApproachAngle(&angle, c.rate, &m, c.target, c.dt);
    EXPECT_NEAR(angle, c.expected, 1e-6f);
    // The matrix turned about its side axis by the new angle.
    EXPECT_NEAR(m.m[1][1], std::cos(c.expected), 1e-5f);
    // Comparing magnitudes leaves the direction of the rotation open; the untouched m[0][0] shows
    // that the side axis is the one turned about.
    EXPECT_NEAR(std::fabs(m.m[1][2]), std::fabs(std::sin(c.expected)), 1e-5f);
    EXPECT_FLOAT_EQ(m.m[0][0], 1.0f);
  }

  MoverFollower f;
  Matrix4 m;
  f.PitchToward(&m, 1.0f, 1.0f);
  // The target of 1 radian is about 57.3 degrees, so this holds as long as the default pitch rate
  // is below that; a faster default would stop at the target.
  EXPECT_NEAR(f.pitch, f.pitchRate * kDegree, 1e-6f) << "the follower's own pitch and rate";

  MoverSettings settings;
  settings.bankRate = 30.0f;
  Matrix4 banked;
  EXPECT_TRUE(f.RollTowardWith(&settings, -1.0f, 0.5f, &banked));
  // 30 degrees per second for half a second allows 15 degrees, well short of the target of -1
  // radian.
  EXPECT_NEAR(f.roll, -15.0f * kDegree, 1e-6f);
  EXPECT_NEAR(banked.m[0][0], std::cos(f.roll), 1e-5f) << "turned about its forward axis";
  EXPECT_FLOAT_EQ(banked.m[2][2], 1.0f);
  // Without a timeline there are no mover settings: no bank, no turn, and
  // neither slot motion applies.
  Matrix4 untouched;
  EXPECT_FALSE(f.RollToward(1.0f, 1.0f, &untouched));
  EXPECT_NEAR(f.roll, -15.0f * kDegree, 1e-6f);
  EXPECT_FALSE(f.UpdateSlotOffsetNow(&untouched, 0.1f));
  EXPECT_FALSE(f.UpdateRideNow(&untouched, 0.1f));
  EXPECT_EQ(untouched.m[0][0], 1.0f);
  EXPECT_EQ(untouched.m[3][0], 0.0f);
}

TEST(TimelineFollower, SlotOffsetsSpreadMoversInsideTheirCell) {
  StableRandomTable::Fill();
  TimelineSnapshot s;
  // Gate b is the shared corner of the grid: gate a lies 30 further along z and gate c lies 10
  // above it.
  const int32_t c = s.AddGate(1, {25, 10, 0}, {0, 10, 0}, 0);
  const int32_t b = s.AddGate(1, {25, 0, 0}, {0, 0, 0}, 0);
  const int32_t a = s.AddGate(1, {25, 0, 30}, {0, 0, 30}, 0);
  const int32_t gridIndex = s.AddGrid("pile", a, b, c, {1.0f, 1.0f, 1.0f}, 0, nullptr);
  CellGrid* grid = CellGridOf(s, gridIndex);
  ASSERT_NE(grid, nullptr);
  ASSERT_FALSE(grid->columns.empty());
  const int32_t slot = grid->AllocatePiece();
  Mover m;
  m.index = 3;
  m.free = 0;
  m.hostKind = kHostGrid;
  m.hostIndex = gridIndex;
  m.hostSlot = slot;
  // Looks the piece up again on each call, and moves it by writing its cell without going through
  // the grid's own bookkeeping.
  auto place = [&](int32_t x, int32_t y, int32_t z) { grid->pieces[static_cast<size_t>(slot)].cell = {x, y, z}; };

  MoverFollower f;
  SlotOffsetState st;
  Matrix4 M;
  EXPECT_FALSE(f.UpdateSlotOffset(st, &M, 0.1f, &s, &m)) << "no amplitude";
  st.amplitude = {0.4f, 0.5f, 0.3f};
  EXPECT_FALSE(f.UpdateSlotOffset(st, &M, 0.1f, &s, nullptr));
  // Row 0: no vertical offset.
  place(4, 0, 6);
  ASSERT_TRUE(f.UpdateSlotOffset(st, &M, 1.0f, &s, &m));
  EXPECT_EQ(st.targetOffset.y, 0.0f);
  const Float3 drawn = st.targetOffset;
  EXPECT_LE(std::fabs(drawn.x), 0.4f * grid->cellSize.x);
  // Up a row in the same x and z: the target stays, blended in fully.
  place(4, 2, 6);
  ASSERT_TRUE(f.UpdateSlotOffset(st, &M, 1.0f, &s, &m));
  // The horizontal draw is kept while the cell's x and z stay the same, so a mover that only
  // climbs does not jump sideways.
  EXPECT_EQ(st.targetOffset.x, drawn.x);
  EXPECT_EQ(st.targetOffset.z, drawn.z);
  EXPECT_NE(st.targetOffset.y, 0.0f);
  // The ride: none on row 0; above it the tilt fades in to the default
  // tilt, and after the ride it decays to nothing.
  RideMotionSettings ride;
  place(4, 0, 6);
  EXPECT_FALSE(f.UpdateRide(ride, &M, 1.0f, 0.0f, &s, &m));
  EXPECT_EQ(ride.tilt, 0.0f);
  place(4, 2, 6);
  grid->ColumnAt(4, 2)->frontCount = 0;
  for (int i = 0; i < 3; ++i) EXPECT_TRUE(f.UpdateRide(ride, &M, 1.0f, 0.0f, &s, &m));
  EXPECT_FLOAT_EQ(ride.tilt, ride.defaultTilt);
  place(4, 0, 6);
  EXPECT_FALSE(f.UpdateRide(ride, &M, 1.0f, 0.0f, &s, &m));
  // The return value tells whether the mover is riding, not whether the matrix is still tilted:
  // the tilt fades by kTiltFadeRate per second after the ride, and the second step stops at zero
  // instead of going below it.
  EXPECT_FLOAT_EQ(ride.tilt, ride.defaultTilt - kTiltFadeRate);
  EXPECT_FALSE(f.UpdateRide(ride, &M, 1.0f, 0.0f, &s, &m));
  EXPECT_EQ(ride.tilt, 0.0f);
  EXPECT_FALSE(f.UpdateRide(ride, &M, 1.0f, 0.0f, &s, nullptr));
  // At the front cell of the column the depth offset only goes backwards.
  for (int32_t z = 0; z < 8; ++z) {
    // Placing the piece at the depth equal to frontCount makes it the front cell, for every depth
    // in turn.
    grid->ColumnAt(5, 1)->frontCount = z;
    place(5, 1, z);
    SlotOffsetState fresh;
    fresh.amplitude = {0.4f, 0.5f, 0.3f};
    for (int32_t i = 0; i < 4; ++i) {
      m.index = i;
      ASSERT_TRUE(f.UpdateSlotOffset(fresh, &M, 0.1f, &s, &m));
      EXPECT_GE(fresh.targetOffset.z, 0.0f);
      EXPECT_LT(fresh.targetOffset.z, 0.3f * grid->cellSize.z);
      fresh.slotKey[0] = -1;  // draw again for the next mover
    }
  }
}

TEST(TimelineFollower, BehavioursLookAheadAlongSingleLinksAndStopByTheGatesChance) {
  TimelineSnapshot s;
  for (int i = 0; i < 4; ++i) s.AddGate(1, {0, float(i), 2.0f * float(i)}, {4, float(i), 2.0f * float(i)}, 0);
  s.AddLink(0, 1, true);
  s.AddLink(1, 2, true);
  s.AddLink(1, 3, true);  // gate 1 branches
  Mover m;
  m.position = {2, 0, -1};
  // The offset is measured from gate to gate and not from the mover, which stands at z = -1: the
  // result is 2 in z, not 3.
  const Float3 one = GateOffsetAhead(s, m, 0, 1);
  EXPECT_FLOAT_EQ(one.x, 0.0f);
  EXPECT_FLOAT_EQ(one.y, 1.0f);
  EXPECT_FLOAT_EQ(one.z, 2.0f);
  EXPECT_EQ(GateOffsetAhead(s, m, 0, 3).x, kTimelineUnsetVector.x) << "through a branch";
  EXPECT_EQ(GateOffsetAhead(s, m, 7, 1).y, kTimelineUnsetVector.y);

  s.movers.resize(1);
  s.movers[0].free = 0;
  s.gates[1].userValue = 5;
  int32_t value = 42;
  bool moves = true;
  EXPECT_FALSE(StopByChance(s, 0, 3, &value, &moves)) << "a gate without links";
  EXPECT_EQ(value, 42);
  // Repeating the pair of calls lets the draws vary, while 0 and 100 must decide the same way for
  // each of them. The speeds are restored every time because the stop sets them to zero.
  for (int i = 0; i < 50; ++i) {
    s.gates[0].userValue = 0;
    s.movers[0].speed = s.movers[0].baseSpeed = 1.0f;
    ASSERT_TRUE(StopByChance(s, 0, 0, &value, &moves));
    EXPECT_TRUE(moves) << "0 never stops";
    EXPECT_EQ(value, -1);
    EXPECT_EQ(s.movers[0].userTag, 105);
    s.gates[0].userValue = 100;
    ASSERT_TRUE(StopByChance(s, 0, 0, &value, &moves));
    EXPECT_FALSE(moves) << "100 always stops";
    // When the mover stops, the value comes from the next gate along the link, here gate 1; when
    // it moves on, the value is -1.
    EXPECT_EQ(value, 5);
    EXPECT_EQ(s.movers[0].speed + s.movers[0].baseSpeed, 0.0f);
  }
  // The same state draws the same decision.
  s.gates[0].userValue = 50;
  // The copy has to be taken before either call so that both draw from the same state.
  TimelineSnapshot copy = s;
  bool movesCopy = false;
  int32_t valueCopy = 0;
  StopByChance(s, 0, 0, &value, &moves);
  StopByChance(copy, 0, 0, &valueCopy, &movesCopy);
  EXPECT_EQ(moves, movesCopy);
}

// A snapshot with a corridor of two gates (0 -> 1, 3 apart) and one live
// mover on gate 0 facing +z at speed 2.
TimelineSnapshot PathStartSnapshot() {
  TimelineSnapshot s;
  s.AddGate(1, {0, 0, 0}, {4, 0, 0}, 0);
  s.AddGate(1, {0, 0, 3}, {4, 0, 3}, 0);
  s.AddLink(0, 1, true);
  s.movers.resize(1);
  Mover& m = s.movers[0];
  m.free = 0;
  m.position = {2, 0, 0};
  m.heading = {0, 0, 1};
  m.speed = m.baseSpeed = 2.0f;
  // The mover is written straight into the list, so the live count has to be set by hand.
  s.liveMoverCount = 1;
  return s;
}

TEST(TimelineFollower, PathStartsMoveLaunchWaitStopAndTimeAsTheirPathSays) {
  // The frame faces +x: a path's forward offset becomes a move along x.
  const Matrix4 frame = MoverFrame({2, 0, 0}, {1, 0, 0});
  MoverPath path;
  path.motion.duration = 1.5f;
  path.motion.offset = {0, 0, 3};
  path.motion.launchVelocity = {0, 2, 1};
  path.motion.variant = 4;
  path.motion.hasSecondPart = 1;
  path.motion.secondTime = 0.5f;
  path.motion.timeMin = 1.0f;
  path.motion.timeMax = 2.0f;

  for (PathStart kind : {PathStart::Move, PathStart::Launch, PathStart::ChooseGrid, PathStart::Wait,
                         PathStart::StopOrMove}) {
    TimelineSnapshot s = PathStartSnapshot();
    MoverPath shortPath = path;
    shortPath.motion.start = kind;
    // A zero duration leaves these kinds nothing to run over, so they must refuse and leave the
    // target unset. StopOrMove is run as well, but its result is not checked here.
    shortPath.motion.duration = 0.0f;
    const PathStartResult none = StartPathBehaviour(s, 0, shortPath, frame, 0);
    if (kind != PathStart::StopOrMove) {
      EXPECT_FALSE(none.started) << "too short: " << int(kind);
    }
    if (kind != PathStart::StopOrMove) {
      EXPECT_EQ(s.movers[0].target.x, kTimelineUnsetVector.x) << int(kind);
    }
  }

  TimelineSnapshot s = PathStartSnapshot();
  path.motion.start = PathStart::Move;
  ASSERT_TRUE(StartPathBehaviour(s, 0, path, frame, 0).started);
  // The path's forward offset of 3 turns onto x and is added to the frame's origin at 2.
  EXPECT_NEAR(s.movers[0].target.x, 5.0f, 1e-5f) << "the offset through the frame";
  EXPECT_NEAR(s.movers[0].heading.x, 1.0f, 1e-5f) << "the move sets the heading";
  EXPECT_FLOAT_EQ(s.movers[0].moveTimeLeft, 1.5f);

  s = PathStartSnapshot();
  path.motion.start = PathStart::Launch;
  ASSERT_TRUE(StartPathBehaviour(s, 0, path, frame, 0).started);
  const Mover& launched = s.movers[0];
  EXPECT_EQ(launched.variant, 4);
  EXPECT_NEAR(launched.velocity.x, 1.0f, 1e-5f);
  EXPECT_NEAR(launched.velocity.y, 2.0f, 1e-5f);
  EXPECT_FLOAT_EQ(launched.acceleration.y, kLaunchLift);
  // 1.5 - 0.5 = 1.
  EXPECT_FLOAT_EQ(launched.launchTimer, 1.0f) << "the duration less the second part's time";
  EXPECT_GE(launched.drag.x, -kDragBase);
  EXPECT_LT(launched.drag.x, kDragSpread - kDragBase);
  // One draw serves both horizontal axes, so the drag does not favour a direction.
  EXPECT_EQ(launched.drag.x, launched.drag.z);

  s = PathStartSnapshot();
  path.motion.start = PathStart::ChooseGrid;
  PathStartResult r = StartPathBehaviour(s, 0, path, frame, 0);
  EXPECT_EQ(s.movers[0].userTag, -1) << "no grid is fed by gate 0";
  EXPECT_FLOAT_EQ(r.memberObjectADelay, 1.5f);

  s = PathStartSnapshot();
  path.motion.start = PathStart::Wait;
  r = StartPathBehaviour(s, 0, path, frame, 0);
  EXPECT_GE(r.memberObjectBDelay, 0.0f);
  // The gates are 3 apart and the mover runs at 2, so the wait stays below 1.5 seconds. Without a
  // next gate there is no gap to spread over, and a negative delay says that none was set.
  EXPECT_LT(r.memberObjectBDelay, 3.0f / 2.0f) << "within the gap to the next gate at the mover's speed";
  EXPECT_LT(StartPathBehaviour(s, 0, path, frame, 1).memberObjectBDelay, 0.0f) << "a gate without links";

  path.motion.start = PathStart::StopOrMove;
  s = PathStartSnapshot();
  s.gates[0].userValue = 100;
  s.gates[1].userValue = 7;
  r = StartPathBehaviour(s, 0, path, frame, 0);
  EXPECT_EQ(r.value, 7);
  EXPECT_EQ(s.movers[0].speed, 0.0f);
  // A stopped mover gets no delay, shown by the negative value; one that moves on gets the path's
  // duration of 1.5.
  EXPECT_LT(r.memberObjectADelay, 0.0f);
  s = PathStartSnapshot();
  s.gates[0].userValue = 0;
  r = StartPathBehaviour(s, 0, path, frame, 0);
  EXPECT_EQ(r.value, -1);
  EXPECT_FLOAT_EQ(r.memberObjectADelay, 1.5f);
  EXPECT_FLOAT_EQ(s.movers[0].speed, 2.0f);

  path.motion.start = PathStart::Timed;
  s = PathStartSnapshot();
  TimelineSnapshot copy = s;
  r = StartPathBehaviour(s, 0, path, frame, 0);
  // The drawn extra time between timeMin and timeMax is added to the duration: 1.5 + 1 up to 1.5 +
  // 2.
  EXPECT_GE(r.timedDuration, 2.5f);
  EXPECT_LT(r.timedDuration, 3.5f);
  EXPECT_FLOAT_EQ(s.movers[0].moveTimeLeft, r.timedDuration);
  EXPECT_FLOAT_EQ(s.movers[0].heading.z, 1.0f) << "the timed move keeps the heading";
  EXPECT_EQ(StartPathBehaviour(copy, 0, path, frame, 0).timedDuration, r.timedDuration) << "the same draw again";

  path.motion.start = PathStart::Stop;
  s = PathStartSnapshot();
  EXPECT_TRUE(StartPathBehaviour(s, 0, path, frame, 0).started);
  EXPECT_EQ(s.movers[0].speed + s.movers[0].baseSpeed, 0.0f);
  // Even a plain stop must refuse a vacant mover.
  s.movers[0].free = 1;
  EXPECT_FALSE(StartPathBehaviour(s, 0, path, frame, 0).started) << "a vacant mover";
}

TEST(TimelineFollower, AFlatHeadingDropsTheVerticalPartAndFallsBackToForward) {
  // Without its vertical part the vector is (3, 0, 4) with length 5, hence 0.6 and 0.8.
  const Float3 a = FlatHeading({3, 5, 4}, kTimelineForward);
  EXPECT_NEAR(a.x, 0.6f, 1e-5f);
  EXPECT_EQ(a.y, 0.0f);
  EXPECT_NEAR(a.z, 0.8f, 1e-5f);
  EXPECT_EQ(FlatHeading({0, 1, 0}, {1, 0, 0}).x, 1.0f);
  // With a fallback of zero length as well, the vertical part of the input comes through, so
  // callers that need a flat result must pass a usable fallback.
  EXPECT_EQ(FlatHeading({0, 1, 0}, {0, 0, 0}).y, 1.0f);
}

}  // namespace
}  // namespace engine
