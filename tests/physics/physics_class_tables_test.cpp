// The physics script classes as scripts reach them: their tables, the body,
// body-set, constraint and probe members, and what they refuse.
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "core/objects/script/part_script.h"
#include "engine/script/binding_table.h"
#include "engine/script/script_environment.h"
#include "physics/body_binding.h"
#include "core/entity/entity.h"
#include "core/entity/transform_attachment.h"
#include "physics/character_controller.h"
#include "physics/physics_class_tables.h"
#include "physics/physics_descriptors.h"
#include "platform/scriptvm/class_layout.h"
#include "physics/physics_model.h"
#include "physics/physics_parts.h"
#include "physics/physics_script_classes.h"
#include "physics/ray_sensor.h"
#include "physics/rigid_body.h"
#include "physics_fixture.h"
#include "platform/scriptvm/script_vm.h"
#include "script/utility/hit_record.h"
#include "script/values/script_vector.h"

namespace engine {

bool RegisterCharacterControllerModule();
void UnregisterCharacterControllerModule();

namespace {

using testing_physics::PhysicsSceneTest;

class PhysicsClassTest : public PhysicsSceneTest {
 protected:
  void SetUp() override {
    PhysicsSceneTest::SetUp();
    previousVm = SetScriptVm(&vm);
    previousEnvironment = SetScriptEnvironment(&environment);
    vectorClass = vm.CreateClass("TestVector");
    SetScriptVectorCallbacks(vectorClass.Get());
    SetScriptVectorClass(vectorClass.Get());
    matrixClass = vm.CreateClass("TestMatrix");
    const ScriptSizeCallable matrixSize = [] { return BoxedMatrixPartSize; };
    matrixClass->SetCallbacks(&matrixSize, nullptr, nullptr);
    MatrixClassHandle().ref.Assign(matrixClass.Get());
    RegisterPhysicsScriptClasses(&environment);
    StartScene();
  }
  void TearDown() override {
    objects.clear();
    classes.clear();
    ReleasePhysicsScriptClasses(&environment);
    MatrixClassHandle().ref.Release();
    SetScriptVectorClass(nullptr);
    SetScriptEnvironment(previousEnvironment);
    SetScriptVm(previousVm);
    PhysicsSceneTest::TearDown();
  }
  // A class defined by the module's handler for the hash.
  ScriptClass* Define(uint32_t hash) {
    classes.push_back(vm.CreateClass("PhysicsTestClass"));
    EXPECT_TRUE(DefineRecordedPhysicsClass(hash, classes.back().Get()));
    return classes.back().Get();
  }
  ScriptObject* Make(uint32_t hash) {
    ScriptClass* cls = RecordedPhysicsClass(hash);
    if (cls == nullptr) cls = Define(hash);
    objects.emplace_back();
    vm.CreateObject(vm.ObjectAllocator(), ClassRef::FromClass(cls), &objects.back());
    return objects.back().Get();
  }
  ScriptValue Call(ScriptObject* self, uint32_t member, std::vector<ScriptValue> args) {
    ScriptValue result;
    vm.InvokeByHash(self, member, static_cast<int32_t>(args.size()), args.data(), &result);
    return result;
  }
  void Set(ScriptObject* self, uint32_t property, ScriptValue value) { vm.SetProperty(self, property, &value); }
  ScriptValue Get(ScriptObject* self, uint32_t property) {
    ScriptValue out;
    vm.GetProperty(self, property, &out);
    return out;
  }
  static ScriptValue F(float x) {
    ScriptValue v;
    v.SetFloat(x);
    return v;
  }
  static ScriptValue I(int32_t x) {
    ScriptValue v;
    v.SetInt(x);
    return v;
  }
  static ScriptValue Text(const char* x) {
    ScriptValue v;
    v.SetString(x);
    return v;
  }
  ScriptValue Vec(const Float3& v) {
    objects.emplace_back();
    NewScriptVector3(v, &objects.back());
    return ScriptValue::FromObject(objects.back().Get());
  }
  int32_t Errors() const { return vm.ErrorCount(); }

