#include <array>
#include <cmath>

#include "anim/animation_binding.h"
#include "core/jobs/job_node.h"
#include "anim/animation_component_desc.h"
#include "anim/animation_module.h"
#include "anim/animation_settings.h"
#include "anim/physics_link.h"
#include "core/objects/models/model_object.h"
#include "script/jobbindings/native_class.h"
#include "physics/body_binding.h"
#include "physics/body_event_hub.h"
#include "physics/physics_class_tables.h"
#include "physics/physics_runtime.h"
#include "physics/physics_script_classes.h"
#include "physics/physics_settings.h"
#include "physics/ragdoll.h"
#include "platform/physics/physics_engine.h"
#include "scripted_component_support.h"
#include "script/values/script_containers.h"

namespace engine {
namespace {

using animtest::PostedEvent;
using animtest::RiggedDefinition;
using animtest::ScriptedAnimWorld;
using animtest::StandardDefinition;
using platform::VmReportKind;

constexpr uint32_t ComponentHash = 0x4334849fu;
constexpr uint32_t OnPendingSignal = 0x0cef4205u;
constexpr uint32_t OnRagdollWake = 0xbec7a436u;
constexpr uint32_t OnRagdollRest = 0x53ddffe1u;
constexpr uint32_t OnBodyHit = 0xc49767d6u;
constexpr uint32_t OnBodyRefresh = 0x43eabf60u;
constexpr uint32_t OnBodySignal = 0xc301b2e1u;

class ComponentMembersTest : public ScriptedAnimWorld {
 protected:
  void SetUp() override {
    ScriptedAnimWorld::SetUp();
    Build(ComponentHash, {OnPendingSignal, OnRagdollWake, OnRagdollRest, OnBodyHit, OnBodyRefresh, OnBodySignal,
                           AnimationComponent::BecamePhysicsDrivenMember, AnimationComponent::StoppedPhysicsDrivenMember,
                           AnimationComponent::OversizedMember});
  }
};

// The component-bound base takes only components and reads null once the
// component is gone; the model-bound base takes any live native object.
TEST_F(ComponentMembersTest, BindingBasesAreWeakAndTakeOnlyComponents) {
  WriteAsset("walker", StandardDefinition());
  Build(0x20216041u);  // the component-bound base
  Build(0x93292f39u);  // an object that is not a component
  ScriptRef link = New(0x20216041u);
  ScriptRef other = New(0x93292f39u);
  ScriptRef object;
  AnimationComponent* component = MakeComponent(&object, "walker");
  ASSERT_NE(component, nullptr);

  ScriptValue value = ScriptValue::FromObject(other.Get());
  EXPECT_FALSE(vm_.SetProperty(link.Get(), 0xc6522e6bu, &value));
  ScriptValue read;
  EXPECT_FALSE(vm_.GetProperty(link.Get(), 0xc6522e6bu, &read));
  EXPECT_EQ(read.AsObject(), nullptr) << "another class binds nothing";

  value = ScriptValue::FromObject(object.Get());
  EXPECT_FALSE(vm_.SetProperty(link.Get(), 0xc6522e6bu, &value));
  EXPECT_FALSE(vm_.GetProperty(link.Get(), 0xc6522e6bu, &read));
  EXPECT_EQ(read.AsObject(), object.Get());
  AnimationBinding* binding = GetAnimationBinding(link);
  ASSERT_NE(binding, nullptr);
  EXPECT_EQ(binding->cachedInstance, component->instance);
  EXPECT_TRUE(binding->IsBound());

  // The component goes with its object: the binding reads null.
  value = ScriptValue();
  read = ScriptValue();
  component->Detach();
  components_.clear();
  for (ScriptRef& kept : objects_) {
    if (kept.Get() == object.Get()) kept.Reset();
  }
  object.Reset();
  EXPECT_FALSE(vm_.GetProperty(link.Get(), 0xc6522e6bu, &read));
  EXPECT_EQ(read.AsObject(), nullptr);
  EXPECT_FALSE(binding->IsBound());
}

TEST_F(ComponentMembersTest, AWrongCountIsReportedBeforeTheNativeRuns) {
  WriteAsset("walker", StandardDefinition());
  ScriptRef object;
  AnimationComponent* component = MakeComponent(&object, "walker");
  ASSERT_NE(component, nullptr);
  ScriptValue args[2] = {ScriptValue::FromInt(5), ScriptValue::FromInt(6)};
  ScriptValue result;
  const int32_t before = vm_.ReportCount();
  vm_.InvokeByHash(object.Get(), 0x0d63f576u, 2, args, &result);
  ASSERT_EQ(vm_.ReportCount(), before + 1);
  EXPECT_EQ(vm_.Report(vm_.ReportCount() - 1).kind, VmReportKind::ArgumentCount);
  EXPECT_EQ(component->pendingSignal, 0);
}

TEST_F(ComponentMembersTest, ModelBindingKeepsOrRemakesTheInstanceAndResolvesLayers) {
  WriteAsset("walker", StandardDefinition());
  ScriptRef object;
  AnimationComponent* component = MakeComponent(&object, "walker");
  ASSERT_NE(component, nullptr);
  AnimationInstance* first = component->instance;
  ASSERT_NE(first, nullptr);
  EXPECT_TRUE(component->lockRuntime);
  EXPECT_EQ(component->restoreRemaining, -1.0f);

  ModelInstance* model = component->GetModelInstance();
  EXPECT_TRUE(component->SetModel(model));
  EXPECT_EQ(component->instance, first) << "the same model keeps its instance";
  EXPECT_EQ(manager_.GetInstanceCount(), 1);

  // Another model of the same asset: a new instance, with names that are no
  // layer giving layer 0.
  component->defaultLayerName = "no such layer";
  AnimationComponentDesc* desc = component->Descriptor();
  desc->layerThresholds = {{EngineString("upper"), 5.0f}, {EngineString("nowhere"), 1.0f}};
  models_.emplace_back(MakeModel({"hip", "knee"}));
  EXPECT_TRUE(component->SetModel(models_.back().get()));
  ASSERT_NE(component->instance, nullptr);
  EXPECT_EQ(manager_.GetInstanceCount(), 1) << "the old instance went";
  EXPECT_EQ(manager_.GetAssetUseCount(InternedString::FromCString("walker")), 1);
  const EngineArray& layers = component->instance->layers;
  ASSERT_EQ(layers.count, 2);
  EXPECT_EQ(ArrayAt<AnimationLayer>(layers, 0).layerId, 0u);  // "nowhere", threshold 1
  EXPECT_EQ(ArrayAt<AnimationLayer>(layers, 1).layerId, 1u);  // "upper"

  // Null unbinds; a model without asset binds without instance.
  EXPECT_FALSE(component->SetModel(nullptr));
  EXPECT_EQ(component->GetModelInstance(), nullptr);
  EXPECT_EQ(manager_.GetInstanceCount(), 0);
  desc->SetAssetName(InternedString());
  EXPECT_FALSE(component->SetModel(models_.back().get()));
  EXPECT_EQ(component->GetModelInstance(), models_.back().get());
  EXPECT_EQ(component->instance, nullptr);

  // The queries that need an instance report its absence.
  EXPECT_FALSE(component->IsPhysicsDrivenChecked(&vm_));
  EXPECT_TRUE(TakeError());
  EXPECT_FALSE(component->HasMotionState());
  EXPECT_EQ(component->GetBodyCount(), 0);
  EXPECT_EQ(component->FindBodyIndexByNodeName("hip"), -1);

  // An asset named afterwards for the model already bound makes its instance.
  EXPECT_TRUE(component->SetModel(models_.back().get(), InternedString::FromCString("walker")));
  EXPECT_NE(component->instance, nullptr);
  EXPECT_EQ(component->GetModelInstance(), models_.back().get());
}

// The Model property takes the model of a model object's script object;
// any other object unbinds.
// The three state queries read the runtime's physics state through the
// script members, and the forced layer goes to the instance.
TEST_F(ComponentMembersTest, StateQueriesFollowThePhysicsStateOfTheInstance) {
  WriteAsset("walker", StandardDefinition());
  ScriptRef object;
  AnimationComponent* component = MakeComponent(&object, "walker");
  ASSERT_NE(component, nullptr);
  ASSERT_NE(component->instance, nullptr);
  struct Case {
    int32_t state;
    bool motion;
    bool physics;
    bool animation;
  };
  for (const Case& c : {Case{0, false, false, true}, Case{1, true, true, false}, Case{2, true, false, false}}) {
    AnimationGraphRuntime::SetPhysicsState(component->instance->runtime, c.state);
    const std::pair<uint32_t, bool> queries[] = {{0x6ce198c1u, c.motion}, {0xac6af0d1u, c.physics},
                                                 {0xa5ce29c5u, c.animation}};
    for (const auto& [member, expected] : queries) {
      ScriptValue result;
      EXPECT_TRUE(vm_.InvokeByHash(object.Get(), member, 0, nullptr, &result));
      EXPECT_EQ(result.AsBool(), expected) << std::hex << member << " in state " << c.state;
    }
    EXPECT_FALSE(TakeError());
  }
  AnimationGraphRuntime::SetPhysicsState(component->instance->runtime, 0);
  ScriptValue layer[1] = {ScriptValue::FromInt(3)};
  ScriptValue none;
  EXPECT_TRUE(vm_.InvokeByHash(object.Get(), 0xa0fc5ca2u, 1, layer, &none));
  EXPECT_EQ(component->instance->forcedLayer, 3);
}

TEST_F(ComponentMembersTest, TheModelPropertyTakesAModelObjectsModel) {
  WriteAsset("walker", StandardDefinition());
  ClassRef modelClass = vm_.CreateClass("ModelObject");
  RegisterModelObjectScriptClass(modelClass.Get());
  ScriptRef object;
  AnimationComponent* component = MakeComponent(&object, "walker");
  ASSERT_NE(component, nullptr);
  models_.emplace_back(MakeModel({"hip"}));
  ModelObject part;
  part.model = models_.back().get();
  ScriptRef modelObject;
  vm_.CreateObject(vm_.ObjectAllocator(), modelClass, &modelObject);
  ASSERT_TRUE(modelObject);
  ASSERT_TRUE(native_class_detail::InstallWeakHolder(modelObject.Get(), &part, part.WeakBlockSlot()));

  ScriptValue value = ScriptValue::FromObject(modelObject.Get());
  EXPECT_FALSE(vm_.SetProperty(object.Get(), 0x7b3ef444u, &value));
  EXPECT_EQ(component->GetModelInstance(), models_.back().get());
  ASSERT_NE(component->instance, nullptr);
  ScriptValue read;
  EXPECT_FALSE(vm_.GetProperty(object.Get(), 0x7b3ef444u, &read));
  EXPECT_EQ(read.AsObject(), modelObject.Get());

  value = ScriptValue::FromObject(object.Get());  // not a model object
  EXPECT_FALSE(vm_.SetProperty(object.Get(), 0x7b3ef444u, &value));
  EXPECT_EQ(component->GetModelInstance(), nullptr);
  EXPECT_EQ(manager_.GetInstanceCount(), 0);
  read = ScriptValue();
  EXPECT_FALSE(vm_.GetProperty(object.Get(), 0x7b3ef444u, &read));
  EXPECT_EQ(read.AsObject(), nullptr);
  part.model = nullptr;
}

TEST_F(ComponentMembersTest, PendingSignalWaitsForAnAdvancedFrame) {
  WriteAsset("walker", StandardDefinition());
  ScriptRef object;
  AnimationComponent* component = MakeComponent(&object, "walker");
  ASSERT_NE(component, nullptr);
  Entity* entity = component->GetEntity();
  ScriptValue three = ScriptValue::FromInt(3);
  ScriptValue none;
  EXPECT_TRUE(vm_.InvokeByHash(object.Get(), 0x0d63f576u, 1, &three, &none));
  EXPECT_EQ(entity->notifyFlag, 1);
  EXPECT_EQ(component->pendingSignal, 3);
  EXPECT_TRUE(Pump().empty());

  entity->notifyFlag = 0;
  component->Advance();
  entity->UpdateTransform();  // the apply step posts it
  EXPECT_EQ(component->pendingSignal, 0);
  EXPECT_EQ(entity->notifyFlag, 1);
  EXPECT_EQ(Pump(), (std::vector<PostedEvent>{{OnPendingSignal, 3, {}}}));

  // Without an instance nothing is stored.
  component->SetModel(nullptr);
  EXPECT_TRUE(vm_.InvokeByHash(object.Get(), 0x0d63f576u, 1, &three, &none));
  EXPECT_EQ(component->pendingSignal, 0);
}

TEST_F(ComponentMembersTest, AModelAboveTheSizeThresholdIsReportedEachAppliedFrame) {
  WriteAsset("walker", StandardDefinition());
  ScriptRef object;
  AnimationComponent* component = MakeComponent(&object, "walker");
  ASSERT_NE(component, nullptr);
  ModelInstance* model = component->GetModelInstance();
  model->worldBounds.extent = Float3{2.0f, 2.0f, 2.0f};  // exactly the threshold of 6
  component->Advance();
  component->GetEntity()->UpdateTransform();
  EXPECT_TRUE(Pump().empty());
  model->worldBounds.extent = Float3{2.0f, 2.0f, 2.5f};
  for (int frame = 0; frame < 2; ++frame) {
    component->Advance();
    component->GetEntity()->UpdateTransform();
  }
  EXPECT_EQ(Pump(), (std::vector<PostedEvent>{{AnimationComponent::OversizedMember, 0, {}},
                                              {AnimationComponent::OversizedMember, 0, {}}}));
}

TEST_F(ComponentMembersTest, TurnRuleSetCopiesTheRulesOfItsMap) {
  WriteAsset("walker", StandardDefinition());
  Build(0x7ed183b9u);
  ScriptRef object;
  AnimationComponent* component = MakeComponent(&object, "walker");
  ASSERT_NE(component, nullptr);
  ScriptRef rule = New(0x7ed183b9u);
  ScriptRef map;
  ASSERT_TRUE(NewScriptMap(&map, ScriptType::Int()));
  GetScriptMap(map)->entries.InsertOrAssign(EngineString("a"), ScriptValue::FromObject(rule.Get()));
  GetScriptMap(map)->entries.InsertOrAssign(EngineString("b"), ScriptValue::FromInt(4));  // no rule

  ScriptValue value = ScriptValue::FromObject(map.Get());
  EXPECT_FALSE(vm_.SetProperty(object.Get(), 0x08d5c787u, &value));
  ASSERT_EQ(component->turnRules.count, 1);
  const TurnRule& copied = ArrayAt<TurnRule>(component->turnRules, 0);
  EXPECT_EQ(copied.kind, 1);
  EXPECT_EQ(copied.speed, DefaultTurnSpeed);
  EXPECT_EQ(copied.maxAngle, DefaultTurnMaxAngle);
  ScriptValue read;
  EXPECT_FALSE(vm_.GetProperty(object.Get(), 0x08d5c787u, &read));
  EXPECT_EQ(read.AsObject(), map.Get());

  ScriptRef empty;
  ASSERT_TRUE(NewScriptMap(&empty, ScriptType::Int()));
  value = ScriptValue::FromObject(empty.Get());
  EXPECT_FALSE(vm_.SetProperty(object.Get(), 0x08d5c787u, &value));
  EXPECT_EQ(component->turnRules.count, 0);
}

class ComponentBodiesTest : public ComponentMembersTest {
 protected:
  // A component whose instance has a two-body rig on a model whose scene
  // tree is hip > knee > toe (the rig's bodies follow hip and knee).
  AnimationComponent* MakeRigged(ScriptRef* object, bool physicsDriven) {
    WriteAsset("ragdoll", RiggedDefinition());
    AnimationComponent* component = MakeComponent(object, "ragdoll");
    if (component == nullptr || component->instance == nullptr) return nullptr;
    SceneNodeTree& tree = component->GetModelInstance()->Nodes();
    const int32_t hip = tree.Add("hip", 1, -1, Float3{});
    const int32_t knee = tree.Add("knee", 2, hip, Float3{});
    tree.Add("toe", 3, knee, Float3{});
    Rig(component->instance, physicsDriven);
    return component;
  }
  static AnimRigBody* Body(AnimationComponent* c, int32_t i) { return static_cast<AnimRigBody*>(c->GetBodyByIndex(i)); }
};

TEST_F(ComponentBodiesTest, LookupsFindPartsByNodeAndAncestor) {
  ScriptRef object;
  AnimationComponent* component = MakeRigged(&object, true);
  ASSERT_NE(component, nullptr);
  EXPECT_EQ(component->GetBodyCount(), 2);
  struct Case {
    const char* node;
    int32_t index;
  };
  const Case cases[] = {{"hip", 0}, {"knee", 1}, {"toe", 1}, {"nowhere", -1}};
  for (const Case& c : cases) EXPECT_EQ(component->FindBodyIndexByNodeName(c.node), c.index) << c.node;
  EXPECT_EQ(component->FindBodyByNode("toe"), Body(component, 1)) << "the nearest ancestor's part";
  EXPECT_EQ(component->FindBodyByNode("hip"), Body(component, 0));
  EXPECT_EQ(component->FindBodyByNode("nowhere"), nullptr);
  EXPECT_EQ(component->GetBodyBySceneNode("toe"), Body(component, 1));
  EXPECT_EQ(Body(component, -1), nullptr);
  EXPECT_EQ(Body(component, 2), nullptr);
  ScriptValue index = ScriptValue::FromInt(2);
  ScriptValue result = ScriptValue::FromInt(1);
  EXPECT_TRUE(vm_.InvokeByHash(object.Get(), 0x7ffd289cu, 1, &index, &result));
  EXPECT_EQ(result.AsObject(), nullptr);
  ScriptValue name = ScriptValue::FromString("toe");
  EXPECT_TRUE(vm_.InvokeByHash(object.Get(), 0x1711d23au, 1, &name, &result));
  EXPECT_EQ(result.AsInt(), 1);
}

// The script's link of two bodies finds them as the body lookups do, so a
// node without a part of its own (the toe) names its parent's (the knee).
TEST_F(ComponentBodiesTest, LinkedBodiesAreFoundByNodeOrAncestor) {
  ScriptRef object;
  AnimationComponent* component = MakeRigged(&object, true);
  ASSERT_NE(component, nullptr);
  RagdollBinding* binding = component->instance->ragdollBinding;
  ASSERT_NE(binding, nullptr);
  for (int32_t i = 0; i < 2; ++i) {
    const RagdollBinding::Part part{Body(component, i), 0};
    binding->parts.Grow(ElementWordOf<RagdollBinding::Part>(), &part);
  }
  const RagdollBinding::Joint joint{0, 1};
  binding->joints.Grow(ElementWordOf<RagdollBinding::Joint>(), &joint);
  auto link = [&](const char* a, const char* b) {
    ScriptValue args[2] = {ScriptValue::FromString(a), ScriptValue::FromString(b)};
    ScriptValue none;
    EXPECT_TRUE(vm_.InvokeByHash(object.Get(), 0x52366f39u, 2, args, &none));
  };
  auto marks = [&] {
    return std::array<uint8_t, 2>{ArrayAt<RagdollBinding::Part>(binding->parts, 0).mark,
                                  ArrayAt<RagdollBinding::Part>(binding->parts, 1).mark};
  };
  link("hip", "nowhere");
  EXPECT_EQ(marks(), (std::array<uint8_t, 2>{0, 0})) << "a name that finds no body links nothing";
  link("toe", "hip");
  EXPECT_EQ(binding->jointIndex, 0);
  EXPECT_EQ(marks(), (std::array<uint8_t, 2>{0, 1})) << "the joint's child side is marked";
}

// A new instance whose layer has a rig gets its ragdoll binding at its
// first frame; the script's body queries answer from it after that frame.
TEST_F(ComponentBodiesTest, ARiggedLayerIsBoundAtTheInstancesFirstFrame) {
  WriteAsset("ragdoll", RiggedDefinition());
  ScriptRef object;
  AnimationComponent* component = MakeComponent(&object, "ragdoll");
  ASSERT_NE(component, nullptr);
  ASSERT_NE(component->instance, nullptr);
  SceneNodeTree& tree = component->GetModelInstance()->Nodes();
  const int32_t hip = tree.Add("hip", 1, -1, Float3{});
  tree.Add("knee", 2, hip, Float3{});
  ScriptValue none;
  ScriptValue count = ScriptValue::FromInt(-1);
  EXPECT_TRUE(vm_.InvokeByHash(object.Get(), 0x2b1dfd44u, 0, &none, &count));
  EXPECT_EQ(count.AsInt(), 0) << "bound at the first frame, not at set-up";

  component->Advance();
  EXPECT_TRUE(vm_.InvokeByHash(object.Get(), 0x2b1dfd44u, 0, &none, &count));
  EXPECT_EQ(count.AsInt(), 2);
  ScriptValue name = ScriptValue::FromString("knee");
  ScriptValue index = ScriptValue::FromInt(-1);
  EXPECT_TRUE(vm_.InvokeByHash(object.Get(), 0x1711d23au, 1, &name, &index));
  EXPECT_EQ(index.AsInt(), 1);
  RagdollBinding* binding = component->instance->ragdollBinding;
  component->Advance();
  EXPECT_EQ(component->instance->ragdollBinding, binding) << "one binding, made once";
}

// Once the rig's parts have engine bodies, the body lookups hand out body
// objects bound to them; before, bare objects of the body class.
TEST_F(ComponentBodiesTest, WrappedPartsAreBoundToTheirEngineBodies) {
  ClassRef bodyClass = vm_.CreateClass(PhysicsBodyClassName);
  ASSERT_TRUE(DefineRecordedPhysicsClass(PhysicsBodyClassHash, bodyClass.Get()));
  phx::World world{phx::WorldDesc{}, phx::WorldVersion};
  ScriptRef object;
  AnimationComponent* component = MakeRigged(&object, true);
  ASSERT_NE(component, nullptr);
  ScriptRef bare;
  AnimationComponent::WrapBody(Body(component, 0), &bare);
  ASSERT_NE(bare.Get(), nullptr);
  const PhysicsBodyBinding* unbound = PhysicsPartOf<PhysicsBodyBinding>(bare.Get());
  ASSERT_NE(unbound, nullptr);
  EXPECT_EQ(unbound->body, nullptr);

  component->instance->ragdollBinding->CreateHostBodies(&world);
  ScriptValue index = ScriptValue::FromInt(1);
  ScriptValue result;
  EXPECT_TRUE(vm_.InvokeByHash(object.Get(), 0x7ffd289cu, 1, &index, &result));
  const PhysicsBodyBinding* bound = PhysicsPartOf<PhysicsBodyBinding>(result.AsObject());
  ASSERT_NE(bound, nullptr);
  EXPECT_EQ(bound->body, Body(component, 1)->hostBody);
  EXPECT_EQ(bound->motionTypeName.View(), KeyframedMotionTypeName);
  component->SetModel(nullptr);
  EXPECT_TRUE(world.bodies.empty());
}

TEST_F(ComponentBodiesTest, ImmediateOperationsOnTheRig) {
  ScriptRef object;
  AnimationComponent* component = MakeRigged(&object, false);
  ASSERT_NE(component, nullptr);
  AnimRigBody* hip = Body(component, 0);
  AnimRigBody* knee = Body(component, 1);

  // Velocities need a physics-driven instance and report nothing otherwise.
  component->SetBodiesVelocity(Float3{1, 2, 3}, &vm_);
  EXPECT_FALSE(TakeError());
  EXPECT_EQ(hip->linearVelocity[0], 0.0f);
  AnimationGraphRuntime::SetPhysicsState(component->instance->runtime, 1);
  component->SetBodiesVelocity(Float3{1, 2, 3}, &vm_);
  EXPECT_EQ(knee->linearVelocity[2], 3.0f);

  // An impulse without a point pushes at the centre; a bad index is an error.
  ScriptRef push = Vector({0, 5, 0});
  ScriptValue args[3] = {ScriptValue::FromInt(1), ScriptValue::FromObject(push.Get()), ScriptValue()};
  ScriptValue none;
  EXPECT_TRUE(vm_.InvokeByHash(object.Get(), 0x9bc0b185u, 3, args, &none));
  EXPECT_EQ(knee->impulse[1], 5.0f);
  EXPECT_EQ(knee->pointImpulse[1], 0.0f);
  component->ApplyBodyImpulse(0, Float3{1, 0, 0}, nullptr, &vm_);
  const Float3 at{0, 0, 2};
  component->ApplyBodyImpulse(0, Float3{1, 0, 0}, &at, &vm_);
  EXPECT_EQ(hip->impulse[0], 1.0f);
  EXPECT_EQ(hip->pointImpulse[0], 1.0f);
  EXPECT_EQ(hip->lastPoint[2], 2.0f);
  EXPECT_FALSE(TakeError());
  for (int32_t bad : {-1, 2}) {
    component->ApplyBodyImpulse(bad, Float3{1, 0, 0}, nullptr, &vm_);
    EXPECT_TRUE(TakeError()) << bad;
  }

  // Random velocities turn with the entity: 90 degrees about z takes a draw
  // along x onto y; a node without range takes the default.
  Matrix4 turned;
  turned.m[0][0] = 0;
  turned.m[0][1] = 1;
  turned.m[1][0] = -1;
  turned.m[1][1] = 0;
  component->GetEntity()->SetWorldMatrix(turned);
  ScriptRef ranges;
  ASSERT_TRUE(NewScriptMap(&ranges, ScriptType::Int()));
  ScriptRef range = Vector({1, 0, 0});
  GetScriptMap(ranges)->entries.InsertOrAssign(EngineString("hip"), ScriptValue::FromObject(range.Get()));
  GlobalRandomGenerator().Seed(1234);
  RandomGenerator expected(1234);
  component->ApplyRandomVelocity(ranges, Vector({7, 8, 9}), &vm_);
  expected.NextFloatInRange(-0.0f, 0.0f);
  expected.NextFloatInRange(-0.0f, 0.0f);
  const float x = expected.NextFloatInRange(-1.0f, 1.0f);
  EXPECT_NEAR(hip->linearVelocity[0], 0.0f, 1e-6f);
  EXPECT_NEAR(hip->linearVelocity[1], x, 1e-6f);
  EXPECT_NEAR(hip->linearVelocity[2], 0.0f, 1e-6f);
  EXPECT_EQ(knee->linearVelocity[0], 7.0f);
  // Spins go only to nodes with a range.
  component->ApplyRandomSpin(ranges, &vm_);
  EXPECT_EQ(knee->angularVelocity[0], 0.0f);

  // Fixing the bodies: the first one reads active.
  EXPECT_FALSE(component->IsFirstBodyActive());
  ScriptValue result;
  EXPECT_TRUE(vm_.InvokeByHash(object.Get(), 0x7c47e5a3u, 0, nullptr, &none));
  EXPECT_EQ(knee->motionType, 5);
  EXPECT_TRUE(vm_.InvokeByHash(object.Get(), 0xfb39aff1u, 0, nullptr, &result));
  EXPECT_TRUE(result.AsBool());
  // Waking makes the fixed bodies dynamic again.
  component->WakeBodies(&vm_);
  EXPECT_EQ(knee->motionType, 1);
  EXPECT_FALSE(TakeError());

  // Teleport waits for an animation-driven instance and implies no motion.
  AnimationGraphRuntime::SetPhysicsState(component->instance->runtime, 0);
  component->Teleport(Float3{4, 5, 6}, &vm_);
  const float* root = AnimationGraphRuntime::GetRootTransform(component->instance->runtime);
  EXPECT_EQ(root[12], 4.0f);
  EXPECT_EQ(root[14], 6.0f);
  EXPECT_NEAR(root[1], 1.0f, 1e-6f) << "the entity's turned x row";
}

// An impulse call without a live impulse vector does nothing: no body is
// woken and no part is checked, whatever the index.
TEST_F(ComponentBodiesTest, AnImpulseWithoutAVectorDoesNothing) {
  ScriptRef object;
  AnimationComponent* component = MakeRigged(&object, false);
  ASSERT_NE(component, nullptr);
  AnimRigBody* knee = Body(component, 1);
  ScriptRef destroyed = Vector({0, 5, 0});
  destroyed->flags = static_cast<uint16_t>(destroyed->flags | ScriptObject::DestroyedFlag);
  ScriptRef at = Vector({0, 0, 2});
  for (ScriptObject* impulse : {static_cast<ScriptObject*>(nullptr), destroyed.Get()}) {
    for (int32_t part : {1, -1}) {
      ScriptValue args[3] = {ScriptValue::FromInt(part), ScriptValue::FromObject(impulse),
                             ScriptValue::FromObject(at.Get())};
      ScriptValue none;
      EXPECT_TRUE(vm_.InvokeByHash(object.Get(), 0x9bc0b185u, 3, args, &none));
      EXPECT_FALSE(TakeError()) << part;
    }
  }
  EXPECT_EQ(knee->activations, 0);
  EXPECT_EQ(knee->pointImpulse[1], 0.0f);
  destroyed->flags = static_cast<uint16_t>(destroyed->flags & ~ScriptObject::DestroyedFlag);
}

// A random spin gives each ranged part's body the drawn angular velocity
// (z, then y, then x from the engine's generator): a second spin replaces
// the first rather than adding to it.
TEST_F(ComponentBodiesTest, ARandomSpinSetsTheDrawnAngularVelocity) {
  ScriptRef object;
  AnimationComponent* component = MakeRigged(&object, true);
  ASSERT_NE(component, nullptr);
  AnimRigBody* hip = Body(component, 0);
  ScriptRef ranges;
  ASSERT_TRUE(NewScriptMap(&ranges, ScriptType::Int()));
  ScriptRef range = Vector({1, 2, 3});
  GetScriptMap(ranges)->entries.InsertOrAssign(EngineString("hip"), ScriptValue::FromObject(range.Get()));
  GlobalRandomGenerator().Seed(99);
  RandomGenerator expected(99);
  component->ApplyRandomSpin(ranges, &vm_);
  for (int i = 0; i < 3; ++i) expected.NextFloatInRange(-1.0f, 1.0f);
  component->ApplyRandomSpin(ranges, &vm_);
  const float z = expected.NextFloatInRange(-3.0f, 3.0f);
  const float y = expected.NextFloatInRange(-2.0f, 2.0f);
  const float x = expected.NextFloatInRange(-1.0f, 1.0f);
  EXPECT_FLOAT_EQ(hip->angularVelocity[0], x);
  EXPECT_FLOAT_EQ(hip->angularVelocity[1], y);
  EXPECT_FLOAT_EQ(hip->angularVelocity[2], z);
  EXPECT_EQ(hip->activations, 2);
  EXPECT_FALSE(TakeError());
}

// A script's vector that is not finite is refused with an error and moves
// neither the rig's bodies nor the model's root; a range or default of a
// random velocity that is not finite leaves the bodies as they were.
TEST_F(ComponentBodiesTest, VectorsThatAreNotFiniteAreRefused) {
  ScriptRef object;
  AnimationComponent* component = MakeRigged(&object, false);
  ASSERT_NE(component, nullptr);
  AnimRigBody* hip = Body(component, 0);
  AnimRigBody* knee = Body(component, 1);
  AnimationGraphRuntime::SetPhysicsState(component->instance->runtime, 1);
  const float nan = std::nanf("");
  const float inf = INFINITY;
  ScriptValue none;
  for (const Float3& bad : {Float3{nan, 0, 0}, Float3{0, inf, 0}, Float3{0, 0, -inf}}) {
    ScriptRef v = Vector({bad.x, bad.y, bad.z});
    ScriptRef good = Vector({1, 1, 1});
    ScriptValue one[1] = {ScriptValue::FromObject(v.Get())};
    EXPECT_TRUE(vm_.InvokeByHash(object.Get(), 0xeec73fafu, 1, one, &none));  // ApplyVector
    EXPECT_TRUE(TakeError());
    EXPECT_EQ(hip->linearVelocity[0], 0.0f);
    EXPECT_EQ(hip->linearVelocity[1], 0.0f);
    ScriptValue impulse[3] = {ScriptValue::FromInt(1), ScriptValue::FromObject(v.Get()), ScriptValue()};
    EXPECT_TRUE(vm_.InvokeByHash(object.Get(), 0x9bc0b185u, 3, impulse, &none));  // ApplyImpulse
    EXPECT_TRUE(TakeError());
    ScriptValue atBadPoint[3] = {ScriptValue::FromInt(1), ScriptValue::FromObject(good.Get()),
                                 ScriptValue::FromObject(v.Get())};
    EXPECT_TRUE(vm_.InvokeByHash(object.Get(), 0x9bc0b185u, 3, atBadPoint, &none));
    EXPECT_TRUE(TakeError());
    EXPECT_EQ(knee->impulse[0], 0.0f);
    EXPECT_EQ(knee->pointImpulse[0], 0.0f);
    EXPECT_EQ(knee->lastPoint[0], 0.0f);

    ScriptRef ranges;
    ASSERT_TRUE(NewScriptMap(&ranges, ScriptType::Int()));
    GetScriptMap(ranges)->entries.InsertOrAssign(EngineString("hip"), ScriptValue::FromObject(v.Get()));
    component->ApplyRandomVelocity(ranges, v, &vm_);
    component->ApplyRandomSpin(ranges, &vm_);
    EXPECT_EQ(hip->linearVelocity[0], 0.0f);
    EXPECT_EQ(knee->linearVelocity[0], 0.0f) << "a default that is not finite is none";
    EXPECT_EQ(hip->angularVelocity[0], 0.0f);
    EXPECT_TRUE(std::isfinite(hip->angularVelocity[1]) && std::isfinite(hip->angularVelocity[2]));
  }

  AnimationGraphRuntime::SetPhysicsState(component->instance->runtime, 0);
  ScriptRef place = Vector({4, 5, 6});
  ScriptValue at[1] = {ScriptValue::FromObject(place.Get())};
  EXPECT_TRUE(vm_.InvokeByHash(object.Get(), 0xc126c36cu, 1, at, &none));  // SetPosition
  EXPECT_FALSE(TakeError());
  ScriptRef nowhere = Vector({nan, 0, 0});
  at[0] = ScriptValue::FromObject(nowhere.Get());
  EXPECT_TRUE(vm_.InvokeByHash(object.Get(), 0xc126c36cu, 1, at, &none));
  EXPECT_TRUE(TakeError());
  const float* root = AnimationGraphRuntime::GetRootTransform(component->instance->runtime);
  EXPECT_EQ(root[12], 4.0f) << "the root stays where the last finite call put it";
}

TEST_F(ComponentBodiesTest, DuringTheStepCommandsWaitAndReleasesArePending) {
  ScriptRef object;
  AnimationComponent* component = MakeRigged(&object, true);
  ASSERT_NE(component, nullptr);
  AnimRigBody* hip = Body(component, 0);
  SetPhysicsSimulationActive(true);
  AnimationPostJobsPass();
  AnimationComponentPart* part = GetAnimationComponentPart();
  ASSERT_TRUE(part->deferBodyCommands);

  // The random velocity keeps the matrix of the call.
  Matrix4 turned;
  turned.m[0][0] = 0;
  turned.m[0][1] = 1;
  turned.m[1][0] = -1;
  turned.m[1][1] = 0;
  component->GetEntity()->SetWorldMatrix(turned);
  ScriptRef ranges;
  ASSERT_TRUE(NewScriptMap(&ranges, ScriptType::Int()));
  ScriptRef range = Vector({1, 0, 0});
  GetScriptMap(ranges)->entries.InsertOrAssign(EngineString("hip"), ScriptValue::FromObject(range.Get()));
  component->ApplyRandomVelocity(ranges, ScriptRef(), &vm_);
  component->GetEntity()->SetWorldMatrix(Matrix4());
  component->ApplyBodyImpulse(0, Float3{0, 0, 3}, nullptr, &vm_);
  component->ApplyBodyImpulse(9, Float3{0, 0, 3}, nullptr, &vm_);
  component->WakeBodies(&vm_);
  EXPECT_EQ(component->CommandCount(), 4);
  EXPECT_EQ(hip->impulse[2], 0.0f);
  EXPECT_FALSE(TakeError());

  GlobalRandomGenerator().Seed(99);
  RandomGenerator expected(99);
  AnimationFrameEndPass();
  expected.NextFloatInRange(0, 0);
  expected.NextFloatInRange(0, 0);
  const float x = expected.NextFloatInRange(-1, 1);
  EXPECT_EQ(component->CommandCount(), 0);
  EXPECT_NEAR(hip->linearVelocity[0], 0.0f, 1e-6f);
  EXPECT_NEAR(hip->linearVelocity[1], x, 1e-6f);
  EXPECT_EQ(hip->impulse[2], 3.0f);
  EXPECT_TRUE(TakeError()) << "the queued push of a missing part reports when it runs";
  EXPECT_FALSE(part->deferBodyCommands);

  // A physics-driven release during the step waits for the frame end.
  AnimationPostJobsPass();
  component->physicsDriven = true;
  EXPECT_FALSE(component->ReleaseInstance());
  EXPECT_EQ(component->instance, nullptr);
  EXPECT_EQ(component->releasePending, 1);
  EXPECT_EQ(manager_.GetInstanceCount(), 1);
  component->FinishPendingRelease();
  EXPECT_EQ(manager_.GetInstanceCount(), 0);
  EXPECT_EQ(manager_.GetAssetUseCount(InternedString::FromCString("ragdoll")), 0);
  component->physicsDriven = false;
  SetPhysicsSimulationActive(false);
  AnimationFrameEndPass();
}

// An instance the apply step handed to physics and released during the
// step waits for the frame end: the step may still touch its bodies.
TEST_F(ComponentBodiesTest, AHandedOverInstanceReleasedDuringTheStepGoesAtTheFrameEnd) {
  ScriptRef object;
  AnimationComponent* component = MakeRigged(&object, true);
  ASSERT_NE(component, nullptr);
  SetPhysicsSimulationActive(true);
  component->Advance();
  component->GetEntity()->UpdateTransform();
  ASSERT_TRUE(component->physicsDriven);
  AnimationInstance* handed = component->instance;
  ASSERT_EQ(component->physicsInstance, handed);
  AnimationPostJobsPass();
  EXPECT_FALSE(component->ReleaseInstance());
  EXPECT_EQ(component->releasePending, 1);
  EXPECT_EQ(component->physicsInstance, handed) << "kept for the frame end";
  EXPECT_EQ(manager_.GetInstanceCount(), 1) << "not destroyed during the step";
  AnimationFrameEndPass();
  EXPECT_EQ(manager_.GetInstanceCount(), 0);
  EXPECT_EQ(manager_.GetAssetUseCount(InternedString::FromCString("ragdoll")), 0);
  EXPECT_EQ(component->physicsInstance, nullptr);
  EXPECT_FALSE(component->physicsDriven);
  SetPhysicsSimulationActive(false);
}

// The same wait, but the component's owner lets it go before the frame end:
// the candidate list then holds it alone, and handing it back must still
// destroy the kept instance rather than forget it with its bodies.
TEST_F(ComponentBodiesTest, AKeptInstanceGoesWhenOnlyTheCandidateListHoldsItsComponent) {
  phx::World world{phx::WorldDesc{}, phx::WorldVersion};
  ScriptRef object;
  AnimationComponent* component = MakeRigged(&object, true);
  ASSERT_NE(component, nullptr);
  component->instance->ragdollBinding->CreateHostBodies(&world);
  ASSERT_EQ(world.bodies.size(), 2u);
  SetPhysicsSimulationActive(true);
  component->Advance();
  component->GetEntity()->UpdateTransform();
  ASSERT_TRUE(component->physicsDriven);
  AnimationPostJobsPass();
  EXPECT_FALSE(component->SetModel(nullptr));
  ASSERT_EQ(component->releasePending, 1);
  component->Detach();
  components_.clear();
  for (ScriptRef& kept : objects_) {
    if (kept.Get() == object.Get()) kept.Reset();
  }
  object.Reset();
  ASSERT_EQ(manager_.GetInstanceCount(), 1) << "not destroyed during the step";
  AnimationFrameEndPass();
  EXPECT_EQ(manager_.GetInstanceCount(), 0);
  EXPECT_EQ(manager_.GetAssetUseCount(InternedString::FromCString("ragdoll")), 0);
  EXPECT_EQ(world.bodies.size(), 0u) << "the rig's bodies left the world with it";
  EXPECT_EQ(GetAnimationComponentPart()->physicsDrivenList.count, 0);
  SetPhysicsSimulationActive(false);
}

// A component whose instance physics once drove and handed back destroys
// that instance once when it goes.
TEST_F(ComponentBodiesTest, AComponentOnceHandedToPhysicsDestroysItsInstanceOnce) {
  ScriptRef object;
  AnimationComponent* component = MakeRigged(&object, true);
  ASSERT_NE(component, nullptr);
  SetPhysicsSimulationActive(true);
  component->Advance();
  component->GetEntity()->UpdateTransform();
  ASSERT_TRUE(component->physicsDriven);
  AnimationFrameEndPass();
  AnimationFrameResetPass();
  ASSERT_FALSE(component->physicsDriven);
  SetPhysicsSimulationActive(false);
  EXPECT_EQ(component->physicsInstance, nullptr) << "handed back: physics holds no instance";
  ASSERT_EQ(manager_.GetInstanceCount(), 1);
  component->Detach();
  components_.clear();
  for (ScriptRef& kept : objects_) {
    if (kept.Get() == object.Get()) kept.Reset();
  }
  object.Reset();
  EXPECT_EQ(manager_.GetInstanceCount(), 0);
  EXPECT_EQ(manager_.GetAssetUseCount(InternedString::FromCString("ragdoll")), 0);
}

TEST_F(ComponentBodiesTest, AReleaseDuringTheStepDropsTheQueuedBodyCommands) {
  ScriptRef object;
  AnimationComponent* component = MakeRigged(&object, true);
  ASSERT_NE(component, nullptr);
  SetPhysicsSimulationActive(true);
  AnimationPostJobsPass();
  AnimationComponentPart* part = GetAnimationComponentPart();
  component->physicsDriven = true;
  component->AddListCount();  // the candidate list's count
  ASSERT_TRUE(part->physicsCandidates.Push(component));
  component->WakeBodies(&vm_);
  ASSERT_EQ(component->CommandCount(), 1);
  EXPECT_FALSE(component->ReleaseInstance());
  ASSERT_EQ(component->releasePending, 1);

  AnimationFrameEndPass();
  EXPECT_FALSE(TakeError()) << "no command runs without its instance";
  EXPECT_EQ(component->CommandCount(), 0);
  EXPECT_EQ(component->releasePending, 0);
  EXPECT_FALSE(component->physicsDriven);
  EXPECT_EQ(manager_.GetInstanceCount(), 0);
  EXPECT_EQ(part->physicsDrivenList.count, 0);
  SetPhysicsSimulationActive(false);
}

// A component that the frame's lists alone hold acts on nothing: its queued
// body commands go with it, also when it sits in several lists at once
// (here the physics candidates, the command list and the flagged list).
TEST_F(ComponentBodiesTest, AComponentOnlyTheFrameListsHoldActsOnNothingAtTheFrameEnd) {
  ScriptRef object;
  AnimationComponent* component = MakeRigged(&object, true);
  ASSERT_NE(component, nullptr);
  SetPhysicsSimulationActive(true);
  component->Advance();
  component->GetEntity()->UpdateTransform();
  ASSERT_TRUE(component->physicsDriven);
  AnimationPostJobsPass();
  component->ApplyBodyImpulse(9, Float3{0, 0, 3}, nullptr, &vm_);  // no such part: an error if it runs
  ASSERT_EQ(component->CommandCount(), 1);
  component->OnFirstRefreshRequest();
  component->Detach();
  components_.clear();
  for (ScriptRef& kept : objects_) {
    if (kept.Get() == object.Get()) kept.Reset();
  }
  object.Reset();
  AnimationFrameEndPass();
  EXPECT_FALSE(TakeError()) << "the dropped component's command did not run";
  EXPECT_EQ(manager_.GetInstanceCount(), 0) << "it went with its instance";
  EXPECT_EQ(GetAnimationComponentPart()->physicsDrivenList.count, 0);
  SetPhysicsSimulationActive(false);
}

TEST_F(ComponentBodiesTest, TheRestingListRefusesItsHundredFiftiethSlot) {
  ScriptRef object;
  AnimationComponent* component = MakeRigged(&object, true);
  ASSERT_NE(component, nullptr);
  AnimationComponentPart* part = GetAnimationComponentPart();
  component->BeginRestCount();
  EXPECT_EQ(GetRestingComponentCount(), 1);
  EXPECT_EQ(part->restingList[0].Get(), component);
  component->BeginRestCount();
  EXPECT_EQ(GetRestingComponentCount(), 1) << "a counting component is listed once";

  // Resting: the slot goes, the member is posted, the bodies are fixed.
  component->OnRestingChanged(1);
  EXPECT_EQ(GetRestingComponentCount(), 0);
  EXPECT_EQ(Body(component, 1)->motionType, 5);
  component->OnRestingChanged(0);
  component->OnRestingChanged(7);
  EXPECT_EQ(Pump(), (std::vector<PostedEvent>{{OnRagdollRest, 0, {}}, {OnRagdollWake, 0, {}}}));

  // Refresh requests of the next frame during the step wait for the frame
  // end; outside it they act at once. (Limits that keep the frame end's
  // budget pass still.)
  AnimationRestingListReset();
  const bool limits = AnimationRestingLimit.IsBuilt() && AnimationRestingLimitSecond.IsBuilt();
  const int32_t soft = limits ? AnimationRestingLimit->Value() : 0;
  const int32_t hard = limits ? AnimationRestingLimitSecond->Value() : 0;
  if (limits) {
    AnimationRestingLimit.SetValue(10);
    AnimationRestingLimitSecond.SetValue(10);
  }
  SetPhysicsSimulationActive(true);
  component->OnFirstRefreshRequest();
  EXPECT_EQ(component->refreshA, 1);
  EXPECT_EQ(GetRestingComponentCount(), 0);
  AnimationFrameEndPass();
  EXPECT_EQ(component->refreshA, 0);
  EXPECT_EQ(GetRestingComponentCount(), 1);
  SetPhysicsSimulationActive(false);
  if (limits) {
    AnimationRestingLimit.SetValue(soft);
    AnimationRestingLimitSecond.SetValue(hard);
  }
  component->OnSecondRefreshRequest();
  EXPECT_EQ(Pump(), (std::vector<PostedEvent>{{OnBodyRefresh, 0, {}}}));
  component->OnRestingChanged(1);
  Pump();

  AnimationRestingListReset();
  part->restingCounter.store(RestingListCapacity - 1);
  component->BeginRestCount();
  EXPECT_EQ(part->restingCounter.load(), RestingListCapacity - 1);
  EXPECT_EQ(part->restingList[0].Get(), nullptr);
  part->restingCounter.store(-1);
}

TEST_F(ComponentBodiesTest, TheScriptObjectHearsPhysicsStateChangesOnce) {
  ScriptRef object;
  AnimationComponent* component = MakeRigged(&object, false);
  ASSERT_NE(component, nullptr);
  AnimRuntimeInstance* runtime = component->instance->runtime;
  const int states[] = {0, 1, 1, 0, 0};
  for (int state : states) {
    AnimationGraphRuntime::SetPhysicsState(runtime, state);
    component->Advance();
  }
  EXPECT_EQ(Pump(), (std::vector<PostedEvent>{{AnimationComponent::BecamePhysicsDrivenMember, 0, {}},
                                              {AnimationComponent::StoppedPhysicsDrivenMember, 0, {}}}));
}

// While physics simulates, a model its bodies took over takes its pose
// from them late in the frame: the physics pose job places the entity at
// the first body and applies the instance's pose, one component an item.
TEST_F(ComponentBodiesTest, ThePhysicsPoseJobPlacesAPhysicsDrivenModelAtItsFirstBody) {
  phx::World world{phx::WorldDesc{}, phx::WorldVersion};
  ScriptRef object;
  AnimationComponent* component = MakeRigged(&object, true);
  ASSERT_NE(component, nullptr);
  component->instance->ragdollBinding->CreateHostBodies(&world);
  auto* first = static_cast<phx::Body*>(Body(component, 0)->hostBody);
  ASSERT_NE(first, nullptr);
  ASSERT_TRUE(CreatePhysicsPoseJob());
  ReplicatedJob* job = GetPhysicsPoseJob();
  ASSERT_NE(job, nullptr);
  EXPECT_EQ(job->batchLimit, 1);
  for (int32_t i = 0; i < job->InstanceCount(); ++i) {
    EXPECT_EQ(job->Instance(i)->queueWord, static_cast<uint32_t>(QueueClass::WorkerLate));
  }
  AnimationGraphRuntime::SetPhysicsState(component->instance->runtime, 1);
  SetPhysicsSimulationActive(true);
  component->Advance();
  component->GetEntity()->UpdateTransform();
  ASSERT_TRUE(component->physicsDriven);
  EXPECT_EQ(job->TotalCount(), 1);
  // The step moved the body; the apply step left the model's pose alone.
  phx::Transform moved = first->GetTransform();
  moved.position = phx::Float3ToVector4(std::array<float, 3>{5.0f, 2.0f, -3.0f}.data());
  first->SetTransform(moved);
  ModelInstance* model = component->GetModelInstance();
  model->flags &= ~ModelInstance::PosedFlag;
  job->RunItem(0);
  const Matrix4& placed = component->GetEntity()->WorldMatrix();
  EXPECT_FLOAT_EQ(placed.m[3][0], 5.0f);
  EXPECT_FLOAT_EQ(placed.m[3][1], 2.0f);
  EXPECT_FLOAT_EQ(placed.m[3][2], -3.0f);
  EXPECT_NE(model->flags & ModelInstance::PosedFlag, 0u) << "the pose applied";
  // Every component once: a further item finds none left.
  model->flags &= ~ModelInstance::PosedFlag;
  job->RunItem(1);
  EXPECT_EQ(model->flags & ModelInstance::PosedFlag, 0u);
  // Without the simulation there is nothing to pose.
  SetPhysicsSimulationActive(false);
  EXPECT_EQ(job->TotalCount(), 0);
  SetPhysicsSimulationActive(true);
  AnimationFrameEndPass();
  SetPhysicsSimulationActive(false);
  AnimationFrameResetPass();
  EXPECT_FALSE(component->physicsDriven);
  DestroyPhysicsPoseJob();
  EXPECT_EQ(GetPhysicsPoseJob(), nullptr);
  // The rig's bodies leave the world before it goes.
  EXPECT_TRUE(component->ReleaseInstance());
  EXPECT_EQ(manager_.GetInstanceCount(), 0);
}

// The restore countdown loses dt while the first body is slow, restarts
// from the restore duration while it moves fast, and once it runs out ends
// at -1 with the component in the restored list until the physics step
// finishes.
TEST_F(ComponentBodiesTest, TheRestoreCountdownRestartsWhileTheFirstBodyMoves) {
  phx::World world{phx::WorldDesc{}, phx::WorldVersion};
  ScriptRef object;
  AnimationComponent* component = MakeRigged(&object, true);
  ASSERT_NE(component, nullptr);
  component->instance->ragdollBinding->CreateHostBodies(&world);
  auto* first = static_cast<phx::Body*>(Body(component, 0)->hostBody);
  ASSERT_NE(first, nullptr);
  AnimationComponentPart* part = GetAnimationComponentPart();
  ASSERT_NE(part, nullptr);
  const int32_t listed = part->restoredList.Count();
  component->restoreDuration = 2.0f;
  struct Case {
    float remaining;
    float speed;
    float after;
  };
  const Case cases[] = {
      {-1.0f, 5.0f, -1.0f},  // not counting: nothing changes
      {0.0f, 0.0f, 0.0f},    // zero is not running either
      {0.5f, 0.0f, 0.25f},   // slow body: loses dt
      {0.5f, 1.0f, 0.25f},   // a squared speed of exactly 1 is not fast
      {0.5f, 1.5f, 1.75f},   // fast body: restarts from the duration
  };
  for (const Case& c : cases) {
    component->restoreRemaining = c.remaining;
    first->SetLinearVelocity(phx::Float3ToVector4(std::array<float, 3>{0.0f, c.speed, 0.0f}.data()));
    component->TickRestore(0.25f);
    EXPECT_FLOAT_EQ(component->restoreRemaining, c.after) << c.remaining << " at speed " << c.speed;
  }
  EXPECT_EQ(part->restoredList.Count(), listed);
  first->SetLinearVelocity(phx::Float3ToVector4(std::array<float, 3>{0.0f, 0.0f, 0.0f}.data()));
  component->restoreRemaining = 0.25f;
  component->TickRestore(0.25f);
  EXPECT_EQ(component->restoreRemaining, -1.0f);
  ASSERT_EQ(part->restoredList.Count(), listed + 1);
  EXPECT_EQ(part->restoredList.At(listed), component);
  PhysicsStepFinished(0.0f);
  EXPECT_EQ(part->restoredList.Count(), 0);
  EXPECT_TRUE(component->ReleaseInstance());
}

TEST_F(ComponentBodiesTest, BodyHitsOfOtherModelsArePostedOutsideTheStep) {
  ScriptRef object;
  AnimationComponent* component = MakeRigged(&object, true);
  ASSERT_NE(component, nullptr);
  const phx::RayHit contact;
  component->OnBodyHit(contact, Float3{0, 0, 1}, component->GetModelInstance());
  SetPhysicsSimulationActive(true);
  component->OnBodyHit(contact, Float3{0, 0, 1}, nullptr);
  SetPhysicsSimulationActive(false);
  EXPECT_TRUE(Pump().empty()) << "its own model, or during the step";
  component->OnBodyHit(contact, Float3{0, 0, 1}, nullptr);
  EXPECT_EQ(Pump(), (std::vector<PostedEvent>{{OnBodyHit, 0, {}}}));
}

// The rig's engine bodies report to the component once it is
// physics-driven: contacts of the first body with another model's body
// (not its own parts), the contact's end, and the parts' activity; handing
// the bodies back takes the listeners out again. While the step may run, a
// release of an instance the physics side knows waits for the frame end.
TEST_F(ComponentBodiesTest, RigBodiesReportThroughTheirHubsAndReleasesWaitForTheStep) {
  phx::World world{phx::WorldDesc{}, phx::WorldVersion};
  ScriptRef object;
  AnimationComponent* component = MakeRigged(&object, true);
  ASSERT_NE(component, nullptr);
  component->instance->ragdollBinding->CreateHostBodies(&world);
  auto* first = static_cast<phx::Body*>(Body(component, 0)->hostBody);
  auto* second = static_cast<phx::Body*>(Body(component, 1)->hostBody);
  ASSERT_NE(first, nullptr);
  ASSERT_NE(second, nullptr);
  EXPECT_EQ(world.bodies.size(), 2u);
  component->bodyFlagsEnabled = true;
  // The second part's node is named: only its body collides with the
  // world's fixed bodies once physics takes over.
  ScriptRef names;
  ASSERT_TRUE(NewScriptArray(&names, ScriptType::String()));
  GetScriptArray(names)->PushBack(ScriptValue::FromString(std::string(RigPartNodeName(nullptr, component->instance, 1))));
  component->bodyNames = names;

  // Posed, the bodies are driven after the entity.
  BodyTargetQueues::Clear();
  AnimationGraphRuntime::SetPhysicsState(component->instance->runtime, 0);
  component->Advance();
  component->GetEntity()->UpdateTransform();
  EXPECT_EQ(BodyTargetQueues::Count(0), 2);
  AnimationGraphRuntime::SetPhysicsState(component->instance->runtime, 1);

  SetPhysicsSimulationActive(true);
  component->Advance();
  component->GetEntity()->UpdateTransform();
  ASSERT_TRUE(component->physicsDriven);
  BodyEventHub* hub = BodyEventHub::Find(first);
  ASSERT_NE(hub, nullptr);
  EXPECT_EQ(hub->ownerRef.GetAs<ModelInstance>(), component->GetModelInstance());
  EXPECT_EQ(hub->collideWithStatic, 0);
  ASSERT_NE(BodyEventHub::Find(second), nullptr);
  EXPECT_EQ(BodyEventHub::Find(second)->collideWithStatic, 1);
  SetPhysicsSimulationActive(false);
  Pump();

  phx::Body* stranger = phx::AddStaticSphere(&world, {0, 0, 3}, 1.0f);
  hub->contacts.Forward(second, Float3{0, 0, 0}, Float3{0, 0, 1}, 2.0f);
  hub->contacts.Forward(stranger, Float3{0, 0, 2}, Float3{0, 0, 1}, 2.0f);
  hub->contacts.ForwardEnd();
  BodyEventHub* secondHub = BodyEventHub::Find(second);
  ASSERT_NE(secondHub, nullptr);
  secondHub->notify.OnActivated();
  secondHub->notify.OnDeactivated();
  EXPECT_EQ(component->entityHook.restingFrames, 0) << "the first refresh starts the rest count";
  EXPECT_EQ(Pump(), (std::vector<PostedEvent>{{OnBodyHit, 0, {}}, {OnBodySignal, 0, {}}, {OnBodyRefresh, 0, {}}}));

  // Listed at the frame end, handed back by the next frame's reset.
  SetPhysicsSimulationActive(true);
  AnimationFrameEndPass();
  SetPhysicsSimulationActive(false);
  AnimationFrameResetPass();
  EXPECT_FALSE(component->physicsDriven);
  EXPECT_TRUE(hub->contacts.listeners.Empty());
  EXPECT_TRUE(secondHub->notify.listeners.Empty());

  SetPhysicsSimulationActive(true);
  AnimationPostJobsPass();
  EXPECT_TRUE(component->ReleaseInstance());
  EXPECT_EQ(component->instance, nullptr);
  EXPECT_EQ(manager_.GetInstanceCount(), 1) << "kept while the step may touch its bodies";
  EXPECT_EQ(world.bodies.size(), 3u);
  AnimationFrameEndPass();
  EXPECT_EQ(manager_.GetInstanceCount(), 0);
  EXPECT_EQ(manager_.GetAssetUseCount(InternedString::FromCString("ragdoll")), 0);
  EXPECT_EQ(world.bodies.size(), 1u) << "the rig's bodies left the world with it";
  EXPECT_EQ(BodyTargetQueues::Count(0), 0) << "and no queued drive names them";
  SetPhysicsSimulationActive(false);
}

class ComponentBudgetTest : public ComponentBodiesTest {
 protected:
  // n rigged components in the resting list with these priorities; the
  // animation-driven ones wait.
  std::vector<AnimationComponent*> List(std::initializer_list<int32_t> priorities, int32_t waiting = 0) {
    std::vector<AnimationComponent*> out;
    int32_t i = 0;
    for (int32_t p : priorities) {
      ScriptRef object;
      AnimationComponent* c = MakeRigged(&object, i++ >= waiting);
      if (c == nullptr) return {};
      c->priority = p;
      c->BeginRestCount();
      out.push_back(c);
    }
    return out;
  }
  std::vector<PostedEvent> Expect(std::initializer_list<uint32_t> members) {
    std::vector<PostedEvent> e;
    for (uint32_t m : members) e.push_back({m, 0, {}});
    return e;
  }
};

TEST_F(ComponentBudgetTest, SoftLimitReducesAndHardLimitRetiresByPriority) {
  std::vector<AnimationComponent*> c = List({3, 1, 2, 0});
  ASSERT_EQ(c.size(), 4u);
  // Exactly at the soft limit: nothing.
  EXPECT_FALSE(EnforceComponentBudget(4, 6));
  // Four over a hard limit of 3: priority 0 retires, priority 1 reduces.
  EXPECT_TRUE(EnforceComponentBudget(2, 3));
  EXPECT_EQ(Pump(), Expect({OnRagdollRest, OnRagdollWake}));
  EXPECT_EQ(GetRestingComponentCount(), 3);
  EXPECT_EQ(Body(c[3], 0)->motionType, 5) << "the retired component's bodies are fixed";
  EXPECT_EQ(Body(c[1], 0)->motionType, 4);
  // Only over the soft limit: the next by priority reduces, none retire;
  // priority 1 was reduced already and counts no more.
  EXPECT_TRUE(EnforceComponentBudget(1, 10));
  EXPECT_EQ(Pump(), Expect({OnRagdollWake}));
  EXPECT_EQ(GetRestingComponentCount(), 3);
  // A retired component leaves its slot to the last one.
  c[1]->retired = true;
  EXPECT_FALSE(EnforceComponentBudget(2, 10));
  EXPECT_EQ(GetRestingComponentCount(), 2);
}

TEST_F(ComponentBudgetTest, WaitingComponentsCountButAreNeverReduced) {
  std::vector<AnimationComponent*> c = List({0, 5, 6}, 1);
  ASSERT_EQ(c.size(), 3u);
  EXPECT_TRUE(EnforceComponentBudget(1, 2));
  // Three against a hard limit of 2: priority 5 retires and priority 6
  // reduces; the waiting component (priority 0) counts but is passed by.
  EXPECT_EQ(Pump(), Expect({OnRagdollRest, OnRagdollWake}));
  EXPECT_EQ(Body(c[0], 0)->motionType, 4);
  EXPECT_EQ(Body(c[1], 0)->motionType, 5);
  // A counter past the list's end considers only its 150 slots, and the
  // empty ones are dropped; the component reduced before is not reduced
  // again.
  AnimationComponentPart* part = GetAnimationComponentPart();
  part->restingCounter.store(400);
  EXPECT_FALSE(EnforceComponentBudget(0, 1000));
  EXPECT_EQ(GetRestingComponentCount(), 2);
  EXPECT_TRUE(Pump().empty());
}

// Rigged components whose rig bodies live in the scene's physics world,
// the world the physics integration answers queries in.
class ComponentRestTest : public ComponentBodiesTest {
 protected:
  void SetUp() override {
    ComponentBodiesTest::SetUp();
    PhysicsScene::OnBeforeSceneLoad();
    PhysicsScene::CreateWorlds();
    ASSERT_NE(PhysicsScene::GetQueryWorld(), nullptr);
    SetPhysicsSimulationActive(false);
  }
  void TearDown() override {
    ComponentBodiesTest::TearDown();
    PhysicsScene::OnSceneUnload();
  }
  // A rigged component, physics-driven when asked, and its first rig body
  // in the world.
  AnimationComponent* MakeInWorld(ScriptRef* object, bool physicsDriven, phx::Body** first) {
    AnimationComponent* component = MakeRigged(object, physicsDriven);
    if (component == nullptr) return nullptr;
    component->instance->ragdollBinding->CreateHostBodies(GetPhysicsRuntime().primaryWorld);
    *first = static_cast<phx::Body*>(Body(component, 0)->hostBody);
    return *first != nullptr ? component : nullptr;
  }
};

// Every frame starts with an empty resting list, and one frame lists a
// component once however often its bodies wake (a second slot would have
// the budget count and act on it twice).
TEST_F(ComponentRestTest, AFrameListsAComponentOnce) {
  ScriptRef object;
  phx::Body* first = nullptr;
  AnimationComponent* component = MakeInWorld(&object, true, &first);
  ASSERT_NE(component, nullptr);
  first->Activate();  // awake: the hook step finds no rest
  AnimationComponentPart* part = GetAnimationComponentPart();
  for (int frame = 0; frame < 2; ++frame) {
    AnimationRestingListReset();
    component->OnFirstRefreshRequest();  // outside the step: at once
    component->GetEntity()->UpdateTransform();
    EXPECT_EQ(component->entityHook.restingFrames, -1);
    component->OnFirstRefreshRequest();
    EXPECT_EQ(GetRestingComponentCount(), 1) << frame;
    EXPECT_EQ(part->restingList[0].Get(), component);
  }
  AnimationRestingListReset();
  EXPECT_EQ(GetRestingComponentCount(), 0);
  EXPECT_EQ(part->restingList[0].Get(), nullptr) << "the slots let go of the components";
}

// The hook step lists a physics-driven component whose first body rests,
// once a frame, and counts the frames it rests; an awake first body or an
// animation-driven instance ends the count and lists nothing.
TEST_F(ComponentRestTest, TheHookStepListsAComponentWhileItsFirstBodyRests) {
  ScriptRef object;
  phx::Body* first = nullptr;
  AnimationComponent* component = MakeInWorld(&object, true, &first);
  ASSERT_NE(component, nullptr);
  ASSERT_FALSE(first->IsActive()) << "a rig body joins the world asleep";
  Entity* entity = component->GetEntity();
  for (int32_t frame = 0; frame < 3; ++frame) {
    AnimationRestingListReset();
    entity->UpdateTransform();
    EXPECT_EQ(component->entityHook.restingFrames, frame);
    EXPECT_EQ(GetRestingComponentCount(), 1) << frame;
  }
  entity->UpdateTransform();  // a second update of the frame
  component->OnFirstRefreshRequest();
  EXPECT_EQ(GetRestingComponentCount(), 1) << "listed once";
  EXPECT_EQ(component->entityHook.restingFrames, 3);

  struct Case {
    const char* what;
    bool awake;
    int32_t physicsState;
  };
  const Case cases[] = {{"awake", true, 1}, {"animation-driven", false, 0}};
  for (const Case& c : cases) {
    if (c.awake) {
      first->Activate();
    } else {
      first->Deactivate();
    }
    AnimationGraphRuntime::SetPhysicsState(component->instance->runtime, c.physicsState);
    AnimationRestingListReset();
    entity->UpdateTransform();
    EXPECT_EQ(component->entityHook.restingFrames, -1) << c.what;
    EXPECT_EQ(GetRestingComponentCount(), 0) << c.what;
  }
}

// The frame end's budget acts on a rest once: while the first body stays
// asleep the component is not listed again, so not acted on again every
// frame; a rest after the body woke is acted on anew.
TEST_F(ComponentRestTest, TheBudgetActsOnARestOnceUntilTheBodyWakes) {
  const int32_t soft = AnimationRestingLimit->Value();
  const int32_t hard = AnimationRestingLimitSecond->Value();
  AnimationRestingLimit.SetValue(0);
  AnimationRestingLimitSecond.SetValue(0);  // every rest beyond none: retired
  ScriptRef object;
  phx::Body* first = nullptr;
  AnimationComponent* component = MakeInWorld(&object, true, &first);
  ASSERT_NE(component, nullptr);
  auto frame = [&] {
    AnimationRestingListReset();
    component->GetEntity()->UpdateTransform();
    AnimationFrameEndPass();
    return Pump();
  };
  EXPECT_EQ(frame(), (std::vector<PostedEvent>{{OnRagdollRest, 0, {}}}));
  EXPECT_EQ(Body(component, 0)->motionType, 5);
  EXPECT_EQ(GetRestingComponentCount(), 0) << "the retired rest leaves the list";
  for (int32_t i = 0; i < 2; ++i) {
    EXPECT_TRUE(frame().empty()) << i;
    EXPECT_EQ(GetRestingComponentCount(), 0);
  }
  EXPECT_EQ(component->entityHook.restingFrames, 1) << "at rest since the frame after the retirement";
  first->Activate();
  EXPECT_TRUE(frame().empty());
  first->Deactivate();
  EXPECT_EQ(frame(), (std::vector<PostedEvent>{{OnRagdollRest, 0, {}}})) << "a new rest";
  AnimationRestingLimit.SetValue(soft);
  AnimationRestingLimitSecond.SetValue(hard);
}

TEST(OrthonormalizeFrameTest, DegenerateRowsBecomeUnitAxes) {
  struct Case {
    AxisFrame in;
    AxisFrame out;
  };
  const Case cases[] = {
      {{{{0, 0, 0, 1}, {0, 0, 0, 1}, {5, 5, 5, 1}}}, {{{1, 0, 0, 0}, {0, 1, 0, 0}, {0, 0, 1, 1}}}},
      {{{{2, 0, 0, 1}, {1, 3, 0, 1}, {0, 0, 0, 1}}}, {{{1, 0, 0, 1}, {0, 1, 0, 1}, {0, 0, 1, 1}}}},
      {{{{0, 2, 0, 1}, {0, 4, 0, 1}, {0, 0, 0, 1}}}, {{{0, 1, 0, 1}, {0, 1, 0, 0}, {0, 0, 0, 1}}}},
  };
  for (const Case& c : cases) {
    AxisFrame f = c.in;
    OrthonormalizeFrame(&f);
    for (int r = 0; r < 3; ++r) {
      for (int k = 0; k < 4; ++k) EXPECT_NEAR(f.rows[r][k], c.out.rows[r][k], 1e-6f) << r << "," << k;
    }
  }
}

}  // namespace
}  // namespace engine
