#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <tuple>
#include <utility>

#include "bone_test_support.h"
#include "core/entity/entity.h"
#include "core/model_test_support.h"
#include "core/objects/models/model_attachment.h"
#include "gameobjects/bones/bone_sway.h"
#include "gameobjects/bones/spring_bones.h"

namespace engine {
namespace {

using bonetest::AddNode;
using bonetest::Node;

// With this stiffness, unit mass and a unit step from rest, one fourth-order
// step lands the node on its goal: 1 - x/2 + x^2/24 = 0.
const float LandingStiffness = 6.0f - std::sqrt(12.0f);

struct SpringFixture : ::testing::Test {
  void SetUp() override {
    AddNode(model, "root", -1, {0, 0, 0});
    AddNode(model, "tip", 0, {1, 0, 0});
    AddNode(model, "lone", -1, {5, 5, 5});
    settings = new SpringBoneSettings();
    SpringBoneNodeSettings tip;
    tip.name = EngineString("tip");
    tip.noOrient = true;
    settings->nodeSettings.push_back(tip);
    set.timeScale = 1.0f;
  }
  void TearDown() override { CountedObject::Release(settings); }
  SpringBoneNodeSettings& Tip() { return settings->nodeSettings[0]; }
  void Bind() {
    set.SetSettings(settings);
    set.SetModel(&model);
  }
  Float3 TipPosition() { return Node(model, "tip")->world.GetTranslation(); }

