/*
 * Drives a lightning effect by hand, without a running engine, and checks the bolts it builds, the
 * strikes it serves and the results it hands back. Some tests call GenerateBolt, CountSegments or
 * NoiseOffset with parameters of their own. The others go the longer way: RequestStrike queues a
 * target, Tick turns the queue into segments and strike events, and delivery settles the futures.
 * The tests that set up a script VM carry the same path on through the event queue to script
 * objects and promises. VM, classes, owner hooks and query world are process-wide settings, so a
 * test that changes them puts them back before its locals go.
 */
#include "effects/ribbons/lightning_effect.h"

#include <gtest/gtest.h>

#include <cmath>

#include "core/entity/transform_attachment.h"
#include "core/scene/model_instance.h"
#include "effects/ribbons/ribbon_script_classes.h"
#include "effects/ribbons/trail_effect.h"
#include "platform/physics/physics_engine.h"
#include "engine/script/script_environment.h"
#include "platform/scriptvm/script_vm.h"
#include "script/values/script_promise.h"
#include "engine/script/values/script_class.h"
#include "engine/script/values/script_object.h"
#include "script/values/script_vector.h"

namespace engine {
namespace {

// A non-null marker with no object behind it, so nothing may read through it. Tests that reach the
// weakSlotOf hook swap in a real PromiseOwner first and put this marker back before that owner
// goes out of scope.
EffectOwner* const SomeOwner = reinterpret_cast<EffectOwner*>(uintptr_t{0x1000});

struct LightningFixture : ::testing::Test {
  LightningEffect* bolt = nullptr;
  LightningSettings* settings = nullptr;
  SceneNode ownerNode;
  // The bolt holds the settings through its descriptor, and the raw pointer stays so that a test
  // can still change them afterwards. TearDown therefore releases the bolt alone and does not
  // delete the settings itself.
  void SetUp() override {
    settings = new LightningSettings();
    settings->lifetime = 100.0f;
    // How long a bolt lives in game time, as the expiry test shows: made at 1.0 with 0.5 here, it
    // is still there at 1.4 and gone at 1.6.
    settings->shapeSettings.settingD = 1.0f;
    // Plain bolts unless a test asks for more.
    settings->levelRange = Float2{2.0f, 4.0f};
    // Without branches each strike makes exactly one segment, so a test can read segments.count as
    // the number of bolts.
    settings->branchProbability.constant = 0.0f;
    settings->noiseRate = 0;
    bolt = new LightningEffect();
    bolt->descriptor = CatalogueDescriptorRef::Adopt(settings);
    bolt->state |= EffectPlaying;
    bolt->owner = SomeOwner;
    ownerNode.worldPosition = Float3{0.0f, 0.0f, 0.0f};
    // The node gives strikes their starting point, the origin. It is a member of the fixture, so
    // it is still there when TearDown releases the bolt.
    bolt->attachNode = &ownerNode;
  }
  void TearDown() override { RibbonEffect::Release(bolt); }

