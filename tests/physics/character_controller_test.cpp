/*
 * Checks a character controller against a running physics scene, a script VM and, in some tests,
 * an entity. The fixture installs its own VM whose member handlers append each delivered event to
 * a list, so a test provokes a ground change or contact, pumps the queue and compares the list.
 * Motion enters in two ways: entity notices become a displacement or a teleport, or an explicit
 * velocity is given each frame, and the physics step then moves the body. Bodies, shapes and
 * script objects are reference counted, and the VM, script classes, frame time and callbacks are
 * process-wide, so set-up and tear-down order matters.
 */
#include "physics/character_controller.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <limits>

#include <string>

#include <vector>

#include "core/entity/entity.h"
#include "core/entity/entity_world.h"
#include "core/scene/model_instance.h"
#include "physics/body_event_hub.h"
#include "physics/collision_layers.h"
#include "physics/physics_settings.h"
#include "physics_fixture.h"
#include "platform/scriptvm/script_vm.h"
#include "script/values/script_vector.h"

namespace engine {

// Declared by hand here. The physics-world test calls the pair at its start and end, so the
// registration does not reach into later tests.
bool RegisterCharacterControllerModule();
void UnregisterCharacterControllerModule();

namespace {

using testing_physics::MakeBox;
using testing_physics::PhysicsSceneTest;

// One delivered script call, recorded by the handlers that SetUp installs.
struct Posted {
  uint32_t member;
  int32_t argc;
  // Holds -1 when the call had no arguments or its first one was not an integer, which keeps it
  // apart from GroundNone, whose value is 0.
  int32_t firstInt;
  ScriptObject* lastObject = nullptr;  // the last argument when it is an object
};

class ControllerTest : public PhysicsSceneTest {
 protected:
  void SetUp() override {
    PhysicsSceneTest::SetUp();
    // The controllers' frame time is process-wide and other tests set it:
    // each test starts from the default.
    SetControllerFrameTime(1.0f / 60);
    // The VM pointer is process-wide, so the one that was installed before is kept for TearDown to
    // put back.
    previousVm = SetScriptVm(&vm);
    vectorClass = vm.CreateClass("TestVector");
    SetScriptVectorCallbacks(vectorClass.Get());
    SetScriptVectorClass(vectorClass.Get());
    cls = vm.CreateClass("Controller");
    // SetControllerMemberHandles gets only the handles and not these hashes, so the order of this
    // list is what ties each handle to its event. Reordering it would make the controller post one
    // event under another's member.
    const uint32_t hashes[5] = {LeaveGroundMember, LandMember, GroundStateMember, ImpactMember, ContactEndMember};
    uint32_t handles[5];
    for (int i = 0; i < 5; ++i) {
      handles[i] = ScriptVm::DeclareMember(cls->Scope(), hashes[i], nullptr);
      // A copy per iteration, captured by value: the handler runs long after SetUp has returned,
      // when the array and the loop variable no longer exist.
      const uint32_t hash = hashes[i];
      vm.ImplementMember(cls->Scope(), hash, [this, hash](ScriptVm*, ScriptObject*, int32_t argc, ScriptValue* argv, ScriptValue*) {
        // The argument count is tested before argv is read, since the contact-end event arrives
        // with no arguments. The object is stored as a bare pointer without a reference, so it is
        // good for comparing identities only.
        posted.push_back({hash, argc, argc > 0 && argv[0].Is(ScriptValueTag::Int) ? argv[0].AsInt() : -1,
                          argc > 0 ? argv[argc - 1].AsObject() : nullptr});
        return false;
      });
    }
    SetControllerMemberHandles(handles);
    // Made after the members are implemented on its class. This is the object the controller posts
    // its events to.
    vm.CreateObject(vm.ObjectAllocator(), cls, &self);
    StartScene();
    SetPhysicsPreStepCallback(&PreStepAllControllers);
    controller.SetScriptSelf(self.Get());
  }
  // Undoes SetUp from the inside out: the controller lets go of its body while the scene, the
  // member handles and the VM are still there, and the script object is released before the
  // previous VM comes back. The base class ends the scene last, after the test's own body
  // references are gone.
  void TearDown() override {
    controller.Detach();
    SetPhysicsPreStepCallback(nullptr);
    for (phx::Body* b : extra) b->RemoveReference();
    SetControllerMemberHandles(nullptr);
    self.Reset();
    SetScriptVectorClass(nullptr);
    SetScriptVm(previousVm);
    PhysicsSceneTest::TearDown();
  }
  // Takes over the reference the body was created with and gives it up in TearDown. The returned
  // pointer is therefore valid for the whole test, even after the body has been removed from the
  // world.
  phx::Body* AddBody(phx::Body* body) {
    Primary()->AddBody(body, 1);
    extra.push_back(body);
    return body;
  }
  // The second triple is half extents: a centre at -0.5 with a half height of 0.5 puts the top
  // face at y = 0, so a controller attached at height 0 stands on it.
  void AddFloor() { AddBody(MakeBox({0, -0.5f, 0}, {20, 0.5f, 20}, phx::MotionFixed, 2)); }
  // The position has to be in the model before Attach, which places the body from it. The standing
  // height is overwritten with 1.8 on each call, so a test of other heights must call Attach
  // itself.
  void AttachAt(const Float3& p) {
    model.position = p;
    controller.standingHeight = 1.8f;
    controller.Attach(&model);
  }
  // Posted events wait in the VM's queue, so nothing shows up in the list until it is pumped. The
  // list is not emptied here: a second call returns the earlier events again unless the test
  // clears it in between.
  std::vector<uint32_t> Members() {
    vm.EventQueue().Pump();
    std::vector<uint32_t> m;
    for (const Posted& p : posted) m.push_back(p.member);
    return m;
  }

