// The module's smaller services: the script classes and their object
// results, the static collision debounce, the view report and physics
// asset requests.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <fstream>
#include <memory>
#include <string>

#include "core/entity/entity.h"
#include "core/jobs/frame_pacing.h"
#include "core/jobs/frame_scheduler.h"
#include "core/objects/models/model_object.h"
#include "core/objects/script/part_script.h"
#include "diagnostics/tools/tool_window_module.h"
#include "engine/script/script_environment.h"
#include "core/scene/model_instance.h"
#include "physics/body_groups.h"
#include "physics/character_controller.h"
#include "physics/model_physics.h"
#include "physics/physics_assets.h"
#include "physics/collision_layers.h"
#include "physics/physics_parts.h"
#include "physics/physics_settings.h"
#include "physics/physics_module.h"
#include "physics/physics_script_classes.h"
#include "physics/static_collision.h"
#include "physics/view_report.h"
#include "physics_fixture.h"
#include "platform/physics/physics_engine.h"
#include "platform/scriptvm/script_vm.h"
#include "script/values/script_vector.h"

namespace engine {
namespace {

using testing_physics::PhysicsSceneTest;

// Runs the script classes against a VM and environment of its own, swapped in for the global ones.
// SetUp keeps the previous pointers and TearDown puts them back, so a test leaves the global
// script state as it found it.
class ControllerClassTest : public PhysicsSceneTest {
 protected:
  // The order matters: the VM and environment become current first, then the vector and matrix
  // classes exist, then the physics classes are registered, and only then is a controller object
  // made. That object needs its class defined, and its members hand back vectors and matrices.
  void SetUp() override {
    PhysicsSceneTest::SetUp();
    previousVm = SetScriptVm(&vm);
    previousEnvironment = SetScriptEnvironment(&environment);
    vectorClass = vm.CreateClass("TestVector");
    SetScriptVectorCallbacks(vectorClass.Get());
    SetScriptVectorClass(vectorClass.Get());
    matrixClass = vm.CreateClass("TestMatrix");
    // The size callback gives each object of this class room for a boxed matrix, which is what the
    // transform member returns.
    const ScriptSizeCallable matrixSize = [] { return BoxedMatrixPartSize; };
    matrixClass->SetCallbacks(&matrixSize, nullptr, nullptr);
    MatrixClassHandle().ref.Assign(matrixClass.Get());
    RegisterPhysicsScriptClasses(&environment);
    RegisterCharacterControllerClass(&environment);
    // The environment runs the handler under the controller's hash.
    cls = vm.CreateClass("CharacterController");
    DefineCharacterControllerClass(cls.Get());
    StartScene();
    self = ScriptRef::Adopt(NewCharacterControllerObject(&controller));
  }
  // Undoes SetUp while the test's VM and environment are still the current ones. The script object
  // goes before its class, and the global matrix handle lets go of the class before the fixture's
  // own reference does.
  void TearDown() override {
    controller.Detach();
    self.Reset();
    cls = ClassRef();
    ReleasePhysicsScriptClasses(&environment);
    ReleaseCharacterControllerClass(&environment);
    SetScriptVectorClass(nullptr);
    MatrixClassHandle().ref.Release();
    matrixClass = ClassRef();
    SetScriptEnvironment(previousEnvironment);
    SetScriptVm(previousVm);
    PhysicsSceneTest::TearDown();
  }
  // Calls a member of self by its hash, the way a script would. If the call fails before writing a
  // result, the default-made value comes back, so callers check its tag or the VM's reports.
  ScriptValue Call(uint32_t member, std::vector<ScriptValue> args) {
    ScriptValue result;
    vm.InvokeByHash(self.Get(), member, static_cast<int32_t>(args.size()), args.data(), &result);
    return result;
  }
  // The -99 components are a marker: if the value is no object or cannot be read, the caller's
  // comparisons fail too, rather than passing on a zero. EXPECT is used because gtest's ASSERT
  // cannot return from a function with a result.
  Float3 VectorOf(const ScriptValue& v) {
    Float3 out{-99, -99, -99};
    EXPECT_TRUE(v.Is(ScriptValueTag::Object));
    if (v.Is(ScriptValueTag::Object)) {
      EXPECT_TRUE(ReadScriptVector3(ScriptRef(v.AsObject()), &out));
    }
    return out;
  }