  // Fills in what GenerateBolt needs without going through the settings or a target: a straight
  // run of 10 along x, and fixed seeds so that a shape can be repeated.
  BoltParams Params(int32_t levels, int32_t minLevels) {
    BoltParams params;
    params.start = BoltEndpoint::FixedAt(Float3{0, 0, 0}, 1);
    params.end = BoltEndpoint::FixedAt(Float3{10, 0, 0}, 2);
    params.levels = levels;
    params.minLevels = minLevels;
    params.displacement = 0.2f;
    params.offsetSeed = 7;
    params.branchSeed = 11;
    return params;
  }
  // The caller owns the returned reference and must release it. It may do so right after
  // RequestStrike, because the pending strike keeps its own hold on the target. The z direction
  // comes back later as the event's targetAxis.
  TransformAttachment* TargetAt(const Float3& at) { return NewFixedAttachmentFromParts(at, Float3{0, 0, 1}); }
};

// A bolt of n levels has 2^n + 1 points, since each level halves all its pieces. Levels end up
// between 0 and 8, and the minimum wins over a smaller level count: 12 becomes 8 and gives 257
// points, 0 with a minimum of 2 gives 5, -4 with -9 becomes 0 and leaves the 2 ends, and a minimum
// of 40 is itself cut to 8.
TEST_F(LightningFixture, LevelsAreClampedIntoWhatASegmentHolds) {
  struct Case {
    int32_t levels, minLevels, points;
  };
  const Case cases[] = {{3, 2, 9}, {12, 2, 257}, {0, 2, 5}, {-4, -9, 2}, {5, 40, 257}};
  for (const Case& c : cases) {
    // GenerateBolt appends to the segments, so without this At(0) would still be the first case's
    // bolt.
    bolt->segments.ClearAll();
    EXPECT_EQ(bolt->GenerateBolt(Params(c.levels, c.minLevels), 0), 1);
    ASSERT_EQ(bolt->segments.count, 1);
    const RibbonPointRing& ring = bolt->segments.At(0).points;
    EXPECT_EQ(ring.count, c.points) << c.levels << " " << c.minLevels;
    // Exact comparison is right here: displacement moves the points in between and leaves both
    // ends where they were given.
    EXPECT_EQ(ring.At(0).position.x, 0.0f);
    EXPECT_EQ(ring.At(ring.count - 1).position.x, 10.0f);
    for (int32_t i = 1; i < ring.count; ++i) EXPECT_GE(ring.At(i).distance, ring.At(i - 1).distance);
  }
}

TEST_F(LightningFixture, ANoiseCellPastTheIntegerRangeStillShapesTheBolt) {
  // A file's noise rate and age spread put the noise cell far beyond what an
  // integer holds (and the spread times a point's place at infinity).
  BoltParams params = Params(4, 2);
  params.noiseRate = 2000000000;
  // The largest float is about 3.4e38, so this spread times the rate overflows to infinity.
  // Converting a float to an integer that can't hold it is undefined in C++, so the cell has to be
  // bounded before it becomes an index.
  params.ageSpread = 3.0e38f;
  EXPECT_EQ(bolt->GenerateBolt(params, 0), 1);
  const RibbonPointRing& ring = bolt->segments.At(0).points;
  ASSERT_EQ(ring.count, 17);
  for (int32_t i = 0; i < ring.count; ++i) {
    const Float3& p = ring.At(i).position;
    EXPECT_TRUE(std::isfinite(p.x) && std::isfinite(p.y) && std::isfinite(p.z)) << i;
    EXPECT_LE(ring.At(i).age, 1.0f);
  }
}

TEST_F(LightningFixture, TheSidewaysNoiseBlendsTheTwoDrawsOfItsCell) {
  // Rate 2 at t 0.8: cell 1 (fraction 0.6) of the offset seed 7.
  const uint32_t cell = 7u + 214013u;
  // A cell's seed is the offset seed plus 214013 times the cell number. Cell 1 thus draws from 7 +
  // 214013 = 214020 and the cell after it from 428033; the noise moves from the first draw towards
  // the second.
  const float w1 = RandomGenerator(cell).NextFloat();
  const float w2 = RandomGenerator(cell + 214013u).NextFloat();
  // The blend is the level's share, level / (levels - 1), plus the cell fraction minus 0.5,
  // clamped to 0..1 and then scaled by index / (count - 1). Level 1 of 3 at t 0.8 gives 0.5 + 0.6
  // - 0.5 = 0.6, and index 2 of 9 points makes that 0.6 * 2 / 8 = 0.15. With one level the share
  // is 0 / 0 and the whole clamped term becomes 0, not just the share: otherwise t 0.8 would give
  // 0.1 * 1 / 2 = 0.05.
  struct Case {
    int32_t levels, level, index, count;
    float t, blend;  // the share of w2 - w1 at that midpoint
  };
  const Case cases[] = {
      {3, 1, 2, 9, 0.8f, 0.6f * 2.0f / 8.0f},  // level share 0.5 + fraction - 0.5
      {3, 0, 4, 9, 0.8f, 0.1f * 4.0f / 8.0f},
      {3, 2, 1, 9, 0.8f, 1.0f / 8.0f},  // 1.1 clamped to 1
      {3, 0, 4, 9, 0.6f, 0.0f},         // -0.3 clamped to 0
      {1, 0, 1, 3, 0.8f, 0.0f},         // a single level: 0 / 0 counts as 0
      {1, 0, 1, 3, 0.95f, 0.0f},
  };
  for (const Case& c : cases) {
    BoltParams params = Params(c.levels, 0);
    params.noiseRate = 2;
    const float u = LightningEffect::NoiseOffset(params, c.t, c.level, c.index, c.count);
    EXPECT_NEAR(u, w1 + (w2 - w1) * c.blend, 1e-5f) << c.levels << " " << c.level << " " << c.t;
    EXPECT_EQ(params.offsetSeed, 7u);  // the cell's draws leave the stream alone
  }
  // Without a rate: the next draw of the offset stream.
  BoltParams params = Params(3, 0);
  // A second generator with the same seed predicts both the value and the state afterwards.
  // NoiseOffset has to store that state back in offsetSeed, or the next midpoint would get the
  // same draw again.
  RandomGenerator stream(7u);
  const float expected = stream.NextFloat();
  EXPECT_EQ(LightningEffect::NoiseOffset(params, 0.8f, 0, 4, 9), expected);
  EXPECT_EQ(params.offsetSeed, stream.GetState());

  // A one-level bolt keeps its shape across its noise cell.
  BoltParams bolt1 = Params(1, 0);
  bolt1.noiseRate = 1;
  bolt1.progress = 0.6f;
  // Copied before either bolt is generated, so both start from the same seeds and differ in
  // progress alone. At rate 1, progress 0.6 and 0.95 both lie in cell 0.
  BoltParams bolt2 = bolt1;
  bolt2.progress = 0.95f;
  bolt->GenerateBolt(bolt1, 0);
  bolt->GenerateBolt(bolt2, 0);
  ASSERT_EQ(bolt->segments.count, 2);
  // One level gives three points, so point 1 is the single displaced midpoint.
  const Float3 a = bolt->segments.At(0).points.At(1).position;
  const Float3 b = bolt->segments.At(1).points.At(1).position;
  EXPECT_EQ(a.x, b.x);
  EXPECT_EQ(a.y, b.y);
  EXPECT_EQ(a.z, b.z);
}

TEST_F(LightningFixture, BranchingIsPredictedAndBounded) {
  BoltParams params = Params(6, 2);
  // Depth 0 stops branching even at probability 1, which leaves the main bolt alone.
  params.maxBranchDepth = 0;
  params.branchProbability = 1.0f;
  EXPECT_EQ(bolt->CountSegments(params), 1);
  EXPECT_EQ(bolt->GenerateBolt(params, 0), 1);

  params.maxBranchDepth = 3;
  params.branchProbability = 0.5f;
  params.width = 0.5f;
  bolt->segments.ClearAll();
  // The same params go to both calls, so the prediction must follow the same branch draws as
  // GenerateBolt and must not use up the seed that GenerateBolt then starts from.
  const int32_t predicted = bolt->CountSegments(params);
  EXPECT_GT(predicted, 1);
  EXPECT_EQ(bolt->GenerateBolt(params, 0), predicted);
  EXPECT_EQ(bolt->segments.count, predicted);
  EXPECT_EQ(bolt->segments.At(1).points.At(0).noiseScale, 0.5f);  // a branch carries the branch width

  // Every midpoint branching to the target would multiply without end.
  params.maxBranchDepth = 8;
  params.branchProbability = 100.0f;
  params.branchesToTarget = 1;
  bolt->segments.ClearAll();
  // Both sides stop at the same cap. A prediction without it would no longer match the number of
  // segments made.
  EXPECT_EQ(bolt->CountSegments(params), MaxBoltSegments);
  EXPECT_EQ(bolt->GenerateBolt(params, 0), MaxBoltSegments);
  // Segment 0 is the main bolt, so the branches start at 1.
  for (int32_t s = 1; s < bolt->segments.count; ++s) {
    const RibbonPointRing& ring = bolt->segments.At(s).points;
    EXPECT_EQ(ring.At(ring.count - 1).position.x, 10.0f);  // branches end at the target
  }
}

TEST_F(LightningFixture, StrikesStartLastFirstAndExpireAfterTheirLifetime) {
  // With both ends of the range at 2 the bolt has 2 levels and 5 points: index 4 is the target end
  // and index 2 the middle.
  settings->levelRange.y = 2.0f;
  settings->shapeSettings.settingD = 0.5f;
  TransformAttachment* near = TargetAt(Float3{0, 5, 0});
  TransformAttachment* far = TargetAt(Float3{0, 50, 0});
  // A request is merely queued here. Its future stays pending and no segment exists until the next
  // Tick.
  FutureRef<ScriptValue> first = bolt->RequestStrike(near);
  FutureRef<ScriptValue> second = bolt->RequestStrike(far);
  TransformAttachment::Release(near);
  TransformAttachment::Release(far);
  EXPECT_TRUE(first->IsPending());

  RibbonFrame frame;
  frame.gameTime = 1.0f;
  EXPECT_TRUE(bolt->Tick(frame, 0.1f));
  // One Tick serves the whole queue, taking it from the back, and adds a segment and an event for
  // each strike in the same order.
  ASSERT_EQ(bolt->segments.count, 2);
  ASSERT_EQ(bolt->strikeEvents.size(), 2u);
  EXPECT_EQ(bolt->strikeEvents[0].hitPosition.y, 50.0f);  // the later request first
  EXPECT_EQ(bolt->strikeEvents[1].hitPosition.y, 5.0f);
  EXPECT_EQ(bolt->segments.At(0).points.At(4).position.y, 50.0f);
  // Arrival: from the bolt's last point back towards the one before it.
  EXPECT_LT(bolt->strikeEvents[0].arrivalDirection.y, 0.0f);
  EXPECT_EQ(bolt->strikeEvents[0].targetAxis.z, 1.0f);

  // Without a VM the events wait; delivered, each request resolves once.
  bolt->DeliverStrikeEvents();
  EXPECT_FALSE(first->IsPending());
  EXPECT_FALSE(second->IsPending());
  EXPECT_TRUE(bolt->strikeEvents.empty());

  frame.gameTime = 1.4f;  // still living: kept, its shape unchanged
  const Float3 middle = bolt->segments.At(0).points.At(2).position;
  bolt->Tick(frame, 0.1f);
  EXPECT_EQ(bolt->segments.count, 2);
  EXPECT_EQ(bolt->segments.At(0).points.At(2).position.x, middle.x);
  // The bolts were made at 1.0 and live 0.5: an age of 0.4 kept them on the tick before, 0.6 now
  // removes them.
  frame.gameTime = 1.6f;
  bolt->Tick(frame, 0.1f);
  EXPECT_EQ(bolt->segments.count, 0);
}

// An effect that keeps a box: the bolts' updates give it the ends of the
// last bolt, grown by their fade.
class BoundedLightning : public LightningEffect {
 public:
  bool HasBounds() const override { return true; }
};

TEST_F(LightningFixture, AKeptBoxSpansTheLastBoltsEnds) {
  auto* bounded = new BoundedLightning();
  // Both effects share one settings object, so the fixture's plain-bolt values hold for this one
  // too.
  bounded->descriptor = bolt->descriptor;
  bounded->state |= EffectPlaying;
  bounded->owner = SomeOwner;
  bounded->attachNode = &ownerNode;
  TransformAttachment* near = TargetAt(Float3{0, 5, 0});
  TransformAttachment* far = TargetAt(Float3{10, 0, -2});
  bounded->RequestStrike(near);
  bounded->RequestStrike(far);  // served first: the older segment
  TransformAttachment::Release(near);
  TransformAttachment::Release(far);
  RibbonFrame frame;
  frame.gameTime = 1.0f;
  bounded->Tick(frame, 0.1f);
  bounded->Tick(frame, 0.1f);
  ASSERT_EQ(bounded->segments.count, 2);
  // The nearer target was requested first and so served last, which puts it in segment 1. Its ends
  // are the origin and y 5, and the box is expected to be exactly that, grown on each side. Had
  // the other bolt been merged in, boundsMax.x would be 10 + grow.
  const RibbonPointRing& ring = bounded->segments.At(1).points;
  const float grow = std::max(ring.At(0).lifeFade, ring.At(ring.count - 1).lifeFade);
  EXPECT_GT(grow, 0.0f);
  EXPECT_FLOAT_EQ(bounded->boundsMin.x, -grow);
  EXPECT_FLOAT_EQ(bounded->boundsMax.x, grow);
  EXPECT_FLOAT_EQ(bounded->boundsMin.y, -grow);
  EXPECT_FLOAT_EQ(bounded->boundsMax.y, 5.0f + grow);
  EXPECT_FLOAT_EQ(bounded->boundsMax.z, grow);
  RibbonEffect::Release(bounded);
}

// An animated bolt is made again from its seeds every update, so it follows
// a moving target; a still one keeps the shape it was made with.
TEST_F(LightningFixture, AnAnimatedBoltFollowsItsTargetAndAgesSpreadAlongIt) {
  settings->ageSpread = 0.5f;
  settings->levelRange.y = 2.0f;
  for (const bool animated : {false, true}) {
    settings->animated = animated;
    // Clears the bolt of the previous round; otherwise the second round would find two segments.
    bolt->RequestRestart();
    TransformAttachment* target = TargetAt(Float3{0, 5, 0});
    bolt->RequestStrike(target);
    RibbonFrame frame;
    // All ticks of a round use this same game time, so progress stays 0 and a change of shape can
    // come from the target alone.
    frame.gameTime = 1.0f;
    bolt->Tick(frame, 0.0f);
    ASSERT_EQ(bolt->segments.count, 1);
    {
      const RibbonPointRing& ring = bolt->segments.At(0).points;
      EXPECT_FLOAT_EQ(ring.At(0).age, 0.5f);  // the spread plus the progress at the start
      EXPECT_FLOAT_EQ(ring.At(ring.count - 1).age, 0.0f);
    }
    const Float3 middle = bolt->segments.At(0).points.At(2).position;
    bolt->Tick(frame, 0.0f);  // nothing moved: the same shape either way
    EXPECT_EQ(bolt->segments.At(0).points.At(2).position.x, middle.x) << animated;
    EXPECT_EQ(bolt->segments.At(0).points.At(2).position.z, middle.z) << animated;
    // The target is kept until the end of the round because the strike refers to this same
    // attachment: moving it here moves the end of an animated bolt from 5 to 9, while a still bolt
    // stays at 5.
    target->SetOverrideTranslation(Float3{0, 9, 0});
    bolt->Tick(frame, 0.0f);
    ASSERT_EQ(bolt->segments.count, 1);
    const RibbonPointRing& ring = bolt->segments.At(0).points;
    EXPECT_EQ(ring.At(ring.count - 1).position.y, animated ? 9.0f : 5.0f);
    TransformAttachment::Release(target);
  }
}

TEST_F(LightningFixture, AZeroLifetimeBoltDeliversThenGoes) {
  // A bolt with no lifetime still survives the tick that makes it, so its strike event is raised.
  // The first tick at a later game time, 2.01, removes it.
  settings->shapeSettings.settingD = 0.0f;
  TransformAttachment* target = TargetAt(Float3{3, 0, 0});
  FutureRef<ScriptValue> request = bolt->RequestStrike(target);
  TransformAttachment::Release(target);
  RibbonFrame frame;
  frame.gameTime = 2.0f;
  bolt->Tick(frame, 0.0f);
  EXPECT_EQ(bolt->segments.count, 1);
  EXPECT_EQ(bolt->strikeEvents.size(), 1u);
  frame.gameTime = 2.01f;
  bolt->Tick(frame, 0.0f);
  EXPECT_EQ(bolt->segments.count, 0);
}

TEST_F(LightningFixture, AnInvalidTargetFailsAtOnce) {
  // A request without a target gets a future that has already failed with code 1, and nothing is
  // queued, so Tick never meets an empty target.
  FutureRef<ScriptValue> request = bolt->RequestStrike(nullptr);
  EXPECT_FALSE(request->IsPending());
  EXPECT_EQ(request->GetErrorCode(), 1);
  EXPECT_TRUE(bolt->pendingStrikes.empty());
  // Without an owner Tick returns false, where the strike test gets true from a bolt that has one.
  bolt->owner = nullptr;
  EXPECT_FALSE(bolt->Tick(RibbonFrame{}, 0.1f));
}

TEST_F(LightningFixture, StrikesPastTheBoltLimitFailAtOnce) {
  TransformAttachment* target = TargetAt(Float3{3, 0, 0});
  std::vector<FutureRef<ScriptValue>> requests;
  // The loop runs to i == MaxLiveStrikes inclusive, one request more than the limit, so the last
  // future is the refused one.
  for (size_t i = 0; i <= MaxLiveStrikes; ++i) requests.push_back(bolt->RequestStrike(target));
  EXPECT_EQ(bolt->pendingStrikes.size(), MaxLiveStrikes);
  EXPECT_FALSE(requests.back()->IsPending());
  EXPECT_EQ(requests.back()->GetErrorCode(), 1);
  RibbonFrame frame;
  frame.gameTime = 1.0f;
  bolt->Tick(frame, 0.0f);
  EXPECT_EQ(bolt->segments.count, static_cast<int32_t>(MaxLiveStrikes));
  // The living bolts count: none more until they expire.
  EXPECT_FALSE(bolt->RequestStrike(target)->IsPending());
  // Far past the bolts' end at 1.0 + 1.0. The limit counts queued strikes and living bolts
  // together, so room comes back when the bolts expire, not when the queue empties.
  frame.gameTime = 200.0f;
  bolt->Tick(frame, 0.0f);
  EXPECT_EQ(bolt->segments.count, 0);
  EXPECT_TRUE(bolt->RequestStrike(target)->IsPending());
  TransformAttachment::Release(target);
}

TEST_F(LightningFixture, ARestartDropsEverything) {
  TransformAttachment* target = TargetAt(Float3{3, 0, 0});
  FutureRef<ScriptValue> request = bolt->RequestStrike(target);
  TransformAttachment::Release(target);
  // Turns the first request into a living bolt with a waiting event. The second request then stays
  // queued, so the restart has something to drop in each of the containers checked below.
  bolt->Tick(RibbonFrame{}, 0.0f);
  bolt->RequestStrike(target = TargetAt(Float3{4, 0, 0}));
  TransformAttachment::Release(target);
  bolt->RequestRestart();
  EXPECT_EQ(bolt->segments.count, 0);
  EXPECT_TRUE(bolt->pendingStrikes.empty());
  EXPECT_TRUE(bolt->strikeEvents.empty());
  EXPECT_TRUE(bolt->bolts[0].empty() && bolt->bolts[1].empty());
}

TEST(BoneCapsules, SamplesSpreadOverEnabledCapsulesBySurface) {
  ModelInstance model;
  BoneCapsuleTable table;
  // No model is a failure, whereas a model with no capsules, at the end of this test, rebuilds
  // successfully to an empty table.
  EXPECT_FALSE(table.Rebuild(nullptr));
  ModelCapsule wide;
  // The full width, not the radius: 2 gives radius 1, which is why sampled points stay within 1 of
  // x 100.
  wide.a = 2.0f;
  wide.b = 4.0f;
  wide.world.m[3][0] = 100.0f;  // the bone stands at x 100
  ModelCapsule thin;
  // Zero width is raised to a radius of 0.000001, so the capsule stays in the table with almost no
  // surface.
  thin.a = 0.0f;
  thin.b = 1.0f;
  ModelCapsule off;
  off.enabled = false;
  // The disabled capsule in the middle is skipped, so the wide one moves up to table slot 1, while
  // boneIndices still holds its place in the model's list, 2.
  model.Capsules() = {thin, off, wide};
  ASSERT_TRUE(table.Rebuild(&model));
  ASSERT_EQ(table.capsuleCount, 2);
  EXPECT_EQ(table.capsuleShapes[0].radius, 0.000001f);
  EXPECT_EQ(table.boneIndices[1], 2);
  // The keys are running shares of the total surface from 0 to 1. A draw picks the capsule whose
  // interval it falls in, so larger capsules get more points.
  EXPECT_EQ(table.areaKeys.front(), 0.0f);
  EXPECT_EQ(table.areaKeys.back(), 1.0f);
  for (uint32_t seed = 0; seed < 64; ++seed) {
    Float3 normal;
    const Float3 p = table.SamplePoint(seed, &normal);
    // The thin capsule is practically never chosen; points lie on the wide one.
    EXPECT_NEAR(p.x, 100.0f, 1.0001f) << seed;
    EXPECT_NEAR(Length(normal), 1.0f, 1e-4f);
    // The seed alone decides the point, and the normal is optional.
    const Float3 again = table.SamplePoint(seed);
    EXPECT_EQ(again.x, p.x);
  }
  model.Capsules().clear();
  EXPECT_TRUE(table.Rebuild(&model));
  EXPECT_EQ(table.capsuleCount, 0);
}

TEST_F(LightningFixture, StrikeResultsReachTheRequestThroughTheEventQueue) {
  ScriptVm vm;
  ScriptVm* previous = SetScriptVm(&vm);
  ScriptEnvironment environment{&vm};
  ScriptEnvironment* previousEnvironment = SetScriptEnvironment(&environment);
  ClassRef vectorClass = vm.CreateClass("Vector3");
  // The hit position reaches script as a vector object, so the vector class has to be in place
  // before the event is delivered.
  SetScriptVectorCallbacks(vectorClass.Get());
  SetScriptVectorClass(vectorClass.Get());
  ClassRef strikeClass = vm.CreateClass("StrikeResult");
  DefineRibbonScriptClass(RibbonScriptClass::StrikeResult, strikeClass.Get());
  {
    TransformAttachment* target = TargetAt(Float3{0, 0, 8});
    FutureRef<ScriptValue> request = bolt->RequestStrike(target);
    TransformAttachment::Release(target);
    bolt->Tick(RibbonFrame{}, 0.0f);
    // With a VM set, Tick posts the event to the queue, and the request settles when the queue is
    // pumped.
    EXPECT_TRUE(request->IsPending());
    EXPECT_EQ(vm.EventQueue().Pump(), 1);
    ASSERT_FALSE(request->IsPending());
    ScriptObject* result = request->Value().AsObject();
    ASSERT_NE(result, nullptr);
    ScriptRef ref(result);
    Float3 hit;
    ASSERT_TRUE(ReadResultVector(&ref, 0, &hit));
    EXPECT_EQ(hit.z, 8.0f);
  }
  // The script values above went with their block. Now the class references are dropped, and the
  // previous environment and VM come back last, before the local VM is destroyed.
  RibbonScriptClassSlot(RibbonScriptClass::StrikeResult).Release();
  SetScriptVectorClass(nullptr);
  strikeClass = vectorClass = ClassRef();
  SetScriptEnvironment(previousEnvironment);
  SetScriptVm(previous);
}

// Provides the weak slot that the weakSlotOf hook hands out for an owner. The destructor detaches
// the block, so weak references that outlive the owner no longer lead to it.
struct PromiseOwner {
  WeakRefBlock* weak = nullptr;
  ~PromiseOwner() { WeakRefBlock::DetachTarget(&weak); }
};

TEST_F(LightningFixture, AStrikeThroughTheHandleSettlesAPromise) {
  ScriptVm vm;
  ScriptVm* previous = SetScriptVm(&vm);
  ScriptEnvironment environment{&vm};
  ScriptEnvironment* previousEnvironment = SetScriptEnvironment(&environment);
  ClassRef vectorClass = vm.CreateClass("Vector3");
  SetScriptVectorCallbacks(vectorClass.Get());
  SetScriptVectorClass(vectorClass.Get());
  ClassRef strikeClass = vm.CreateClass("StrikeResult");
  DefineRibbonScriptClass(RibbonScriptClass::StrikeResult, strikeClass.Get());
  ClassRef handleClass = vm.CreateClass("LightningHandle");
  DefineRibbonScriptClass(RibbonScriptClass::Lightning, handleClass.Get());
  ClassRef promiseClass = vm.CreateClass("Promise");
  SetScriptPromiseCallbacks(promiseClass.Get());
  SetScriptPromiseClass(promiseClass.Get());
  EffectOwnerHooks hooks;
  // The cast holds only while bolt->owner really is a PromiseOwner; with SomeOwner the slot would
  // lie in unmapped memory.
  hooks.weakSlotOf = [](EffectOwner* o) { return &reinterpret_cast<PromiseOwner*>(o)->weak; };
  const EffectOwnerHooks previousHooks = SetEffectOwnerHooks(hooks);
  {
    PromiseOwner owner;
    bolt->owner = reinterpret_cast<EffectOwner*>(&owner);
    ScriptRef handle;
    ASSERT_TRUE(CreateRibbonHandle(RibbonScriptClass::Lightning, bolt, &handle));
    TransformAttachment* target = TargetAt(Float3{0, 6, 0});
    ScriptRef promise;
    // The return value tells whether the handle could take the call, not how the strike went. A
    // null target further down also returns true, with a rejected promise, while an empty handle
    // returns false.
    ASSERT_TRUE(RibbonHandle::StrikeTarget(&handle, target, &promise));
    TransformAttachment::Release(target);
    ASSERT_NE(promise.Get(), nullptr);
    EXPECT_EQ(GetScriptPromiseState(promise), ScriptPromiseState::Pending);
    bolt->Tick(RibbonFrame{}, 0.0f);
    vm.EventQueue().Pump();
    ASSERT_EQ(GetScriptPromiseState(promise), ScriptPromiseState::Resolved);
    ScriptRef result(GetScriptPromiseValue(promise).AsObject());
    Float3 hit;
    ASSERT_TRUE(ReadResultVector(&result, 0, &hit));
    EXPECT_EQ(hit.y, 6.0f);

    ScriptRef failed;
    ASSERT_TRUE(RibbonHandle::StrikeTarget(&handle, nullptr, &failed));  // no target: rejected at once
    EXPECT_EQ(GetScriptPromiseState(failed), ScriptPromiseState::Rejected);
    // The bolt outlives this block, so it must stop pointing at the local owner before that is
    // destroyed.
    bolt->owner = SomeOwner;
  }
  ScriptRef none;
  EXPECT_FALSE(RibbonHandle::StrikeTarget(&none, nullptr, &none));
  SetEffectOwnerHooks(previousHooks);
  SetScriptPromiseClass(nullptr);
  for (RibbonScriptClass which : {RibbonScriptClass::StrikeResult, RibbonScriptClass::Lightning}) {
    RibbonScriptClassSlot(which).Release();
  }
  SetScriptVectorClass(nullptr);
  strikeClass = vectorClass = handleClass = promiseClass = ClassRef();
  SetScriptEnvironment(previousEnvironment);
  SetScriptVm(previous);
}

// A strike at a ray takes what the ray finds below the origin as its target:
// past the owner's own body when asked to, and a miss starts nothing.
TEST_F(LightningFixture, AStrikeAtARayTargetsWhatTheRayHits) {
  ScriptVm vm;
  ScriptVm* previous = SetScriptVm(&vm);
  ScriptEnvironment environment{&vm};
  ScriptEnvironment* previousEnvironment = SetScriptEnvironment(&environment);
  // The ray call returns no promise and these strikes are not ticked, so the vector, result and
  // promise classes aren't needed here.
  ClassRef handleClass = vm.CreateClass("LightningHandle");
  DefineRibbonScriptClass(RibbonScriptClass::Lightning, handleClass.Get());
  EffectOwnerHooks hooks;
  hooks.weakSlotOf = [](EffectOwner* o) { return &reinterpret_cast<PromiseOwner*>(o)->weak; };
  const EffectOwnerHooks previousHooks = SetEffectOwnerHooks(hooks);
  phx::World world(phx::WorldDesc{}, phx::WorldVersion);
  phx::QueryWorld query(&world);
  {
    PromiseOwner owner;
    bolt->owner = reinterpret_cast<EffectOwner*>(&owner);
    ScriptRef handle;
    ASSERT_TRUE(CreateRibbonHandle(RibbonScriptClass::Lightning, bolt, &handle));
    const Float3 origin{0.0f, 10.0f, 0.0f};
    // No query world: a miss.
    EXPECT_TRUE(RibbonHandle::StrikeAtRay(&handle, origin, 50.0f, false));
    EXPECT_TRUE(bolt->pendingStrikes.empty());

    SetTrailQueryWorld(&query);
    // From y 10 downwards the ray first meets the box's top at 2 + 0.5 = 2.5 and behind it the
    // plane at -2.
    phx::AddStaticPlane(&world, Float3{0.0f, -2.0f, 0.0f}, Float3{0.0f, 1.0f, 0.0f});
    phx::Body* own = phx::AddStaticBox(&world, Float3{0.0f, 2.0f, 0.0f}, Float3{1.0f, 0.5f, 1.0f});
    // Marks the box as the owner's own body, which is what ignoreOwner looks for.
    own->userSlot = &owner;
    struct Case {
      float distance;
      bool ignoreOwner;
      bool strikes;
      float hitY;
    };
    const float nan = std::nanf("");
    // A length of 50 stops at the box, 2.5, or goes through to the plane, -2, when the owner is
    // ignored. A length of 5 ends at y 5, above both. Zero, negative and NaN lengths count as
    // misses: the call still returns true, but nothing is queued.
    for (const Case c : {Case{50.0f, false, true, 2.5f}, Case{50.0f, true, true, -2.0f}, Case{5.0f, true, false, 0.0f},
                         Case{0.0f, false, false, 0.0f}, Case{-50.0f, false, false, 0.0f},
                         Case{nan, false, false, 0.0f}}) {
      // The queue isn't served between cases, so it is emptied to let its size speak for this case
      // alone.
      bolt->pendingStrikes.clear();
      EXPECT_TRUE(RibbonHandle::StrikeAtRay(&handle, origin, c.distance, c.ignoreOwner));
      ASSERT_EQ(bolt->pendingStrikes.size(), c.strikes ? 1u : 0u) << c.distance << " " << c.ignoreOwner;
      if (!c.strikes) continue;
      const Float3 at = bolt->pendingStrikes[0].target.GetPosition();
      EXPECT_NEAR(at.y, c.hitY, 1e-4f) << c.distance << " " << c.ignoreOwner;
      EXPECT_NEAR(at.x, 0.0f, 1e-4f);
    }
    bolt->pendingStrikes.clear();
    bolt->owner = SomeOwner;
  }
  ScriptRef none;
  EXPECT_FALSE(RibbonHandle::StrikeAtRay(&none, Float3{}, 10.0f, false));
  // The global pointer is cleared before the local query and world go away.
  SetTrailQueryWorld(nullptr);
  while (!world.bodies.empty()) world.RemoveBody(world.bodies.back());
  SetEffectOwnerHooks(previousHooks);
  RibbonScriptClassSlot(RibbonScriptClass::Lightning).Release();
  handleClass = ClassRef();
  SetScriptEnvironment(previousEnvironment);
  SetScriptVm(previous);
}

}  // namespace
}  // namespace engine
