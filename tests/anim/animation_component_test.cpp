#include <cmath>
#include <cstring>
#include <memory>

#include "anim/animation_component.h"
#include "anim/animation_component_desc.h"
#include "anim/animation_module.h"
#include "anim_test_support.h"
#include "core/components/animated_model.h"
#include "core/entity/entity.h"
#include "core/entity/entity_world.h"
#include "physics/physics_settings.h"
#include "core/jobs/frame_pacing.h"

namespace engine {
namespace {

using animtest::AnimWorld;
using animtest::StandardDefinition;

InternedString Name(const char* text) { return InternedString::FromCString(text); }

// The signed angle about an axis answers only a real angle: without one the
// caller's preset stays (the aim constraint writes its preset yaw then).
TEST(SignedAngleTest, AnAngleIsWrittenOnlyWhenThereIsOne) {
  const float nan = std::nanf("");
  struct Case {
    Float3 from;
    Float3 to;
    Float3 axis;
    bool found;
    float angle;
  };
  const Case cases[] = {
      {{0, 0, 1}, {1, 0, 0}, {0, 1, 0}, true, 1.57079633f},
      {{0, 0, 1}, {-1, 0, 0}, {0, 1, 0}, true, -1.57079633f},
      {{0, 1, 0}, {1, 0, 0}, {0, 1, 0}, false, 7.0f},  // from along the axis
      {{0, 0, 1}, {1, 0, 0}, {0, 0, 0}, false, 7.0f},  // no axis
      {{nan, 0, 1}, {1, 0, 0}, {0, 1, 0}, false, 7.0f},
      {{0, 0, 1}, {1, nan, 0}, {0, 1, 0}, false, 7.0f},
  };
  for (const Case& c : cases) {
    float angle = 7.0f;
    EXPECT_EQ(SignedAngleAround(c.from, c.to, c.axis, &angle), c.found) << c.angle;
    EXPECT_NEAR(angle, c.angle, 1e-5f);
  }
}

TEST(FrameListTest, SlotsBeyondTheStorageAreDropped) {
  FrameList list(3);
  ASSERT_TRUE(list.Reserve(0));
  EXPECT_EQ(list.Capacity(), 3);
  int items[5];
  for (int i = 0; i < 5; ++i) EXPECT_EQ(list.Push(&items[i]), i < 3) << i;
  EXPECT_EQ(list.Count(), 3);
  EXPECT_EQ(list.At(2), &items[2]);
  list.Reset();
  EXPECT_EQ(list.Count(), 0);
  ASSERT_TRUE(list.Reserve(5));  // sized from the job's count before it runs
  for (int i = 0; i < 5; ++i) EXPECT_TRUE(list.Push(&items[i]));
  EXPECT_EQ(list.Count(), 5);
}

class AnimationComponentTest : public AnimWorld {
 protected:
  void SetUp() override {
    AnimWorld::SetUp();
    SetAnimationManager(&manager_);
    ASSERT_TRUE(CreateAnimationComponentPart(false));
    savedDelta_ = FrameDeltaTime;
    FrameDeltaTime = 1.0f;
  }
  void TearDown() override {
    FrameDeltaTime = savedDelta_;
    DestroyAnimationComponentPart();
    SetAnimationManager(nullptr);
    AnimWorld::TearDown();
  }

  // An entity with an animated three-node model playing `asset`.
  AnimationComponent* MakeComponent(const char* asset) {
    entity_ = Entity::Create("animated");
    model_.reset(MakeModel({"hip", "knee"}));
    auto* component = new AnimationComponent();
    component->SetEntity(entity_);
    EXPECT_TRUE(component->SetModel(model_.get(), Name(asset)));
    return component;
  }
  void Finish(AnimationComponent* component) {
    component->Detach();
    AnimationComponent::Release(component);
    if (entity_ != nullptr) entity_->Release();
    entity_ = nullptr;
  }