  ScriptVm vm;
  ScriptEnvironment environment{&vm};
  ScriptVm* previousVm = nullptr;
  ScriptEnvironment* previousEnvironment = nullptr;
  ClassRef vectorClass, matrixClass;
  std::vector<ClassRef> classes;
  std::vector<ScriptRef> objects;
};

// Every class gets its table; the body, body-set, probe and controller
// classes are finalized, the others are not.
TEST_F(PhysicsClassTest, EachClassHasItsTableAndTheFourMainClassesAreFinalized) {
  struct Case {
    uint32_t hash;
    int32_t entries;
    bool finalized;
  };
  const Case cases[] = {{PhysicsBodyClassHash, 21, true},     {BodySetClassHash, 23, true},
                        {ProbeClassHash, 12, true},           {LimitConstraintClassHash, 8, false},
                        {EntityHolderClassHash, 4, false},    {ModelShapesClassHash, 6, false},
                        {SkeletonLinkClassHash, 6, false},    {ModelTrackerClassHash, 1, false},
                        {OwnBodyClassHash, 25, false}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.hash);
    ScriptClass* cls = Define(c.hash);
    ASSERT_NE(PhysicsClassTable(c.hash), nullptr);
    EXPECT_EQ(PhysicsClassTable(c.hash)->EntryCount(), c.entries);
    EXPECT_EQ(cls->IsFinalized(), c.finalized);
    EXPECT_EQ(RecordedPhysicsClass(c.hash), cls);
  }
  ClassRef controller = vm.CreateClass("Controller");
  DefineCharacterControllerClass(controller.Get());
  EXPECT_TRUE(controller->IsFinalized());
  ScriptBindingTable* table = CharacterControllerTable();
  int32_t kinds[4] = {};
  for (int32_t i = 0; i < table->EntryCount(); ++i) ++kinds[static_cast<int>(table->EntryAt(i)->Kind())];
  EXPECT_EQ(table->EntryCount(), 73);
  EXPECT_EQ(kinds[static_cast<int>(ScriptEntryKind::Property)], 53);
  EXPECT_EQ(kinds[static_cast<int>(ScriptEntryKind::Method)], 15);
  EXPECT_EQ(kinds[static_cast<int>(ScriptEntryKind::Member)], 5);
  EXPECT_FALSE(DefineRecordedPhysicsClass(0x12345678u, controller.Get()));
}

// The two surface values, on a body and on a body set alike: a negative
// value is ignored, the first limit is accepted, a value above it and the
// second limit itself are refused with a script error, nothing stored.
TEST_F(PhysicsClassTest, SurfaceValuesKeepTheirLimits) {
  for (uint32_t hash : {PhysicsBodyClassHash, BodySetClassHash}) {
    SCOPED_TRACE(hash);
    ScriptObject* object = Make(hash);
    if (hash == PhysicsBodyClassHash) {
      ASSERT_NE(PhysicsPartOf<PhysicsBodyBinding>(object), nullptr);
      EXPECT_EQ(Get(object, 0x09138e9b).AsFloat(), -1.0f);
    }
    Set(object, 0x39bd0fb1, F(2.0f));
    const int32_t errors = Errors();
    Set(object, 0x39bd0fb1, F(-3.0f));
    EXPECT_EQ(Get(object, 0x39bd0fb1).AsFloat(), 2.0f) << "negative: ignored";
    EXPECT_EQ(Errors(), errors);
    Set(object, 0x39bd0fb1, F(MaxSurfaceValueA));
    EXPECT_EQ(Get(object, 0x39bd0fb1).AsFloat(), MaxSurfaceValueA) << "the limit itself is accepted";
    EXPECT_EQ(Errors(), errors);
    Set(object, 0x39bd0fb1, F(MaxSurfaceValueA + 1.0f));
    EXPECT_EQ(Errors(), errors + 1) << "above the first limit is refused";
    EXPECT_EQ(Get(object, 0x39bd0fb1).AsFloat(), MaxSurfaceValueA);
    Set(object, 0x3301aa2a, F(MaxSurfaceValueB));
    EXPECT_EQ(Errors(), errors + 2) << "the second limit is refused";
    EXPECT_EQ(Get(object, 0x3301aa2a).AsFloat(), -1.0f);
  }
}

// Members that act on a body refuse an object without one (methods and
// properties alike) as a bad bound object; a body object bound to a body
// moves it.
TEST_F(PhysicsClassTest, BodyMembersNeedABody) {
  ScriptObject* body = Make(PhysicsBodyClassHash);
  const int32_t before = vm.ReportCount();
  Call(body, 0x2d4ba8cf, {});
  Get(body, 0xaefe5b43);
  ASSERT_EQ(vm.ReportCount(), before + 2);
  EXPECT_EQ(vm.Report(before).kind, platform::VmReportKind::BadSelf);
  EXPECT_EQ(vm.Report(before + 1).kind, platform::VmReportKind::BadSelf);
  // A plain field's accessor on an object without a native part.
  ClassRef bare = vm.CreateClass("Bare");
  ScriptRef plain;
  vm.CreateObject(vm.ObjectAllocator(), bare, &plain);
  ScriptBindingTable* table = PhysicsClassTable(PhysicsBodyClassHash);
  ASSERT_EQ(table->EntryAt(0)->MemberHash(), 0x09138e9bu);
  ScriptValue out;
  static_cast<ScriptPropertyEntry*>(table->EntryAt(0))->getter(&vm, plain.Get(), 0, &out);
  ASSERT_EQ(vm.ReportCount(), before + 3);
  EXPECT_EQ(vm.Report(before + 2).kind, platform::VmReportKind::BadSelf);
  EXPECT_TRUE(out.IsEmpty());

  phx::Body* engineBody = testing_physics::MakeSphere({0, 0, 0}, 0.5f, phx::MotionDynamic, 2);
  PhysicsPartOf<PhysicsBodyBinding>(body)->BindBody(engineBody);
  Call(body, 0x9bc0b185, {Vec({0, engineBody->mass, 0}), ScriptValue()});
  EXPECT_FLOAT_EQ(engineBody->GetLinearVelocity().y, 1.0f) << "no point: the linear impulse";
  EXPECT_FLOAT_EQ(engineBody->GetAngularVelocity().x, 0.0f);
  const ScriptValue velocity = Call(body, 0x2d4ba8cf, {});
  Float3 v{};
  ASSERT_TRUE(ReadScriptVector3(ScriptRef(velocity.AsObject()), &v));
  EXPECT_FLOAT_EQ(v.y, 1.0f);
  EXPECT_EQ(vm.ReportCount(), before + 3);
  PhysicsPartOf<PhysicsBodyBinding>(body)->Detach();
  engineBody->RemoveReference();
}

// Floats that are no number and vectors or matrices that are not finite are
// refused with a script error and change nothing: a field keeps its value,
// a body its velocity and place, a controller its velocity mode.
TEST_F(PhysicsClassTest, ValuesThatAreNotFiniteAreRefused) {
  const float nan = std::nanf("");
  ASSERT_TRUE(RegisterCharacterControllerModule());
  ClassRef cls = vm.CreateClass("Controller");
  DefineCharacterControllerClass(cls.Get());
  ScriptRef controllerObject;
  vm.CreateObject(vm.ObjectAllocator(), cls, &controllerObject);
  ScriptObject* c = controllerObject.Get();
  Set(c, 0x0b28c3af, F(42.0f));
  int32_t errors = Errors();
  Set(c, 0x0b28c3af, F(nan));  // teleportDistance
  Set(c, 0xae6b6192, F(nan));  // fallGravity, through its own setter
  EXPECT_EQ(Errors(), errors + 2);
  EXPECT_EQ(Get(c, 0x0b28c3af).AsFloat(), 42.0f);
  EXPECT_EQ(Get(c, 0xae6b6192).AsFloat(), -9.8f);
  Set(c, 0x0b28c3af, F(INFINITY));
  EXPECT_EQ(Get(c, 0x0b28c3af).AsFloat(), INFINITY) << "an infinite distance is a number: never teleport";
  errors = Errors();
  Call(c, 0xaaa55f8f, {Vec({0, INFINITY, 0})});  // SetExplicitVelocity
  Call(c, 0x2a81f4a9, {Vec({nan, 0, 0})});       // SetVelocity
  EXPECT_EQ(Errors(), errors + 2);
  ScriptNativePart* part = c->NativePart();
  ASSERT_NE(part, nullptr);
  auto* controller = static_cast<CharacterControllerComponent*>(part->word);
  ASSERT_NE(controller, nullptr);
  EXPECT_EQ(controller->explicitVelocityMode, 0);
  EXPECT_TRUE(IsFinite(controller->velocity));
  controllerObject.Reset();
  UnregisterCharacterControllerModule();

  ScriptObject* body = Make(PhysicsBodyClassHash);
  phx::Body* engineBody = testing_physics::MakeSphere({1, 2, 3}, 0.5f, phx::MotionDynamic, 2);
  PhysicsPartOf<PhysicsBodyBinding>(body)->BindBody(engineBody);
  errors = Errors();
  Call(body, 0xaaa55f8f, {Vec({nan, 0, 0})});                    // linear velocity
  Call(body, 0x9bc0b185, {Vec({0, 1, 0}), Vec({0, -INFINITY, 0})});  // impulse at a point
  Call(body, 0xae0bca73, {Vec({0, 0, nan})});                    // angular impulse
  Matrix4 bad;
  bad.m[3][1] = nan;
  ScriptRef matrix;
  CreateMatrixScriptObject(&matrix, &bad);
  Set(body, 0xaefe5b43, ScriptValue::FromObject(matrix.Get()));  // transform
  EXPECT_EQ(Errors(), errors + 4);
  EXPECT_EQ(engineBody->GetLinearVelocity().x, 0.0f);
  EXPECT_EQ(engineBody->GetLinearVelocity().y, 0.0f);
  EXPECT_EQ(engineBody->GetAngularVelocity().z, 0.0f);
  EXPECT_EQ(engineBody->GetTransform().position.y, 2.0f);
  Call(body, 0xaaa55f8f, {Vec({0, 3, 0})});
  EXPECT_EQ(engineBody->GetLinearVelocity().y, 3.0f) << "a finite velocity is still taken";
  EXPECT_EQ(Errors(), errors + 4);
  PhysicsPartOf<PhysicsBodyBinding>(body)->Detach();
  engineBody->RemoveReference();
}

// An own body is made once: the second creation is an error. A set's
// second spawn does nothing; its bodies by index are null outside the set.
TEST_F(PhysicsClassTest, SecondCreationErrsForOwnBodiesOnlyAndSetIndexesAreChecked) {
  ScriptObject* own = Make(OwnBodyClassHash);
  const int32_t errors = Errors();
  Call(own, 0x76bcf83f, {ScriptValue(), ScriptValue::FromBool(false)});
  EXPECT_EQ(Errors(), errors);
  Call(own, 0x76bcf83f, {ScriptValue(), ScriptValue::FromBool(false)});
  EXPECT_EQ(Errors(), errors + 1);

  Make(PhysicsBodyClassHash);  // the class the set hands out
  ScriptObject* set = Make(BodySetClassHash);
  auto* model = PhysicsPartOf<PhysicsModelComponent>(set);
  ASSERT_NE(model, nullptr);
  EXPECT_EQ(Call(set, 0xef2bee97, {}).AsInt(), 0) << "not spawned";
  phx::Body* a = testing_physics::MakeSphere({0, 0, 0}, 0.5f, phx::MotionDynamic, 2);
  ASSERT_TRUE(model->AddBody("a", a));
  model->modelFlags |= PhysicsModelComponent::CreatedBit;
  Call(set, 0x76bcf83f, {ScriptValue(), ScriptValue::FromBool(false)});
  EXPECT_EQ(Errors(), errors + 1) << "a spawned set ignores a second spawn";
  EXPECT_EQ(Call(set, 0xef2bee97, {}).AsInt(), 1);
  for (int32_t index : {-1, 1}) EXPECT_EQ(Call(set, 0x5cd3350c, {I(index)}).AsObject(), nullptr) << index;
  const ScriptValue first = Call(set, 0x5cd3350c, {I(0)});
  ASSERT_NE(PhysicsPartOf<PhysicsBodyBinding>(first.AsObject()), nullptr);
  EXPECT_EQ(PhysicsPartOf<PhysicsBodyBinding>(first.AsObject())->body, a);
  EXPECT_EQ(Call(set, 0x889b175b, {Text("b")}).AsObject(), nullptr);
  model->modelFlags = 0;
  objects.clear();
  a->RemoveReference();
}

// Resource names that would leave the asset folder are refused.
TEST_F(PhysicsClassTest, SetResourceNamesMustBePlain) {
  ScriptObject* set = Make(BodySetClassHash);
  auto* model = PhysicsPartOf<PhysicsModelComponent>(set);
  Call(set, 0xfcf48cbb, {Text("crates/box")});
  EXPECT_EQ(model->assetName.View(), "crates/box");
  const int32_t errors = Errors();
  for (const char* bad : {"../secret", "/abs/path", "c:/x"}) {
    Call(set, 0xfcf48cbb, {Text(bad)});
    EXPECT_EQ(model->assetName.View(), "crates/box") << bad;
  }
  EXPECT_EQ(Errors(), errors + 3);
}

// A limit out of its range is reset and reported, and the constraint is
// still made with the corrected limit.
TEST_F(PhysicsClassTest, AnInvalidLimitIsResetAndTheConstraintStillMade) {
  ScriptObject* body = Make(PhysicsBodyClassHash);
  phx::Body* engineBody = testing_physics::MakeSphere({0, 0, 0}, 0.5f, phx::MotionDynamic, 2);
  Primary()->AddBody(engineBody, 1);
  PhysicsPartOf<PhysicsBodyBinding>(body)->BindBody(engineBody);
  ScriptObject* limit = Make(LimitConstraintClassHash);
  Set(limit, 0x635f6248, F(0.0f));
  const int32_t errors = Errors();
  Call(limit, 0xb4efaa5f, {ScriptValue::FromObject(body), Vec({0, 0, 0}), Vec({1, 0, 0}), Vec({0, 1, 0})});
  EXPECT_EQ(Errors(), errors + 1);
  EXPECT_EQ(Get(limit, 0x635f6248).AsFloat(), -60.0f);
  auto* settings = PhysicsPartOf<BodyConstraintSettings>(limit);
  ASSERT_NE(settings->constraint, nullptr);
  EXPECT_NEAR(settings->constraint->data.planeMin, -60.0f * kDegreesToRadians, 1e-5f);
  Call(limit, 0xb7ad317e, {});
  Call(limit, 0xb7ad317e, {});  // already disabled: nothing
  EXPECT_EQ(Errors(), errors + 1);
  ScriptObject* unbound = Make(LimitConstraintClassHash);
  Call(unbound, 0xb7ad317e, {});
  EXPECT_EQ(Errors(), errors + 2) << "no constraint to disable";
  PhysicsPartOf<PhysicsBodyBinding>(body)->Detach();
  Primary()->RemoveBody(engineBody);
  engineBody->RemoveReference();
}

// A probe owns a hit-record result from its start, which receives the
// casts' results. Switched on and off before its job ran it is never
// listed and calls no member; switching off clears its result.
TEST_F(PhysicsClassTest, ADisabledProbeCallsNoMember) {
  ASSERT_TRUE(RegisterRaySensorModule());
  ClassRef hitClass = vm.CreateClass("Hit");
  script::LoadHitRecordClass(hitClass.Get());
  ScriptObject* probe = Make(ProbeClassHash);
  auto* sensor = PhysicsPartOf<RaySensorComponent>(probe);
  ASSERT_NE(sensor, nullptr);
  EXPECT_EQ(sensor->scriptSelf.Get(), probe);
  const ScriptRef result(Get(probe, 0xa8ed651c).AsObject());
  ASSERT_NE(script::HitRecordOf(result), nullptr);
  sensor->hitRecord.hit.hit = true;
  sensor->PublishResult();
  EXPECT_TRUE(script::HitRecordOf(result)->hit.HasHit());
  Set(probe, 0x9258db52, ScriptValue::FromBool(true));
  Set(probe, 0x9258db52, ScriptValue::FromBool(false));
  EXPECT_FALSE(sensor->hitRecord.hit.HasHit());
  EXPECT_FALSE(script::HitRecordOf(result)->hit.HasHit());
  const int32_t held = result->refCount;
  Set(probe, 0xa8ed651c, ScriptValue());
  EXPECT_EQ(result->refCount, held - 1) << "a replaced result is released";
  GetRaySensorSystem()->ApplyPending();
  EXPECT_EQ(GetRaySensorSystem()->GetCount(), 0);
  EXPECT_EQ(vm.EventQueue().PendingCount(), 0);
  objects.clear();
  script::ForgetHitRecordClass();
  UnregisterRaySensorModule();
}

// An attachment that stands where the test puts it.
class StandingAttachment : public TransformAttachment {
 public:
  bool Update(Matrix4* out) const override {
    *out = Matrix4::Identity();
    return true;
  }
};

// A probe named as another's filter source lends that probe its filter, as
// it keeps it (here: one that passes by the wall's owner); the borrower's
// own flag goes into its own filter only. Without a source the probe casts
// with its own filter again.
TEST_F(PhysicsClassTest, AProbeCastsWithItsFilterSourcesFilter) {
  ASSERT_TRUE(RegisterRaySensorModule());
  phx::Body* wall = phx::AddStaticBox(Primary(), {0, 0, 2}, {1, 1, 0.5f});
  ClassRef wallClass = vm.CreateClass("Wall");
  ScriptRef owner;
  vm.CreateObject(vm.ObjectAllocator(), wallClass, &owner);
  wall->ownerObject = owner.Get();
  ScriptObject* source = Make(ProbeClassHash);
  auto* lender = PhysicsPartOf<RaySensorComponent>(source);
  ASSERT_NE(lender, nullptr);
  ScriptObject* const ignored[] = {owner.Get()};
  lender->SetIgnoreList(ignored, 1);
  const uint32_t lenderFlags = lender->ownFilter.flags;

  Entity* entity = Entity::Create();
  auto* attachment = new StandingAttachment();
  ASSERT_TRUE(entity->Attach(attachment, false));
  RaySensorComponent sensor;
  sensor.rayLength = 3.0f;
  sensor.minMove = 0.0f;
  sensor.watched.Assign(entity);
  sensor.filterSource = ScriptRef(source);
  sensor.filterOption = 1;
  sensor.Update(1.0f);
  EXPECT_EQ(sensor.casts, 1);
  EXPECT_FALSE(sensor.hitRecord.hit.HasHit()) << "the source's filter passes by the wall";
  EXPECT_NE(sensor.ownFilter.flags & phx::QueryBlockingHit, 0u);
  EXPECT_EQ(lender->ownFilter.flags, lenderFlags) << "the source's filter is left as it is";
  sensor.filterSource = ScriptRef();
  sensor.Update(2.0f);
  EXPECT_EQ(sensor.casts, 2);
  EXPECT_TRUE(sensor.hitRecord.hit.HasHit()) << "its own filter again";

  wall->ownerObject = nullptr;
  TransformAttachment::Release(attachment);
  entity->Release();
  UnregisterRaySensorModule();
}

// Sizes and lengths that shape a controller's capsules or a probe's cast
// refuse infinity too, with a script error, and keep their value.
TEST_F(PhysicsClassTest, SizesMustBeFinite) {
  ASSERT_TRUE(RegisterCharacterControllerModule());
  ASSERT_TRUE(RegisterRaySensorModule());
  ClassRef hitClass = vm.CreateClass("Hit");
  script::LoadHitRecordClass(hitClass.Get());
  ClassRef cls = vm.CreateClass("Controller");
  DefineCharacterControllerClass(cls.Get());
  ScriptRef controllerObject;
  vm.CreateObject(vm.ObjectAllocator(), cls, &controllerObject);
  ScriptObject* controller = controllerObject.Get();
  ScriptObject* probe = Make(ProbeClassHash);
  // radius, crouch radius, step probe radius, step height, the two heights;
  // the probe's length and radius.
  struct Case {
    ScriptObject* object;
    uint32_t hash;
  };
  const Case cases[] = {{controller, 0x6050d23b}, {controller, 0x426f5bc0}, {controller, 0x51aa7bc8},
                        {controller, 0xb16a0a34}, {controller, 0xe9f8dfcd}, {controller, 0xf9824751},
                        {probe, 0xe8aa6762},      {probe, 0x26ddfe98}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.hash);
    Set(c.object, c.hash, F(0.25f));
    for (float bad : {INFINITY, -INFINITY, std::nanf("")}) {
      const int32_t errors = Errors();
      Set(c.object, c.hash, F(bad));
      EXPECT_EQ(Errors(), errors + 1);
      EXPECT_EQ(Get(c.object, c.hash).AsFloat(), 0.25f);
    }
  }
  controllerObject.Reset();
  objects.clear();
  script::ForgetHitRecordClass();
  UnregisterRaySensorModule();
  UnregisterCharacterControllerModule();
}

