#include "effects/ribbons/ribbon_kinds.h"

#include <gtest/gtest.h>

#include "core/entity/transform_attachment.h"
#include "core/scene/model_instance.h"

namespace engine::effects {
namespace {

EffectOwner* const SomeOwner = reinterpret_cast<EffectOwner*>(uintptr_t{0x1000});

template <class Effect, class Settings>
struct Made {
  Effect* effect = new Effect();
  Settings* settings = new Settings();
  SceneNode node;
  Made() {
    settings->lifetime = 1000.0f;
    settings->duration = 100.0f;
    effect->descriptor = DescriptorRef::Adopt(settings);
    effect->state |= EffectPlaying;
    effect->owner = SomeOwner;
    effect->attachNode = &node;
    effect->RequestRestart();
  }
  ~Made() { RibbonEffect::Release(effect); }
  const RibbonPointRing& Points(int32_t segment = 0) { return effect->segments.At(segment).points; }
};

TEST(BeamEffect, PointsFollowLengthAndSpacingWithinTheRing) {
  struct Case {
    float length, spacing, maxLength;
    int32_t points;
  };
  const Case cases[] = {{10.0f, 1.0f, 20.0f, 10}, {1.0f, 1.0f, 20.0f, 2}, {10.0f, 0.0001f, 20.0f, 512},
                        {10.0f, 0.0f, 20.0f, 2}, {10.0f, 1.0f, 4.0f, 4}};
  for (const Case& c : cases) {
    Made<BeamEffect, BeamSettings> beam;
    beam.settings->pointSpacing = c.spacing;
    beam.settings->maxLength = c.maxLength;
    beam.effect->SetTargetPosition(Float3{0, 0, c.length});
    ASSERT_TRUE(beam.effect->Tick(RibbonFrame{}, 0.01f));
    EXPECT_EQ(beam.Points().count, c.points) << c.length << " " << c.spacing;
  }
}

TEST(BeamEffect, ABeamEndsAtItsLengthKeepsItsPointsAndNeedsItsTarget) {
  Made<BeamEffect, BeamSettings> beam;
  beam.settings->pointSpacing = 1.0f;
  beam.settings->maxLength = 5.0f;
  EXPECT_FALSE(beam.effect->Tick(RibbonFrame{}, 0.01f));  // no target yet
  beam.effect->SetTargetPosition(Float3{0, 0, 50});
  ASSERT_TRUE(beam.effect->Tick(RibbonFrame{}, 0.01f));
  const RibbonPointRing& ring = beam.Points();
  EXPECT_EQ(ring.count, 5);
  EXPECT_FLOAT_EQ(ring.At(ring.count - 1).position.z, 5.0f * 4.0f / 4.0f);
  EXPECT_EQ(beam.effect->lastEnd.z, 50.0f);
  beam.effect->SetTargetPosition(Float3{0, 0, 2});  // moves the fixed target
  beam.effect->Tick(RibbonFrame{}, 0.01f);
  EXPECT_EQ(ring.count, 5);  // a shorter beam keeps its points
  EXPECT_FLOAT_EQ(ring.At(4).position.z, 2.0f);
  EXPECT_FALSE(beam.effect->Tick(RibbonFrame{}, 200.0f));  // the duration runs out
}

TEST(BallisticArc, TargetAndLengthModesStopWithinTheRing) {
  Made<BallisticArcEffect, BallisticArcSettings> arc;
  arc.settings->pointSpacing = 1.0f;
  // A target at the start: the plane test never stops the walk.
  arc.effect->SetTrajectory(Float3{0, 0, 0}, Float3{1, 0, 0}, Float3{0, 0, 0});
  ASSERT_TRUE(arc.effect->Tick(RibbonFrame{}, 0.01f));
  EXPECT_EQ(arc.Points().count, 512);

  arc.effect->SetTrajectory(Float3{0, 0, 0}, Float3{1, 0, 0}, Float3{3.5f, 0, 0});
  arc.effect->Tick(RibbonFrame{}, 0.01f);
  const RibbonPointRing& ring = arc.Points();
  EXPECT_EQ(ring.count, 5);  // 0, 1, 2, 3, 4 passes the target's plane, then the target
  EXPECT_EQ(ring.At(ring.count - 1).position.x, 3.5f);
  for (int32_t i = 1; i < ring.count; ++i) EXPECT_GT(ring.At(i).age, ring.At(i - 1).age);
  EXPECT_FLOAT_EQ(ring.At(ring.count - 1).age, 1.0f);

  // No velocity, no acceleration, no target: bounded, and ages stay 0.
  arc.effect->SetTrajectory(Float3{0, 0, 0}, Float3{}, Float3{RibbonNoTarget, 0, 0});
  arc.effect->Tick(RibbonFrame{}, 0.01f);
  EXPECT_EQ(arc.Points().count, 512);
  EXPECT_LT(arc.Points().At(100).age, 1e-3f);  // only the tick's ageing

  arc.effect->SetDisabled(1);
  EXPECT_FALSE(arc.effect->Tick(RibbonFrame{}, 0.01f));
}

TEST(SweptRibbon, PairsCarryDistanceNormalAndTextureCoordinates) {
  Made<SweptRibbonEffect, SweptRibbonSettings> swept;
  swept.settings->pointSpacing = 100.0f;
  swept.effect->AddPair(Float3{0, 0, 0}, Float3{0, 2, 0});
  const RibbonPointRing& ring = swept.Points();
  ASSERT_EQ(ring.count, 2);
  float x = 0.0f, y = 0.0f;
  UnpackHalves(ring.At(0).lifeFade, &x, &y);
  EXPECT_EQ(x, 0.0f);
  EXPECT_EQ(y, 1.0f);
  swept.effect->AddPair(Float3{3, 0, 0}, Float3{3, 2, 0});
  ASSERT_EQ(ring.count, 4);
  EXPECT_FLOAT_EQ(ring.At(2).distance, 3.0f);
  UnpackHalves(ring.At(3).reserved76, &x, &y);
  EXPECT_FLOAT_EQ(x, 1.5f);
  EXPECT_EQ(y, 1.0f);

  // Below the minimum move: nothing. An edge of no width: coordinate 0.
  swept.settings->minMove = 0.5f;
  swept.effect->AddPair(Float3{3.1f, 0, 0}, Float3{3.1f, 2, 0});
  EXPECT_EQ(ring.count, 4);
  swept.effect->AddPair(Float3{5, 0, 0}, Float3{5, 0, 0});
  UnpackHalves(ring.At(4).reserved76, &x, &y);
  EXPECT_EQ(x, 0.0f);
}

TEST(SweptRibbon, ASharpTurnBlendsInThreePairs) {
  Made<SweptRibbonEffect, SweptRibbonSettings> swept;
  swept.settings->pointSpacing = 0.1f;
  swept.effect->AddPair(Float3{0, 0, 0}, Float3{0, 1, 0});
  swept.effect->AddPair(Float3{1, 0, 0}, Float3{1, 1, 0});
  swept.effect->AddPair(Float3{1, 0, -1}, Float3{1, 1, -1});  // a right angle
  EXPECT_EQ(swept.Points().count, 4 + 8);
}

TEST(SweptRibbon, TheSweepTimeSetsAgesAlongTheBand) {
  Made<SweptRibbonEffect, SweptRibbonSettings> swept;
  swept.settings->pointSpacing = 100.0f;
  swept.settings->lifetime = 2.0f;
  for (int32_t i = 0; i < 3; ++i) swept.effect->AddPair(Float3{float(i), 0, 0}, Float3{float(i), 1, 0});
  const RibbonPointRing& ring = swept.Points();
  swept.effect->SetSweepTime(2.0f);
  EXPECT_FLOAT_EQ(ring.At(0).age, 1.0f);
  EXPECT_FLOAT_EQ(ring.At(5).age, 0.0f);
  swept.effect->SetSweepTime(0.0f);  // the dead oldest pair stays as the fading end
  ASSERT_EQ(ring.count, 6);
  for (int32_t i = 0; i < ring.count; ++i) EXPECT_EQ(ring.At(i).age, 1.0f);
  swept.effect->SetSweepTime(0.0f);  // now every pair is dead: the band empties
  EXPECT_EQ(ring.count, 0);
}

TEST(ManualRibbon, PointsComeFromOutsideAndOnlyAge) {
  Made<ManualRibbonEffect, BeamSettings> manual;  // any ribbon settings
  manual.effect->state = 0;
  manual.effect->AddPointAt(Float3{1, 2, 3});
  EXPECT_EQ(manual.effect->segments.count, 0);
  manual.effect->state = EffectPlaying;
  manual.node.worldPosition = Float3{4, 5, 6};
  manual.effect->AddPointAt(Float3{1, 2, 3});
  manual.effect->AddPointAtOwner();
  ASSERT_EQ(manual.Points().count, 2);
  EXPECT_EQ(manual.Points().At(1).position.y, 5.0f);
  const float age = manual.Points().At(0).age;
  manual.effect->state |= EffectPaused;
  manual.effect->restartRequested = 1;
  manual.effect->Tick(RibbonFrame{}, 1.0f);
  EXPECT_EQ(manual.effect->restartRequested, 0);
  EXPECT_EQ(manual.Points().At(0).age, age);
  manual.effect->state = EffectPlaying;
  manual.effect->Tick(RibbonFrame{}, 1.0f);
  EXPECT_GT(manual.Points().At(0).age, age);
}

}  // namespace
}  // namespace engine::effects