  // Members are destroyed in reverse order of declaration, so the controller goes before the model
  // it points to, and the script references go before the VM that made their objects.
  ScriptVm vm;
  ScriptVm* previousVm = nullptr;
  ClassRef vectorClass, cls;
  ScriptRef self;
  std::vector<Posted> posted;
  std::vector<phx::Body*> extra;
  ControllerModel model;
  CharacterControllerComponent controller;
};

TEST(ControllerDefaults, AsConstructed) {
  CharacterControllerComponent c;
  struct Case {
    const char* name;
    float value, expected;
  };
  // Two of the -1 defaults act as switches, as later tests show: a crouch radius of -1 takes over
  // the standing radius, and a step probe interval of -1 means the floor is never probed.
  const Case cases[] = {{"liveBodyValue", c.liveBodyValue, 100},
                        {"impactSpeedThreshold", c.impactSpeedThreshold, 3.5f},
                        {"teleportDistance", c.teleportDistance, 100},
                        {"passThroughDistance", c.passThroughDistance, 100},
                        {"wallContactMaxDistance", c.wallContactMaxDistance, 0.05f},
                        {"wallSlideAngle", c.wallSlideAngle, 80},
                        {"fallGravity", c.fallGravity, -9.8f},
                        {"fallTerminalSpeed", c.fallTerminalSpeed, -50},
                        {"horizontalDampingTime", c.horizontalDampingTime, 0.8f},
                        {"slideGravity", c.slideGravity, -1},
                        {"slideTerminalSpeed", c.slideTerminalSpeed, -2},
                        {"slopeGravity", c.slopeGravity, -9.8f},
                        {"maxSlopeSlideSpeed", c.maxSlopeSlideSpeed, 3},
                        {"stepProbeInterval", c.stepProbeInterval, -1},
                        {"radius", c.radius, 0.5f},
                        {"crouchRadius", c.crouchRadius, -1},
                        {"stepProbeRadius", c.stepProbeRadius, 0.1f},
                        {"verticalFraction", c.verticalFraction, 1},
                        {"groundLossDelay", c.groundLossDelay, 0},
                        {"stepHeight", c.stepHeight, 0.2f},
                        {"bodyDriven", static_cast<float>(c.bodyDriven), 1},
                        {"moveEnabled", static_cast<float>(c.moveEnabled), 1},
                        {"gravityEnabled", static_cast<float>(c.gravityEnabled), 1},
                        {"extraFlag", static_cast<float>(c.extraFlag), 0},
                        {"extraValueA", c.extraValueA, 0.05f},
                        {"extraValueB", c.extraValueB, 20},
                        {"extraValueC", c.extraValueC, -1},
                        {"extraFlagB", static_cast<float>(c.extraFlagB), 0},
                        {"extraShort", static_cast<float>(c.extraShort), 0},
                        {"useSurfaceNormal", static_cast<float>(c.useSurfaceNormal), 0},
                        {"groundState", static_cast<float>(c.groundState), 0},
                        {"movementState", static_cast<float>(c.movementState), 0}};
  // Flags and integers were widened to float so that one table and one comparison serve them too;
  // the name in the message tells which row failed.
  for (const Case& k : cases) EXPECT_FLOAT_EQ(k.value, k.expected) << k.name;
  EXPECT_EQ(c.GetBody(), nullptr);
  EXPECT_EQ(c.debugColour.Get(), nullptr);
}

TEST(ControllerDefaults, GroundStateTexts) {
  CharacterControllerComponent c;
  struct Case {
    int32_t state;
    Float3 normal;
    const char* text;
  };
  // The angle is the one between the normal and straight up, and the normal need not have unit
  // length: {0, 1, 1} leans as far sideways as up, hence 45.0. A zero normal has no direction and
  // must print 0.0 rather than a NaN.
  const Case cases[] = {{GroundNone, {0, 1, 0}, "air"},
                        {GroundOnCharacter, {0, 1, 0}, "character"},
                        {GroundOnGround, {0, 1, 0}, "ground 0.0"},
                        {GroundOnGround, {0, 1, 1}, "ground 45.0"},
                        {GroundOnGround, {0, 0, 0}, "ground 0.0"}};
  for (const Case& k : cases) {
    c.groundState = k.state;
    c.groundNormal = k.normal;
    // The text starts non-empty to show that the formatter appends instead of replacing.
    EngineString text("state: ");
    c.FormatGroundState(&text);
    EXPECT_EQ(text.View(), std::string("state: ") + k.text);
  }
}

TEST_F(ControllerTest, AttachTwiceKeepsOneBodyAndOneListing) {
  AddFloor();
  AttachAt({0, 0, 0});
  // No detach in between: the second attach has to replace the first body and keep a single entry
  // in the list of attached controllers.
  AttachAt({1, 0, 0});
  EXPECT_EQ(AttachedControllerCount(), 1);
  int32_t characters = 0;
  for (phx::Body* b : Primary()->bodies) characters += b->motionType == phx::MotionCharacter ? 1 : 0;
  EXPECT_EQ(characters, 1);
  // The body carries the hub's contact fan-out and the controller's own
  // listener; the detach takes the listener off and closes the gap.
  phx::CharacterBody* body = controller.GetBody();
  ASSERT_NE(controller.bodyListener, nullptr);
  const auto& listeners = body->ContactListeners();
  EXPECT_EQ(std::count(listeners.begin(), listeners.end(), controller.bodyListener), 1);
  // An extra reference keeps the body alive through the detach. Without it, the listener list read
  // below, which is a reference into the body, could be gone.
  body->AddReference();
  // Counted while the extra reference is held, so the body and the standing capsule it uses stay
  // out of the difference.
  const int32_t live = phx::Object::LiveObjects();
  controller.Detach();
  EXPECT_EQ(AttachedControllerCount(), 0);
  EXPECT_EQ(controller.bodyListener, nullptr);
  EXPECT_EQ(std::count(listeners.begin(), listeners.end(), nullptr), 0);
  EXPECT_EQ(phx::Object::LiveObjects(), live - 2) << "the listener and the crouching shape (the held body keeps the other)";
  body->RemoveReference();
}

TEST_F(ControllerTest, LongFollowMoveTeleports) {
  AddFloor();
  AttachAt({0, 0, 0});
  controller.velocity = {1, 0, 0};
  // 150 is beyond the default teleport distance of 100, so the move counts as a jump and not as
  // walking: there is no displacement to sweep, and the old velocity is dropped.
  Matrix4 far = Matrix4::Translation({150, 0, 0});
  controller.OnEntityMoved(far, false);
  EXPECT_EQ(controller.pendingTransformSet, 1);
  EXPECT_EQ(LengthSquared(controller.displacement), 0.0f);
  EXPECT_EQ(LengthSquared(controller.velocity), 0.0f);
  EXPECT_TRUE(Members().empty()) << "no classification";
  // The teleport is only noted when the notice arrives; the body takes the new place in the next
  // pre-step.
  controller.PreStep(1.0f / 60);
  EXPECT_FLOAT_EQ(controller.GetPosition().x, 150.0f);
}

TEST_F(ControllerTest, TheStepsAloneFollowClassifyAndReport) {
  AddFloor();
  AttachAt({0, 0, 0});
  SetControllerFrameTime(1.0f / 60);
  // The follow computation: a short move is the displacement, one beyond the
  // pass-through distance turns collisions off, a long one teleports.
  controller.passThroughDistance = 1.0f;
  // The result is true when the move became a displacement and false when it became a teleport. No
  // physics step runs between these calls, so each target is measured from the starting place.
  EXPECT_TRUE(controller.FollowTarget(Matrix4::Translation({0.5f, 0, 0})));
  EXPECT_NEAR(controller.displacement.x, 0.5f, 1e-5f);
  EXPECT_EQ(controller.passThrough, 0);
  // A move of 2 lies between the pass-through distance of 1 and the teleport distance of 100: it
  // is still a displacement, but one made with collisions off.
  EXPECT_TRUE(controller.FollowTarget(Matrix4::Translation({2, 0, 0})));
  EXPECT_EQ(controller.passThrough, 1);
  EXPECT_FALSE(controller.FollowTarget(Matrix4::Translation({0, 0, 150})));
  EXPECT_EQ(controller.pendingTransformSet, 1);
  // Cleared by hand, because no pre-step runs here to use the two flags up.
  controller.passThrough = 0;
  controller.pendingTransformSet = 0;

  // The classification alone posts nothing and keeps the state.
  phx::SupportInfo info;
  // SweepSupport only answers what is below the body. Storing that answer in groundState and
  // posting the events is left to UpdateGroundState, so the state must still read as in the air
  // afterwards.
  EXPECT_EQ(controller.SweepSupport(&info, 0.1f), GroundOnGround);
  EXPECT_EQ(info.supportState, phx::Supported);
  EXPECT_EQ(controller.groundState, GroundNone);
  EXPECT_TRUE(Members().empty());

  // The transform: the body's, else the entity's world matrix.
  const Matrix4 placed = controller.GetTransform();
  EXPECT_FLOAT_EQ(placed.m[3][0], controller.GetPosition().x);
  Entity* entity = Entity::Create("walker", nullptr);
  ASSERT_NE(entity, nullptr);
  controller.SetEntity(entity);
  controller.OnEntityMoved(Matrix4::Translation({0.1f, 0, 0}), false);
  EXPECT_EQ(model.outsidePhysicsWorld, 0) << "no physics entity world: the entity's (none) is it";
  EntityWorld other("other", 1);
  entity->SetWorld(&other, true);
  controller.OnEntityMoved(Matrix4::Translation({0.1f, 0, 0}), false);
  EXPECT_EQ(model.outsidePhysicsWorld, 1) << "the entity runs in a world of its own";
  entity->SetWorld(nullptr, true);
  // Drops the physics body but keeps the entity, so GetTransform now has to fall back on the
  // entity's matrix.
  controller.Detach();
  entity->SetWorldMatrix(Matrix4::Translation({4, 5, 6}));
  EXPECT_FLOAT_EQ(controller.GetTransform().m[3][2], 6.0f);
  // The qualified name picks the base class's Detach, which unhooks the controller from the
  // entity, while the controller's own version let go of the body. It comes before the release so
  // that the controller is not left holding a dead entity.
  controller.EntityComponent::Detach();
  entity->Release();
  EXPECT_FLOAT_EQ(controller.GetTransform().m[3][2], 0.0f) << "neither body nor entity: the identity";
}

TEST_F(ControllerTest, CapsulesFromRadiiAndHeights) {
  struct Case {
    float radius, crouchRadius, standing, crouching;
    float standTop, crouchR, crouchTop;
  };
  // The lower centre sits one radius up and the upper centre one radius below the height. In the
  // second row that is 1.8 - 0.5 = 1.3 standing and 1.0 - 0.3 = 0.7 crouching. In the first, 1.0 -
  // 0.5 = 0.5 coincides with the lower centre, so the minimum length is added instead. A crouch
  // radius of 0 is treated like -1.
  const Case cases[] = {
      {0.5f, -1, 1.8f, 1.0f, 1.3f, 0.5f, 0.5f + MinimumCapsuleLength},  // no crouch radius: the standing one
      {0.5f, 0.3f, 1.8f, 1.0f, 1.3f, 0.3f, 0.7f},
      {0.5f, 0, 0.6f, 0.2f, 0.5f + MinimumCapsuleLength, 0.5f, 0.5f + MinimumCapsuleLength},  // too short: minimum
  };
  for (const Case& c : cases) {
    controller.radius = c.radius;
    controller.crouchRadius = c.crouchRadius;
    controller.SetStandingHeight(c.standing);
    controller.SetCrouchingHeight(c.crouching);
    model.position = {};
    // Attached directly and not through AttachAt, which would put the standing height back to 1.8.
    // Each attach builds both capsules anew from the current radii and heights.
    controller.Attach(&model);
    ASSERT_NE(controller.standingShape, nullptr);
    EXPECT_FLOAT_EQ(controller.standingShape->a.y, c.radius);
    EXPECT_FLOAT_EQ(controller.standingShape->b.y, c.standTop);
    EXPECT_FLOAT_EQ(controller.crouchingShape->radius, c.crouchR);
    EXPECT_FLOAT_EQ(controller.crouchingShape->b.y, c.crouchTop);
  }
  // Crouching swaps the shape on the live body, so the same body must report one capsule and then
  // the other.
  controller.SetCrouched(true);
  EXPECT_EQ(controller.GetBody()->GetShape(), controller.crouchingShape);
  controller.SetCrouched(false);
  EXPECT_EQ(controller.GetBody()->GetShape(), controller.standingShape);
}

// A pass-through move turns collisions off for one step; the step after
// gives the body its layer back, or its own word when no layer is named.
TEST_F(ControllerTest, PassThroughLastsOneStepAndRestoresTheLayer) {
  AddFloor();
  AttachAt({0, 0, 0});
  // The filter word the body got at creation, which is what must come back when no layer is named.
  const uint32_t own = controller.GetBody()->filterWord;
  // The unnamed case runs first, since a layer set on the controller would still be there in the
  // next pass.
  for (const char* layer : {"", "third"}) {
    SCOPED_TRACE(layer);
    if (*layer != 0) {
      CollisionLayerTable::SetName(3, layer);
      controller.SetCollisionLayer(layer);
    }
    const uint32_t word = *layer != 0 ? 3u : own;
    EXPECT_EQ(controller.GetBody()->filterWord, word);
    controller.passThrough = 1;
    // This step uses up the flag and sets the collisions-off word; only the following step puts
    // the layer back. Restoring it already here would let the move collide after all.
    controller.PreStep(1.0f / 60);
    EXPECT_EQ(controller.GetBody()->filterWord, 1u) << "collisions off";
    EXPECT_EQ(controller.passThrough, 0);
    controller.PreStep(1.0f / 60);
    EXPECT_EQ(controller.GetBody()->filterWord, word);
  }
}

TEST_F(ControllerTest, GravityAndMovementSwitchesTakeOrDropTheVelocity) {
  AttachAt({0, 0, 0});
  controller.velocity = {1, 2, 3};
  controller.SetFallGravity(0.0f);
  EXPECT_EQ(LengthSquared(controller.velocity), 0.0f) << "no gravity: no velocity of its own";
  controller.SetFallGravity(-9.8f);
  // Chosen to differ from the controller's own velocity, which is zero by now, so that the 4 can
  // only have come from the model.
  model.velocity = {4, 0, 0};
  controller.displacement = {1, 0, 0};
  // The first argument switches movement and the second gravity. A pending displacement is dropped
  // when movement goes off, or it would still be carried out in the next step.
  controller.SetMoveEnabled(false, true);
  EXPECT_FLOAT_EQ(controller.velocity.x, 4.0f) << "moving off, gravity on: the model's velocity";
  EXPECT_EQ(LengthSquared(controller.displacement), 0.0f);
  controller.SetMoveEnabled(true, false);
  EXPECT_EQ(LengthSquared(controller.velocity), 0.0f) << "gravity off";
  // The model still holds its velocity of 4, so a zero result shows that a model no longer alive
  // is not consulted.
  model.alive = false;
  controller.SetMoveEnabled(false, true);
  EXPECT_EQ(LengthSquared(controller.velocity), 0.0f) << "a gone model gives none";
}

// A gravity a script set beyond every number leaves no velocity that is not
// finite: the step takes none of its own and hands the body a finite one.
TEST_F(ControllerTest, GravitiesBeyondEveryNumberLeaveAFiniteVelocity) {
  AttachAt({0, 5, 0});
  struct Case {
    int32_t state;
    float CharacterControllerComponent::*field;
  };
  // Each movement state is paired with the gravity field it falls or slides by, addressed through
  // a member pointer so that one loop covers the three.
  const Case cases[] = {{MoveFalling, &CharacterControllerComponent::fallGravity},
                        {MoveSliding, &CharacterControllerComponent::slideGravity},
                        {MoveEdgeSlide, &CharacterControllerComponent::slopeGravity}};
  for (const Case& k : cases) {
    for (const float g : {-INFINITY, INFINITY}) {
      controller.movementState = k.state;
      // The speed limits are made infinite as well. A finite limit could clamp the speed back to a
      // normal number and hide an infinity that got through.
      controller.fallTerminalSpeed = -INFINITY;
      controller.slideTerminalSpeed = -INFINITY;
      controller.maxSlopeSlideSpeed = INFINITY;
      controller.groundNormal = {0, 1, 0};
      controller.velocity = {1, 0, 0};
      // Set after the velocity and the normal have been restored, so that each step starts from
      // the same finite state and the gravity is the only difference.
      controller.*k.field = g;
      controller.PreStep(1.0f / 60.0f);
      EXPECT_TRUE(IsFinite(controller.velocity)) << k.state << " " << g;
      // The controller's own velocity and the one wanted from the body are checked separately, as
      // a finite first does not prove a finite second.
      const Vector4 wanted = controller.GetBody()->WantedVelocity();
      EXPECT_TRUE(std::isfinite(wanted.x) && std::isfinite(wanted.y) && std::isfinite(wanted.z)) << k.state;
      // Back to a finite value, so that the next row tests its own gravity alone.
      controller.*k.field = -9.8f;
    }
  }
}

TEST_F(ControllerTest, GroundEventsOnLandingAndLeaving) {
  AddFloor();
  AttachAt({0, 0, 0});
  controller.groundLossDelay = 0.25f;
  phx::SupportInfo info;
  // The last argument is the time that has passed, which is what the ground loss delay is measured
  // with. Landing is reported at once; only leaving is delayed.
  EXPECT_EQ(controller.UpdateGroundState(&info, 0.1f), GroundOnGround);
  EXPECT_EQ(Members(), (std::vector<uint32_t>{LandMember, GroundStateMember}));
  EXPECT_EQ(posted[1].firstInt, GroundOnGround);
  posted.clear();

  phx::Transform up;
  up.position = {0, 5, 0, 0};
  controller.GetBody()->SetTransform(up);
  // Two calls add up to 0.2 s, under the delay of 0.25 s, so the controller still counts as
  // standing. The third call below makes it 0.3 s and lets the loss through. This is what keeps a
  // short hop over a gap from being reported as a fall.
  for (int i = 0; i < 2; ++i) controller.UpdateGroundState(&info, 0.1f);
  EXPECT_TRUE(Members().empty()) << "0.2 s in the air is shorter than the delay";
  EXPECT_EQ(controller.groundState, GroundOnGround);
  controller.UpdateGroundState(&info, 0.1f);
  EXPECT_EQ(Members(), (std::vector<uint32_t>{LeaveGroundMember, GroundStateMember}));
  EXPECT_EQ(posted[1].firstInt, GroundNone);
  // The ground state alone does not change how the controller moves; this call derives the
  // movement state from it.
  controller.SetStateFromSupport(info);
  EXPECT_EQ(controller.movementState, MoveFalling);
}

TEST_F(ControllerTest, FromACharacterOntoGroundPostsOnlyTheChange) {
  // The capsule reaches from 0.5 - 0.5 = 0 to 1.5 + 0.5 = 2, so a controller attached at height 2
  // stands on its head.
  auto* capsule = new phx::CapsuleShape({0, 0.5f, 0, 0}, {0, 1.5f, 0, 0}, 0.5f);
  phx::CharacterDesc d;
  d.shape = capsule;
  auto* other = new phx::CharacterBody(d);
  // The new body keeps its own reference to the shape, so the one from creation can go.
  capsule->RemoveReference();
  AddBody(other);
  AttachAt({0, 2.0f, 0});
  phx::SupportInfo info;
  EXPECT_EQ(controller.UpdateGroundState(&info, 0.1f), GroundOnCharacter);
  posted.clear();
  // The events of the first contact are still queued at this point. Pumping and then clearing gets
  // rid of them; clearing alone would let them turn up in the final comparison.
  vm.EventQueue().Pump();
  posted.clear();
  Primary()->RemoveBody(other);
  AddFloor();
  phx::Transform onFloor;
  controller.GetBody()->SetTransform(onFloor);
  EXPECT_EQ(controller.UpdateGroundState(&info, 0.1f), GroundOnGround);
  // Landing is reported on the way from the air to a support. Going from a character to the ground
  // changes the support without a fall, so only the state event is due.
  EXPECT_EQ(Members(), (std::vector<uint32_t>{GroundStateMember}));
}

TEST_F(ControllerTest, BodyOperationsNeedABody) {
  // Without a body the script hears of it: the call is refused, not passed.
  const int32_t errors = vm.ErrorCount();
  EXPECT_FALSE(controller.SetContactGroup(3));
  EXPECT_FALSE(controller.SetContactScaling(3, 0.5f, 2.0f));
  EXPECT_EQ(vm.ErrorCount(), errors + 2);
  vm.ClearError();
  Float3 n;
  EXPECT_FALSE(controller.GetGroundNormal(&n));
  // A speed limit set before the body exists is the new body's.
  controller.SetLiveBodyValue(4.0f);
  AddFloor();
  AttachAt({0, 0, 0});
  EXPECT_EQ(controller.GetBody()->linearLimitCode, phx::EncodeVelocityLimit(4.0f));
  controller.SetLiveBodyValue(60.0f);
  EXPECT_EQ(controller.GetBody()->linearLimitCode, phx::EncodeVelocityLimit(60.0f)) << "a live body's limit changes at once";
  // Guards the two checks above: if both speeds encoded to the same value, they would pass even
  // with a limit that never changed.
  EXPECT_NE(phx::EncodeVelocityLimit(4.0f), phx::EncodeVelocityLimit(60.0f));
  EXPECT_TRUE(controller.SetContactGroup(3));
  EXPECT_EQ(BodyEventHub::Find(controller.GetBody())->contactGroup, 3);
  EXPECT_TRUE(controller.SetContactScaling(3, 0.5f, 2.0f));
  // Attaching on a floor is not enough, since the normal is only known once UpdateGroundState has
  // found the support.
  EXPECT_FALSE(controller.GetGroundNormal(&n)) << "no ground yet";
  phx::SupportInfo info;
  controller.UpdateGroundState(&info, 0.1f);
  ASSERT_TRUE(controller.GetGroundNormal(&n));
  EXPECT_NEAR(n.y, 1.0f, 1e-5f);
  controller.SetDebrisQuality(true);
  EXPECT_EQ(controller.GetBody()->qualityClass, 2);
}

TEST_F(ControllerTest, EntityNoticesDriveTheFollowMode) {
  AddFloor();
  AttachAt({0, 0, 0});
  SetControllerFrameTime(1.0f / 60);
  const Matrix4 ahead = Matrix4::Translation({0.05f, 0, 0});
  TransformChange change{&ahead, &ahead, ahead, 0, {}, 1};
  // A transform notice is followed like a walk: the distance of 0.05 becomes the displacement and
  // no teleport is pending.
  controller.OnTransformChanged(&change);
  EXPECT_NEAR(controller.displacement.x, 0.05f, 1e-5f);
  EXPECT_EQ(controller.pendingTransformSet, 0);
  const Matrix4 jump = Matrix4::Translation({3, 0, 0});
  // A move of 3 is far below the teleport distance of 100, so the teleport comes from the kind of
  // notice and not from its length.
  controller.OnMoved(&jump, 0, &ahead);
  EXPECT_EQ(controller.pendingTransformSet, 1) << "a told move is a teleport";
}

// Ignores its inputs, so the height shown per frame is simply the speed times the frame time and
// can be worked out by hand.
struct ConstantSpeedCurve : ControllerSmoothingCurve {
  float speed;
  explicit ConstantSpeedCurve(float s) : speed(s) {}
  float Speed(float, float, float) override { return speed; }
};

TEST_F(ControllerTest, AttachToAnEntityMovesItIntoThePhysicsWorldAndSmoothsSteps) {
  EntityWorld physicsWorld;
  const InternedString name = InternedString::FromCString(PhysicsEntityWorldName);
  // The world has to be registered under this name before SetEntity, which finds it by that name
  // and moves the entity there.
  ASSERT_TRUE(RegisterWorldName(name, &physicsWorld));
  RegisterCharacterControllerModule();
  AddFloor();
  ConstantSpeedCurve curve(2.0f);  // two units per second
  // This flag and the curve are set before SetEntity, because the move to the physics world and
  // the smoothing are both expected as soon as it returns.
  controller.keepOwnWorld = 0;
  controller.smoothingCurve = &curve;
  controller.smoothingMaxJump = 0.5f;
  Entity* entity = Entity::Create("walker", nullptr);
  ASSERT_NE(entity, nullptr);
  controller.SetEntity(entity);
  EXPECT_EQ(entity->GetWorld(), &physicsWorld);
  EXPECT_EQ(entity->ComponentCount(), 2) << "the controller and its world link";
  ASSERT_NE(controller.smoothing, nullptr);
  AttachAt({0, 0, 0});
  // Each notice may raise the shown height by 2.0 * 0.1 = 0.2.
  SetControllerFrameTime(0.1f);

  const Matrix4 level = Matrix4::Translation({0, 0, 0});
  // Gives the smoothing a level height to start from; the rise that follows is measured against
  // it.
  controller.OnEntityMoved(level, false);
  // The body steps up 0.3 (below the largest smoothed jump): the entity
  // is put where the body is, and the height is shown 0.2 per 0.1 s.
  phx::Transform stepped = controller.body->GetTransform();
  stepped.position.y += 0.3f;
  controller.body->SetTransform(stepped);
  const Matrix4 up = Matrix4::Translation({0, 0.3f, 0});
  // The body has risen by 0.3 and 0.2 of that is shown, leaving the entity 0.1 below it. The
  // second notice could add another 0.2 but has only 0.1 left to cover, so it must stop at the
  // body's height.
  controller.OnEntityMoved(up, false);
  EXPECT_NEAR(entity->WorldMatrix().m[3][1], stepped.position.y - 0.1f, 1e-5f);
  controller.OnEntityMoved(up, false);
  EXPECT_NEAR(entity->WorldMatrix().m[3][1], stepped.position.y, 1e-5f) << "the rest of the step, not beyond";

  // Body first, then the entity link, then the entity itself, and only after that the world's
  // name, so that nothing still uses the world when it is unregistered.
  controller.Detach();
  controller.EntityComponent::Detach();
  EXPECT_EQ(entity->ComponentCount(), 0);
  entity->Release();
  UnregisterCharacterControllerModule();
  UnregisterWorldName(name);
}

TEST_F(ControllerTest, TheBodyTakesTheDebugColourObjectsPackedComponents) {
  ClassRef colourClass = vm.CreateClass("TestColour");
  SetScriptColourCallbacks(colourClass.Get());
  SetScriptColourClass(colourClass.Get());
  const float nan = std::numeric_limits<float>::quiet_NaN();
  struct Case {
    float rgba[4];
    uint32_t packed;
  };
  // The bytes run alpha, red, green, blue from the top: 128, 200, 16 and 1 give 80, c8, 10 and 01.
  // Out-of-range components wrap instead of clamping: 259 is 0x103 and leaves 03, and -1 leaves
  // ff. 1e30 is finite but far too large for an integer and must come out as 0.
  const Case cases[] = {{{200.7f, 16, 1, 128}, 0x80c81001u},  // fractions dropped
                        {{259, -1, nan, 255}, 0xff03ff00u},   // low bytes; not finite: 0
                        {{1e30f, 0, 0, 0}, 0x00000000u}};
  for (const Case& c : cases) {
    ScriptRef colour;
    NewScriptColour(c.rgba, &colour);
    EXPECT_EQ(PackDebugColour(colour), c.packed) << std::hex << c.packed;
  }
  EXPECT_EQ(PackDebugColour(ScriptRef()), 0xffffffffu) << "no colour object: white";
  EXPECT_EQ(PackDebugColour(self), 0xffffffffu) << "an object of another class";

  NewScriptColour(cases[0].rgba, &controller.debugColour);
  AttachAt({0, 0, 0});
  EXPECT_EQ(controller.GetBody()->cdesc.colour, 0x80c81001u);
  controller.debugColour.Reset();
  // The colour is read when the body is built, so it takes a new attach for the missing colour
  // object to show as white.
  AttachAt({0, 0, 0});
  EXPECT_EQ(controller.GetBody()->cdesc.colour, 0xffffffffu);
  SetScriptColourClass(nullptr);
}

// On a tilted box the probe's hit lies on the face below the sphere: the
// normal comes from the hit towards the sweep unless the controller asks for
// the hit shape's own normal and the shape offers one (the face's normal).
TEST_F(ControllerTest, TheGroundProbeTakesTheShapesNormalOnlyWhenAskedAndOffered) {
  auto* shape = new phx::BoxShape({5, 0.5f, 5, 0});
  phx::BodyDesc desc;
  desc.shape = shape;
  desc.motionType = phx::MotionFixed;
  desc.filterWord = 2;
  // The face's normal becomes (-sin 20, cos 20, 0), about (-0.342, 0.940, 0); the check in the
  // loop looks for these signs and this height.
  const float tilt = 20.0f * kDegreesToRadians;  // about z: the face's normal leans towards -x
  // A quaternion holds the sine and cosine of half the angle, hence the division by two.
  desc.transform.rotation = Quaternion{0, 0, std::sin(tilt / 2), std::cos(tilt / 2)};
  desc.transform.position = {0, -0.5f, 0, 0};
  AddBody(new phx::Body(desc));
  shape->RemoveReference();
  AttachAt({0, 0.05f, 0});
  struct Case {
    uint8_t use;
    bool offered;
    bool own;
  };
  for (const Case c : {Case{0, true, false}, Case{1, false, false}, Case{1, true, true}}) {
    controller.useSurfaceNormal = c.use;
    // The shape is still alive although its creation reference was dropped above: the body in the
    // scene holds another. That allows its flags to be changed between probes without building a
    // new body.
    shape->flags = c.offered ? 1u << 16 : 0u;
    phx::SupportInfo info;
    controller.ProbeGround(&info);
    // The height must match the tilt and the normal must lean towards -x, which tells the face's
    // normal from one that runs from the hit to the sphere.
    const bool faceNormal = std::fabs(info.normal.y - std::cos(tilt)) < 1e-3f && info.normal.x < 0;
    EXPECT_EQ(faceNormal, c.own) << int(c.use) << c.offered << " " << info.normal.x << " " << info.normal.y;
  }
}

TEST_F(ControllerTest, ImpactsFromTheThreshold) {
  AttachAt({0, 0, 0});
  phx::Body* wall = AddBody(MakeBox({3, 1, 0}, {0.5f, 2, 5}, phx::MotionFixed, 2));
  // Just under the default threshold of 3.5, so nothing is posted.
  controller.OnContact(wall, {1, 1, 1}, {-1, 0, 0}, 3.49f);
  EXPECT_TRUE(Members().empty());
  // Exactly the threshold and negative: the limit itself counts as an impact, and the size of the
  // speed decides, not its sign.
  controller.OnContact(wall, {1, 1, 1}, {-1, 0, 0}, -3.5f);
  controller.OnContactEnd();
  EXPECT_EQ(Members(), (std::vector<uint32_t>{ImpactMember, ContactEndMember}));
  EXPECT_EQ(posted[0].argc, 4);
  EXPECT_EQ(posted[1].argc, 0);
}

// The other body's owner reaches the impact member only when it is a script
// object: an animated rig part's owner is its model instance, which is no
// script object.
TEST_F(ControllerTest, AnImpactNamesOnlyAScriptOwnerOfTheOtherBody) {
  AttachAt({0, 0, 0});
  phx::Body* wall = AddBody(MakeBox({3, 1, 0}, {0.5f, 2, 5}, phx::MotionFixed, 2));
  BodyEventHub* hub = BodyEventHub::ForBody(wall);
  ASSERT_NE(hub, nullptr);
  ModelInstance rig;
  ScriptRef owner;
  vm.CreateObject(vm.ObjectAllocator(), cls, &owner);
  // A body has one owner at a time, a model or a script object. Setting the object below therefore
  // makes the model read as null.
  hub->SetOwnerModel(&rig);
  EXPECT_EQ(hub->OwnerModel(), &rig);
  EXPECT_EQ(hub->OwnerObject(), nullptr);
  // The speed of 5 is above the threshold in the three contacts, so each posts an impact and only
  // the owner argument differs.
  controller.OnContact(wall, {1, 1, 1}, {-1, 0, 0}, 5.0f);
  hub->SetOwnerObject(owner.Get());
  EXPECT_EQ(hub->OwnerModel(), nullptr);
  controller.OnContact(wall, {1, 1, 1}, {-1, 0, 0}, 5.0f);
  hub->ClearOwner();
  controller.OnContact(wall, {1, 1, 1}, {-1, 0, 0}, 5.0f);
  EXPECT_EQ(Members(), (std::vector<uint32_t>{ImpactMember, ImpactMember, ImpactMember}));
  EXPECT_EQ(posted[0].lastObject, nullptr) << "a model instance is no script object";
  EXPECT_EQ(posted[1].lastObject, owner.Get());
  EXPECT_EQ(posted[2].lastObject, nullptr);
}

TEST_F(ControllerTest, SupportedRestsWithoutFloorProbes) {
  AddFloor();
  AttachAt({0, 0, 0});
  phx::SupportInfo info;
  controller.UpdateGroundState(&info, 0.1f);
  // Moves the clock far ahead, so that a probe due after any ordinary interval would run now. The
  // probe time staying at 0 below shows that none did.
  controller.SetClock(100.0f);
  EXPECT_FALSE(controller.IsFloorMissing()) << "interval -1 never probes";
  controller.SetStateFromSupport(info);
  EXPECT_EQ(controller.movementState, MoveResting);
  EXPECT_FLOAT_EQ(controller.lastProbeTime, 0.0f);
}

TEST_F(ControllerTest, WallsStopOrTurnTheMotion) {
  AttachAt({0, 0, 0});
  const Float3 motion{0, 0, 1};
  EXPECT_FLOAT_EQ(controller.ComputeContactCorrection(motion).z, 1.0f) << "no walls: unchanged";
  // A wall touching the capsule ahead on the right (its nearest point 68
  // degrees off the motion): the motion turns away along it.
  AddBody(MakeBox({0.75f, 1, 0.5f}, {0.25f, 1, 0.3f}, phx::MotionFixed, 2));
  // The box's near edge is at x = 0.5, z = 0.2, which is about 0.539 from the capsule's axis: a
  // gap of 0.039, inside the contact distance of 0.05. Its angle of 68 degrees is below the slide
  // angle of 80, so the motion's part into the wall is taken out, leaving about (-0.345, 0.862).
  const Float3 one = controller.ComputeContactCorrection(motion);
  EXPECT_NEAR(one.x, -0.347f, 0.01f);
  EXPECT_NEAR(one.z, 0.859f, 0.01f);
  // The same on the left: blocked on both sides.
  AddBody(MakeBox({-0.75f, 1, 0.5f}, {0.25f, 1, 0.3f}, phx::MotionFixed, 2));
  // Sliding along one wall would now lead into the other, so the only valid answer is no motion at
  // all.
  const Float3 both = controller.ComputeContactCorrection(motion);
  EXPECT_EQ(LengthSquared(both), 0.0f);
}

TEST_F(ControllerTest, WalksIntoAWallAndStops) {
  AddFloor();
  AddBody(MakeBox({0, 1, 3}, {5, 1, 0.25f}, phx::MotionFixed, 2));
  AttachAt({0, 0, 0});
  const Float3 v{0, 0, 2};
  controller.SetExplicitVelocity(&v);
  // Three seconds at 2 units per second would cover 6, while the wall stops the centre after 2.25,
  // so most of the run is spent pushing. The controller's step comes first in each frame, since it
  // sets the velocity that the scene step then carries out.
  for (int i = 0; i < 180; ++i) {
    controller.StepWithVelocity(1.0f / 60);
    PhysicsScene::RunPrimaryStep(1.0f / 60);
  }
  EXPECT_NEAR(controller.GetPosition().z, 3 - 0.25f - 0.5f, 0.05f) << controller.GetPosition().y;
  EXPECT_NEAR(controller.GetPosition().y, 0.0f, 0.06f);
  EXPECT_EQ(controller.groundState, GroundOnGround);
}

// The level as the start world builds it: the floor and a thin wall as the
// instances of one combined fixed body. Pushed against the wall for ten
// seconds the character still stands on the floor: it neither counts as
// in the air (the wall's contact hiding the floor's) nor gathers a fall
// speed that sinks it through the floor.
TEST_F(ControllerTest, PushedAgainstAWallOfItsFloorsOwnBodyItStaysStanding) {
  auto* level = new phx::CombinedShape(2);
  auto* floor = new phx::BoxShape({6, 0.5f, 6, 0});
  auto* wall = new phx::BoxShape({0.05f, 1, 2, 0});
  phx::Transform floorAt, wallAt;
  // The floor covers 0 to 12 in x and z with its top at 0. The wall is 0.1 thick around x = 6 and
  // covers z from 0 to 4, so the walker's line at z = 1.5 meets it squarely.
  floorAt.position = {6, -0.5f, 6, 0};
  wallAt.position = {6, 1, 2, 0};
  level->Add(floor, floorAt);
  level->Add(wall, wallAt);
  floor->RemoveReference();
  wall->RemoveReference();
  phx::BodyDesc desc;
  desc.shape = level;
  desc.motionType = phx::MotionFixed;
  desc.filterWord = 2;
  AddBody(new phx::Body(desc));
  level->RemoveReference();
  // The start world's walker: a capsule of 0.2 m radius.
  controller.radius = 0.2f;
  AttachAt({1.5f, 0, 1.5f});
  const Float3 v{4, 0, 0};
  controller.SetExplicitVelocity(&v);
  // The lowest height over the whole run is kept, as a dip that recovers before the last frame
  // would not show in the final position.
  float lowest = 0;
  // The centre has 4.25 to go at 4 units per second and arrives after about one second; the other
  // nine are spent pressed against the wall.
  for (int i = 0; i < 600; ++i) {
    controller.StepWithVelocity(1.0f / 60);
    PhysicsScene::RunPrimaryStep(1.0f / 60);
    lowest = std::min(lowest, controller.GetPosition().y);
  }
  EXPECT_NEAR(controller.GetPosition().x, 6 - 0.05f - 0.2f, 0.06f) << "stopped at the wall";
  EXPECT_GT(lowest, -0.06f) << "never sank into the floor";
  EXPECT_EQ(controller.groundState, GroundOnGround);
  EXPECT_EQ(controller.movementState, MoveResting);
}

// Follow mode through the entity's own notices: a script pushes the entity
// into a wall every frame; the controller makes each push the next step's
// displacement and its world link puts the entity where the body is, so the
// entity stops at the wall with the body instead of passing through it.
TEST_F(ControllerTest, AFollowedEntityShowsTheBodysPlaceAndStopsAtAWall) {
  AddFloor();
  AddBody(MakeBox({0, 1, 3}, {5, 1, 0.25f}, phx::MotionFixed, 2));
  Entity* entity = Entity::Create("walker", nullptr);
  ASSERT_NE(entity, nullptr);
  controller.SetEntity(entity);
  AttachAt({0, 0, 0});
  SetControllerFrameTime(1.0f / 60);
  for (int i = 0; i < 180; ++i) {
    // Each push starts from the matrix the entity has now, which the link has already set to the
    // body's place. Pushes against the wall therefore do not pile up into a growing distance that
    // would end in a pass-through or a teleport.
    Matrix4 pushed = entity->WorldMatrix();
    pushed.m[3][2] += 2.0f / 60;
    entity->SetWorldMatrix(pushed);
    entity->UpdateTransform();
    // Compared before the scene step: the push is only a pending displacement at this point, so
    // the entity must be back where the body still is.
    EXPECT_NEAR(entity->WorldMatrix().m[3][2], controller.GetPosition().z, 1e-5f) << "frame " << i;
    PhysicsScene::RunPrimaryStep(1.0f / 60);
  }
  EXPECT_NEAR(controller.GetPosition().z, 3 - 0.25f - 0.5f, 0.05f);
  EXPECT_NEAR(entity->WorldMatrix().m[3][2], controller.GetPosition().z, 0.05f) << "the entity stays out of the wall";
  // Without a body the entity keeps where it is pushed.
  controller.Detach();
  Matrix4 pushed = entity->WorldMatrix();
  // Beyond the wall at z = 3, a place the entity could not have kept while a body was holding it
  // back.
  pushed.m[3][2] = 5;
  entity->SetWorldMatrix(pushed);
  entity->UpdateTransform();
  EXPECT_FLOAT_EQ(entity->WorldMatrix().m[3][2], 5.0f);
  controller.EntityComponent::Detach();
  entity->Release();
}

}  // namespace
}  // namespace engine