// A body object places its body by the matrix property; an entity holder
// shares another holder's entity and marks it as shared.
TEST_F(PhysicsClassTest, TransformsAndSharedEntities) {
  ScriptObject* body = Make(PhysicsBodyClassHash);
  phx::Body* engineBody = testing_physics::MakeSphere({0, 0, 0}, 0.5f, phx::MotionDynamic, 2);
  PhysicsPartOf<PhysicsBodyBinding>(body)->BindBody(engineBody);
  ScriptRef box;
  const Matrix4 at = Matrix4::Translation({1, 2, 3});
  CreateMatrixScriptObject(&box, &at);
  Set(body, 0xaefe5b43, ScriptValue::FromObject(box.Get()));
  EXPECT_FLOAT_EQ(engineBody->GetTransform().position.z, 3.0f);
  const ScriptValue got = Get(body, 0xaefe5b43);
  const ScriptRef gotBox(got.AsObject());
  ASSERT_NE(GetBoxedMatrix(&gotBox), nullptr);
  EXPECT_FLOAT_EQ(GetBoxedMatrix(&gotBox)->GetTranslation().y, 2.0f);
  PhysicsPartOf<PhysicsBodyBinding>(body)->Detach();
  engineBody->RemoveReference();

  ScriptObject* first = Make(EntityHolderClassHash);
  ScriptObject* second = Make(EntityHolderClassHash);
  Call(first, 0xa880d0d3, {Text("holder")});
  RigidBodyLink* a = PhysicsPartOf<RigidBodyLink>(first);
  RigidBodyLink* b = PhysicsPartOf<RigidBodyLink>(second);
  ASSERT_NE(a->GetEntity(), nullptr);
  Call(second, 0xa76dbc6f, {ScriptValue::FromObject(first)});
  EXPECT_EQ(b->GetEntity(), a->GetEntity());
  EXPECT_EQ(a->markers & RigidBodyLink::SharedMarker, RigidBodyLink::SharedMarker);
  EXPECT_EQ(b->markers, 0u);
  Entity* shared = a->GetEntity();
  EXPECT_EQ(shared->ComponentCount(), 2) << "the entity runs both holders";
  Call(first, 0xa880d0d3, {Text("another")});
  EXPECT_EQ(shared->ComponentCount(), 1) << "a new entity takes the holder off the old one's list";
  ASSERT_NE(a->GetEntity(), shared);
  EXPECT_EQ(a->GetEntity()->ComponentCount(), 1);
  b->ReleaseEntity();
  a->ReleaseEntity();
}

