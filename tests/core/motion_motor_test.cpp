/*
 * Drives a CharacterMotor against a small physics world and checks what it does to the entity's
 * matrix, to the script vectors it refers to and to the script event queue. The fixture installs
 * the physics hooks and registers the query filters before a test body runs; most tests then join
 * a motor to an entity and advance it with Step. The hooks, the member handles and the frame delta
 * are shared by the process, so TearDown puts them back. The last test reaches the motor through
 * script property and method hashes instead.
 */
#include <gtest/gtest.h>

#include <limits>

#include "core/entity/entity.h"
#include "core/jobs/frame_pacing.h"
#include "core/motion/character_motor.h"
#include "core/motion/motion_module.h"
#include "entity_test_support.h"
#include "motion_test_support.h"
#include "script/jobbindings/motor_class.h"

namespace engine {
namespace {

constexpr float kTolerance = 1e-3f;

// A motor standing in a physics world with a floor at y = 0 and a wall at
// x = 5.
class CharacterMotorTest : public EntityWorldsTest, public MotionScriptFixture {
 protected:
  CharacterMotorTest() : world_(phx::WorldDesc{}, phx::WorldVersion), query_(&world_) {}
  void SetUp() override {
    EntityWorldsTest::SetUp();
    savedDelta_ = FrameDeltaTime;
    phx::AddStaticPlane(&world_, {0, 0, 0}, {0, 1, 0});
    // The box is centred at x = 6 and reaches 1 to each side, which puts its near face at x = 5.
    phx::AddStaticBox(&world_, {6, 0, 0}, {1, 10, 10});
    CharacterMotorPhysics physics;
    physics.world = &query_;
    physics.materialOf = [](const phx::RayHit&) -> const char* { return "stone"; };
    SetCharacterMotorPhysics(physics);
    // The filters have to be known by name before a test calls SetQueryName and expects a
    // queryObject from it.
    RegisterMotorQueryFilters();
  }
  void TearDown() override {
    // The hooks hold the address of query_, a member of this fixture, so they must be emptied
    // before the fixture is destroyed.
    SetCharacterMotorPhysics(CharacterMotorPhysics{});
    FrameDeltaTime = savedDelta_;
    MotorLandedMember() = InvalidMemberHandle;
    MotorCollisionMember() = InvalidMemberHandle;
    EntityWorldsTest::TearDown();
  }
  // The joined motor moves from inside the entity's transform update and takes its time from the
  // global FrameDeltaTime, so the delta has to be written first.
  static void Step(Entity* e, float dt) {
    FrameDeltaTime = dt;
    e->UpdateTransform();
  }
  // The entity is set before the motor registers. Tests declare the motor after the entity, so the
  // motor is destroyed first, while its entity still exists.
  void Join(CharacterMotor& motor, Entity* e) {
    motor.SetEntity(e);
    motor.Register();
  }
  // A walking motor of half a metre's radius.
  void JoinWalking(CharacterMotor& motor, Entity* e) {
    Join(motor, e);
    motor.SetQueryName(MotorWalkQueryName);
    // Expected positions follow from this radius: the centre rests at y = 0.5 on the floor and
    // stops at x = 5 - 0.5 = 4.5 before the wall.
    motor.radius = 0.5f;
  }

  // Declared before query_, which is built from its address: members are constructed in this order
  // and destroyed in reverse.
  phx::World world_;
  phx::QueryWorld query_;

