#include "effects/ribbons/ribbon_kinds.h"

#include <gtest/gtest.h>

#include <cmath>

#include "core/entity/transform_attachment.h"
#include "core/scene/model_instance.h"
#include "platform/render/view_model.h"
#include "effects/ribbons/trail_effect.h"
#include "effects/runtime/effect_system.h"
#include "platform/physics/physics_engine.h"
#include "engine/hook_directory.h"
#include "tests/core/entity_script_support.h"

namespace engine {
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
    effect->descriptor = CatalogueDescriptorRef::Adopt(settings);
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

// A beam's newest point sits at the newest end: with a head fade it is
// fully faded, also in the tick where the beam got shorter.
TEST(BeamEffect, TheNewestPointIsFadedAtTheHeadAsTheBeamShortens) {
  Made<BeamEffect, BeamSettings> beam;
  beam.settings->pointSpacing = 1.0f;
  beam.settings->maxLength = 20.0f;
  beam.settings->colourGradient.headFade = 1.0f;
  beam.settings->colourGradient.headFadeAbsolute = true;
  for (const float length : {10.0f, 5.0f, 8.0f}) {
    beam.effect->SetTargetPosition(Float3{0, 0, length});
    ASSERT_TRUE(beam.effect->Tick(RibbonFrame{}, 0.01f));
    const RibbonPointRing& ring = beam.Points();
    ASSERT_EQ(ring.count, 10);
    EXPECT_EQ(ring.At(ring.count - 1).colour >> 24, 0u) << length;
  }
}

// An aimed beam without a view runs along the local z axis of the node it
// hangs on, whatever way that node is turned.
TEST(BeamEffect, AnAimedBeamFollowsItsNodesAxis) {
  Made<BeamEffect, BeamSettings> beam;
  beam.settings->aimed = true;
  beam.settings->pointSpacing = 1.0f;
  beam.settings->maxLength = 8.0f;
  beam.node.worldPosition = Float3{1, 2, 3};
  // A quarter turn about y: the node's z axis points along x.
  beam.node.world.m[0][0] = 0.0f;
  beam.node.world.m[0][2] = -1.0f;
  beam.node.world.m[2][0] = 1.0f;
  beam.node.world.m[2][2] = 0.0f;
  ASSERT_TRUE(beam.effect->Tick(RibbonFrame{}, 0.01f));
  EXPECT_NEAR(beam.effect->lastEnd.x, 9.0f, 1e-4f);
  EXPECT_NEAR(beam.effect->lastEnd.y, 2.0f, 1e-4f);
  EXPECT_NEAR(beam.effect->lastEnd.z, 3.0f, 1e-4f);
  const RibbonPointRing& ring = beam.Points();
  EXPECT_NEAR(ring.At(ring.count - 1).position.x, 9.0f, 1e-4f);
}

// The aimed beam's cast stops at the first body it meets, unless that
// body's object is on its ignore list; a list entry whose object is gone
// is not kept.
TEST(BeamEffect, AnAimedBeamsCastPassesTheIgnoredBodies) {
  phx::World world(phx::WorldDesc{}, phx::WorldVersion);
  const phx::QueryWorld query(&world);
  SetTrailQueryWorld(&query);
  struct Thing {
    WeakRefBlock* weak = nullptr;
    WeakRefBlock** WeakBlockSlot() { return &weak; }
    ~Thing() { WeakRefBlock::DetachTarget(&weak); }
  };
  Thing wall;
  Thing other;
  phx::Body* body = phx::AddStaticBox(&world, Float3{0, 0, 5}, Float3{2, 2, 0.5f});
  body->userSlot = &wall;
  std::vector<WeakRef> list(1);
  {
    Thing gone;
    list[0].Assign(&gone);
  }
  EXPECT_EQ(list[0].Get(), nullptr);
  Made<BeamEffect, BeamSettings> beam;
  beam.settings->aimed = true;
  beam.settings->pointSpacing = 1.0f;
  beam.settings->maxLength = 8.0f;
  struct Case {
    Thing* ignored;
    float endZ;
  };
  const Case cases[] = {{nullptr, 4.5f}, {&other, 4.5f}, {&wall, 8.0f}};
  for (const Case& c : cases) {
    list.resize(1);
    if (c.ignored != nullptr) list.push_back(WeakRef().Assign(c.ignored));
    beam.effect->SetIgnoredEntities(list);
    EXPECT_EQ(beam.effect->ignored.size(), list.size() - 1);  // without the one whose object is gone
    ASSERT_TRUE(beam.effect->Tick(RibbonFrame{}, 0.01f));
    EXPECT_NEAR(beam.effect->lastEnd.z, c.endZ, 1e-4f) << (c.ignored == &wall);
  }
  beam.effect->SetIgnoredEntities({});
  EXPECT_TRUE(beam.effect->ignored.empty());
  SetTrailQueryWorld(nullptr);
  while (!world.bodies.empty()) world.RemoveBody(world.bodies.back());
}

// A beam from a first-person view model starts where the view model's point
// shows on screen and is as wide as it looks there; aimed beams may take the
// view's own position and direction.
TEST(BeamEffect, TheViewModelCorrectionMovesTheStartAndScalesTheWidth) {
  platform::ViewModelSettings& viewModel = platform::GetViewModelSettings();
  const platform::ViewModelSettings saved = viewModel;
  viewModel.focal = 1.0f;
  viewModel.depthScale = 0.5f;
  RibbonFirstView view;  // at the origin, looking along z, focal length 2
  view.fieldOfView = 2.0f * std::atan(0.5f);
  RibbonFirstView flat = view;  // no usable focal length
  flat.fieldOfView = 0.0f;
  struct Case {
    int32_t modeWord;
    const RibbonFirstView* view;
    bool aimed;
    int32_t aimSource;
    float depthFactor;
    Float3 start, end;
    float width;  // of the points, against the same beam uncorrected
  };
  const Case cases[] = {
      {1, &view, false, 0, 0.5f, {1, 0, 5}, {1, 0, 15}, 0.25f},
      {1, &view, false, 0, 0.0f, {1, 0, 5}, {1, 0, 15}, 0.25f},  // no division by nothing at the start
      {1, nullptr, false, 0, 0.5f, {4, 0, 10}, {1, 0, 15}, 1.0f},
      {2, &view, false, 0, 0.5f, {4, 0, 10}, {1, 0, 15}, 1.0f},  // never corrected
      {1, &flat, false, 0, 0.5f, {4, 0, 10}, {1, 0, 15}, 1.0f},
      {1, &view, true, 1, 0.5f, {0, 0, 0}, {0, 0, 20}, 0.25f},   // the view's position and direction
      {1, &view, true, 2, 0.5f, {1, 0, 5}, {1, 0, 25}, 0.25f},   // the constant direction
  };
  for (const Case& c : cases) {
    Made<BeamEffect, BeamSettings> beams[2];
    for (Made<BeamEffect, BeamSettings>& beam : beams) {
      beam.node.worldPosition = Float3{4, 0, 10};
      beam.settings->modeWord = c.modeWord;
      beam.settings->pointSpacing = 1.0f;
      beam.settings->maxLength = 20.0f;
      beam.settings->aimed = c.aimed;
      beam.settings->labels.mode = c.aimSource;
      beam.settings->viewModelDepthFactor = c.depthFactor;
      if (!c.aimed) beam.effect->SetTargetPosition(Float3{1, 0, 15});
    }
    RibbonFrame frame;
    frame.firstView = c.view;
    ASSERT_TRUE(beams[0].effect->Tick(frame, 0.01f));
    ASSERT_TRUE(beams[1].effect->Tick(RibbonFrame{}, 0.01f));
    const RibbonPointRing& ring = beams[0].Points();
    const RibbonPoint& first = ring.At(0);
    const RibbonPoint& last = ring.At(ring.count - 1);
    const Float3 end = beams[0].effect->lastEnd;
    EXPECT_NEAR(first.position.x, c.start.x, 1e-4f) << c.modeWord << " " << c.aimSource;
    EXPECT_NEAR(first.position.z, c.start.z, 1e-4f) << c.modeWord << " " << c.aimSource;
    EXPECT_NEAR(end.x, c.end.x, 1e-4f);
    EXPECT_NEAR(end.z, c.end.z, 1e-4f);
    ASSERT_GT(beams[1].Points().At(0).lifeFade, 0.0f);
    EXPECT_NEAR(last.lifeFade, beams[1].Points().At(beams[1].Points().count - 1).lifeFade * c.width, 1e-5f);
    EXPECT_EQ(first.distance, 0.0f);
    if (c.view == &view && c.modeWord == 1 && c.depthFactor == 0.5f) {
      // The last point (t = 1) keeps its distance; the middle ones stretch.
      const float step = last.distance / static_cast<float>(ring.count - 1);
      const RibbonPoint& middle = ring.At(1);
      const float t = 1.0f / static_cast<float>(ring.count - 1);
      EXPECT_NEAR(middle.distance, step / (0.5f * t + 0.5f), 1e-4f);
    }
    for (int32_t i = 0; i < ring.count; ++i) EXPECT_TRUE(std::isfinite(ring.At(i).distance));
  }
  viewModel = saved;
}

// By default the owner's render object decides: only a beam hung on a
// first-person view model is corrected for the first view.
TEST(BeamEffect, ByDefaultOnlyAViewModelsBeamIsCorrected) {
  RibbonFirstView view;  // at the origin, looking along z
  view.fieldOfView = 2.0f * std::atan(0.5f);
  RibbonFrame frame;
  frame.firstView = &view;
  for (const bool viewModel : {false, true}) {
    Made<BeamEffect, BeamSettings> beam;
    EXPECT_EQ(beam.settings->modeWord, 0);
    beam.node.worldPosition = Float3{4, 0, 10};
    if (viewModel) beam.node.stateFlags |= 1u << 23;
    beam.settings->pointSpacing = 1.0f;
    beam.effect->SetTargetPosition(Float3{1, 0, 15});
    ASSERT_TRUE(beam.effect->Tick(frame, 0.01f));
    const float startX = beam.Points().At(0).position.x;
    if (viewModel) {
      EXPECT_LT(startX, 4.0f - 1e-3f);
    } else {
      EXPECT_EQ(startX, 4.0f);
    }
  }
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

  // Length mode: steps of 1 m against a length of 2.5 m (6.25 of squared
  // steps): points at 0 to 6 are kept; the step to 7 passes the length and
  // its point is not.
  arc.settings->maxArcLength = 2.5f;
  arc.effect->SetTrajectory(Float3{0, 0, 0}, Float3{1, 0, 0}, Float3{RibbonNoTarget, 0, 0});
  arc.effect->Tick(RibbonFrame{}, 0.01f);
  ASSERT_EQ(arc.Points().count, 7);
  EXPECT_FLOAT_EQ(arc.Points().At(6).position.x, 6.0f);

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

// Hidden as a whole, the swept ribbon is stopping: no pair joins the band,
// and the next draw starts a fresh segment, so the pairs after it begin a
// band of their own instead of bridging the time it was hidden.
TEST(SweptRibbon, WhileStoppingNoPairJoinsAndTheNextDrawBreaksTheBand) {
  Made<SweptRibbonEffect, SweptRibbonSettings> swept;
  swept.settings->pointSpacing = 100.0f;
  swept.effect->AddPair(Float3{0, 0, 0}, Float3{0, 1, 0});
  swept.effect->AddPair(Float3{1, 0, 0}, Float3{1, 1, 0});
  ASSERT_EQ(swept.Points().count, 4);
  swept.effect->HideAll();
  EXPECT_TRUE(swept.effect->IsStopping());
  swept.effect->AddPair(Float3{2, 0, 0}, Float3{2, 1, 0});
  EXPECT_EQ(swept.Points().count, 4);
  RibbonRenderRecord record;
  swept.effect->Draw(RibbonDrawContext{}, RibbonView{}, record);
  ASSERT_EQ(swept.effect->segments.count, 2);
  EXPECT_EQ(swept.effect->pendingBreak, 0);
  swept.effect->Draw(RibbonDrawContext{}, RibbonView{}, record);
  EXPECT_EQ(swept.effect->segments.count, 2) << "one break per band";
  swept.effect->ShowAll();
  EXPECT_FALSE(swept.effect->IsStopping());
  swept.effect->AddPair(Float3{5, 0, 0}, Float3{5, 1, 0});
  EXPECT_EQ(swept.Points(0).count, 4);
  EXPECT_EQ(swept.Points(1).count, 2);
  EXPECT_EQ(swept.Points(1).At(0).distance, 0.0f) << "a new band starts at its own first pair";
}

// Each tick samples the edges: the renderer's tick is what follows them.
TEST(SweptRibbon, OnceTheRibbonModuleStartedItsTicksFollowItsTwoEdgeEntities) {
  EntityScriptFixture fixture;
  std::vector<Entity*> entities;
  ScriptRef a = fixture.AnchoredEntity({0, 0, 0}, &entities);
  ScriptRef b = fixture.AnchoredEntity({0, 2, 0}, &entities);
  entities.push_back(Entity::Create("loose"));
  ScriptRef loose = fixture.EntityObject(entities.back());  // follows nothing
  Made<SweptRibbonEffect, SweptRibbonSettings> swept;
  swept.settings->pointSpacing = 100.0f;
  swept.effect->SetEdges(a, b);
  const HookSlot* slot = FindHookSlot("RibbonEdgePositionSource");
  ASSERT_NE(slot, nullptr);
  ASSERT_TRUE(swept.effect->Tick(RibbonFrame{}, 0.01f));
  EXPECT_EQ(swept.effect->segments.count, 0) << "no pair before the module starts";

  EmitterShapeModule::Init();
  EXPECT_TRUE(slot->installed());
  ASSERT_TRUE(swept.effect->Tick(RibbonFrame{}, 0.01f));
  ASSERT_EQ(swept.Points().count, 2);
  EXPECT_EQ(swept.Points().At(1).position.y, 2.0f);
  entities[1]->SetWorldMatrix(Matrix4::Translation({3, 0, 0}));  // a's anchor moves
  ASSERT_TRUE(swept.effect->Tick(RibbonFrame{}, 0.01f));
  ASSERT_EQ(swept.Points().count, 4);
  EXPECT_EQ(swept.Points().At(2).position.x, 3.0f);

  Float3 at;
  EXPECT_FALSE(SweptRibbonEffect::EntityEdgePosition(loose, &at)) << "an entity without an attachment";
  EXPECT_FALSE(SweptRibbonEffect::EntityEdgePosition(ScriptRef(), &at));
  fixture.vm.KillObject(b.Get());
  EXPECT_FALSE(SweptRibbonEffect::EntityEdgePosition(b, &at)) << "destroyed";
  ASSERT_TRUE(swept.effect->Tick(RibbonFrame{}, 0.01f));
  EXPECT_EQ(swept.Points().count, 4);

  EmitterShapeModule::Shutdown();
  EXPECT_FALSE(slot->installed());
  swept.effect->ClearEdges();
  for (Entity* e : entities) e->Release();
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
}  // namespace engine