// A skeleton link follows a body set through its property; without a map
// a node gives no body and a pose changes nothing.
TEST_F(PhysicsClassTest, ASkeletonLinkWithoutAMapGivesNoBodies) {
  Make(PhysicsBodyClassHash);
  ScriptObject* set = Make(BodySetClassHash);
  ScriptObject* link = Make(SkeletonLinkClassHash);
  Set(link, 0xd3a77603, ScriptValue::FromObject(set));
  EXPECT_EQ(Get(link, 0xd3a77603).AsObject(), set);
  EXPECT_EQ(PhysicsPartOf<RagdollComponent>(link)->PhysicsModel(), PhysicsPartOf<PhysicsModelComponent>(set));
  EXPECT_EQ(PhysicsPartOf<PhysicsModelComponent>(set)->MotionTypeListenerCount(), 1);
  for (int32_t node : {-1, 0, 99}) EXPECT_EQ(Call(link, 0x4d0e3520, {I(node)}).AsObject(), nullptr) << node;
  const int32_t errors = Errors();
  Call(link, 0x542362d3, {ScriptValue()});
  Call(link, 0x607dc77a, {ScriptValue()});
  EXPECT_EQ(Errors(), errors);
  EXPECT_EQ(PhysicsPartOf<RagdollComponent>(link)->poseFlags, 0u);
  Set(link, 0xd3a77603, ScriptValue());
  EXPECT_EQ(PhysicsPartOf<PhysicsModelComponent>(set)->MotionTypeListenerCount(), 0) << "the old set lost its listener";
}

