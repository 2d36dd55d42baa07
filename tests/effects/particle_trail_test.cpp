#include "effects/runtime/particle_trail.h"

#include <gtest/gtest.h>

#include <memory>
#include <vector>

#include "core/scene/model_instance.h"
#include "render/scene/culling_set.h"
#include "effects/particles/emitter_settings.h"
#include "effects/particles/particle_update_job.h"
#include "effects/runtime/effect_component.h"
#include "effects/runtime/effect_group_instance.h"
#include "effects/runtime/particle_system_instance.h"
#include "engine/script/script_environment.h"
#include "platform/scriptvm/script_vm.h"
#include "engine/script/values/script_class.h"
#include "engine/script/values/script_object.h"

namespace engine {
namespace {

// An owner object: a weak slot and an effect component.
struct FakeOwner {
  WeakRefBlock* block = nullptr;
  EffectComponent component;
};

TEST(TrailSegmentCopy, TheCopyHoldsItsOwnCountOfTheEmitter) {
  EmitterInstance* emitter = new EmitterInstance();  // count 1: ours
  {
    TrailSegment segment;
    segment.points.push_back(TrailPoint{});
    segment.Follow(emitter);
    EXPECT_EQ(emitter->RefCount(), 2);
    {
      TrailSegment copy(segment);
      EXPECT_EQ(copy.emitter, emitter);
      EXPECT_EQ(copy.points.size(), 1u);
      EXPECT_EQ(emitter->RefCount(), 3);
    }
    EXPECT_EQ(emitter->RefCount(), 2);
    TrailSegment empty;
    TrailSegment none(empty);
    EXPECT_EQ(none.emitter, nullptr);
  }
  EXPECT_EQ(emitter->RefCount(), 1);
  EmitterInstance::Release(emitter);
}

EffectOwner* AsOwner(FakeOwner* o) { return reinterpret_cast<EffectOwner*>(o); }
FakeOwner* FromOwner(EffectOwner* o) { return reinterpret_cast<FakeOwner*>(o); }

class TrailFixture : public ::testing::Test {
 protected:
  void SetUp() override {
    EffectOwnerHooks hooks;
    hooks.effectComponentOf = [](EffectOwner* o) { return &FromOwner(o)->component; };
    hooks.weakSlotOf = [](EffectOwner* o) { return &FromOwner(o)->block; };
    previous_ = SetEffectOwnerHooks(hooks);
    descriptor_ = new ParticleTrailDescriptor();
    descriptor_->segmentLength = 1.0f;
    descriptor_->lifetime = 10.0f;
    descriptor_->angleLimit = 0.1f;
    trail_ = std::make_unique<ParticleTrailInstance>();
    trail_->name = EngineString("ribbon");
    trail_->AssignDescriptor(CatalogueDescriptorRef::Adopt(descriptor_));
  }
  void TearDown() override {
    trail_.reset();
    owner_.component.instances.clear();
    WeakRefBlock::DetachTarget(&owner_.block);
    SetEffectOwnerHooks(previous_);
  }
  // A trail on the owner that follows `node`.
  void FollowNode() {
    trail_->OnAttach(AsOwner(&owner_), nullptr);
    trail_->attachNode = &node_;
    trail_->Play();
  }
  void MoveTo(float x) {
    node_.worldPosition = Float3{x, 0.0f, 0.0f};
    trail_->Update(AsOwner(&owner_), 0.1f);
  }
  std::vector<float> Xs(int32_t segment = 0) const {
    std::vector<float> xs;
    const TrailSegment* seg = trail_->Segment(segment);
    if (seg != nullptr) {
      for (const TrailPoint& p : seg->points) xs.push_back(p.position.x);
    }
    return xs;
  }