  ModelInstance model;
  SpringBoneSettings* settings = nullptr;
  SpringBoneSet set;
};

TEST_F(SpringFixture, RecordsFollowSettingsAndModel) {
  SpringBoneNodeSettings missing;
  missing.name = EngineString("nothing");
  settings->nodeSettings.push_back(missing);
  SpringBoneNodeSettings root;  // no parent: skipped
  root.name = EngineString("lone");
  settings->nodeSettings.push_back(root);
  set.SetSettings(settings);
  EXPECT_TRUE(set.nodes.empty());
  set.Step(0.1f);  // no model: nothing
  set.SetModel(&model);
  ASSERT_EQ(set.nodes.size(), 1u);
  EXPECT_EQ(set.nodes[0].node, Node(model, "tip"));
  EXPECT_EQ(set.nodes[0].position.x, 1.0f);
  EXPECT_EQ(set.nodes[0].velocity.x, 0.0f);
  EXPECT_EQ(set.nodes[0].clearance, 0.0f);
}

TEST_F(SpringFixture, BendTurnsTheGoalTowardTheHangDirection) {
  Tip().stiffness = LandingStiffness;
  for (const auto& [bend, x, y] : {std::tuple{1.0f, 0.0f, -1.0f}, std::tuple{0.5f, 0.70710678f, -0.70710678f},
                                   std::tuple{3.0f, 0.0f, -1.0f}, std::tuple{-1.0f, 1.0f, 0.0f}}) {
    Tip().bend = bend;
    Bind();
    set.Step(1.0f);
    EXPECT_NEAR(TipPosition().x, x, 2e-3f) << bend;
    EXPECT_NEAR(TipPosition().y, y, 2e-3f) << bend;
    EXPECT_NEAR(Length(TipPosition()), 1.0f, 1e-5f);  // the animated distance
  }
}

TEST_F(SpringFixture, TheNodeTurnsTowardItsSimulatedDirection) {
  for (const auto& [maxAngle, degrees] : {std::pair{0.0f, 90.0f}, std::pair{10.0f, 10.0f}}) {
    Tip().maxAngle = maxAngle;
    Bind();
    set.nodes[0].position = {0, 1, 0};  // simulated straight up
    set.Step(0.1f);
    const Float3 p = TipPosition();
    EXPECT_NEAR(std::atan2(p.y, p.x) * kRadiansToDegrees, degrees, 1e-2f) << maxAngle;
    EXPECT_EQ(set.nodes[0].clearance, NoContactClearance);
  }
}

TEST_F(SpringFixture, BadVelocitiesAreZeroedAndNeverReachTheMatrix) {
  Bind();
  for (float bad : {1e9f, std::numeric_limits<float>::infinity(), std::nanf("")}) {
    set.nodes[0].velocity = {bad, 0, 0};
    set.Step(0.1f);
    EXPECT_EQ(set.nodes[0].velocity.x, 0.0f) << bad;
    const Float3 p = TipPosition();
    EXPECT_TRUE(std::isfinite(p.x) && std::isfinite(p.y) && std::isfinite(p.z)) << bad;
  }
  // A mass at or below epsilon skips the spring: the node stays put.
  Tip().mass = 0.0f;
  Bind();
  set.nodes[0].velocity = {3, 0, 0};
  set.Step(0.1f);
  EXPECT_NEAR(TipPosition().x, 1.0f, 1e-6f);
}

TEST_F(SpringFixture, CollidersPushOutAndSetTheClearance) {
  AddNode(model, "c0", 0, {0.5f, -1, 0.1f});
  AddNode(model, "c1", 0, {0.5f, 1, 0.1f});
  // The deepest of two hits wins.
  settings->colliderSettings.push_back({EngineString("c0"), EngineString("c1"), 0.75f, false});
  settings->colliderSettings.push_back({EngineString("nope"), EngineString("c1"), 0.1f, false});
  Bind();
  ASSERT_EQ(set.colliders.size(), 2u);
  set.colliders[1].second = nullptr;  // a degenerate far collider at the origin
  set.Step(0.1f);
  EXPECT_EQ(set.nodes[0].clearance, 0.0f);
  const Float3 p = TipPosition();
  EXPECT_NEAR(Distance(p, Float3{0.5f, p.y, 0.1f}), 0.75f, 1e-4f);

  CollisionsDisabled = true;
  Bind();
  set.Step(0.1f);
  CollisionsDisabled = false;
  EXPECT_EQ(set.nodes[0].clearance, NoContactClearance);
}

TEST_F(SpringFixture, DriftAndParentOrientation) {
  Tip().noOrient = false;
  Tip().stiffness = LandingStiffness;
  Tip().bend = 1.0f;
  Bind();
  set.Step(1.0f);
  // The parent's first axis now points at the tip (straight down).
  const Matrix4& root = Node(model, "root")->world;
  EXPECT_NEAR(root.m[0][1], -1.0f, 2e-3f);
  EXPECT_NEAR(Length(Float3{root.m[1][0], root.m[1][1], root.m[1][2]}), 1.0f, 1e-5f);  // scale kept

  Tip().flipAxis = true;
  Tip().bend = 0.0f;
  Tip().stiffness = 0.0f;
  bonetest::UpdateAll(model);
  Bind();
  DriftEnabled = true;
  const Float3 drift = DriftVelocity;
  DriftVelocity = {0, 10, 0};
  set.Step(0.1f);  // the simulated point lags to (1, -1, 0): a 45 degree turn
  DriftEnabled = false;
  DriftVelocity = drift;
  const Float3 p = TipPosition();
  EXPECT_NEAR(std::atan2(p.y, p.x) * kRadiansToDegrees, -10.0f, 1e-2f);  // limited to maxAngle
  EXPECT_LT(root.m[0][0], 0.0f);  // the first axis points away from the tip
}

TEST_F(SpringFixture, SwayChainsAreHandedTheRecords) {
  auto* sway = new BoneSwayController();
  set.SetSwayController(sway);
  CountedObject::Release(sway);
  Bind();
  EXPECT_EQ(sway->axis, 0);
  EXPECT_EQ(sway->hierarchyMode, 1);
  ASSERT_EQ(sway->chains.size(), 1u);
  EXPECT_EQ(sway->chains[0].rootBone, Node(model, "root"));
  EXPECT_EQ(sway->RefCount(), 1);
}

TEST(SpringManagerTest, SetsJoinAtTheNextPreparationOnlyWithAManager) {
  { SpringBoneSet early; }  // no manager: nothing queued, nothing to leave
  ASSERT_TRUE(CreateSpringManager());
  SpringManagerJob* manager = GetSpringManager();
  auto* set = new SpringBoneSet();
  EXPECT_EQ(manager->GetCount(), 0);
  manager->ApplyPending();
  EXPECT_EQ(manager->IndexOf(set), 0);
  manager->RunItem(0);  // no model: nothing happens
  SpringBoneSet::Release(set);
  EXPECT_EQ(manager->GetCount(), 0);
  DestroySpringManager();
  EXPECT_EQ(GetSpringManager(), nullptr);
}

}  // namespace
}  // namespace engine