// A controller object that scripts make owns a new controller, which leaves
// the controller job with the object; its plain settings start at their
// defaults.
TEST_F(PhysicsClassTest, ScriptMadeControllersOwnTheirController) {
  ASSERT_TRUE(RegisterCharacterControllerModule());
  ClassRef cls = vm.CreateClass("Controller");
  DefineCharacterControllerClass(cls.Get());
  ScriptRef object;
  vm.CreateObject(vm.ObjectAllocator(), cls, &object);
  EXPECT_EQ(Get(object.Get(), 0xaa197279).AsFloat(), 3.5f);
  EXPECT_EQ(Get(object.Get(), 0x648be4fe).AsBool(), true);
  Set(object.Get(), 0x0b28c3af, F(42.0f));
  EXPECT_EQ(Get(object.Get(), 0x0b28c3af).AsFloat(), 42.0f);
  const int32_t before = vm.ReportCount();
  Set(object.Get(), 0x15450bfc, ScriptValue::FromBool(true));
  EXPECT_FALSE(Get(object.Get(), 0x15450bfc).AsBool()) << "no body: not stored";
  EXPECT_EQ(Call(object.Get(), 0xc0bd6bdd, {}).AsObject(), nullptr);
  EXPECT_EQ(vm.ReportCount(), before);
  EXPECT_EQ(GetControllerSystem()->pending.count, 1);
  object.Reset();
  EXPECT_EQ(GetControllerSystem()->pending.count, 0) << "the controller left the job with its object";
  UnregisterCharacterControllerModule();
}