  EffectOwnerHooks previous_;
  FakeOwner owner_;
  SceneNode node_;
  ParticleTrailDescriptor* descriptor_ = nullptr;
  std::unique_ptr<ParticleTrailInstance> trail_;
};

void ExpectXs(const std::vector<float>& got, const std::vector<float>& want) {
  ASSERT_EQ(got.size(), want.size());
  for (size_t i = 0; i < want.size(); ++i) EXPECT_NEAR(got[i], want[i], 1e-4f) << i;
}

TEST_F(TrailFixture, FollowingTheOwnerMovesSubdividesAndAppends) {
  SetCurvedTrails(false);
  FollowNode();
  MoveTo(0.0f);
  ExpectXs(Xs(), {0.0f});
  MoveTo(0.5f);
  ExpectXs(Xs(), {0.0f, 0.5f});
  MoveTo(0.7f);  // a short step: the tip moves
  ExpectXs(Xs(), {0.0f, 0.7f});
  // Four segment lengths straight ahead of the point before the tip: four
  // pieces (the first replacing the tip), then the new point itself.
  MoveTo(4.0f);
  const float s = 4.0f - trail_limits::MinimumStep;
  ExpectXs(Xs(), {0.0f, s * 0.25f, s * 0.5f, s * 0.75f, s, 4.0f});
  // Backwards: one point.
  MoveTo(-2.0f);
  ExpectXs(Xs(), {0.0f, s * 0.25f, s * 0.5f, s * 0.75f, s, 4.0f, -2.0f});
  EXPECT_EQ(trail_->SegmentCount(), 1);
  // Distances grow along the ribbon; the bounds hold every point and the width.
  const TrailSegment* seg = trail_->Segment(0);
  for (size_t i = 1; i < seg->points.size(); ++i) EXPECT_GT(seg->points[i].distance, seg->points[i - 1].distance) << i;
  EXPECT_GE(seg->Length(), 4.0f + 6.0f);
  EXPECT_LE(trail_->boundsMin.x, -2.0f);
  EXPECT_GE(trail_->boundsMax.x, 4.0f);
  // The culling set holds the sphere around them and answers for the views.
  EXPECT_GE(GetCullingSet().RadiusOf(trail_->cullHandle), 3.0f);
  EXPECT_TRUE(trail_->IsVisibleInView(0));
  GetCullingSet().SetInView(trail_->cullHandle, 1, false);
  EXPECT_FALSE(trail_->IsVisibleInView(1));
  SetCurvedTrails(true);
}

TEST_F(TrailFixture, PiecesAreBoundedAndPointsExpireOrLeaveBeyondTheMaximumLength) {
  SetCurvedTrails(false);
  descriptor_->segmentLength = 0.001f;
  trail_->Play();
  trail_->AddPoint(0, Float3{0, 0, 0});
  trail_->AddPoint(0, Float3{0.0005f, 0, 0});
  trail_->AddPoint(0, Float3{1000.0f, 0, 0});
  EXPECT_EQ(Xs().size(), 2u + (trail_limits::MaxPieces - 1) + 1u);

  // Two points longer than the maximum: the first moves along the segment.
  ParticleTrailInstance& t = *trail_;
  t.FreeSegments();
  descriptor_->segmentLength = 1.0f;
  descriptor_->maximumLength = 1.0f;
  t.AddPoint(0, Float3{0, 0, 0});
  t.AddPoint(0, Float3{3, 0, 0});
  t.Update(nullptr, 0.0f);
  ExpectXs(Xs(), {2.0f, 3.0f});

  // Ageing past the lifetime empties the segment.
  descriptor_->lifetime = 0.5f;
  for (int i = 0; i < 6; ++i) t.Update(nullptr, 0.1f);
  EXPECT_TRUE(Xs().empty());
  SetCurvedTrails(true);
}

class LinkedTrail : public TrailFixture {
 protected:
  void SetUp() override {
    TrailFixture::SetUp();
    named_.trailNames.push_back(EngineString("ribbon"));
    for (auto* system : {&systemA_, &systemB_}) {
      auto* emitter = new EmitterInstance();
      emitter->settings = system == &systemA_ ? &named_ : &unnamed_;
      emitter->owner = system;
      system->cpuEmitters.push_back(emitter);
      owner_.component.instances.push_back(system);
    }
    owner_.component.instances.push_back(trail_.get());
    trail_->OnAttach(AsOwner(&owner_), nullptr);
    trail_->Play();
  }
  void TearDown() override {
    TrailFixture::TearDown();
    ReleaseCpuEmitters(systemA_.cpuEmitters);
    ReleaseCpuEmitters(systemB_.cpuEmitters);
  }
  EmitterInstance* EmitterOf(ParticleSystemInstance& system) { return system.cpuEmitters[0]; }
  void Spawn(EmitterInstance* e, std::vector<float> xs) {
    for (float x : xs) {
      ParticleRecord p{};
      p.position = Float3{x, 0.0f, 0.0f};
      e->particles.Push(p);
    }
    e->NotifyListeners(static_cast<int32_t>(xs.size()));
  }