namespace engine {
namespace {

// A level of triangles: quads given by their four corners.
phx::Body* MakeLevel(const std::vector<std::array<Float3, 4>>& quads) {
  // The corners of a quad must be listed in order around its edge, since it is split along the
  // line from the first to the third. Corners are not shared between quads, even where edges meet.
  std::vector<float> v;
  std::vector<uint32_t> idx;
  for (const auto& q : quads) {
    // Three floats make a vertex, so this is the index of the quad's first corner. For the second
    // quad v holds 12 floats and base is 4, which gives the triangles 4, 5, 6 and 4, 6, 7.
    const auto base = static_cast<uint32_t>(v.size() / 3);
    for (const Float3& c : q) v.insert(v.end(), {c.x, c.y, c.z});
    idx.insert(idx.end(), {base, base + 1, base + 2, base, base + 2, base + 3});
  }
  phx::BodyDesc desc;
  desc.shape = new phx::MeshShape(v.data(), static_cast<int32_t>(v.size() / 3), idx.data(),
                                  static_cast<int32_t>(idx.size() / 3));
  desc.motionType = phx::MotionFixed;
  desc.filterWord = 2;
  auto* body = new phx::Body(desc);
  // The body keeps the mesh alive from here on. The body's own creation reference goes to the
  // caller, who passes it to AddBody.
  desc.shape->RemoveReference();
  return body;
}

TEST_F(ControllerTest, OnATriangleLevelWalksUpRampsSlidesAlongWallsAndStopsAtHighSteps) {
  // The height gained over the ramp's 10 m, about 2.68.
  const float rise = std::tan(15.0f * kDegreesToRadians) * 10.0f;
  // x -10..-2: a flat floor up to z 0, then a 15 degree ramp over 10 m.
  // x 2..10: a floor with a wall along x = 6 and a step of 0.5 at z = 3,
  // higher than the controller's step height (0.2).
  AddBody(MakeLevel({
      {{{-10, 0, -5}, {-10, 0, 0}, {-2, 0, 0}, {-2, 0, -5}}},
      {{{-10, 0, 0}, {-10, rise, 10}, {-2, rise, 10}, {-2, 0, 0}}},
      {{{2, 0, -5}, {2, 0, 3}, {10, 0, 3}, {10, 0, -5}}},
      {{{6, 0, -5}, {6, 3, -5}, {6, 3, 20}, {6, 0, 20}}},
      {{{2, 0, 3}, {2, 0.5f, 3}, {10, 0.5f, 3}, {10, 0, 3}}},
      {{{2, 0.5f, 3}, {2, 0.5f, 20}, {10, 0.5f, 20}, {10, 0.5f, 3}}},
      // x -20..-12: a floor with a step of 0.15 at z = 3, lower than the
      // controller's step height.
      {{{-20, 0, -5}, {-20, 0, 3}, {-12, 0, 3}, {-12, 0, -5}}},
      {{{-20, 0, 3}, {-20, 0.15f, 3}, {-12, 0.15f, 3}, {-12, 0, 3}}},
      {{{-20, 0.15f, 3}, {-20, 0.15f, 20}, {-12, 0.15f, 20}, {-12, 0.15f, 3}}},
      // x 12..20: a step of 0.3 at z = 3, above the step height but below
      // the capsule's radius (0.5), which a push out alone would climb.
      {{{12, 0, -5}, {12, 0, 3}, {20, 0, 3}, {20, 0, -5}}},
      {{{12, 0, 3}, {12, 0.3f, 3}, {20, 0.3f, 3}, {20, 0, 3}}},
      {{{12, 0.3f, 3}, {12, 0.3f, 20}, {20, 0.3f, 20}, {20, 0.3f, 3}}},
  }));
  struct Case {
    const char* what;
    Float3 start, velocity;
    float seconds;
    Float3 end;  // where it ends, each coordinate within 0.15
  };
  // 1.5 s to the ramp's foot, then 2.5 s up it, where the push out of the
  // slope takes a little of the pace: 2 m/s make 2 cos^2(15 degrees) along z.
  const float upRamp = 2.0f * std::pow(std::cos(15.0f * kDegreesToRadians), 2.0f) * 2.5f;
  // Along the wall, x goes from 3 to 5.5 in 2.5 s and is then held, while z keeps its full pace
  // from -4 to -1. At the high and middle steps a free walk would reach z = 4, so an end at 2.5
  // shows that the step blocked it; at the low one z = 4 is reached, 0.15 up.
  const Case cases[] = {
      {"up the ramp", {-6, 0, -3}, {0, 0, 2}, 4.0f, {-6, rise / 10.0f * upRamp, upRamp}},
      {"along the wall", {3, 0, -4}, {1, 0, 1}, 3.0f, {6 - 0.5f, 0, -1}},
      {"at the high step", {4, 0, 0}, {0, 0, 1}, 4.0f, {4, 0, 3 - 0.5f}},
      {"up the low step", {-16, 0, 0}, {0, 0, 1}, 4.0f, {-16, 0.15f, 4}},
      {"at the middle step", {16, 0, 0}, {0, 0, 1}, 4.0f, {16, 0, 3 - 0.5f}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // Each case gets a new body at its own start, and the first pass detaches a controller that
    // has no body yet.
    controller.Detach();
    AttachAt(c.start);
    controller.SetExplicitVelocity(&c.velocity);
    const int frames = static_cast<int>(c.seconds * 60);
    for (int i = 0; i < frames; ++i) {
      controller.StepWithVelocity(1.0f / 60);
      PhysicsScene::RunPrimaryStep(1.0f / 60);
    }
    const Float3 p = controller.GetPosition();
    EXPECT_NEAR(p.x, c.end.x, 0.15f);
    EXPECT_NEAR(p.y, c.end.y, 0.15f);
    EXPECT_NEAR(p.z, c.end.z, 0.15f);
    // Also on the ramp and after the low step: neither the slope nor the climb may leave the
    // walker counted as in the air.
    EXPECT_EQ(controller.groundState, GroundOnGround);
  }
}

}  // namespace
}  // namespace engine