 private:
  float savedDelta_ = 0.0f;
};

TEST_F(CharacterMotorTest, WithoutAFilterOrWhileDisabledTheMotorHoldsStill) {
  OwnedEntity e;
  e->SetWorldMatrix(Matrix4::Translation({0, 1, 0}));
  CharacterMotor motor;
  Join(motor, e.get());
  ScriptRef v = Vector({3, 0, 0});
  // The motor refers to this same script vector, so whatever it writes to its velocity can be read
  // back through v.
  motor.AssignRef(motor.velocity, v);
  // At a speed of 3, half a second would carry the motor 1.5 along x, far beyond the tolerance.
  Step(e.get(), 0.5f);
  EXPECT_NEAR(e->WorldMatrix().GetTranslation().x, 0.0f, kTolerance) << "no query name: never moves";
  EXPECT_EQ(ReadVector(v).x, 0.0f) << "the velocity takes the rest vector";

  motor.SetQueryName(MotorWalkQueryName);
  ASSERT_NE(motor.queryObject, nullptr);
  EXPECT_EQ(motor.queryObject->group, MotorQueryGroup);
  EXPECT_EQ(motor.queryObject->mask, MotorMask);
  phx::QueryFilter* kept = motor.queryObject;
  motor.SetQueryName(MotorWalkQueryName);
  EXPECT_EQ(motor.queryObject, kept) << "the same name keeps its filter";
  motor.SetQueryName(MotorSolidQueryName);
  EXPECT_EQ(motor.queryObject->flags, 2u);

  motor.enabled = 0;
  // The first step left the vector at zero; it is set to 3 again so that reading zero below is the
  // disabled motor's doing.
  WriteScriptVector3(v, {3, 0, 0});
  Step(e.get(), 0.5f);
  EXPECT_EQ(ReadVector(v).x, 0.0f);
  EXPECT_NEAR(e->WorldMatrix().GetTranslation().x, 0.0f, kTolerance);
}

TEST_F(CharacterMotorTest, WalksUntilTheWallFallsAndLandsOnce) {
  OwnedEntity e;
  e->SetWorldMatrix(Matrix4::Translation({0, 3, 0}));
  CharacterMotor motor;
  JoinWalking(motor, e.get());
  // Longer than the radius of 0.5, the height at which the centre comes to rest.
  motor.probeLength = 0.7f;
  ScriptRef listener;
  ClassRef cls = vm.CreateClass("MotorListener");
  // This test does not run DefineMotorClass, so the two shared member handles are declared by hand
  // on a bare listener class.
  MotorLandedMember() = ScriptVm::DeclareMember(cls->Scope(), 0x1u, nullptr);
  MotorCollisionMember() = ScriptVm::DeclareMember(cls->Scope(), 0x2u, nullptr);
  vm.CreateObject(vm.ObjectAllocator(), cls, &listener);
  // Names the object that the motor's landing and collision calls go to; listener keeps that
  // object alive for the rest of the test.
  motor.weakSelf.Assign(listener.Get());
  ScriptRef v = Vector({0, 0, 0});
  motor.AssignRef(motor.velocity, v);

  // Airborne: gravity builds up until the probe finds the floor.
  int landed = 0;
  // The bound of 200 steps, ten simulated seconds, lets a motor that never lands fail the
  // assertion below instead of looping forever.
  for (int i = 0; i < 200 && !motor.IsGrounded(); ++i) Step(e.get(), 0.05f);
  ASSERT_TRUE(motor.IsGrounded());
  EXPECT_STREQ(motor.GetGroundMaterial(), "stone");
  EXPECT_NEAR(motor.groundNormal.y, 1.0f, kTolerance);
  EXPECT_GE(ReadVector(v).y, 0.0f) << "grounded: no downward speed";
  EXPECT_NEAR(e->WorldMatrix().GetTranslation().y, 0.5f, kTolerance) << "resting on the floor";
  // Counts queued events of any kind, hence "at least one". The landings among them can be told
  // apart only after the pump, by their handle.
  landed = vm.EventQueue().PendingCount();
  EXPECT_GE(landed, 1);
  for (int i = 0; i < 5; ++i) Step(e.get(), 0.05f);
  EXPECT_EQ(vm.EventQueue().PendingCount(), landed) << "landing reported once per transition";
  vm.EventQueue().Pump();
  int landings = 0;
  for (int32_t i = 0; i < vm.InvocationCount(); ++i) landings += vm.Invocation(i).handle == MotorLandedMember();
  EXPECT_EQ(landings, 1);

  // Walk into the wall at x = 5: stops short of it by the radius.
  WriteScriptVector3(v, {4, 0, 0});
  // Forty steps of 0.1 s at speed 4 would cover 16 without the wall, so the motor has ample time
  // to reach it.
  for (int i = 0; i < 40; ++i) Step(e.get(), 0.1f);
  EXPECT_NEAR(e->WorldMatrix().GetTranslation().x, 4.5f, 0.05f);
  EXPECT_GT(vm.EventQueue().PendingCount(), 1) << "collisions queued";
  vm.EventQueue().Pump();

  // The impulse is added once; speed is limited to maxSpeed.
  ScriptRef push = Vector({-50, 0, 0});
  motor.AssignRef(motor.impulse, push);
  // The impulse of -50 is cut to -10 because maxSpeed keeps its default here. The motor zeroes the
  // script's own impulse vector as it uses it, which push shows.
  Step(e.get(), 0.1f);
  EXPECT_EQ(ReadVector(push).x, 0.0f);
  EXPECT_NEAR(ReadVector(v).x, -10.0f, kTolerance);
}

// The largest gravity a script may set, with no speed limit: the fall
// passed the float's range and the entity's matrix became no number.
TEST_F(CharacterMotorTest, AFallPastTheFloatsRangeKeepsTheMotorFinite) {
  OwnedEntity e;
  e->SetWorldMatrix(Matrix4::Translation({0, 3, 0}));
  CharacterMotor motor;
  JoinWalking(motor, e.get());
  motor.maxSpeed = 0.0f;
  // Each 0.05 s step adds about 1.7e37 to the falling speed, so an unlimited sum would leave the
  // float's range after some 20 of the 100 steps.
  motor.gravity = std::numeric_limits<float>::max();
  ScriptRef v = Vector({0, 0, 0});
  motor.AssignRef(motor.velocity, v);
  for (int i = 0; i < 100; ++i) Step(e.get(), 0.05f);
  EXPECT_TRUE(IsFinite(e->WorldMatrix().GetTranslation()));
  EXPECT_TRUE(IsFinite(ReadVector(v)));
  EXPECT_LT(ReadVector(v).y, 0.0f) << "still falling";
}

TEST_F(CharacterMotorTest, TurnInputTurnsOnceAndSwapsAnswerThePreviousValue) {
  OwnedEntity e;
  e->SetWorldMatrix(Matrix4::Translation({0, 1, 0}));
  CharacterMotor motor;
  Join(motor, e.get());
  motor.SetQueryName(MotorWalkQueryName);
  motor.SetTurnInput(Vector({0, 0.5f, 0}));
  Step(e.get(), 0.1f);
  // Row 2 of the matrix is the turned z axis; flattened to the ground plane, its angle to {0, 0,
  // 1} is the heading.
  EXPECT_NEAR(HeadingAngle({0, 0, 1}, {e->WorldMatrix().m[2][0], 0, e->WorldMatrix().m[2][2]}), 0.5f, kTolerance);
  EXPECT_EQ(motor.turnInput.y, 0.0f);
  // The input was zeroed by the step that used it, so the heading must stay at 0.5 and not go on
  // to 1.0.
  Step(e.get(), 0.1f);
  EXPECT_NEAR(HeadingAngle({0, 0, 1}, {e->WorldMatrix().m[2][0], 0, e->WorldMatrix().m[2][2]}), 0.5f, kTolerance);

  EXPECT_EQ(motor.SwapSlide(1), 1);
  // A swap stores its argument and answers what was there before: first the starting 1, then the 0
  // just stored.
  EXPECT_EQ(motor.SwapFlagA(0), 1);
  EXPECT_EQ(motor.SwapFlagA(0), 0);

  motor.radius = 1.0f;
  Float3 out;
  float distance = -1.0f;
  // With radius 1 and margin 0.5 the reach is 1.5. A point at 3 is refused; one at 1.25 is pulled
  // back to the surface at 1.0, and distance tells the 0.25 it lay outside.
  EXPECT_FALSE(motor.ClampToSphere({0, 0, 0}, {3, 0, 0}, 0.5f, &out, &distance)) << "beyond radius + margin";
  EXPECT_TRUE(motor.ClampToSphere({0, 0, 0}, {1.25f, 0, 0}, 0.5f, &out, &distance));
  EXPECT_NEAR(out.x, 1.0f, kTolerance);
  EXPECT_NEAR(distance, 0.25f, kTolerance);
}

// The bodyOf hook below captures nothing, so the body it answers is handed to it through this
// global.
phx::Body* g_heldBody = nullptr;

TEST_F(CharacterMotorTest, AttachedBodyIsPassedByTheQueriesAndLosesTheMotorsCallableWithIt) {
  phx::Body* body = phx::AddStaticSphere(&world_, {0, 1, 0}, 0.5f);
  g_heldBody = body;
  // Starts from a copy of the hooks installed by SetUp, so that replacing bodyOf leaves the world
  // and the material hook in place.
  CharacterMotorPhysics physics = GetCharacterMotorPhysics();
  physics.bodyOf = [](ScriptObject*) { return g_heldBody; };
  SetCharacterMotorPhysics(physics);
  // Allocated on the heap because the Release further down is what ends its life.
  auto* motor = new CharacterMotor();
  EXPECT_EQ(motor->filter.group, MotorProbeGroup);
  EXPECT_EQ(motor->filter.mask, MotorMask);
  EXPECT_EQ(motor->filter.flags, MotorProbeFlags);
  motor->SetQueryName(MotorWalkQueryName);
  motor->radius = 1.0f;
  // The clamp call below passes no centre. With the motor at the origin and radius 1, its point at
  // 1.2 comes back at 1.0.
  motor->lastPosition = {0, 0, 0};
  motor->AttachBody(Vector({0, 0, 0}));
  EXPECT_EQ(motor->attachedBody.GetAs<phx::Body>(), body);
  // Both of the motor's filters have to pass over the body, or its queries could hit the very body
  // attached to it.
  EXPECT_EQ(motor->queryObject->ignore, body);
  EXPECT_EQ(motor->filter.ignore, body);
  ASSERT_NE(body->ownerClamp, nullptr);
  Float3 out;
  float distance = 0.0f;
  EXPECT_TRUE(body->ownerClamp(body->ownerContext, {1.2f, 0, 0}, 0.5f, &out, &distance));
  EXPECT_NEAR(out.x, 1.0f, kTolerance);
  motor->SetQueryName(MotorSolidQueryName);
  EXPECT_EQ(motor->queryObject->ignore, body) << "a new filter passes the body too";
  ScriptValueComponent::Release(motor);
  EXPECT_EQ(body->ownerClamp, nullptr) << "the motor died first: its callable is cleared";
  EXPECT_EQ(body->ownerContext, nullptr);
  g_heldBody = nullptr;
}

TEST_F(CharacterMotorTest, ScriptClassSwapsAndKeepsItsFilterForTheSameName) {
  ClassRef cls = vm.CreateClass("CharacterMotor");
  DefineMotorClass(cls.Get());
  EXPECT_NE(MotorLandedMember(), InvalidMemberHandle);
  ScriptRef self = New(cls);
  auto* motor = dynamic_cast<CharacterMotor*>(CountedNativeOf<ScriptValueComponent>(self.Get()));
  ASSERT_NE(motor, nullptr);
  EXPECT_EQ(motor->weakSelf.Get(), self.Get());
  const ScriptValue t = ScriptValue::FromBool(true);
  EXPECT_FALSE(Call(self.Get(), 0xa080a653u, {t}).AsBool() == false) << "slide starts set";
  EXPECT_TRUE(Call(self.Get(), 0xe50030a9u, {t}).AsBool());
  Set(self.Get(), 0x553cd716u, ScriptValue::FromString(MotorWalkQueryName));
  phx::QueryFilter* kept = motor->queryObject;
  ASSERT_NE(kept, nullptr);
  Set(self.Get(), 0x553cd716u, ScriptValue::FromString(MotorWalkQueryName));
  EXPECT_EQ(motor->queryObject, kept);
  EXPECT_EQ(Get(self.Get(), 0x553cd716u).AsString()->View(), MotorWalkQueryName);
  EXPECT_FLOAT_EQ(Get(self.Get(), 0x83752ab2u).AsFloat(), 9.8f);
  EXPECT_FLOAT_EQ(Get(self.Get(), 0x449a77b1u).AsFloat(), 0.0f);
  // The radius, the probe's length and the gravity are a shape's size and a
  // step's pull: an infinite one is refused and the old value kept, while a
  // top speed of infinity still means no cap.
  const float inf = std::numeric_limits<float>::infinity();
  for (uint32_t field : {0x5a0c58fdu, 0xb9581679u, 0x83752ab2u}) {
    const float before = Get(self.Get(), field).AsFloat();
    Set(self.Get(), field, ScriptValue::FromFloat(inf));
    EXPECT_FLOAT_EQ(Get(self.Get(), field).AsFloat(), before) << std::hex << field;
  }
  Set(self.Get(), 0x708b5df9u, ScriptValue::FromFloat(inf));
  EXPECT_EQ(Get(self.Get(), 0x708b5df9u).AsFloat(), inf);
  Call(self.Get(), 0x6120b4efu);
  EXPECT_EQ(motor->resync, 1);
  EXPECT_FALSE(Call(self.Get(), 0x89d853fdu).AsBool());
  EXPECT_EQ(Call(self.Get(), 0x24b33cfbu).AsString()->View(), "");
  // Clears the process-wide class handle and the landed handle, so that neither is left referring
  // to a class of this vm.
  ReleaseMotorClass(&environment);
  EXPECT_FALSE(MotorClassHandle().IsSet());
  EXPECT_EQ(MotorLandedMember(), InvalidMemberHandle);

  // The module step: the class handler under its hash and the two makers.
  EXPECT_TRUE(RegisterMotorFactories());
  EXPECT_EQ(environment.HandlerCount(CharacterMotorClassHash), 1);
  EXPECT_NE(phx::GetCollisionFilterRegistry().Find(MotorWalkQueryName), nullptr);
  EXPECT_NE(phx::GetCollisionFilterRegistry().Find(MotorSolidQueryName), nullptr);
  UnregisterMotorFactories();
  EXPECT_EQ(environment.HandlerCount(CharacterMotorClassHash), 0);
}

}  // namespace
}  // namespace engine