  // Declared first so it is destroyed last: the environment points at it, and the class and object
  // references below are let go while it still exists.
  ScriptVm vm;
  ScriptEnvironment environment{&vm};
  ScriptVm* previousVm = nullptr;
  ScriptEnvironment* previousEnvironment = nullptr;
  ClassRef vectorClass;
  ClassRef matrixClass;
  ClassRef cls;
  // The model below is declared later and so is destroyed earlier. TearDown detaches the
  // controller first, so it is no longer attached when the model goes.
  CharacterControllerComponent controller;
  ControllerModel model;
  ScriptRef self;
};

TEST_F(ControllerClassTest, MembersHandBackNewVectors) {
  ASSERT_NE(self.Get(), nullptr);
  model.position = {1, 2, 3};
  // The translation expected below is the model's position unchanged, (1, 2, 3): the standing
  // height of 1.8 is not added to y.
  controller.standingHeight = 1.8f;
  controller.Attach(&model);
  const ScriptValue transform = Call(ControllerTransformMember, {});
  const ScriptRef box(transform.AsObject());
  ASSERT_NE(GetBoxedMatrix(&box), nullptr);
  const Float3 p = GetBoxedMatrix(&box)->GetTranslation();
  EXPECT_FLOAT_EQ(p.x, 1);
  EXPECT_FLOAT_EQ(p.y, 2);
  EXPECT_FLOAT_EQ(p.z, 3);

  controller.groundState = GroundNone;
  EXPECT_EQ(Call(ControllerGroundNormalMember, {}).AsObject(), nullptr) << "off the ground: null";
  controller.groundState = GroundOnGround;
  // A unit vector, since 0.64 + 0.36 = 1. With the ground state now on the ground, the same member
  // that gave null returns this normal.
  controller.groundNormal = {0, 0.8f, 0.6f};
  EXPECT_FLOAT_EQ(VectorOf(Call(ControllerGroundNormalMember, {})).z, 0.6f);

  ScriptRef motion;
  NewScriptVector3({0.5f, -1.0f, 0.25f}, &motion);
  // The expected value comes from the controller itself, so the test checks that the vector gets
  // through the script call and back unchanged, not the correction's formula. Both calls must see
  // the same controller state, so nothing may change it between them.
  const Float3 expected = controller.ComputeContactCorrection({0.5f, -1.0f, 0.25f});
  const Float3 got = VectorOf(Call(ControllerSupportCorrectionMember, {ScriptValue::FromObject(motion.Get())}));
  EXPECT_FLOAT_EQ(got.x, expected.x);
  EXPECT_FLOAT_EQ(got.y, expected.y);
  EXPECT_FLOAT_EQ(got.z, expected.z);
}

TEST_F(ControllerClassTest, WrongCountsAndLostControllersAreReported) {
  // Reports pile up in the VM, so counts are taken relative to this one. It is also the index of
  // the next report: the first failure is Report(before), the second Report(before + 1).
  const int32_t before = vm.ReportCount();
  ScriptValue r = Call(ControllerSupportCorrectionMember, {});
  // ASSERT rather than EXPECT, because the next line reads the report at that index and it must
  // exist.
  ASSERT_EQ(vm.ReportCount(), before + 1);
  EXPECT_EQ(vm.Report(before).kind, platform::VmReportKind::ArgumentCount);
  EXPECT_FALSE(r.Is(ScriptValueTag::Object));

  // An instance whose controller is gone.
  auto* doomed = new CharacterControllerComponent();
  // The script object does not own its controller, so the controller can be deleted while the
  // object lives. A call must then end in a BadSelf report instead of reaching the deleted
  // controller.
  ScriptRef orphan = ScriptRef::Adopt(NewCharacterControllerObject(doomed));
  delete doomed;
  ScriptValue result;
  vm.InvokeByHash(orphan.Get(), ControllerTransformMember, 0, nullptr, &result);
  ASSERT_EQ(vm.ReportCount(), before + 2);
  EXPECT_EQ(vm.Report(before + 1).kind, platform::VmReportKind::BadSelf);
}

// Counts its own constructions and destructions. The counters are static and run on for the whole
// process, so tests compare them with values read beforehand.
struct CountedPart {
  CountedPart() { ++made; }
  ~CountedPart() { ++destroyed; }
  static inline int32_t made = 0;
  static inline int32_t destroyed = 0;
  // A recognisable default: reading it back shows that the part was really constructed and not
  // just given memory.
  uint32_t word = 0x5eed;
};

// A declared class's objects carry one holder of a default part, which goes
// with the object.
TEST_F(ControllerClassTest, DeclaredClassesHoldADefaultPartForTheirObjectsLife) {
  ClassRef declared = vm.CreateClass("Declared");
  DeclarePhysicsClass<CountedPart>(declared.Get());
  // The native size is that of the holder, not of CountedPart. The part is reached through the
  // holder, which is why the size does not depend on the declared type.
  EXPECT_EQ(declared->NativeSize(), sizeof(ScriptNativePart));
  EXPECT_EQ(declared->NativeAlignment(), 8u);
  const int32_t made = CountedPart::made, destroyed = CountedPart::destroyed;
  ScriptRef object;
  vm.CreateObject(vm.ObjectAllocator(), declared, &object);
  ASSERT_NE(PhysicsPartOf<CountedPart>(object.Get()), nullptr);
  EXPECT_EQ(PhysicsPartOf<CountedPart>(object.Get())->word, 0x5eedu);
  EXPECT_EQ(PhysicsPartOf<PhysicsBodyBinding>(object.Get()), nullptr) << "another class's part is not found";
  EXPECT_EQ(CountedPart::made, made + 1);
  // This was the object's last reference, so the object and its part are destroyed here, not at
  // some later collection.
  object.Reset();
  EXPECT_EQ(CountedPart::destroyed, destroyed + 1);
  // SetUp registered each handler once. Declaring another class adds none to these two.
  EXPECT_EQ(environment.HandlerCount(PhysicsModuleClassHash), 1);
  EXPECT_EQ(environment.HandlerCount(CharacterControllerHandler), 1);
}

// Builds the named class through the environment and makes one object of it. The returned part is
// borrowed: it lives only as long as the reference put in object, so the caller must keep that.
// Null means that the class could not be built or that the object carries another type of part.
template <class Part>
Part* MakePart(ScriptEnvironment& environment, const char* className, ScriptRef* object) {
  ClassRef cls = environment.BuildClass(className);
  if (!cls) return nullptr;
  environment.Vm()->CreateObject(environment.ObjectAllocator(), cls, object);
  return PhysicsPartOf<Part>(object->Get());
}

// The environment builds each class with its part's defaults.
TEST_F(ControllerClassTest, TheModulesClassesAreBuiltWithTheirDefaults) {
  // One reference per part, kept to the end of the test because the pointers read below point into
  // these objects.
  ScriptRef o1, o2, o3, o4, o5, o6, o7;
  const BodyConstraintSettings* constraint = MakePart<BodyConstraintSettings>(environment, BodyConstraintSettingsClassName, &o1);
  ASSERT_NE(constraint, nullptr);
  EXPECT_EQ(constraint->coneAngle, 45.0f);
  EXPECT_EQ(constraint->planeMin, -60.0f);
  EXPECT_EQ(constraint->twistMax, 5.0f);
  EXPECT_FLOAT_EQ(constraint->friction, 0.7f);
  const PhysicsBodyBinding* binding = MakePart<PhysicsBodyBinding>(environment, PhysicsBodyClassName, &o2);
  ASSERT_NE(binding, nullptr);
  EXPECT_EQ(binding->motionTypeName.View(), FixedMotionTypeName);
  EXPECT_EQ(binding->surfaceValueA, -1.0f);
  const RigidBodyComponent* rigid = MakePart<RigidBodyComponent>(environment, RigidBodyComponentClassName, &o3);
  ASSERT_NE(rigid, nullptr);
  EXPECT_EQ(rigid->motionTypeName.View(), FixedMotionTypeName);
  EXPECT_EQ(rigid->bodyFlags, 0);
  const PhysicsModelComponent* model = MakePart<PhysicsModelComponent>(environment, PhysicsModelComponentClassName, &o4);
  ASSERT_NE(model, nullptr);
  // The default layer is stored by name, and that name is the one the layer table gives for index
  // 0.
  EXPECT_EQ(model->collisionLayer.View(), CollisionLayerTable::GetName(0).View());
  EXPECT_EQ(model->surfaceValueB, -1.0f);
  const RagdollComponent* ragdoll = MakePart<RagdollComponent>(environment, RagdollComponentClassName, &o5);
  ASSERT_NE(ragdoll, nullptr);
  EXPECT_EQ(ragdoll->bodiesActive, 1);
  EXPECT_EQ(ragdoll->poseFlags, 0u);
  EXPECT_NE(MakePart<VehicleComponent>(environment, VehicleComponentClassName, &o6), nullptr);
  EXPECT_NE(MakePart<RigidBodyLink>(environment, RigidBodyLinkClassName, &o7), nullptr);

  // Having a handler and having a recorded class are separate states: the handlers exist from
  // registration on, while the recorded class stays null until the class is built.
  for (uint32_t hash : RecordedPhysicsClasses) EXPECT_EQ(environment.HandlerCount(hash), 1) << hash;
  EXPECT_EQ(RecordedPhysicsClass(RecordedPhysicsClasses[0]), nullptr) << "recorded when scripts make the class";

  ReleasePhysicsScriptClasses(&environment);
  for (uint32_t hash : RecordedPhysicsClasses) EXPECT_EQ(environment.HandlerCount(hash), 0) << hash;
  EXPECT_EQ(environment.HandlerCount(NameHash(RagdollComponentClassName)), 0);
  EXPECT_EQ(environment.HandlerCount(PhysicsModuleClassHash), 0);
  // Registers again, so that TearDown's release finds the handlers in the state SetUp left them.
  RegisterPhysicsScriptClasses(&environment);
}

// The link copies the body's transform while it moves and once more after
// it came to rest; a body that rests from the start is copied once.
TEST_F(ControllerClassTest, ARigidBodyLinkFollowsTheBodyOneFramePastRest) {
  ScriptRef object;
  RigidBodyComponent* rigid = MakePart<RigidBodyComponent>(environment, RigidBodyComponentClassName, &object);
  ASSERT_NE(rigid, nullptr);
  phx::Body* body = testing_physics::MakeBox({1, 2, 3}, {1, 1, 1}, phx::MotionDynamic, 0);
  rigid->AttachBody(body);
  Entity* entity = Entity::Create();
  {
    RigidBodyLink resting;
    // The link reaches the body through the script object, so the object must carry a
    // RigidBodyComponent with the body attached, as done above.
    resting.body = object;
    // The body is put to rest before the link's first update. That update still returns true and
    // places the entity at z = 3; the second finds nothing left to do and returns false.
    body->Deactivate();
    EXPECT_TRUE(resting.Update(entity)) << "a new link places its entity once";
    EXPECT_FLOAT_EQ(entity->WorldMatrix().GetTranslation().z, 3.0f);
    EXPECT_FALSE(resting.Update(entity));
  }
  // Wipes the placement left by the first link, so that z = 3 below can only come from the second
  // link's own copy.
  entity->SetWorldMatrix(Matrix4());
  body->Activate();
  RigidBodyLink link;
  link.body = object;
  EXPECT_TRUE(link.Update(entity));
  EXPECT_FLOAT_EQ(entity->WorldMatrix().GetTranslation().z, 3.0f);
  // The link has to remember that the body was moving at its last update. The first update after
  // this copies the resting place and returns true, the next returns false. Without that extra
  // copy the entity would stay at the place of the last moving frame.
  body->Deactivate();
  EXPECT_TRUE(link.Update(entity)) << "one more frame after it went to rest";
  EXPECT_FALSE(link.Update(entity));
  // A linked entity runs the link in its own update.
  link.SetEntity(entity);
  ASSERT_EQ(entity->ComponentCount(), 1);
  body->SetTransform(phx::Matrix4ToTransform(Matrix4::Translation({4, 0, 0})));
  body->Activate();
  entity->ComponentAt(0)->OnTransformChanged(nullptr);
  EXPECT_FLOAT_EQ(entity->WorldMatrix().GetTranslation().x, 4.0f);
  // Takes the component off while both link and entity exist. The entity is released after that,
  // and the body's last reference goes only once the rigid body component has detached.
  link.ReleaseEntity();
  EXPECT_EQ(entity->ComponentCount(), 0);
  entity->Release();
  rigid->Detach();
  body->RemoveReference();
}

// A model hands out its first body of a name as a new body object that
// carries the body's motion type; an unknown name gives null.
TEST_F(ControllerClassTest, TheModelsBodyByNameIsANewBoundBodyObject) {
  ScriptRef modelObject;
  PhysicsModelComponent* model = MakePart<PhysicsModelComponent>(environment, PhysicsModelComponentClassName, &modelObject);
  ASSERT_NE(model, nullptr);
  phx::Body* lid = testing_physics::MakeSphere({0, 1, 0}, 0.5f, 1, 2);
  phx::Body* box = testing_physics::MakeSphere({0, 0, 0}, 0.5f, 1, 2);
  phx::Body* twin = testing_physics::MakeSphere({0, 3, 0}, 0.5f, 1, 2);
  lid->SetMotionType(phx::MotionKeyframed);
  box->SetMotionType(phx::MotionDynamic);
  // The box goes in first and two bodies share the name \"lid\". So finding lid shows that the
  // lookup goes by name and not by position, and that the earlier of two equal names wins over
  // twin.
  ASSERT_TRUE(model->AddBody("box", box));
  ASSERT_TRUE(model->AddBody("lid", lid));
  ASSERT_TRUE(model->AddBody("lid", twin));
  EXPECT_EQ(model->GetBodyCount(), 3);

  struct Case {
    const char* name;
    phx::Body* body;
    const char* motionType;
  };
  // The last case has no body: for it the member must give a null object, and the loop goes on
  // before the binding is read.
  for (const Case& c : {Case{"lid", lid, KeyframedMotionTypeName}, Case{"box", box, DynamicMotionTypeName},
                        Case{"hinge", nullptr, nullptr}}) {
    SCOPED_TRACE(c.name);
    ScriptValue arg;
    arg.SetString(c.name);
    ScriptValue result;
    vm.InvokeByHash(modelObject.Get(), PhysicsModelBodyByNameMember, 1, &arg, &result);
    if (c.body == nullptr) {
      EXPECT_EQ(result.AsObject(), nullptr);
      continue;
    }
    const PhysicsBodyBinding* bound = PhysicsPartOf<PhysicsBodyBinding>(result.AsObject());
    ASSERT_NE(bound, nullptr);
    EXPECT_EQ(bound->body, c.body);
    EXPECT_EQ(bound->motionTypeName.View(), c.motionType);
  }
  // Calling without the name argument is an error and adds one report, unlike an unknown name,
  // which quietly gives null.
  const int32_t before = vm.ReportCount();
  ScriptValue result;
  vm.InvokeByHash(modelObject.Get(), PhysicsModelBodyByNameMember, 0, nullptr, &result);
  EXPECT_EQ(vm.ReportCount(), before + 1);
  // The model object goes first, while its bodies still exist. After that the test gives up the
  // references it got from making them.
  modelObject.Reset();
  for (phx::Body* b : {lid, box, twin}) b->RemoveReference();
}

// Ten changes in a burst rebuild once, RebuildDelay after the last change.
TEST_F(PhysicsSceneTest, StaticCollisionRebuildsOncePerBurst) {
  StaticCollisionRebuild::Reset();
  StartScene();
  const int32_t before = StaticCollisionRebuild::RebuildCount();
  // There is no ModelResource at this address. It serves as an identity that the queue compares,
  // and it must not be read through.
  auto* a = reinterpret_cast<const ModelResource*>(0x10);
  for (int i = 0; i < 10; ++i) {
    // Even turns queue the list and odd turns pass null. Both restart the countdown, but the five
    // queued times leave one list.
    StaticCollisionRebuild::QueueModelPhysicsRebuild(i % 2 == 0 ? a : nullptr);
    StaticCollisionRebuild::TickRebuildCountdown(0.1f);
  }
  EXPECT_EQ(StaticCollisionRebuild::QueuedModelLists(), 1) << "the same list is queued once";
  StaticCollisionRebuild::RestartRebuildCountdown(nullptr);  // a change pushes it out again
  // The loop stops with between 0.05 and 0.15 of the delay left: it has ticked at least
  // RebuildDelay - 0.15 and less than RebuildDelay - 0.05. So nothing has been rebuilt yet, and
  // the next tick of 0.2 is sure to run the countdown out.
  for (float t = 0.0f; t < RebuildDelay - 0.15f; t += 0.1f) StaticCollisionRebuild::TickRebuildCountdown(0.1f);
  EXPECT_EQ(StaticCollisionRebuild::RebuildCount(), before);
  StaticCollisionRebuild::TickRebuildCountdown(0.2f);
  EXPECT_EQ(StaticCollisionRebuild::RebuildCount(), before + 1);
  EXPECT_EQ(StaticCollisionRebuild::QueuedModelLists(), 0);
  for (int i = 0; i < 30; ++i) StaticCollisionRebuild::TickRebuildCountdown(0.1f);
  EXPECT_EQ(StaticCollisionRebuild::RebuildCount(), before + 1) << "idle until the next change";

  // Without a primary world an expired countdown does not rebuild, and the queued list stays
  // queued instead of being lost.
  PhysicsScene::OnSceneUnload();
  StaticCollisionRebuild::QueueModelPhysicsRebuild(a);
  StaticCollisionRebuild::TickRebuildCountdown(RebuildDelay + 0.1f);
  EXPECT_EQ(StaticCollisionRebuild::RebuildCount(), before + 1) << "no rebuild without a primary world";
  EXPECT_EQ(StaticCollisionRebuild::QueuedModelLists(), 1);
  // The rebuild state is static, so it is cleared here and at the start of each of these tests to
  // keep one test's queue and countdown out of the next.
  StaticCollisionRebuild::Reset();
}

// A model of a root node and two parts under it.
void AddRootAndTwoParts(ModelResource* resource) {
  for (int i = 0; i < 3; ++i) {
    ModelNodeTemplate t;
    t.name = i == 0 ? "root" : "part";
    t.parent = i == 0 ? -1 : 0;
    resource->nodes.push_back(static_cast<ModelNodeTemplate&&>(t));
  }
}

// Registered colliders' mesh parts become the level group's fixed body at
// the parts' places; a model that went and an unregistered collider leave
// it; a queued resource remakes its models' lists.
TEST_F(PhysicsSceneTest, StaticCollisionRebuildBuildsTheLevelGroupFromColliders) {
  StaticCollisionRebuild::Reset();
  StartScene();
  ModelResource resource;
  AddRootAndTwoParts(&resource);
  // Makes an instance whose two parts stand at (x, 1, 0) and (x, 2, 0). The triangle spans -1 to 1
  // in x and y and 0 to 2 in z, so its box has its centre at (0, 0, 1) from the node, and the
  // shapes are expected at (x, i, 1).
  auto make = [&](float x) {
    std::unique_ptr<ModelInstance> m(ModelInstance::FromResource(&resource, Matrix4(), 1));
    for (int32_t i = 1; i < 3; ++i) {
      SceneNode* node = m->Nodes().At(i);
      node->meshTriangles = {{-1, -1, 0}, {1, -1, 0}, {1, 1, 2}};
      node->world = Matrix4::Translation({x, static_cast<float>(i), 0});
    }
    return m;
  };
  auto a = make(3);
  auto b = make(-3);
  auto bare = make(0);
  // A registered model whose parts have no triangles adds no records.
  bare->Nodes().At(1)->meshTriangles.clear();
  bare->Nodes().At(2)->meshTriangles.clear();
  StaticModelCollider ca, cb, cbare;
  StaticCollisionRebuild::RegisterStaticCollider(&ca, a.get());
  StaticCollisionRebuild::RegisterStaticCollider(&cb, b.get());
  StaticCollisionRebuild::RegisterStaticCollider(&cbare, bare.get());
  EXPECT_NE(a->flags & ModelStaticFlag, 0u);
  EXPECT_FLOAT_EQ(StaticCollisionRebuild::Countdown(), RebuildDelay);
  // Registering started the countdown, so one tick longer than the delay is enough to rebuild.
  StaticCollisionRebuild::TickRebuildCountdown(RebuildDelay + 0.1f);

  BodyGroupSlot* slot = GetLevelPhysicsData().levelGroup.slots[0];
  ASSERT_NE(slot, nullptr);
  ASSERT_NE(slot->primaryBody, nullptr);
  EXPECT_EQ(slot->primaryBody->GetWorld(), Primary());
  EXPECT_EQ(slot->primaryBody->motionType, phx::MotionFixed);
  auto* combined = static_cast<phx::CombinedShape*>(slot->shape);
  // Two models with two parts each, and none from the bare one. They come in order of registration
  // and then of node: 0 and 1 are a's parts, 2 and 3 are b's.
  ASSERT_EQ(combined->instances.size(), 4u);
  EXPECT_FLOAT_EQ(combined->instances[0].placement.position.x, 3.0f);
  EXPECT_FLOAT_EQ(combined->instances[1].placement.position.y, 2.0f);
  EXPECT_FLOAT_EQ(combined->instances[1].placement.position.z, 1.0f) << "the box's centre";
  EXPECT_FLOAT_EQ(combined->instances[2].placement.position.x, -3.0f);

  // The collider is left registered while its model is destroyed. The next rebuild must notice
  // this and take only a's two parts, so the collider does not keep the model alive.
  b.reset();
  StaticCollisionRebuild::RestartRebuildCountdown(nullptr);
  StaticCollisionRebuild::TickRebuildCountdown(RebuildDelay + 0.1f);
  EXPECT_EQ(StaticCollisionRebuild::LastRecordCount(), 2) << "a collider whose model went is skipped";
  EXPECT_EQ(StaticCollisionRebuild::StaticColliderCount(), 3) << "and stays registered";

  // Clearing the triangles alone would not be enough, since each collider's list of parts was made
  // earlier. Queueing the resource has the lists of its models made again, which leaves a's node 1
  // as the only record.
  a->Nodes().At(2)->meshTriangles.clear();
  StaticCollisionRebuild::QueueModelPhysicsRebuild(&resource);
  StaticCollisionRebuild::TickRebuildCountdown(RebuildDelay + 0.1f);
  EXPECT_EQ(StaticCollisionRebuild::LastRecordCount(), 1) << "the queued resource's models were remade";

  for (StaticModelCollider* c : {&ca, &cb, &cbare}) StaticCollisionRebuild::UnregisterStaticCollider(c);
  EXPECT_TRUE(ca.model.IsNull());
  // There is no restart before this tick: unregistering has started the countdown itself. The
  // rebuild then runs with no colliders and empties the group.
  StaticCollisionRebuild::TickRebuildCountdown(RebuildDelay + 0.1f);
  EXPECT_EQ(StaticCollisionRebuild::LastRecordCount(), 0);
  // The rebuilds made the group's slots again: the first slot read above is gone.
  const BodyGroupSlot* emptied = GetLevelPhysicsData().levelGroup.slots[0];
  EXPECT_TRUE(emptied == nullptr || emptied->primaryBody == nullptr) << "no colliders: the level group is empty";
  EXPECT_TRUE(Primary()->bodies.empty());
  StaticCollisionRebuild::Reset();
}

// Split, a part of three triangles gives three records, each with a shape
// of its own; an element whose shape cannot be made is left out.
TEST_F(PhysicsSceneTest, SplitStaticPartsGiveOneRecordPerElement) {
  StaticCollisionRebuild::Reset();
  StaticCollisionRebuild::SetSplitStaticParts(true);
  StartScene();
  ModelResource resource;
  AddRootAndTwoParts(&resource);
  std::unique_ptr<ModelInstance> m(ModelInstance::FromResource(&resource, Matrix4(), 1));
  SceneNode* part = m->Nodes().At(1);
  // Nine points make three triangles, with x from 0 to 1, 2 to 3 and 4 to 5. Their centres are at
  // 0.5, 2.5 and 4.5, the last of which is checked below. Node 2 has no triangles and adds
  // nothing.
  part->meshTriangles = {{0, 0, 0}, {1, 0, 0}, {0, 1, 0}, {2, 0, 0}, {3, 0, 0}, {2, 1, 0},
                         {4, 0, 0}, {5, 0, 0}, {4, 1, 0}};
  StaticModelCollider collider;
  StaticCollisionRebuild::RegisterStaticCollider(&collider, m.get());
  StaticCollisionRebuild::TickRebuildCountdown(RebuildDelay + 0.1f);
  EXPECT_EQ(StaticCollisionRebuild::LastRecordCount(), 3);
  auto* combined = static_cast<phx::CombinedShape*>(GetLevelPhysicsData().levelGroup.slots[0]->shape);
  ASSERT_EQ(combined->instances.size(), 3u);
  EXPECT_NE(combined->instances[0].shape, combined->instances[1].shape);
  EXPECT_FLOAT_EQ(combined->instances[2].placement.position.x, 4.5f);
  // Point 4 belongs to the second triangle, points 3 to 5, so that one's shape fails and two
  // records remain. The restart passes null so that the list of three elements is not made again.
  part->meshTriangles[4].x = std::nanf("");  // the list made before stays; the element fails
  StaticCollisionRebuild::RestartRebuildCountdown(nullptr);
  StaticCollisionRebuild::TickRebuildCountdown(RebuildDelay + 0.1f);
  EXPECT_EQ(StaticCollisionRebuild::LastRecordCount(), 2);
  StaticCollisionRebuild::UnregisterStaticCollider(&collider);
  StaticCollisionRebuild::Reset();
}

TEST_F(PhysicsSceneTest, StaticCollisionRebuildKeepsEveryPartBeyondOneSlotsCapacity) {
  StaticCollisionRebuild::Reset();
  StartScene();
  ModelResource resource;
  AddRootAndTwoParts(&resource);
  // 40 models of two mesh parts: 80 parts, more than a slot's usual 64.
  constexpr int32_t Models = 40;
  std::vector<std::unique_ptr<ModelInstance>> models;
  // Sized once, because registration goes by each collider's address and a growing vector would
  // move them. The models may be added one by one, since the vector holds only pointers to them.
  std::vector<StaticModelCollider> colliders(Models);
  for (int32_t k = 0; k < Models; ++k) {
    models.emplace_back(ModelInstance::FromResource(&resource, Matrix4(), 1));
    for (int32_t i = 1; i < 3; ++i) {
      SceneNode* node = models.back()->Nodes().At(i);
      node->meshTriangles = {{-1, -1, 0}, {1, -1, 0}, {1, 1, 2}};
      node->world = Matrix4::Translation({static_cast<float>(k), static_cast<float>(i), 0});
    }
    StaticCollisionRebuild::RegisterStaticCollider(&colliders[static_cast<size_t>(k)], models.back().get());
  }
  StaticCollisionRebuild::TickRebuildCountdown(RebuildDelay + 0.1f);
  ASSERT_EQ(StaticCollisionRebuild::LastRecordCount(), 2 * Models);
  BodyGroupSlot* slot = GetLevelPhysicsData().levelGroup.slots[0];
  ASSERT_NE(slot, nullptr);
  ASSERT_NE(slot->primaryBody, nullptr);
  const auto* combined = static_cast<const phx::CombinedShape*>(slot->shape);
  // All 80 parts must be in the one shape of slot 0. The last instance belongs to model 39 and
  // stands at x = 39, so the order holds to the end as well.
  ASSERT_EQ(combined->instances.size(), size_t(2 * Models)) << "no part of the rebuild is left out";
  EXPECT_FLOAT_EQ(combined->instances.back().placement.position.x, static_cast<float>(Models - 1));
  // The colliders are taken out before the vectors go out of scope, so the static list is not left
  // with addresses of destroyed ones.
  for (StaticModelCollider& c : colliders) StaticCollisionRebuild::UnregisterStaticCollider(&c);
  StaticCollisionRebuild::Reset();
}

// Needs no scene, since only the countdown is watched. Init connects the model object's hook to
// it, and Shutdown both disconnects the hook and sets a running countdown back to 0. The second
// call of the hook therefore leaves it at 0.
TEST(PhysicsModuleHooks, TheObjectModelsHooksRestartTheCountdownWhileTheModuleIsUp) {
  StaticCollisionRebuild::Reset();
  ASSERT_TRUE(PhysicsModule::Init(nullptr));
  ModelObject model;
  model.InvokeHookB();
  EXPECT_FLOAT_EQ(StaticCollisionRebuild::Countdown(), RebuildDelay);
  PhysicsModule::Shutdown(nullptr);
  EXPECT_FLOAT_EQ(StaticCollisionRebuild::Countdown(), 0.0f);
  model.InvokeHookB();
  EXPECT_FLOAT_EQ(StaticCollisionRebuild::Countdown(), 0.0f) << "the hooks are cleared at shutdown";
}

// The level's own floor is part of the group every rebuild fills: a
// script's model change starts the countdown, the frame's tick rebuilds,
// and a ball dropped on the floor still lands on it, with a static
// collider's part beside it in the same group.
TEST_F(PhysicsSceneTest, ARebuildKeepsTheLevelsOwnFloor) {
  StaticCollisionRebuild::Reset();
  // Init comes before the frames below, because the module's tick has to be among the frame
  // scheduler's callables for the countdown to run.
  ASSERT_TRUE(PhysicsModule::Init(nullptr));
  // The sizes are half extents: at y = -0.5 with a half height of 0.5 the floor's top lies at y =
  // 0.
  auto* floor = new phx::BoxShape({8, 0.5f, 8, 0});
  std::vector<PlacedObject> objects(1);
  objects[0].shapes[0] = floor;
  objects[0].placement.position = {0, -0.5f, 0, 0};
  GetLevelPhysicsData().FillLevelGroup(objects);
  // The group holds a reference of its own by now, so the test gives up the one from new and the
  // shape lives on in the group.
  floor->RemoveReference();
  StartScene();
  ModelResource resource;
  AddRootAndTwoParts(&resource);
  std::unique_ptr<ModelInstance> wall(ModelInstance::FromResource(&resource, Matrix4(), 1));
  for (int32_t i = 1; i < 3; ++i) {
    SceneNode* node = wall->Nodes().At(i);
    node->meshTriangles = {{-1, -1, 0}, {1, -1, 0}, {1, 1, 2}};
    // The wall's parts span x from 4 to 6, well away from the ball dropped at x = 0, so they
    // cannot hold it up in place of the floor.
    node->world = Matrix4::Translation({5, static_cast<float>(i), 0});
  }
  // The frame's tick reads this global, so its value is kept and put back after the loop.
  const float savedDelta = FrameDeltaTime;
  FrameDeltaTime = 0.1f;
  for (bool withCollider : {false, true}) {
    SCOPED_TRACE(withCollider ? "with a static collider" : "the level alone");
    StaticModelCollider collider;
    if (withCollider) StaticCollisionRebuild::RegisterStaticCollider(&collider, wall.get());
    // Read after registering, which only starts the countdown. The hook restarts it, so both
    // changes together give a single rebuild in the second pass.
    const int32_t rebuilds = StaticCollisionRebuild::RebuildCount();
    ModelObject model;
    model.InvokeHookB();
    // Fifteen frames of 0.1 are 1.5 of frame time, enough to outlast the delay. Once rebuilt, the
    // countdown is idle, so the remaining frames add no second rebuild.
    for (int i = 0; i < 15; ++i) GetFrameScheduler().afterFrameStartCallables.Invoke();
    ASSERT_EQ(StaticCollisionRebuild::RebuildCount(), rebuilds + 1);
    const BodyGroupSlot* slot = GetLevelPhysicsData().levelGroup.slots[0];
    ASSERT_NE(slot, nullptr);
    ASSERT_NE(slot->primaryBody, nullptr) << "the level's floor is still in the world";
    const auto* combined = static_cast<const phx::CombinedShape*>(slot->shape);
    // One instance for the floor alone; with the collider, the floor and the wall's two parts.
    EXPECT_EQ(combined->instances.size(), withCollider ? 3u : 1u);
    phx::Body* ball = testing_physics::MakeSphere({0, 2, 0}, 0.5f, phx::MotionDynamic, 3);
    Primary()->AddBody(ball, 1);
    // Two seconds of simulation. The ball falls from y = 2 and comes to rest with its centre near
    // 0.5, its radius above the floor's top. The limit of 0.3 leaves some slack, while a ball
    // without a floor would be far below it.
    for (int i = 0; i < 120; ++i) Primary()->Step(1.0f / 60);
    EXPECT_GT(ball->GetTransform().position.y, 0.3f) << "the ball rests on the floor";
    // The ball leaves the world before the next pass drops its own. The collider is unregistered
    // too, since it goes out of scope at the end of this pass.
    Primary()->RemoveBody(ball);
    ball->RemoveReference();
    if (withCollider) StaticCollisionRebuild::UnregisterStaticCollider(&collider);
  }
  FrameDeltaTime = savedDelta;
  PhysicsModule::Shutdown(nullptr);
  StaticCollisionRebuild::Reset();
}

// Holds what the hook was last given and how often it was called, so a test can tell no report
// from a report of zeros.
struct ViewCall {
  int32_t calls = 0;
  Float3 second, first;
  float value = 0, argument = 0;
  ViewReportRecord derived;
};
// The hook is a free function that cannot capture anything, so its arguments reach the test
// through this global.
ViewCall g_viewCall;

// The hook receives the second point ahead of the first, with the value between them. The two are
// easy to swap, as both have the same type. The last parameter is not used here.
void RecordView(const Float3& second, float value, const Float3& first, float argument,
                const ViewReportRecord& derived, ViewReportRecord*) {
  ++g_viewCall.calls;
  g_viewCall.second = second;
  g_viewCall.first = first;
  g_viewCall.value = value;
  g_viewCall.argument = argument;
  g_viewCall.derived = derived;
}

TEST(PhysicsViewReport, ReportsTheFirstViewOnlyWithAPositiveValue) {
  g_viewCall = {};
  SetPhysicsViewHook(&RecordView);
  ToolWindowModule::View view{{1, 2, 3}, {4, 5, 6}};
  // A report needs both a positive value and a view. The test leaves out one at a time: first a
  // view with value 0, then 2.5 without a view, and then both, which gives exactly one call.
  SetPhysicsViewReportValue(0.0f);
  ToolWindowModule::AddView(&view);
  PhysicsModule::ReportView();
  EXPECT_EQ(g_viewCall.calls, 0) << "value 0 reports nothing";
  ToolWindowModule::RemoveView(&view);
  SetPhysicsViewReportValue(2.5f);
  PhysicsModule::ReportView();
  EXPECT_EQ(g_viewCall.calls, 0) << "no view";
  ToolWindowModule::AddView(&view);
  PhysicsModule::ReportView();
  ASSERT_EQ(g_viewCall.calls, 1);
  // The view's points are (1, 2, 3) and (4, 5, 6), so 4 and 3 show that neither the points nor
  // their components were swapped on the way.
  EXPECT_FLOAT_EQ(g_viewCall.second.x, 4);
  EXPECT_FLOAT_EQ(g_viewCall.first.z, 3);
  EXPECT_FLOAT_EQ(g_viewCall.value, 2.5f);
  EXPECT_FLOAT_EQ(g_viewCall.argument, ViewReportHookArgument);
  EXPECT_FLOAT_EQ(g_viewCall.derived.first.z, 5.0f);
  // The points differ by 3 on each axis. 0.7071 is 3 / sqrt(9 + 9), whereas normalising over all
  // three axes would give 0.577.
  EXPECT_FLOAT_EQ(g_viewCall.derived.second.x, 0.70710677f);
  // Only the ratios to the first value are checked, so this holds whatever that value is.
  EXPECT_FLOAT_EQ(g_viewCall.derived.values[1], g_viewCall.derived.values[0] * ViewReportScaleY);
  EXPECT_FLOAT_EQ(g_viewCall.derived.values[2], g_viewCall.derived.values[0] * ViewReportScaleZ);
  // The view is a local, so it has to leave the module's list before the test returns. The value
  // and hook are global and are cleared for the same reason.
  ToolWindowModule::RemoveView(&view);
  SetPhysicsViewReportValue(0.0f);
  SetPhysicsViewHook(nullptr);
}

TEST(PhysicsAssets, RequestPathsNameAssetsByTheirMiddle) {
  struct Case {
    const char* path;
    bool asset;
    const char* name;
  };
  // Prefix and suffix must both match, including their case, and must not overlap. What lies
  // between is the name: it may contain folders and may be empty, as in the third case. A bare
  // prefix without the suffix is refused.
  const Case cases[] = {
      {"asset://phy/crate.phy", true, "crate"}, {"asset://phy/a/b.phy", true, "a/b"},
      {"asset://phy/.phy", true, ""},           {"asset://phy/crate.PHY", false, ""},
      {"asseT://phy/crate.phy", false, ""},     {"asset://phz/crate.phy", false, ""},
      {"phy", false, ""},                       {"", false, ""},
      {"asset://phy/", false, ""},
  };
  // The name is a view into the path, so it is valid only while the path's characters are. It is
  // compared only for accepted paths, as its content after a refusal is not part of the test.
  for (const Case& c : cases) {
    std::string_view name;
    EXPECT_EQ(IsPhysicsAssetPath(c.path, &name), c.asset) << c.path;
    if (c.asset) {
      EXPECT_EQ(name, c.name) << c.path;
    }
  }
}

TEST_F(PhysicsSceneTest, AssetRequestsLoadOnceAndKeepTheAssetUntilTeardown) {
  StartScene();
  PhysicsAssetCache::Clear();
  int value = 7;
  PhysicsAssetRequest request{EngineString("asset://phy/crate.phy")};
  // The return value tells only of a failure: true means that no asset could be had. False covers
  // an asset just made, one already cached and a path that is not for this loader.
  EXPECT_FALSE(LoadPhysicsAssetRequest(&request, &value)) << "the asset was made";
  ASSERT_EQ(PhysicsAssetCache::Count(), 1);
  phx::PhysicsAsset* crate = PhysicsAssetCache::Find(EngineString("crate"), nullptr);
  ASSERT_NE(crate, nullptr);
  // The asset keeps the address it was given, not a copy of the number, so value must outlive it.
  EXPECT_EQ(crate->sourceValue, &value);
  EXPECT_FALSE(LoadPhysicsAssetRequest(&request, nullptr)) << "cached: no second load";
  EXPECT_EQ(PhysicsAssetCache::LoadedNameCount(), 1);

  PhysicsAssetRequest other{EngineString("models/crate.phy")};
  EXPECT_FALSE(LoadPhysicsAssetRequest(&other, &value)) << "not a physics asset path";
  PhysicsAssetRequest missing{EngineString("asset://phy/ghost.phy")};
  // Unlike the crate's first request, this one passes no source value, and the name is not cached,
  // so there is nothing to make an asset from. The failure leaves the count at 1.
  EXPECT_TRUE(LoadPhysicsAssetRequest(&missing, nullptr)) << "no asset: logged";
  EXPECT_EQ(PhysicsAssetCache::Count(), 1);

  // Unloading empties both the assets and the record of loaded names, so the same path would be
  // loaded afresh in the next scene.
  PhysicsScene::OnSceneUnload();
  EXPECT_EQ(PhysicsAssetCache::Count(), 0);
  EXPECT_EQ(PhysicsAssetCache::LoadedNameCount(), 0);
}

TEST_F(PhysicsSceneTest, AssetFilesLoadFromTheAssetFolderOnly) {
  StartScene();
  PhysicsAssetCache::Clear();
  const std::string folder = ::testing::TempDir();
  // One line describes one body. Each file below is written through a temporary stream, which
  // closes at the end of its statement, so the text is in the file before Find reads it.
  const std::string text = "body wall box 2 1 0.1 0 1 0 0\n";
  { std::ofstream(folder + "/wall.phy") << text; }
  PhysicsAssetFolder.SetValue(folder);
  phx::PhysicsAsset* wall = PhysicsAssetCache::Find(EngineString("wall.phy"), nullptr);
  ASSERT_NE(wall, nullptr);
  EXPECT_EQ(wall->bytes, text.size());
  EXPECT_EQ(wall->bodies.size(), 1u);
  // The names try a leading step up, an absolute path, a climb hidden behind a folder
  // (\"a/../../\" goes down one and up two, ending above the folder), a drive letter, and a plain
  // name with no file. Each gives null, and the count after the loop is still 1.
  for (const char* outside : {"../wall.phy", "/etc/passwd", "a/../../wall.phy", "c:/wall.phy", "missing.phy"}) {
    EXPECT_EQ(PhysicsAssetCache::Find(EngineString(outside), nullptr), nullptr) << outside;
  }
  EXPECT_EQ(PhysicsAssetCache::Count(), 1);
  // A failed load caches nothing: the name is tried again once its file is there.
  std::remove((folder + "/late.phy").c_str());
  EXPECT_EQ(PhysicsAssetCache::Find(EngineString("late.phy"), nullptr), nullptr);
  { std::ofstream(folder + "/late.phy") << text; }
  EXPECT_NE(PhysicsAssetCache::Find(EngineString("late.phy"), nullptr), nullptr);
  EXPECT_EQ(PhysicsAssetCache::Count(), 2);
  PhysicsAssetFolder.SetValue("");
  std::remove((folder + "/wall.phy").c_str());
  std::remove((folder + "/late.phy").c_str());
}

}  // namespace
}  // namespace engine