// The description in a new own-body object's first field gives the body
// its shape; without one nothing is taken.
TEST_F(PhysicsClassTest, AnOwnBodyTakesItsShapeFromItsDescription) {
  ASSERT_TRUE(RegisterRigidBodyModule());
  ScriptObject* own = Make(OwnBodyClassHash);
  ScriptClass* cls = RecordedPhysicsClass(OwnBodyClassHash);
  ASSERT_FALSE(cls->ObjectCallable(0).IsEmpty());
  EXPECT_TRUE(vm.RunObjectCallable(own)) << "no field: nothing taken";
  platform::LayoutOf(cls)->AddMember("description", platform::FieldMember, ScriptType());
  auto* desc = new RigidBodyDesc();
  ShapeDesc* sphere = ShapeClassRegistry::Get().Create(SphereShapeDescTypeName);
  static_cast<SphereShapeDesc*>(sphere)->radius = 0.5f;
  desc->SetShape(sphere);
  CountedObject::Release(sphere);
  ASSERT_EQ(platform::SetField(own, 0, ScriptValue::FromPointer(static_cast<CountedObject*>(desc))), 0);
  EXPECT_FALSE(vm.RunObjectCallable(own));
  CountedObject::Release(desc);
  EXPECT_FALSE(cls->ObjectCallable(1).IsEmpty());
  Call(own, 0x76bcf83f, {ScriptValue(), ScriptValue::FromBool(true)});
  RigidBodyComponent* rigid = PhysicsPartOf<RigidBodyComponent>(own);
  ASSERT_NE(rigid->body, nullptr);
  ASSERT_NE(rigid->body->GetShape(), nullptr);
  EXPECT_EQ(rigid->body->GetShape()->type, phx::ShapeType::Sphere);
  EXPECT_EQ(rigid->body->GetWorld(), Primary());
  objects.clear();
  UnregisterRigidBodyModule();
}