  Entity* entity_ = nullptr;
  std::unique_ptr<ModelInstance> model_;
  float savedDelta_ = 0.0f;
};

TEST_F(AnimationComponentTest, DefaultsAndAttachment) {
  WriteAsset("walker", StandardDefinition());
  AnimationComponent* component = MakeComponent("walker");
  EXPECT_TRUE(component->rootMotion);
  EXPECT_TRUE(component->turnRulesEnabled);
  EXPECT_TRUE(component->optionC);
  EXPECT_EQ(component->valueA, 50.0f);
  EXPECT_EQ(component->sizeThreshold, 6.0f);
  EXPECT_EQ(component->rootBlend, 11.0f);
  EXPECT_EQ(component->restoreDuration, -1.0f);
  EXPECT_EQ(component->restoreRemaining, -1.0f);
  EXPECT_TRUE(component->playing);
  EXPECT_FALSE(component->physicsDriven);
  EXPECT_TRUE(component->inAdvanceJob);
  EXPECT_EQ(component->entityHook.restingFrames, -1);
  EXPECT_EQ(component->refCount.load(), 1);
  ASSERT_EQ(entity_->ComponentCount(), 2);
  EXPECT_EQ(entity_->ComponentAt(0), component);
  EXPECT_EQ(entity_->ComponentOrderAt(0), 2);
  EXPECT_EQ(entity_->ComponentAt(1), &component->entityHook);
  EXPECT_EQ(entity_->ComponentOrderAt(1), 6);
  EXPECT_EQ(manager_.GetInstanceCount(), 1);
  Finish(component);
  EXPECT_EQ(manager_.GetInstanceCount(), 0);
  EXPECT_EQ(manager_.GetAssetCount(), 0);
}

// A new entity by name takes the component and its hook out of the old
// entity's list, which may live on under another holder's count.
TEST_F(AnimationComponentTest, ANewEntityByNameLeavesTheOldEntitysList) {
  WriteAsset("walker", StandardDefinition());
  AnimationComponent* component = MakeComponent("walker");
  ASSERT_EQ(entity_->ComponentCount(), 2);
  component->CreateEntity("second");
  EXPECT_EQ(entity_->ComponentCount(), 0) << "the old entity lists neither the component nor its hook";
  Entity* created = component->GetEntity();
  ASSERT_NE(created, nullptr);
  ASSERT_NE(created, entity_);
  ASSERT_EQ(created->ComponentCount(), 2);
  EXPECT_EQ(created->ComponentAt(0), component);
  EXPECT_EQ(created->ComponentAt(1), &component->entityHook);
  EXPECT_EQ(created->GetWorld(), GetAltWorld());
  Finish(component);
}

TEST_F(AnimationComponentTest, OneFrameMovesTurnsAndPosesTheEntity) {
  AnimationDefinitionDesc desc = StandardDefinition();
  AnimFrameDesc& frame = desc.layers[0].frames[0];
  frame.rootTranslation[2] = 2.0f;  // forward in the entity's own axes
  frame.translations[0] = 5.0f;     // hip
  WriteAsset("walker", desc);
  AnimationComponent* component = MakeComponent("walker");
  // The entity faces +x: its z row is (1, 0, 0).
  Matrix4 world;
  world.m[0][0] = 0;
  world.m[0][2] = -1;
  world.m[2][0] = 1;
  world.m[2][2] = 0;
  entity_->SetWorldMatrix(world);

  component->Advance();  // the advance job's step
  EXPECT_TRUE(component->advanced);
  entity_->UpdateTransform();  // apply step, then the hook step
  const Matrix4& moved = entity_->WorldMatrix();
  EXPECT_NEAR(moved.m[3][0], 2.0f, 1e-5f);
  EXPECT_NEAR(moved.m[3][2], 0.0f, 1e-5f);
  EXPECT_NEAR(component->rootSpeed, 2.0f, 1e-5f);
  EXPECT_EQ(model_->NodeAt(0)->pose.m[3][0], 5.0f);
  float root[3];
  component->instance->GetRootPosition(root);
  EXPECT_NEAR(root[0], 2.0f, 1e-5f);

  // A zero step advances nothing.
  FrameDeltaTime = 0.0f;
  component->Advance();
  EXPECT_FALSE(component->advanced);
  Finish(component);
}

// An entity whose updates run at a period of their own animates at its own
// step: not at all in a frame its update does not run, by its step's time
// in one that does.
TEST_F(AnimationComponentTest, AnEntityWithAnUpdatePeriodAnimatesAtItsOwnStep) {
  AnimationDefinitionDesc desc = StandardDefinition();
  desc.layers[0].frames[0].rootTranslation[2] = 2.0f;
  WriteAsset("walker", desc);
  AnimationComponent* component = MakeComponent("walker");
  entity_->updateTimer.period = 0.5f;
  entity_->updateTimer.stepTime = 0.0f;
  component->Advance();
  EXPECT_FALSE(component->advanced) << "no update of its own this frame";
  entity_->UpdateTransform();
  EXPECT_EQ(entity_->WorldMatrix().m[3][2], 0.0f);
  entity_->updateTimer.stepTime = 0.25f;
  component->Advance();
  EXPECT_TRUE(component->advanced);
  entity_->UpdateTransform();
  EXPECT_NEAR(entity_->WorldMatrix().m[3][2], 0.5f, 1e-5f) << "2 units a second for its 0.25 s, not the frame's 1 s";
  EXPECT_NEAR(component->rootSpeed, 2.0f, 1e-5f);
  entity_->updateTimer.period = -1.0f;
  Finish(component);
}

TEST_F(AnimationComponentTest, TurnRulesFollowTagsAndTurnTowardTheTarget) {
  AnimationDefinitionDesc desc = StandardDefinition();
  desc.layers[0].frames[0].events = {6};  // walk: step and land active
  WriteAsset("walker", desc);
  AnimationComponent* component = MakeComponent("walker");
  component->Advance();
  entity_->UpdateTransform();
  ASSERT_TRUE(component->IsTagActive(Name("step"), true));
  EXPECT_FALSE(component->IsTagActive(Name("ghost"), false));

  component->lookTarget = Float3{1, 0, 0};
  const TurnRule blocked{1, Name("step"), Name("land"), 100.0f, 0.0f, 4.0f, 0.0f};
  ASSERT_TRUE(component->AddTurnRule(blocked));
  Matrix4 m;
  component->ApplyTurnRules(1.0f, &m);
  EXPECT_EQ(m.m[2][2], 1.0f);  // the unless tag wins: not turned

  const TurnRule turn{1, Name("step"), Name("ghost"), 100.0f, 0.0f, 4.0f, 0.0f};
  ASSERT_TRUE(component->AddTurnRule(turn));
  component->ApplyTurnRules(1.0f, &m);
  EXPECT_NEAR(m.m[2][0], 1.0f, 1e-5f);  // z row now along the target
  EXPECT_NEAR(m.m[2][2], 0.0f, 1e-5f);

  // A dead zone wider than the angle, a target along the up row and a slow
  // turn: the first two leave the matrix, the last turns part of the way.
  Matrix4 still;
  const TurnRule dead{1, Name("step"), InternedString(), 100.0f, 2.0f, 4.0f, 0.0f};
  component->TurnToward(1.0f, dead, &still);
  EXPECT_EQ(still.m[2][2], 1.0f);
  component->lookTarget = Float3{0, 1, 0};
  component->TurnToward(1.0f, turn, &still);
  EXPECT_EQ(still.m[2][2], 1.0f);
  component->lookTarget = Float3{1, 0, 0};
  const TurnRule slow{1, Name("step"), InternedString(), 0.5f, 0.0f, 4.0f, 0.0f};
  component->TurnToward(1.0f, slow, &still);
  EXPECT_GT(still.m[2][0], 0.0f);
  EXPECT_LT(still.m[2][0], 1.0f);

  // A rule of the defaults a script's new rule takes turns a quarter turn
  // over several frames of 1/30 s, not at once, and gets there.
  const TurnRule standard{1, Name("step"), InternedString(), DefaultTurnSpeed, 0.0f, DefaultTurnMaxAngle, 0.0f};
  Matrix4 facing;
  component->TurnToward(1.0f / 30, standard, &facing);
  EXPECT_LT(facing.m[2][0], 0.9f) << "one frame turns part of the way";
  for (int i = 0; i < 30; ++i) component->TurnToward(1.0f / 30, standard, &facing);
  EXPECT_NEAR(facing.m[2][0], 1.0f, 1e-3f) << "a second later it faces the target";
  Finish(component);
}

// A script's rule with a speed, dead zone or largest angle that is no
// number leaves the entity unturned through the frame's apply step, and the
// entity's matrix stays a matrix.
// The arena size comes from the stored description: a negative one (some
// four gigabytes once unsigned) or one beyond the bound makes no instance,
// and the asset is given back; a sound size binds as before.
TEST_F(AnimationComponentTest, AnArenaSizeOutOfRangeMakesNoInstance) {
  WriteAsset("walker", StandardDefinition());
  entity_ = Entity::Create("animated");
  model_.reset(MakeModel({"hip", "knee"}));
  auto* component = new AnimationComponent();
  component->SetEntity(entity_);
  for (int32_t size : {-1000, -1, static_cast<int32_t>(MaxInstanceArenaSize) + 1}) {
    SCOPED_TRACE(size);
    component->Descriptor()->arenaSize = size;
    EXPECT_FALSE(component->SetModel(model_.get(), Name("walker")));
    EXPECT_EQ(component->instance, nullptr);
    EXPECT_EQ(manager_.GetInstanceCount(), 0);
    EXPECT_EQ(manager_.GetAssetCount(), 0) << "the asset taken for the instance is given back";
    component->SetModel(nullptr);
  }
  component->Descriptor()->arenaSize = 20000;
  EXPECT_TRUE(component->SetModel(model_.get(), Name("walker")));
  EXPECT_EQ(manager_.GetInstanceCount(), 1);
  Finish(component);
}

TEST_F(AnimationComponentTest, ARuleOfNoNumbersLeavesTheEntityUnturned) {
  AnimationDefinitionDesc desc = StandardDefinition();
  desc.layers[0].frames[0].events = {6};  // walk: step active
  WriteAsset("walker", desc);
  AnimationComponent* component = MakeComponent("walker");
  component->Advance();
  entity_->UpdateTransform();
  ASSERT_TRUE(component->IsTagActive(Name("step"), true));
  component->lookTarget = Float3{1, 0, 0};
  const float nan = std::nanf("");
  const float inf = INFINITY;
  struct Case {
    TurnRule rule;
    bool turns;  // an endless speed turns at once; no number as the largest angle compares false
  };
  const Case cases[] = {
      {{1, Name("step"), InternedString(), nan, 0.0f, 4.0f, 0.0f}, false},
      {{1, Name("step"), InternedString(), inf, 0.0f, 4.0f, 0.0f}, true},
      {{1, Name("step"), InternedString(), 100.0f, nan, 4.0f, 0.0f}, false},
      {{1, Name("step"), InternedString(), nan, 0.0f, nan, 0.0f}, false},
      {{1, Name("step"), InternedString(), 100.0f, 0.0f, nan, 0.0f}, true},
  };
  for (const Case& c : cases) {
    const TurnRule& rule = c.rule;
    SCOPED_TRACE(::testing::Message() << "speed " << rule.speed << " dead zone " << rule.deadZone << " largest "
                                      << rule.maxAngle);
    entity_->SetWorldMatrix(Matrix4());
    component->turnRules.count = 0;
    ASSERT_TRUE(component->AddTurnRule(rule));
    component->Advance();
    entity_->UpdateTransform();
    const Matrix4& w = entity_->WorldMatrix();
    for (int r = 0; r < 4; ++r) {
      for (int k = 0; k < 3; ++k) EXPECT_TRUE(std::isfinite(w.m[r][k])) << r << "," << k;
    }
    EXPECT_NEAR(w.m[2][c.turns ? 0 : 2], 1.0f, 1e-5f);
  }
  Finish(component);
}

// Attaching moves the entity into the alternate world, whose update runs
// after the advance job: the job's step advances it there (an entity of the
// default world would wait for its own transform update instead).
TEST_F(AnimationComponentTest, AttachingMovesTheEntityIntoTheAlternateWorld) {
  ASSERT_TRUE(InitAnimatedModels());
  ASSERT_NE(GetAltWorld(), nullptr);
  AnimationDefinitionDesc desc = StandardDefinition();
  desc.layers[0].frames[0].translations[0] = 5.0f;  // hip
  WriteAsset("walker", desc);
  AnimationComponent* component = MakeComponent("walker");
  EXPECT_EQ(entity_->GetWorld(), GetAltWorld());
  component->Advance();
  EXPECT_TRUE(component->advanced);
  entity_->UpdateTransform();
  EXPECT_EQ(model_->NodeAt(0)->pose.m[3][0], 5.0f) << "the world's update applied the advanced pose";
  Finish(component);
  ShutdownAnimatedModels();
}

// The advance step hands an entity outside the default world between
// worlds while physics does not simulate: a physics-driven one into the
// world registered under the physics entity world's name, another back into
// the alternate world; a component that keeps its world moves nothing, and
// while physics simulates its step places the entities.
TEST_F(AnimationComponentTest, TheAdvanceStepHandsTheEntityBetweenWorlds) {
  ASSERT_TRUE(InitAnimatedModels());
  EntityWorld elsewhere;
  EntityWorld ragdoll;
  const InternedString ragdollName = InternedString::FromCString(PhysicsEntityWorldName);
  ASSERT_TRUE(RegisterWorldName(ragdollName, &ragdoll));
  // The part finds the world when it is made, as at the module's start.
  DestroyAnimationComponentPart();
  ASSERT_TRUE(CreateAnimationComponentPart(false));
  WriteAsset("walker", StandardDefinition());
  struct Case {
    const char* what;
    int32_t state;
    bool keepWorld;
    bool physicsActive;
    EntityWorld* expected;
  } cases[] = {
      {"animation-driven", 0, false, false, GetAltWorld()},
      {"physics-driven", 1, false, false, &ragdoll},
      {"kept", 1, true, false, &elsewhere},
      {"physics simulates", 1, false, true, &elsewhere},
  };
  for (const Case& c : cases) {
    AnimationComponent* component = MakeComponent("walker");
    entity_->SetWorld(&elsewhere, true);  // as a physics component moves it
    component->keepWorld = c.keepWorld;
    SetPhysicsSimulationActive(c.physicsActive);
    AnimationGraphRuntime::SetPhysicsState(component->instance->runtime, c.state);
    component->Advance();
    EXPECT_EQ(entity_->GetWorld(), c.expected) << c.what;
    AnimationGraphRuntime::SetPhysicsState(component->instance->runtime, 0);
    SetPhysicsSimulationActive(false);
    Finish(component);
  }
  EXPECT_TRUE(UnregisterWorldName(ragdollName));
  ShutdownAnimatedModels();
}

// Without a physics world nothing simulates: the frame-begin pass says so
// to the frame's steps, whatever was set before.
TEST_F(AnimationComponentTest, TheFrameBeginPassTakesWhetherPhysicsSimulates) {
  SetPhysicsSimulationActive(true);
  AnimationFrameBeginPass();
  EXPECT_FALSE(GetAnimationComponentPart()->physicsActive);
}

TEST_F(AnimationComponentTest, ACandidateHeldOnlyByTheListIsReleasedAtTheFrameEnd) {
  WriteAsset("walker", StandardDefinition());
  AnimationComponent* component = MakeComponent("walker");
  SetPhysicsSimulationActive(true);
  component->AddListCount();  // the count the candidate list holds
  component->physicsDriven = true;
  AnimationGraphRuntime::SetPhysicsState(component->instance->runtime, 1);
  component->Advance();
  AnimationComponentPart* part = GetAnimationComponentPart();
  ASSERT_EQ(part->physicsCandidates.Count(), 1);
  // The owner lets go; only the list holds it now.
  component->Detach();
  AnimationComponent::Release(component);
  entity_->Release();
  entity_ = nullptr;
  EXPECT_EQ(manager_.GetInstanceCount(), 1);
  AnimationFrameEndPass();
  EXPECT_EQ(manager_.GetInstanceCount(), 0);
  EXPECT_EQ(part->physicsCandidates.Count(), 0);
  EXPECT_EQ(part->physicsDrivenList.count, 0);
}

TEST_F(AnimationComponentTest, WithoutModelNothingAdvancesButCandidatesAreKept) {
  auto* component = new AnimationComponent();
  component->physicsDriven = true;
  component->Advance();
  EXPECT_FALSE(component->advanced);
  EXPECT_EQ(component->rootSpeed, 0.0f);
  EXPECT_EQ(GetAnimationComponentPart()->physicsCandidates.Count(), 1);
  AnimationFrameResetPass();
  EXPECT_EQ(GetAnimationComponentPart()->physicsCandidates.Count(), 0);
  component->physicsDriven = false;
  AnimationComponent::Release(component);
}

TEST_F(AnimationComponentTest, AStoppedInstanceIsFinishedByThePostJobsPass) {
  WriteAsset("walker", StandardDefinition());
  AnimationComponent* component = MakeComponent("walker");
  component->SetPlaying(0);
  component->Advance();
  EXPECT_FALSE(component->advanced);  // stopped and animation-driven: nothing to do
  AnimationGraphRuntime::SetPhysicsState(component->instance->runtime, 1);
  component->Advance();  // physics-driven instances advance anyway
  EXPECT_TRUE(component->advanced);
  ASSERT_EQ(GetAnimationComponentPart()->finalizeList.Count(), 1);
  const uint32_t before = AnimationGraphRuntime::GetStepCounter(component->instance->runtime);
  AnimationPostJobsPass();
  EXPECT_EQ(AnimationGraphRuntime::GetStepCounter(component->instance->runtime), before + 1);
  EXPECT_EQ(GetAnimationComponentPart()->finalizeList.Count(), 0);
  Finish(component);
}

TEST_F(AnimationComponentTest, AStoppedInstanceWaitsOnlyWhileAnimationDriven) {
  WriteAsset("walker", StandardDefinition());
  AnimationComponent* component = MakeComponent("walker");
  component->SetPlaying(0);
  // Any physics state but 0 (driven, or on its way back) keeps it advancing.
  const struct {
    int32_t state;
    bool advances;
  } cases[] = {{0, false}, {1, true}, {2, true}, {0, false}};
  for (const auto& c : cases) {
    AnimationGraphRuntime::SetPhysicsState(component->instance->runtime, c.state);
    component->Advance();
    EXPECT_EQ(component->advanced, c.advances) << "state " << c.state;
  }
  AnimationPostJobsPass();
  Finish(component);
}

TEST_F(AnimationComponentTest, AFlaggedComponentThatIsGoingStartsNoRestCount) {
  SetPhysicsSimulationActive(true);
  auto* releasing = new AnimationComponent();
  releasing->OnFirstRefreshRequest();  // flagged: the list holds a count
  releasing->releasePending = 1;
  auto* dropped = new AnimationComponent();
  dropped->OnFirstRefreshRequest();
  AnimationComponent::Release(dropped);  // only the list holds it now
  AnimationFrameEndPass();
  EXPECT_EQ(GetRestingComponentCount(), 0);
  EXPECT_EQ(releasing->entityHook.restingFrames, -1);
  EXPECT_EQ(releasing->refreshA, 0);
  EXPECT_EQ(releasing->refCount.load(), 1);
  releasing->releasePending = 0;
  AnimationComponent::Release(releasing);
}

}  // namespace
}  // namespace engine