  EmitterSettings named_;
  EmitterSettings unnamed_;
  ParticleSystemInstance systemA_;
  ParticleSystemInstance systemB_;
};

TEST_F(LinkedTrail, ListensOnlyToTheEmittersThatNameItAndFollowsEachParticle) {
  trail_->Relink();
  ASSERT_EQ(trail_->linkedEmitters.size(), 1u);
  EXPECT_EQ(trail_->linkedEmitters[0], EmitterOf(systemA_));
  EXPECT_TRUE(EmitterOf(systemB_)->listeners.empty());
  // A second relink does not listen twice.
  trail_->Relink();
  EXPECT_EQ(trail_->linkedEmitters.size(), 1u);
  EXPECT_EQ(EmitterOf(systemA_)->listeners.size(), 1u);

  Spawn(EmitterOf(systemA_), {1.0f, 2.0f});
  ASSERT_EQ(trail_->SegmentCount(), 2);
  ExpectXs(Xs(0), {1.0f});  // the oldest particle, the first segment
  ExpectXs(Xs(1), {2.0f});
  Spawn(EmitterOf(systemA_), {3.0f});
  ASSERT_EQ(trail_->SegmentCount(), 3);
  ExpectXs(Xs(2), {3.0f});
  ExpectXs(Xs(0), {1.0f, 1.0f});
  EXPECT_EQ(trail_->Segment(2)->emitter, EmitterOf(systemA_));

  // The trail goes: the emitter's entry is freed and no call reaches it.
  trail_.reset();
  EXPECT_EQ(EmitterOf(systemA_)->listeners[0], nullptr);
  Spawn(EmitterOf(systemA_), {4.0f});
  EXPECT_EQ(EmitterOf(systemA_)->RefCount(), 1);
}

// A particle system that takes a new descriptor on its owner re-links the
// owner's trails, so they follow the emitters it holds from then on.
TEST_F(LinkedTrail, AResetParticleSystemRelinksTheOwnersTrails) {
  ASSERT_TRUE(trail_->linkedEmitters.empty());
  // Without an attachment node nothing is re-linked.
  systemA_.ownerObject = AsOwner(&owner_);
  systemA_.Reset(CatalogueDescriptorRef::Adopt(new ParticleSystemDescriptor()));
  EXPECT_TRUE(trail_->linkedEmitters.empty());
  systemA_.attachNode = &node_;
  systemA_.Reset(CatalogueDescriptorRef::Adopt(new ParticleSystemDescriptor()));
  ASSERT_EQ(trail_->linkedEmitters.size(), 1u);
  EXPECT_EQ(trail_->linkedEmitters[0], EmitterOf(systemA_));
}

TEST_F(LinkedTrail, AGroupHoldingTheTrailLinksItsParticleSystems) {
  EffectGroupInstance outer;
  EffectGroupInstance inner;
  inner.children = {trail_.get(), &systemA_};
  outer.children = {&inner};
  EXPECT_TRUE(trail_->LinkGroup(&outer));
  EXPECT_EQ(trail_->linkedEmitters.size(), 1u);
  EffectGroupInstance without;
  without.children = {&systemA_};
  EXPECT_FALSE(trail_->LinkGroup(&without));
  inner.children.clear();
  outer.children.clear();
  without.children.clear();
}

TEST_F(LinkedTrail, ATrailWhoseEmittersOrOwnerAreGoneStopsAndFreesItsSegments) {
  trail_->Relink();
  Spawn(EmitterOf(systemA_), {1.0f, 2.0f});
  EmitterOf(systemA_)->stateFlags |= EmitterReleased;  // left the emitter table
  trail_->Update(AsOwner(&owner_), 0.1f);
  EXPECT_FALSE(trail_->IsPlaying());
  EXPECT_EQ(trail_->SegmentCount(), 0);
  EXPECT_TRUE(trail_->linkedEmitters.empty());
  EXPECT_EQ(EmitterOf(systemA_)->RefCount(), 1);

  // Played again on a live emitter, then the owner goes.
  EmitterOf(systemA_)->stateFlags = 0;
  trail_->Play();
  trail_->Relink();
  Spawn(EmitterOf(systemA_), {5.0f});
  ASSERT_GT(trail_->SegmentCount(), 0);
  WeakRefBlock::DetachTarget(&owner_.block);
  trail_->Update(AsOwner(&owner_), 0.1f);
  EXPECT_TRUE(trail_->Released());
  EXPECT_EQ(trail_->SegmentCount(), 0);
  EXPECT_EQ(EmitterOf(systemA_)->listeners[0], nullptr);
  // Never updated again: a relink request does nothing.
  trail_->relinkRequested = true;
  trail_->Update(AsOwner(&owner_), 0.1f);
  EXPECT_TRUE(trail_->linkedEmitters.empty());
}

TEST_F(LinkedTrail, HandlesReachTheTrailOnlyWhileItAndItsOwnerLive) {
  ScriptVm vm;
  ScriptEnvironment environment{&vm};
  ScriptEnvironment* previousEnvironment = SetScriptEnvironment(&environment);
  ClassRef handleClass = vm.CreateClass("TrailHandle");
  DefineTrailHandleClass(handleClass.Get());
  {
    ScriptRef handle;
    ASSERT_TRUE(trail_->CreateScriptHandle(&handle));
    EXPECT_EQ(TrailHandle::Resolve(&handle), trail_.get());
    TrailHandle::RequestBreak(&handle);
    EXPECT_TRUE(trail_->breakRequested);
    TrailHandle::StartNewSegment(&handle);
    EXPECT_FALSE(trail_->breakRequested);
    trail_.reset();  // the trail goes first: the handle reads nothing
    EXPECT_EQ(TrailHandle::Resolve(&handle), nullptr);
    TrailHandle::RequestBreak(&handle);
  }
  {
    ParticleTrailInstance other;
    other.OnAttach(AsOwner(&owner_), nullptr);
    ScriptRef handle;
    ASSERT_TRUE(other.CreateScriptHandle(&handle));
    WeakRefBlock::DetachTarget(&owner_.block);  // the owner goes
    EXPECT_EQ(TrailHandle::Resolve(&handle), nullptr);
  }
  TrailHandleClassSlot().Release();
  handleClass = ClassRef();
  SetScriptEnvironment(previousEnvironment);
}

// Near a camera of the particle update's views a step that would only move
// the tip is kept as a point of its own; far from every camera, or with no
// update running, the tip moves.
TEST_F(TrailFixture, NearTheUpdatesCameraAStepKeepsItsOwnPoint) {
  SetCurvedTrails(false);
  descriptor_->nearCameraDistance = 1.0f;
  struct Case {
    bool updateRuns;
    Float3 camera;
    std::vector<float> xs;
  };
  const Case cases[] = {
      {false, Float3{}, {0.0f, 1.0f}},
      {true, Float3{0.5f, 0.0f, -1.0f}, {0.0f, 0.5f, 1.0f}},
      {true, Float3{100.0f, 0.0f, 0.0f}, {0.0f, 1.0f}},
  };
  for (const Case& c : cases) {
    if (c.updateRuns) {
      ASSERT_TRUE(StartParticleUpdateJob(nullptr));
      GetParticleUpdateJob()->SetCameraView(c.camera, Float3{0.0f, 0.0f, 1.0f});
      GetParticleUpdateJob()->PrepareFrame();
    }
    trail_->FreeSegments();
    trail_->Play();
    // A step shorter than a segment from the point before the tip, with
    // fewer than three points: away from a camera the tip moves to it.
    for (float x : {0.0f, 0.5f, 1.0f}) trail_->AddPoint(0, Float3{x, 0.0f, 0.0f});
    ExpectXs(Xs(), c.xs);
    if (c.updateRuns) StopParticleUpdateJob();
  }
  // A job of its own, gone after one prepare, takes its views with it.
  {
    ParticleUpdateJob job;
    job.SetCameraView(Float3{0.5f, 0.0f, -1.0f}, Float3{0.0f, 0.0f, 1.0f});
    job.PrepareFrame();
  }
  trail_->FreeSegments();
  trail_->Play();
  for (float x : {0.0f, 0.5f, 1.0f}) trail_->AddPoint(0, Float3{x, 0.0f, 0.0f});
  ExpectXs(Xs(), {0.0f, 1.0f});
  SetCurvedTrails(true);
}

TEST_F(TrailFixture, StartNewSegmentReusesAnEmptyOneAndABreakDropsPoints) {
  trail_->Play();
  trail_->AddPoint(0, Float3{0, 0, 0});
  trail_->RequestBreak();
  trail_->AddPoint(0, Float3{5, 0, 0});
  EXPECT_EQ(Xs().size(), 1u);
  trail_->StartNewSegment();
  EXPECT_FALSE(trail_->breakRequested);
  EXPECT_EQ(trail_->currentSegment, 1);
  EXPECT_EQ(trail_->SegmentCount(), 2);
  trail_->StartNewSegment();  // segment 1 is still empty
  EXPECT_EQ(trail_->SegmentCount(), 2);
}

}  // namespace
}  // namespace engine