namespace engine {
namespace {

// Scene unload deletes the live model physics objects (their bodies leave
// the world first) when a primary world exists, and only then.
TEST_F(PhysicsSceneTest, SceneUnloadDeletesTheLiveModelPhysicsObjects) {
  StartScene();
  auto* model = new phx::ModelPhysicsObject();
  phx::Body* part = testing_physics::MakeSphere({0, 1, 0}, 0.5f, 1, 2);
  // Counts the references on the part: one from making it, which the object takes over through its
  // list, one for the test here, and one more when the world adds it. After the unload only the
  // test's is left.
  part->AddReference();  // the test's own
  model->parts.push_back(part);
  Primary()->AddBody(part, 1);
  // Deleted while it is still listed. The entry stays, so the count is 2 before the unload, and
  // the unload has to see that the object is dead rather than delete it again.
  auto* gone = new phx::ModelPhysicsObject();
  PhysicsScene::AddModelPhysicsObject(model);
  PhysicsScene::AddModelPhysicsObject(gone);
  delete gone;  // a dead entry is skipped
  // A weak reference does not keep the model alive, so it can show afterwards that the unload
  // deleted it. The test must not delete the model itself.
  WeakRef watch;
  watch.Assign(model);
  ASSERT_EQ(PhysicsScene::ModelPhysicsObjectCount(), 2);
  PhysicsScene::OnSceneUnload();
  EXPECT_FALSE(watch.IsAlive());
  EXPECT_EQ(PhysicsScene::ModelPhysicsObjectCount(), 0);
  EXPECT_EQ(part->GetWorld(), nullptr);
  EXPECT_EQ(part->References(), 1) << "the world's and the object's references went";
  part->RemoveReference();

  // Added after the primary world is gone, so the first unload leaves it alone and the count stays
  // at 1. It is still listed when the next scene starts, and that scene's unload deletes it.
  auto* kept = new phx::ModelPhysicsObject();
  PhysicsScene::AddModelPhysicsObject(kept);
  PhysicsScene::OnSceneUnload();  // no primary world
  EXPECT_EQ(PhysicsScene::ModelPhysicsObjectCount(), 1);
  StartScene();
  PhysicsScene::OnSceneUnload();
  EXPECT_EQ(PhysicsScene::ModelPhysicsObjectCount(), 0);
}

}  // namespace
}  // namespace engine
