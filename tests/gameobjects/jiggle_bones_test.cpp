/*
 * Drives a jiggle bone component over a small chain of nodes and checks where the simulated tip
 * and the turned bone end up. Parameters travel from a script map through an array to a native
 * parameter set, and attaching or rebuilding turns them into the component's bone states. The
 * tests pose the model first and step the component afterwards, because a step starts from the
 * animated matrices and writes the turned bone back over them. One fixture works on a bare model,
 * the other on a model owned by an object.
 */
#include "gameobjects/bones/jiggle_bones.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "core/entity_script_support.h"
#include "core/model_test_support.h"
#include "engine/log_capture.h"
#include "gameobjects/bone_test_support.h"
#include "gameobjects/game_object.h"
#include "gameobjects/script/bone_classes.h"
#include "script/values/script_containers.h"

namespace engine {
namespace {

using bonetest::AddNode;

class JiggleBonesTest : public ::testing::Test, public EntityScriptFixture {
 protected:
  void SetUp() override {
    paramsClass = vm.CreateClass("JiggleParams");
    DefineBoneClass(BoneClass::JiggleParams, paramsClass.Get());
    componentClass = vm.CreateClass("JiggleComponent");
    DefineBoneClass(BoneClass::JiggleComponent, componentClass.Get());
    // The third argument is the parent's index, -1 for the root, so parents are added first.
    // Offsets add up along y: head 1, ear 1.5, earTip 2.
    AddNode(model, "head", -1, {0, 1, 0});
    AddNode(model, "ear", 0, {0, 0.5f, 0});
    AddNode(model, "earTip", 1, {0, 0.5f, 0});
    entity = Entity::Create("jiggle");
    vm.CreateObject(vm.ObjectAllocator(), componentClass, &componentObject);
    component = JiggleComponentOf(componentObject);
  }
  void TearDown() override {
    componentObject.Reset();
    entity->Release();
    BoneClassHandle(BoneClass::JiggleParams).ref.Release();
    BoneClassHandle(BoneClass::JiggleComponent).ref.Release();
  }
  // One parameter set for the ear in the component's source map.
  JiggleBoneParams* AddEar() {
    // The local references end with this method, but the returned pointer stays good:
    // parameterSource holds the map, the map the array and the array the params object.
    ScriptRef params;
    vm.CreateObject(vm.ObjectAllocator(), paramsClass, &params);
    JiggleBoneParams* p = JiggleParamsOf(params);
    p->boneName = EngineString("ear");
    p->tipLength = 1.0f;
    p->stiffness = 50.0f;
    p->damping = 2.0f;
    ScriptRef array, map;
    EXPECT_TRUE(NewScriptArray(&array, ScriptType::Object("JiggleParams")));
    ScriptValue element;
    element.SetObject(params.Get());
    GetScriptArray(array)->PushBack(element);
    EXPECT_TRUE(NewScriptMap(&map, MakeScriptArrayType(ScriptType::Object("JiggleParams"))));
    ScriptValue entry;
    entry.SetObject(array.Get());
    // The map's key is not the bone's name. The bone is looked up through boneName, and no node
    // here is called ears.
    GetScriptMap(map)->entries.InsertOrAssign(EngineString("ears"), entry);
    component->parameterSource = map;
    return p;
  }
  SceneNode* Ear() { return model.FindNodeByName("ear"); }
  // Moves the head sideways and poses the model again.
  void MoveHead(float x) {
    model.Nodes().At(0)->local = Matrix4::Translation({x, 1, 0});
    bonetest::UpdateAll(model);
  }

