// Physics assets, physics models, bone maps, ragdolls and the body target
// queues.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <string>

#include "core/entity/entity.h"
#include "core/entity/entity_world.h"
#include "core/scene/model_instance.h"
#include "engine/log_capture.h"
#include "physics/body_binding.h"
#include "physics/body_event_hub.h"
#include "physics/physics_demo.h"
#include "physics/physics_model.h"
#include "physics/physics_module.h"
#include "physics/physics_settings.h"
#include "physics/ragdoll.h"
#include "platform/scriptvm/script_vm.h"
#include "physics_fixture.h"

namespace engine {
namespace {

using testing_physics::PhysicsSceneTest;

// Adds a script machine to the scene fixture, so that script errors raised by the components can
// be read back. The scene is already started when the test body begins.
class ModelTest : public PhysicsSceneTest {
 protected:
  void SetUp() override {
    PhysicsSceneTest::SetUp();
    // The machine is installed before the scene starts, and the previous one is kept. TearDown
    // puts that one back before the base class unloads the scene, because vm dies with the
    // fixture.
    previousVm = SetScriptVm(&vm);
    StartScene();
  }
  void TearDown() override {
    SetScriptVm(previousVm);
    PhysicsSceneTest::TearDown();
  }
  // Reads the pending error and clears it, so each call answers for the time since the last one.
  // Without the clearing, one expected error would make every later check true.
  bool ErrorRaised() {
    const bool raised = vm.GetError().code != 0;
    vm.ClearError();
    return raised;
  }
  ScriptVm vm;
  ScriptVm* previousVm = nullptr;
};

TEST(PhysicsAssetFormat, ParsesBodiesAndConstraintsWithinItsLimits) {
  phx::PhysicsAsset asset;
  ASSERT_TRUE(asset.Parse("# a crate with a lid\n"
                          "body crate box 0.5 0.5 0.5 0 0.5 0 10\n"
                          "body lid box 0.5 0.05 0.5 0 1.05 0 1\n"
                          "\n"
                          "constraint crate lid\n"));
  ASSERT_EQ(asset.bodies.size(), 2u);
  EXPECT_EQ(asset.bodies[1].name, "lid");
  ASSERT_EQ(asset.constraints.size(), 1u);
  // Constraints hold indices into the body list, not names. The lid is the second body parsed, so
  // its index is 1.
  EXPECT_EQ(asset.constraints[0].b, 1);
  const char* broken[] = {
      "body a sphere 1 0 0 0\n",             // a value short
      "body a sphere -1 0 0 0 1\n",          // no size
      "body a cone 1 0 0 0 1\n",             // no such shape
      "body a sphere 1 0 0 0 1\nconstraint a b\n",  // no body b
      "joint a b\n",
  };
  // One asset object takes all the texts, and it still holds the crate and the lid when the loop
  // begins. An empty list after the first text therefore shows that a failed parse also drops the
  // earlier content. The fourth text has a good body before its bad constraint, and that body must
  // not stay either.
  for (const char* text : broken) {
    SCOPED_TRACE(text);
    EXPECT_FALSE(asset.Parse(text));
    EXPECT_TRUE(asset.bodies.empty());
  }
  std::string many;
  // The loop includes its upper bound, so it writes MaxBodies + 1 bodies, one more than the limit.
  for (size_t i = 0; i <= phx::PhysicsAsset::MaxBodies; ++i) many += "body b" + std::to_string(i) + " sphere 1 0 0 0 1\n";
  EXPECT_FALSE(asset.Parse(many)) << "more bodies than an asset holds";
}

// Builds the text of a chain with one more body than it has constraints, spaced one unit apart
// along x. Chain(2) gives b0, b1 and b2 with the constraints b0-b1 and b1-b2. Each constraint line
// follows both bodies it names.
std::string Chain(int32_t constraints) {
  std::string text = "body b0 sphere 0.2 0 0 0 1\n";
  for (int32_t i = 1; i <= constraints; ++i) {
    text += "body b" + std::to_string(i) + " sphere 0.2 " + std::to_string(i) + " 0 0 1\n";
    text += "constraint b" + std::to_string(i - 1) + " b" + std::to_string(i) + "\n";
  }
  return text;
}

TEST_F(ModelTest, ModelsWithFewConstraintsGetTheirOwnSystemGroup) {
  for (int32_t constraints : {1, 30, 31}) {
    SCOPED_TRACE(constraints);
    // The asset is declared before the model and so is destroyed after it. Create receives only
    // its address.
    phx::PhysicsAsset asset;
    ASSERT_TRUE(asset.Parse(Chain(constraints)));
    PhysicsModelComponent model;
    model.motionTypeName = EngineString(DynamicMotionTypeName);
    ASSERT_TRUE(model.Create(&asset, nullptr, true));
    EXPECT_EQ(model.GetBodyCount(), constraints + 1);
    // The upper 16 bits of the filter word carry the system group, and zero there means that the
    // model got none.
    const uint32_t group = model.GetBody(0)->filterWord >> 16;
    EXPECT_EQ(group != 0, constraints <= MaxSystemGroupConstraints);
    EXPECT_EQ(Primary()->constraints.size(), static_cast<size_t>(constraints));
    // A model can be created once. The refused second call raises a script error, which
    // ErrorRaised also clears for the next pass.
    EXPECT_FALSE(model.Create(&asset, nullptr, true));
    EXPECT_TRUE(ErrorRaised());
  }
  EXPECT_TRUE(Primary()->bodies.empty()) << "models take their bodies out when they go";
  EXPECT_TRUE(Primary()->constraints.empty());
}

TEST_F(ModelTest, ModelSettingsReachEveryBody) {
  phx::PhysicsAsset asset;
  ASSERT_TRUE(asset.Parse(Chain(2)));
  PhysicsModelComponent model;
  EXPECT_FALSE(model.AddToWorld()) << "not created";
  EXPECT_TRUE(ErrorRaised());
  Matrix4 start = Matrix4::Translation({0, 5, 0});
  // The last argument keeps the bodies out of the world until AddToWorld is called. The start
  // matrix moves the asset's own positions: body 2 lies at y 0 in the chain, so it ends up at y 5.
  ASSERT_TRUE(model.Create(&asset, &start, false));
  EXPECT_FLOAT_EQ(model.GetBody(2)->GetTransform().position.y, 5.0f);
  EXPECT_EQ(model.GetBody(0)->motionType, phx::MotionDynamic) << "the default name keeps the asset's types";
  EXPECT_TRUE(model.SetSurfaceValueA(0.3f));
  EXPECT_TRUE(model.SetSurfaceValueA(-1.0f)) << "a negative value changes nothing";
  for (int32_t i = 0; i < 3; ++i) EXPECT_FLOAT_EQ(model.GetBody(i)->surfaceValueA, 0.3f);
  EXPECT_FLOAT_EQ(model.surfaceValueA, 0.3f);
  // Beyond the limit (the second value's limit itself included) a model's
  // value is logged and dropped, with no script error.
  for (const bool first : {true, false}) {
    LogCapture log;
    EXPECT_FALSE(first ? model.SetSurfaceValueA(MaxSurfaceValueA * 2.0f) : model.SetSurfaceValueB(MaxSurfaceValueB));
    EXPECT_EQ(log.Count(), 1u);
    EXPECT_FALSE(ErrorRaised());
  }
  // The refused value has left the bodies as they were, with the 0.3 set earlier.
  EXPECT_FLOAT_EQ(model.GetBody(1)->surfaceValueA, 0.3f);

  // This is the listener's context, so it has to outlive the registration. It counts one call for
  // the first change of type and must stay at 1 after the key is removed, although the type
  // changes again.
  int32_t heard = 0;
  const int32_t key = model.AddMotionTypeListener([](void* c) { ++*static_cast<int32_t*>(c); }, &heard);
  model.SetMotionTypeName(DynamicMotionTypeName);
  EXPECT_EQ(heard, 1);
  EXPECT_EQ(model.GetBody(1)->motionType, phx::MotionDynamic);
  model.RemoveMotionTypeListener(key);
  model.SetMotionTypeName(KeyframedMotionTypeName);
  EXPECT_EQ(heard, 1);

  // Joining the world brings in the constraints as well, here b0-b1 and b1-b2.
  ASSERT_TRUE(model.AddToWorld());
  EXPECT_EQ(Primary()->constraints.size(), 2u);
  // The order of the two names does not matter: this call says b2, b1 and the enabling one says
  // b1, b2, and both find the same constraint. The world's count goes from 2 to 1 and back to 2.
  EXPECT_TRUE(model.DisableConstraintBetween("b2", "b1"));
  EXPECT_EQ(Primary()->constraints.size(), 1u);
  // Only a direct constraint counts. b0 and b2 are connected through b1, which is not enough.
  EXPECT_FALSE(model.DisableConstraintBetween("b0", "b2")) << "no constraint joins them";
  EXPECT_TRUE(model.EnableConstraintBetween("b1", "b2"));
  EXPECT_EQ(Primary()->constraints.size(), 2u);
  ASSERT_TRUE(model.RemoveFromWorld());
  EXPECT_TRUE(Primary()->bodies.empty());
}

// The per-body settings reach every body's hub; every body's contacts and
// activations reach the model's script object, until the model goes.
TEST_F(ModelTest, BodyNoticesReachTheModelsScriptObject) {
  phx::PhysicsAsset asset;
  ASSERT_TRUE(asset.Parse(Chain(1)));
  // The model is on the heap so that it can be deleted in the middle of the test and the hub
  // looked at afterwards.
  auto* model = new PhysicsModelComponent();
  EXPECT_FALSE(model->SetContactGroup(7)) << "no bodies yet";
  EXPECT_TRUE(ErrorRaised());
  EXPECT_FALSE(model->SetContactScaling(7, 0.5f, 2.0f));
  EXPECT_TRUE(ErrorRaised());
  ASSERT_TRUE(model->Create(&asset, nullptr, false));
  ASSERT_TRUE(model->SetContactGroup(7));
  ASSERT_TRUE(model->SetContactScaling(7, 0.5f, 2.0f));
  model->SetContactMinSpeed(3.0f);
  ASSERT_TRUE(model->SetPackedValue(2.0f));
  for (int32_t i = 0; i < model->GetBodyCount(); ++i) {
    const BodyEventHub* each = BodyEventHub::Find(model->GetBody(i));
    ASSERT_NE(each, nullptr);
    EXPECT_EQ(each->contactGroup, 7);
    ASSERT_NE(each->scaling.Find(7), nullptr);
    EXPECT_FLOAT_EQ(each->scaling.Find(7)->otherScale, 2.0f);
    EXPECT_FLOAT_EQ(each->contacts.minSpeed, 3.0f);
    // The expected 0x4000 equals the upper 16 bits of 2.0f, whose 32-bit pattern is 0x40000000.
    EXPECT_EQ(model->GetBody(i)->packedValue, 0x4000);
  }
  // The contact forwarded below passes 2.0, which lies under the earlier minimum of 3 and above
  // this one of 1.
  model->SetContactMinSpeed(1.0f);
  ClassRef cls = vm.CreateClass("BodySet");
  ScriptRef self;
  vm.CreateObject(vm.ObjectAllocator(), cls, &self);
  model->scriptSelf.Assign(self.Get());
  phx::Body* kept = model->GetBody(1);
  // The extra reference keeps this body, and the hub found through it, alive after the model is
  // deleted. Without it the last checks would read a hub that may be gone.
  kept->AddReference();
  BodyEventHub* hub = BodyEventHub::Find(kept);
  ASSERT_NE(hub, nullptr);
  EXPECT_EQ(hub->userObject.GetAs<PhysicsModelComponent>(), model);
  // The queue may already hold events, so the test compares against this count. The four calls
  // that follow queue one event each, which gives before + 4.
  const int32_t before = vm.EventQueue().PendingCount();
  hub->contacts.Forward(model->GetBody(0), {0, 1, 0}, {0, 1, 0}, 2.0f);
  hub->contacts.ForwardEnd();
  hub->notify.OnActivated();
  hub->notify.OnDeactivated();
  EXPECT_EQ(vm.EventQueue().PendingCount(), before + 4);
  // The queued events are delivered while the model still exists.
  vm.EventQueue().Pump();
  delete model;
  EXPECT_TRUE(hub->contacts.listeners.Empty()) << "the model left the hubs of the bodies that outlive it";
  EXPECT_TRUE(hub->notify.listeners.Empty());
  // The reference goes last, after the final look at the hub.
  kept->RemoveReference();
}

// A skeleton of root > Hip > (Leg > Foot), and a physics asset of a
// prefixed hip, a plain leg and a body without a node.
class RagdollTest : public ModelTest {
 protected:
  void SetUp() override {
    ModelTest::SetUp();
    SceneNodeTree& nodes = skeleton.Nodes();
    // The third argument is the parent's index, with -1 for the root. Nodes are numbered in the
    // order they are added, so Hip is 1, Leg is 2 and Foot is 3, and the tests below use these
    // numbers.
    nodes.Add("root", 1, -1, {0, 0, 0});
    nodes.Add("Hip", 2, 0, {0, 1, 0});
    nodes.Add("Leg", 3, 1, {0, 0.5f, 0});
    nodes.Add("Foot", 4, 2, {0, 0, 0});
    ASSERT_TRUE(asset.Parse("body Ragdoll_Hip sphere 0.2 0 1 0 1\n"
                            "body Leg sphere 0.2 0 0.5 0 1\n"
                            "body Tail sphere 0.2 0 0 -1 1\n"
                            "constraint Ragdoll_Hip Leg\n"));
    ASSERT_TRUE(RegisterBodyTargetQueues());
  }
  void TearDown() override {
    // The queues are registered after the scene has started and go before it is unloaded, in the
    // reverse of the order in SetUp.
    UnregisterBodyTargetQueues();
    ModelTest::TearDown();
  }
  // The skeleton and the asset are members, so the models and ragdolls declared inside a test
  // body, which are given their addresses, are destroyed before them.
  ModelInstance skeleton;
  phx::PhysicsAsset asset;
};

// A skeleton that dies and is replaced by another at the same address gets
// a map of its own nodes, not the dead one's.
TEST_F(RagdollTest, ANewModelAtADeadOnesAddressGetsItsOwnBoneMap) {
  // Raw storage lets the test build two models one after the other at exactly the same address,
  // which the heap would not promise. Objects made this way need their destructors called by hand.
  alignas(ModelInstance) unsigned char storage[sizeof(ModelInstance)];
  auto* first = new (storage) ModelInstance();
  first->Nodes().Add("root", 1, -1, {0, 0, 0});
  first->Nodes().Add("Leg", 3, 0, {0, 0.5f, 0});
  // Holding this pointer to the end matters: while the old map is alive no new map can take its
  // address, so comparing it with the later one is meaningful.
  const std::shared_ptr<BoneMap> old = BoneMapCache::Get(first, &asset);
  ASSERT_NE(old, nullptr);
  // The entries follow the asset's body order. This skeleton has no hip, Leg is node 1, and Tail
  // has no node.
  EXPECT_EQ(old->layers[0].bodyToNode, (std::vector<int16_t>{-1, 1, -1}));
  first->~ModelInstance();
  auto* second = new (storage) ModelInstance();
  ASSERT_EQ(static_cast<void*>(second), static_cast<void*>(first));
  second->Nodes().Add("root", 1, -1, {0, 0, 0});
  second->Nodes().Add("Hip", 2, 0, {0, 1, 0});
  const std::shared_ptr<BoneMap> fresh = BoneMapCache::Get(second, &asset);
  ASSERT_NE(fresh, nullptr);
  EXPECT_NE(fresh, old) << "not the dead model's map";
  // Ragdoll_Hip finds the node Hip at index 1. The dead model's map had node 1 under Leg, so a
  // stale map would show at once.
  EXPECT_EQ(fresh->layers[0].bodyToNode, (std::vector<int16_t>{1, -1, -1})) << "its own skeleton's nodes";
  EXPECT_EQ(BoneMapCache::Get(second, &asset), fresh) << "and cached for it";
  second->~ModelInstance();
  // The cache is reached through static functions and outlasts the test, so its maps are dropped
  // by hand.
  BoneMapCache::Clear();
}

TEST_F(RagdollTest, BoneMapsStripThePrefixInTheFirstLayerOnly) {
  const std::shared_ptr<BoneMap> map = BoneMapCache::Get(&skeleton, &asset);
  ASSERT_NE(map, nullptr);
  EXPECT_EQ(BoneMapCache::Get(&skeleton, &asset), map) << "one map per pair";
  // Body 0 loses its prefix and finds Hip, node 1. Leg finds node 2, and Tail has no node.
  EXPECT_EQ(map->layers[0].bodyToNode, (std::vector<int16_t>{1, 2, -1}));
  // Leg stays at -1 here as well, although a node Leg exists: a body without the prefix is mapped
  // in layer 0.
  EXPECT_EQ(map->layers[1].bodyToNode, (std::vector<int16_t>{-1, -1, -1})) << "no node has the full name";
  // A body takes its node and everything below it until a later body claims a part. Hip first
  // covers nodes 1 to 3, then Leg takes over 2 and 3, so Foot resolves to body 1. The root lies
  // above both and has none.
  EXPECT_EQ(map->layers[0].nodeToBody, (std::vector<int32_t>{-1, 0, 1, 1})) << "the later body takes the subtree";
  BoneMapCache::Clear();
  EXPECT_EQ(BoneMapCache::Count(), 0);
  EXPECT_EQ(map->layers[0].bodyToNode.size(), 3u) << "a holder keeps its map";
  // The new node is the fifth, so it gets index 4. The map is then built directly, past the cache,
  // from the changed tree.
  skeleton.Nodes().Add("Ragdoll_Hip", 5, 0, {0, 0, 0});
  const std::shared_ptr<BoneMap> again = BoneMap::Build(skeleton.Nodes(), asset);
  EXPECT_EQ(again->layers[1].bodyToNode[0], 4) << "layer 1 takes the full name";
}

// One map per (skeleton, body list) pair: a second body list under the same
// skeleton and a second skeleton with the same list each get their own.
TEST_F(RagdollTest, EachSkeletonAndBodyListPairHasItsOwnMap) {
  // Maps left by an earlier test would spoil the exact counts below, so the cache starts empty.
  BoneMapCache::Clear();
  phx::PhysicsAsset other;
  ASSERT_TRUE(other.Parse("body Foot sphere 0.1 0 0 0 1\n"));
  ModelInstance second;
  second.Nodes().Add("root", 1, -1, {0, 0, 0});
  second.Nodes().Add("Foot", 4, 0, {0, 0, 0});
  // All four maps are held at once, so different pointers really mean different maps.
  const std::shared_ptr<BoneMap> a = BoneMapCache::Get(&skeleton, &asset);
  const std::shared_ptr<BoneMap> b = BoneMapCache::Get(&skeleton, &other);
  const std::shared_ptr<BoneMap> c = BoneMapCache::Get(&second, &asset);
  const std::shared_ptr<BoneMap> d = BoneMapCache::Get(&second, &other);
  ASSERT_TRUE(a && b && c && d);
  EXPECT_EQ(BoneMapCache::Count(), 4);
  EXPECT_NE(a, b);
  EXPECT_NE(a, c);
  EXPECT_EQ(BoneMapCache::Get(&skeleton, &other), b) << "found again under its skeleton";
  EXPECT_EQ(BoneMapCache::Get(&second, &asset), c);
  EXPECT_EQ(b->layers[0].bodyToNode, (std::vector<int16_t>{3}));
  // Foot is node 3 in the first skeleton and node 1 in the second. The one body therefore appears
  // in a different place in each reverse table.
  EXPECT_EQ(b->layers[0].nodeToBody, (std::vector<int32_t>{-1, -1, -1, 0}));
  EXPECT_EQ(d->layers[0].nodeToBody, (std::vector<int32_t>{-1, 0}));
  EXPECT_EQ(c->layers[0].bodyToNode, (std::vector<int16_t>{-1, -1, -1})) << "the second skeleton has neither hip nor leg";
  EXPECT_EQ(c->layers[0].nodeToBody, (std::vector<int32_t>{-1, -1}));
  // The repeated lookups found existing maps and added none.
  EXPECT_EQ(BoneMapCache::Count(), 4);
  BoneMapCache::Clear();
}

// A node past the 16 bits of a body's node index is no body's node: it
// would wrap onto another node.
TEST_F(RagdollTest, ANodePastSixteenBitsIsNoBodysNode) {
  ModelInstance large;
  SceneNodeTree& nodes = large.Nodes();
  nodes.Reserve(INT16_MAX + 3);
  nodes.Add("root", 1, -1, {0, 0, 0});
  // The fillers take the indices 1 to 32767, so the Leg added after them gets 32768, one more than
  // int16_t can hold.
  for (int32_t i = 1; i <= INT16_MAX; ++i) nodes.Add("filler", 2, 0, {0, 0, 0});
  nodes.Add("Leg", 3, 0, {0, 0, 0});
  ASSERT_EQ(nodes.FindByName("Leg")->index, INT16_MAX + 1);
  const std::shared_ptr<BoneMap> map = BoneMap::Build(nodes, asset);
  EXPECT_EQ(map->layers[0].bodyToNode[1], -1);
  // Leg is body 1 of the asset. The reverse table must not name it either, or the two directions
  // would disagree.
  EXPECT_EQ(std::count(map->layers[0].nodeToBody.begin(), map->layers[0].nodeToBody.end(), 1), 0);
}

TEST_F(RagdollTest, PosesAreCapturedOnceAndAppliedRelativeToTheReference) {
  // The model is declared before the ragdoll, so the ragdoll is destroyed first and the model
  // outlives it.
  PhysicsModelComponent model;
  model.motionTypeName = EngineString(DynamicMotionTypeName);
  ASSERT_TRUE(model.Create(&asset, nullptr, true));
  RagdollComponent ragdoll;
  ragdoll.SetPhysicsModel(&model);
  ragdoll.SetModel(&skeleton);
  ASSERT_NE(ragdoll.boneMap, nullptr);
  EXPECT_EQ(ragdoll.world, RagdollWorld::Physics);
  // Node 3 is Foot, which has no body of its own and answers with the body of Leg above it. The
  // root and an index out of range both give null.
  EXPECT_EQ(ragdoll.GetBodyForNode(3), model.GetBody(1));
  EXPECT_EQ(ragdoll.GetBodyForNode(0), nullptr);
  EXPECT_EQ(ragdoll.GetBodyForNode(-1), nullptr);

  EXPECT_FALSE(ragdoll.ApplyCapturedPose(Matrix4::Identity())) << "nothing captured";
  EXPECT_TRUE(ErrorRaised());
  // The refused call has not moved the body: it is still at the asset's height of 1.
  EXPECT_FLOAT_EQ(model.GetBody(0)->GetTransform().position.y, 1.0f);
  Matrix4 singular = Matrix4::Identity();
  // With this element zero the identity matrix has a determinant of 0 and cannot be inverted.
  singular.m[0][0] = 0;
  EXPECT_FALSE(ragdoll.CapturePose(singular));
  EXPECT_TRUE(ErrorRaised());
  EXPECT_EQ(ragdoll.poseFlags, 0u) << "a singular reference captures nothing";
  ASSERT_TRUE(ragdoll.CapturePose(Matrix4::Identity()));
  // The hip and the leg have nodes. Tail has none and gets no entry, so the pose can be shorter
  // than the body list.
  EXPECT_EQ(ragdoll.pose.size(), 2u) << "one entry per mapped body";
  // The node is moved to y 9 so that a second capture would be noticed. The call still succeeds,
  // but the stored height remains 1.
  skeleton.Nodes().At(1)->world = Matrix4::Translation({0, 9, 0});
  ASSERT_TRUE(ragdoll.CapturePose(Matrix4::Identity()));
  EXPECT_FLOAT_EQ(ragdoll.pose[0].GetTranslation().y, 1.0f) << "a second capture does nothing";
  // The captured pose is placed relative to the new reference. The hip goes from (0, 1, 0) to (3,
  // 1, 0), and the leg keeps its height of 0.5.
  ASSERT_TRUE(ragdoll.ApplyCapturedPose(Matrix4::Translation({3, 0, 0})));
  EXPECT_FLOAT_EQ(model.GetBody(0)->GetTransform().position.x, 3.0f);
  EXPECT_FLOAT_EQ(model.GetBody(1)->GetTransform().position.y, 0.5f);
  EXPECT_FLOAT_EQ(skeleton.Nodes().At(1)->world.GetTranslation().x, 3.0f) << "the nodes follow the bodies";

  model.SetMotionTypeName(FixedMotionTypeName);
  EXPECT_EQ(ragdoll.world, RagdollWorld::None) << "the listener moved the ragdoll out";
  // Giving up the model also takes the ragdoll's listener out of it, so a later change of type
  // cannot call into the ragdoll.
  ragdoll.SetPhysicsModel(nullptr);
  EXPECT_EQ(model.MotionTypeListenerCount(), 0);
}

TEST_F(RagdollTest, KeyframedRagdollsQueueTheirNodesForTheBodies) {
  PhysicsModelComponent model;
  model.motionTypeName = EngineString(KeyframedMotionTypeName);
  ASSERT_TRUE(model.Create(&asset, nullptr, true));
  int32_t other = 0;
  // A listener that has nothing to do with the ragdoll, there to show later that detaching removes
  // one listener and not the whole list.
  model.AddMotionTypeListener([](void* c) { ++*static_cast<int32_t*>(c); }, &other);
  RagdollComponent ragdoll;
  ragdoll.SetPhysicsModel(&model);
  ragdoll.SetModel(&skeleton);
  EXPECT_EQ(ragdoll.world, RagdollWorld::Animated);
  EXPECT_EQ(skeleton.Nodes().At(1)->flagsB & 2u, 0u);
  // Each update queues two targets, one for the hip and one for the leg. Workers 0 to 7 write to
  // queues 1 to 8, while -1, 8 and 20 go to queue 0. That makes 3 x 2 = 6 targets there and 2 each
  // in queues 1 and 8.
  for (int32_t worker : {-1, 0, 7, 8, 20}) ragdoll.Update(worker);
  EXPECT_EQ(BodyTargetQueues::Count(0), 6) << "other threads and workers past the eighth share queue 0";
  EXPECT_EQ(BodyTargetQueues::Count(1), 2);
  EXPECT_EQ(BodyTargetQueues::Count(8), 2);
  // The hip's node is now 0.01 above its body, which stands at y 1. Covering that in a step of
  // 1/60 would take an upward speed of about 0.6, but the test asks only for a positive one.
  skeleton.Nodes().At(1)->world = Matrix4::Translation({0, 1.01f, 0});
  // Drops the targets queued by the five updates above, so that the run sees just the one made
  // from the moved node.
  BodyTargetQueues::Clear();
  ragdoll.Update(0);
  BodyTargetQueues::Run(1.0f / 60);
  EXPECT_EQ(BodyTargetQueues::Count(1), 0);
  EXPECT_GT(model.GetBody(0)->GetLinearVelocity().y, 0.0f) << "the body is driven towards its node";
  ragdoll.SetPhysicsModel(nullptr);
  EXPECT_EQ(model.MotionTypeListenerCount(), 1) << "only the ragdoll's own listener goes";

  // Declared outside the block so that it lives longer than its model. Afterwards the model
  // pointer must read null and an update must queue nothing.
  RagdollComponent outliving;
  {
    PhysicsModelComponent gone;
    ASSERT_TRUE(gone.Create(&asset, nullptr, false));
    outliving.SetPhysicsModel(&gone);
    outliving.SetModel(&skeleton);
  }
  EXPECT_EQ(outliving.PhysicsModel(), nullptr) << "a ragdoll holds its physics model weakly";
  outliving.Update(0);
  EXPECT_EQ(BodyTargetQueues::Count(1), 0);
}

// The ragdoll as a component of its model's entity: the motion type picks
// the entity's world, the physics world's pass runs the update, a move of
// the entity carries the bodies, and the ragdoll leaves the entity with it.
TEST_F(RagdollTest, TheRagdollLivesOnItsModelsEntity) {
  ASSERT_TRUE(PhysicsModule::Init(nullptr));
  EntityWorld* physicsWorld = PhysicsModule::GetEntityWorld();
  ASSERT_NE(physicsWorld, nullptr);
  Entity* entity = Entity::Create("ragdoll model", nullptr);
  ASSERT_NE(entity, nullptr);
  {
    PhysicsModelComponent model;
    model.motionTypeName = EngineString(DynamicMotionTypeName);
    ASSERT_TRUE(model.Create(&asset, nullptr, true));
    RagdollComponent ragdoll;
    ragdoll.SetPhysicsModel(&model);
    // Passing the entity makes the ragdoll a component of it, and the entity then changes world
    // together with the motion type.
    ragdoll.SetModel(&skeleton, entity);
    ASSERT_EQ(entity->ComponentCount(), 1);
    EXPECT_EQ(entity->ComponentOrderAt(0), 3);
    EXPECT_EQ(entity->GetWorld(), physicsWorld);
    model.SetMotionTypeName(FixedMotionTypeName);
    EXPECT_EQ(entity->GetWorld(), nullptr) << "a fixed model takes its entity out of the worlds";
    model.SetMotionTypeName(DynamicMotionTypeName);
    EXPECT_EQ(entity->GetWorld(), physicsWorld);

    // The entity's update (the pass the physics world runs) follows body 0.
    model.GetBody(0)->SetTransform(phx::Matrix4ToTransform(Matrix4::Translation({1, 2, 3})));
    // The body is woken because the entity follows bodies that are awake. The pass itself is run
    // by hand on the next line.
    model.GetBody(0)->Activate();
    entity->ComponentAt(0)->OnTransformChanged(nullptr);
    EXPECT_FLOAT_EQ(entity->WorldMatrix().GetTranslation().z, 3.0f);
    EXPECT_FLOAT_EQ(skeleton.Nodes().At(1)->world.GetTranslation().x, 1.0f);
    // With all bodies asleep the entity still follows one last time, from x 1 to 4, so the final
    // resting place is not lost. The move to x 7 comes after that and is ignored.
    for (int32_t i = 0; i < model.GetBodyCount(); ++i) model.GetBody(i)->Deactivate();
    model.GetBody(0)->SetTransform(phx::Matrix4ToTransform(Matrix4::Translation({4, 2, 3})));
    entity->ComponentAt(0)->OnTransformChanged(nullptr);
    EXPECT_FLOAT_EQ(entity->WorldMatrix().GetTranslation().x, 4.0f) << "once more after the bodies fell asleep";
    model.GetBody(0)->SetTransform(phx::Matrix4ToTransform(Matrix4::Translation({7, 2, 3})));
    entity->ComponentAt(0)->OnTransformChanged(nullptr);
    EXPECT_FLOAT_EQ(entity->WorldMatrix().GetTranslation().x, 4.0f) << "then the entity is left alone";

    // A teleport of the entity moves every body by the same step.
    const float legX = model.GetBody(1)->GetTransform().position.x;
    // The step is 5 along z. Body 0 stood at z 3 and arrives at 8, the leg goes from 0 to 5, and x
    // stays as it was.
    entity->MoveTo(entity->WorldMatrix() * Matrix4::Translation({0, 0, 5}), 0);
    EXPECT_FLOAT_EQ(model.GetBody(0)->GetTransform().position.z, 8.0f);
    EXPECT_FLOAT_EQ(model.GetBody(1)->GetTransform().position.x, legX);
    EXPECT_FLOAT_EQ(model.GetBody(1)->GetTransform().position.z, 5.0f);

    // Bodies take the pose of the nodes of the same name; a missing node leaves its body.
    ModelInstance other;
    // The other model has a hip but no leg, so body 0 takes the height of 6 and the leg's body
    // stays where it is.
    other.Nodes().Add("Hip", 2, -1, {0, 0, 0});
    other.Nodes().At(0)->world = Matrix4::Translation({-2, 6, 0});
    const float legY = model.GetBody(1)->GetTransform().position.y;
    ragdoll.CopyPoseFromModel(&other);
    EXPECT_FLOAT_EQ(model.GetBody(0)->GetTransform().position.y, 6.0f);
    EXPECT_FLOAT_EQ(model.GetBody(1)->GetTransform().position.y, legY);
    // A null model is accepted and moves nothing.
    ragdoll.CopyPoseFromModel(nullptr);
    EXPECT_FLOAT_EQ(model.GetBody(0)->GetTransform().position.y, 6.0f);
  }
  EXPECT_EQ(entity->ComponentCount(), 0) << "the ragdoll left the entity";
  // The entity leaves its world and is released before the shutdown, which takes the physics
  // entity world down.
  entity->SetWorld(nullptr, true);
  entity->Release();
  PhysicsModule::Shutdown(nullptr);
}

}  // namespace
}  // namespace engine

namespace engine {
namespace {

// Uses the plain scene fixture and does not call StartScene, because the demo brings up its own
// scene and takes it down again.
TEST_F(PhysicsSceneTest, TheComponentsDemoRunsEveryComponent) {
  const PhysicsComponentsDemoResult r = RunPhysicsComponentsDemo(240);
  EXPECT_EQ(r.models, 1);
  EXPECT_EQ(r.ragdolls, 1);
  EXPECT_EQ(r.vehicles, 1);
  EXPECT_EQ(r.sensorHits, 1) << "the vehicle passes the sensor once";
  EXPECT_TRUE(r.ragdollResting) << "the ragdoll fell and came to rest";
  EXPECT_GT(r.vehicleDistance, 10.0f) << "the vehicle drove on its wheels";
  EXPECT_EQ(r.dynamicBodies, 5);
  EXPECT_EQ(r.restingBodies, 4) << "all but the driving vehicle";
  EXPECT_EQ(GetPhysicsRuntime().primaryWorld, nullptr) << "the scene went with the demo";
}

}  // namespace
}  // namespace engine