// A keyframed own body put into the world joins the keyframe job; the
// keyframe pass over the job's list drives it towards its target.
TEST_F(PhysicsClassTest, KeyframedOwnBodiesAreDrivenFromTheKeyframeJobsList) {
  ASSERT_TRUE(RegisterRigidBodyModule());
  ScriptObject* own = Make(OwnBodyClassHash);
  Set(own, 0xdd436269, Text(KeyframedMotionTypeName));
  Call(own, 0x76bcf83f, {ScriptValue(), ScriptValue::FromBool(true)});
  RigidBodyComponent* rigid = PhysicsPartOf<RigidBodyComponent>(own);
  ASSERT_NE(rigid->body, nullptr);
  ObjectListJob* job = GetKeyframedBodySystem();
  job->ApplyPending();
  ASSERT_EQ(job->GetCount(), 1);
  EXPECT_EQ(job->EntryAt(0).object, rigid);
  rigid->transform = Matrix4::Translation({0, 0, 0.5f});
  RunKeyframeJobPass(0.5f);
  EXPECT_NEAR(rigid->body->GetLinearVelocity().z, 1.0f, 1e-3f);
  Call(own, 0x8e84a3b8, {});
  job->ApplyPending();
  EXPECT_EQ(job->GetCount(), 0);
  objects.clear();
  UnregisterRigidBodyModule();
}