  ClassRef paramsClass, componentClass;
  ModelInstance model;
  Entity* entity = nullptr;
  ScriptRef componentObject;
  JiggleBoneComponent* component = nullptr;
};

// With no earlier tip to swing from, the first step puts the tip at rest: ear at y 1.5 plus
// tipLength 1 gives 2.5. The bone therefore keeps its animated matrix.
TEST_F(JiggleBonesTest, FirstFrameStartsAtRestAndLimitsHoldTheTip) {
  JiggleBoneParams* p = AddEar();
  component->AttachToModel(&model, entity);
  ASSERT_EQ(component->bones.size(), 1u);
  ASSERT_EQ(component->bones[0].bone, Ear());
  const Matrix4 animated = Ear()->world;
  component->Step(1.0f / 60.0f);
  EXPECT_TRUE(NearlyEqual(component->bones[0].tipPosition, Float3{0, 2.5f, 0}, 1e-5f));
  EXPECT_TRUE(Ear()->world.NearlyEquals(animated, 1e-4f));

  // A zero box keeps the tip at its rest tip while the head moves.
  ScriptRef zero = Vector({0, 0, 0});
  // Set after attaching, yet the next step obeys them, because the bone state refers to this
  // parameter set and does not hold a copy.
  p->minLimits = zero;
  p->maxLimits = zero;
  MoveHead(0.3f);
  component->Step(1.0f / 60.0f);
  // The head's move carries the ear to x 0.3, and the rest tip with it. Row 1 of the world matrix
  // is the bone's y axis, so (0, 1, 0) means it has not turned.
  EXPECT_TRUE(NearlyEqual(component->bones[0].tipPosition, Float3{0.3f, 2.5f, 0}, 1e-4f));
  EXPECT_TRUE(NearlyEqual(Float3{Ear()->world.m[1][0], Ear()->world.m[1][1], Ear()->world.m[1][2]}, Float3{0, 1, 0},
                          1e-4f));
}

TEST_F(JiggleBonesTest, TheBoneTurnsTowardsALaggingTip) {
  AddEar();
  component->AttachToModel(&model, entity);
  component->Step(1.0f / 60.0f);
  MoveHead(0.5f);
  // Two steps are needed for a lag: the first gives the tip a place, and the second finds the head
  // 0.5 further along x while the tip still trails.
  component->Step(1.0f / 60.0f);
  const JiggleBoneState& state = component->bones[0];
  // The tip lagged behind the head; the bone's axis points at it.
  EXPECT_LT(state.tipPosition.x, 0.5f);
  const Float3 toTip = Normalize(state.tipPosition - Ear()->world.GetTranslation());
  const Float3 axis = Normalize(Float3{Ear()->world.m[1][0], Ear()->world.m[1][1], Ear()->world.m[1][2]});
  EXPECT_TRUE(NearlyEqual(axis, toTip, 1e-3f));
  // The bone's child followed it.
  SceneNode* tip = model.FindNodeByName("earTip");
  // earTip sits 0.5 up the ear's y axis. Its world position would still be the one from MoveHead
  // if the step had turned the ear alone.
  EXPECT_TRUE(NearlyEqual(tip->world.GetTranslation(), Ear()->world.TransformPoint({0, 0.5f, 0}), 1e-4f));
}

TEST_F(JiggleBonesTest, MasslessBonesAndMissingSourcesDoNothing) {
  JiggleBoneParams* p = AddEar();
  p->mass = 0.0f;
  component->AttachToModel(&model, entity);
  // The state exists despite the zero mass, but the step passes over it and its tip keeps the
  // unset marker.
  component->Step(1.0f / 60.0f);
  EXPECT_TRUE(NearlyEqual(component->bones[0].tipPosition, JiggleUnsetTip, 1.0f));
  component->parameterSource.Reset();
  // Dropping the source does not touch the states already built; the rebuild is what empties the
  // list.
  component->RebuildBones();
  EXPECT_TRUE(component->bones.empty());
}

// A script's tip axis or limit box holding a component that is not finite
// reads as its default: the bone moves as with no vector given, and no NaN
// reaches its matrix or the tip.
TEST_F(JiggleBonesTest, VectorsThatAreNotFiniteReadAsTheirDefaults) {
  const float inf = std::numeric_limits<float>::infinity();
  const float nan = std::numeric_limits<float>::quiet_NaN();
  JiggleBoneParams* p = AddEar();
  component->AttachToModel(&model, entity);
  component->Step(1.0f / 60.0f);
  MoveHead(0.4f);
  component->Step(1.0f / 60.0f);
  const Matrix4 expected = Ear()->world;
  const Float3 expectedTip = component->bones[0].tipPosition;

  // The second run has to start like the first: head back at 0, tip unset and velocity zero.
  // Otherwise motion left from the first run would show up in the comparison.
  MoveHead(0.0f);
  p->tipAxis = Vector({inf, 0, 0});
  p->minLimits = Vector({nan, -1, -1});
  p->maxLimits = Vector({1, inf, 1});
  component->bones[0].tipPosition = JiggleUnsetTip;
  component->bones[0].tipVelocity = Float3{0, 0, 0};
  component->Step(1.0f / 60.0f);
  MoveHead(0.4f);
  component->Step(1.0f / 60.0f);
  const JiggleBoneState& state = component->bones[0];
  EXPECT_TRUE(NearlyEqual(state.tipPosition, expectedTip, 1e-4f));
  EXPECT_TRUE(Ear()->world.NearlyEquals(expected, 1e-4f));
  for (int r = 0; r < 4; ++r) {
    for (int c = 0; c < 4; ++c) EXPECT_TRUE(std::isfinite(Ear()->world.m[r][c])) << r << "," << c;
  }
}

TEST_F(JiggleBonesTest, StatesKeepTheirParameterSetsAlive) {
  AddEar();
  component->AttachToModel(&model, entity);
  ScriptObject* params = component->bones[0].params.Get();
  // The count includes the array's reference and the state's own. Dropping the source takes away
  // the array's one, so exactly one goes and the object lives on.
  const int32_t before = params->refCount;
  component->parameterSource.Reset();  // the map and its array go
  EXPECT_EQ(params->refCount, before - 1);
  EXPECT_NE(JiggleParamsOf(component->bones[0].params), nullptr);
}

TEST_F(JiggleBonesTest, AttachingToAnObjectWithoutAModelFails) {
  AddEar();
  // Attached to a good model first, so that the failed attach further down can be seen to undo it:
  // model and entity become null and the entity's component count falls from 1 to 0.
  component->AttachToModel(&model, entity);
  ASSERT_EQ(entity->ComponentCount(), 1);
  ClassRef objectClass = vm.CreateClass("Plain");
  const ScriptSizeCallable size = [] { return sizeof(ScriptNativePart); };
  objectClass->SetCallbacks(&size, nullptr, nullptr);
  ScriptRef object;
  vm.CreateObject(vm.ObjectAllocator(), objectClass, &object);
  auto* owner = new GameObject;
  // Ties the script object to a game object that has been given no components, so the search for a
  // model component comes up empty.
  native_class_detail::InstallObjectWeakHolder(object.Get(), owner, owner->WeakBlockSlot());
  LogCapture log;
  vm.ClearError();
  component->AttachModel(&object);
  EXPECT_NE(vm.GetError().code, 0);
  ASSERT_GE(log.Count(), 1u);
  EXPECT_EQ(log.Entries()[0].level, 5u);
  EXPECT_TRUE(log.Contains("no model component"));
  EXPECT_EQ(component->Model(), nullptr);
  EXPECT_EQ(component->GetEntity(), nullptr);
  EXPECT_EQ(entity->ComponentCount(), 0);
  vm.ClearError();
  object.Reset();
  delete owner;
}

// A model that an object owns: the bone goes in through the object's model
// component, which moves the bone's child and tells the entity.
struct JiggleOnModelObjectTest : ModelFixture, EntityScriptFixture {};

TEST_F(JiggleOnModelObjectTest, TheOwnersModelComponentSetsTheBone) {
  ClassRef paramsClass = vm.CreateClass("JiggleParams");
  DefineBoneClass(BoneClass::JiggleParams, paramsClass.Get());
  ClassRef componentClass = vm.CreateClass("JiggleComponent");
  DefineBoneClass(BoneClass::JiggleComponent, componentClass.Get());
  DeclareType("lamp", "test/lamp");
  ModelObject* part = PartOf(Spawn("lamp"));
  ASSERT_NE(part, nullptr);
  ASSERT_NE(part->model, nullptr);
  Entity* owner = part->GetEntity();
  ASSERT_NE(owner, nullptr);
  {
    // These references live in an inner block so that they are gone before the class handles are
    // released at the end.
    ScriptRef componentObject, params, array, map;
    vm.CreateObject(vm.ObjectAllocator(), componentClass, &componentObject);
    vm.CreateObject(vm.ObjectAllocator(), paramsClass, &params);
    JiggleBoneParams* p = JiggleParamsOf(params);
    p->boneName = EngineString("arm");
    p->tipLength = 1.0f;
    p->stiffness = 50.0f;
    p->damping = 2.0f;
    ASSERT_TRUE(NewScriptArray(&array, ScriptType::Object("JiggleParams")));
    ScriptValue element;
    element.SetObject(params.Get());
    GetScriptArray(array)->PushBack(element);
    ASSERT_TRUE(NewScriptMap(&map, MakeScriptArrayType(ScriptType::Object("JiggleParams"))));
    ScriptValue entry;
    entry.SetObject(array.Get());
    GetScriptMap(map)->entries.InsertOrAssign(EngineString("arms"), entry);
    JiggleBoneComponent* component = JiggleComponentOf(componentObject);
    component->parameterSource = map;
    component->AttachToModel(part->model, owner);
    ASSERT_EQ(component->bones.size(), 1u);
    component->Step(1.0f / 60.0f);
    ModelInstance& model = *part->model;
    model.Nodes().At(0)->local = Matrix4::Translation({0.5f, 0, 0});
    bonetest::UpdateAll(model);
    // The pose update may have set these flags too. Clearing them here means that those found
    // after the step were set by the step.
    owner->ClearFlagBits(ModelObject::MatricesChangedFlags);
    SceneNode* arm = model.FindNodeByName("arm");
    SceneNode* bulb = model.FindNodeByName("bulb");
    const Float3 animatedAxis{arm->world.m[1][0], arm->world.m[1][1], arm->world.m[1][2]};
    component->Step(1.0f / 60.0f);
    // The arm turned towards its lagging tip (about its own z axis, on
    // which the bulb sits).
    const Float3 axis{arm->world.m[1][0], arm->world.m[1][1], arm->world.m[1][2]};
    EXPECT_GT(Distance(axis, animatedAxis), 1e-3f);
    EXPECT_LT(component->bones[0].tipPosition.x, 0.5f);
    EXPECT_TRUE(NearlyEqual(bulb->world.GetTranslation(), arm->world.TransformPoint({0, 0, 2}), 1e-4f));
    EXPECT_EQ(owner->Flags() & ModelObject::MatricesChangedFlags, ModelObject::MatricesChangedFlags);
  }
  BoneClassHandle(BoneClass::JiggleParams).ref.Release();
  BoneClassHandle(BoneClass::JiggleComponent).ref.Release();
}

TEST(ClampAlongAxisTest, MovesOnlyPointsOutsideTheRange) {
  const struct {
    float along;
    float expected;
  } cases[] = {{-2.0f, -1.0f}, {0.5f, 0.5f}, {3.0f, 2.0f}};
  for (const auto& c : cases) {
    // Only the part along y may change: -2 rises to -1, 3 falls to 2, 0.5 lies inside and stays,
    // while x 5 and z 7 are kept throughout.
    Float3 p{5.0f, c.along, 7.0f};
    ClampAlongAxis({0, 0, 0}, {0, 1, 0}, -1.0f, 2.0f, &p);
    EXPECT_TRUE(NearlyEqual(p, Float3{5.0f, c.expected, 7.0f}, 1e-6f)) << c.along;
  }
}

}  // namespace
}  // namespace engine