namespace engine {
namespace {

// Colliders marked for the parent model follow what the own model object's
// entity hangs on: built on the model of a link that follows a model
// object, rebuilt when the link changes, and dropped when the link goes or
// its model object is destroyed.
struct SpringParentFixture : ModelFixture {};

TEST_F(SpringParentFixture, ParentModelCollidersFollowTheEntitysParentLink) {
  DeclareType("crate", "test/crate");
  DeclareType("lamp", "test/lamp");
  CompositeObject* own = Spawn("crate");
  CompositeObject* first = Spawn("lamp");
  CompositeObject* second = Spawn("lamp");
  ASSERT_NE(PartOf(own), nullptr);
  ASSERT_NE(PartOf(own)->GetEntity(), nullptr);
  auto* settings = new SpringBoneSettings();
  SpringBoneNodeSettings arm;
  arm.name = EngineString("arm");
  settings->nodeSettings.push_back(arm);
  settings->colliderSettings.push_back({EngineString("root"), EngineString("arm"), 0.5f, true});
  SpringBoneSet set;
  set.SetSettings(settings);
  set.SetModel(PartOf(own)->model);
  ASSERT_EQ(set.nodes.size(), 1u);
  EXPECT_TRUE(set.usesParentModel);
  EXPECT_FALSE(set.ParentAttachmentChanged()) << "no parent model, none built against";
  EXPECT_FALSE(set.HasParentModel());
  set.Step(0.02f);
  EXPECT_TRUE(set.colliders.empty());

  const auto hangOn = [&](CompositeObject* parent) {
    AttachmentRef link;
    const EngineString bulb("bulb");
    CreateModelAttachment(PartOf(parent), &bulb, nullptr, &link);
    ASSERT_TRUE(link);
    ASSERT_TRUE(PartOf(own)->GetEntity()->Attach(link.Get(), false));
  };
  hangOn(first);
  EXPECT_TRUE(set.ParentAttachmentChanged());
  EXPECT_TRUE(set.HasParentModel());
  set.Step(0.02f);
  ASSERT_EQ(set.colliders.size(), 1u);
  EXPECT_EQ(set.colliders[0].first, PartOf(first)->model->FindNodeByName("root"));
  EXPECT_FALSE(set.ParentAttachmentChanged());

  hangOn(second);
  set.Step(0.02f);
  ASSERT_EQ(set.colliders.size(), 1u);
  EXPECT_EQ(set.colliders[0].second, PartOf(second)->model->FindNodeByName("arm"));

  // The link stays while the model object it follows goes.
  DestroyObject(second);
  EXPECT_FALSE(set.HasParentModel()) << "the link gives no live model";
  set.Step(0.02f);
  EXPECT_TRUE(set.colliders.empty());

  hangOn(first);
  set.Step(0.02f);
  EXPECT_EQ(set.colliders.size(), 1u);
  PartOf(own)->GetEntity()->ClearParentAttachment();
  set.Step(0.02f);
  EXPECT_TRUE(set.colliders.empty());
  set.SetModel(nullptr);
  CountedObject::Release(settings);
}

}  // namespace
}  // namespace engine