// Placing a body at once leaves its start matrix: a keyframed body is
// driven back towards its target by the next keyframe pass.
TEST_F(PhysicsClassTest, PlacingAKeyframedBodyKeepsItsTarget) {
  ASSERT_TRUE(RegisterRigidBodyModule());
  ScriptObject* own = Make(OwnBodyClassHash);
  Set(own, 0xdd436269, Text(KeyframedMotionTypeName));
  Call(own, 0x76bcf83f, {ScriptValue(), ScriptValue::FromBool(true)});
  RigidBodyComponent* rigid = PhysicsPartOf<RigidBodyComponent>(own);
  ASSERT_NE(rigid->body, nullptr);
  GetKeyframedBodySystem()->ApplyPending();
  rigid->transform = Matrix4::Translation({0, 0, 0.5f});
  rigid->SetBodyTransform(Matrix4::Translation({0, 0, 2}));
  EXPECT_FLOAT_EQ(rigid->body->GetTransform().position.z, 2.0f);
  EXPECT_FLOAT_EQ(rigid->transform.GetTranslation().z, 0.5f);
  RunKeyframeJobPass(0.5f);
  EXPECT_NEAR(rigid->body->GetLinearVelocity().z, -3.0f, 1e-3f);
  objects.clear();
  UnregisterRigidBodyModule();
}

}  // namespace
}  // namespace engine
