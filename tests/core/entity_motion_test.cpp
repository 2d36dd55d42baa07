#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <vector>

#include "core/entity/entity.h"
#include "core/entity/motion_component.h"
#include "core/entity/path_follower.h"
#include "core/entity/transform_attachment.h"
#include "core/entity/velocity_tracker.h"
#include "core/jobs/frame_pacing.h"
#include "entity_script_support.h"
#include "entity_test_support.h"
#include "script/values/script_containers.h"

namespace engine {
namespace {

constexpr float kTolerance = 1e-4f;

void ExpectNear(const Float3& got, const Float3& want, const char* what) {
  EXPECT_NEAR(got.x, want.x, kTolerance) << what;
  EXPECT_NEAR(got.y, want.y, kTolerance) << what;
  EXPECT_NEAR(got.z, want.z, kTolerance) << what;
}

Float3 Forward(const Matrix4& m) { return {m.m[2][0], m.m[2][1], m.m[2][2]}; }

// Entities without an update frequency: each transform update covers the
// frame time, which the tests set.
class ComponentMotionTest : public EntityWorldsTest, public EntityScriptFixture {
 protected:
  void SetUp() override {
    EntityWorldsTest::SetUp();
    savedDelta_ = FrameDeltaTime;
    savedTotal_ = TotalTime;
  }
  void TearDown() override {
    FrameDeltaTime = savedDelta_;
    TotalTime = savedTotal_;
    MotionAlertMember() = InvalidMemberHandle;
    PathFinishedMember() = InvalidMemberHandle;
    EntityWorldsTest::TearDown();
  }
  static void Step(Entity* e, float dt) {
    FrameDeltaTime = dt;
    TotalTime += dt;
    e->UpdateTransform();
  }
  // A script object of a class with one declared member; the handle of it.
  uint32_t ListeningObject(uint32_t memberHash, ScriptRef* out) {
    ClassRef cls = vm.CreateClass("Listener");
    const uint32_t handle = ScriptVm::DeclareMember(cls->Scope(), memberHash, nullptr);
    vm.ImplementMember(cls->Scope(), memberHash, [](ScriptVm*, ScriptObject*, int32_t, ScriptValue*, ScriptValue*) {
      return false;
    });
    vm.CreateObject(vm.ObjectAllocator(), cls, out);
    return handle;
  }

 private:
  float savedDelta_ = 0.0f;
  float savedTotal_ = 0.0f;
};

template <class C>
void Join(C& component, Entity* e) {
  component.SetEntity(e);
  component.Register();
}

TEST_F(ComponentMotionTest, VelocityMovesAlongOwnOrWorldAxesWithAccelerationAndDamping) {
  for (uint8_t worldSpace : {0, 1}) {
    OwnedEntity e;
    e->SetWorldMatrix(Matrix4::RotateY(kPi / 2));  // own x axis points along world -z
    MotionComponent motion;
    Join(motion, e.get());
    ScriptRef v = Vector({1, 0, 0});
    motion.AssignRef(motion.velocity, v);
    motion.worldSpaceVelocity = worldSpace;
    Step(e.get(), 0.5f);
    const Float3 moved = e->WorldMatrix().GetTranslation();
    ExpectNear(moved, worldSpace != 0 ? Float3{0.5f, 0, 0} : Float3{0, 0, -0.5f}, "velocity step");
  }

  // Damping 1/s: 10 becomes 9.5 after 0.05 s, applied after the move.
  OwnedEntity e;
  MotionComponent motion;
  Join(motion, e.get());
  ScriptRef v = Vector({10, 0, 0});
  ScriptRef damping = Vector({1, 1, 1});
  motion.AssignRef(motion.velocity, v);
  motion.AssignRef(motion.damping, damping);
  Step(e.get(), 0.05f);
  EXPECT_NEAR(e->WorldMatrix().GetTranslation().x, 0.5f, kTolerance);
  EXPECT_NEAR(ReadVector(v).x, 9.5f, kTolerance);

  // Acceleration is added before the move.
  ScriptRef accel = Vector({0, 2, 0});
  motion.AssignRef(motion.damping, ScriptRef());
  motion.AssignRef(motion.acceleration, accel);
  Step(e.get(), 0.5f);
  ExpectNear(ReadVector(v), {9.5f, 1.0f, 0}, "accelerated velocity");
  EXPECT_NEAR(e->WorldMatrix().GetTranslation().y, 0.5f, kTolerance);
}

TEST_F(ComponentMotionTest, TurnsTowardTargetsInOrderOfPrecedenceAndAlertsBeyondTheAngle) {
  OwnedEntity e;
  MotionComponent motion;
  Join(motion, e.get());
  motion.maxTurnRate = 1.0f;  // one radian per second
  ScriptRef rate = Vector({});
  motion.AssignRef(motion.turnOutput, rate);

  // A direction within the threshold: no turn.
  ScriptRef ahead = Vector({0.05f, 0, 1});
  motion.AssignRef(motion.targetDirection, ahead);
  motion.turnThreshold = 0.1f;
  Step(e.get(), 0.1f);
  EXPECT_TRUE(e->WorldMatrix().NearlyEquals(Matrix4::Identity(), kTolerance));

  // A direction to the right (+x): turns by at most dt x rate toward it.
  ScriptRef right = Vector({1, 0, 0});
  motion.AssignRef(motion.targetDirection, right);
  motion.turnThreshold = 0.0f;
  Step(e.get(), 0.25f);
  EXPECT_NEAR(HeadingAngle({0, 0, 1}, Forward(e->WorldMatrix())), 0.25f, kTolerance);
  EXPECT_NEAR(ReadVector(rate).y, 1.0f, kTolerance);

  // A spin is ignored while a direction is set; a node beats the direction.
  ScriptRef spin = Vector({0, -3, 0});
  motion.AssignRef(motion.angularVelocity, spin);
  OwnedEntity target;
  target->SetWorldMatrix(Matrix4::Translation({-10, 0, 0}));  // to the left
  AttachmentRef source = AttachmentRef::Adopt(NewEntityFollowAttachment(target.get()));
  ScriptRef node;
  ASSERT_TRUE(NewNodeAttachmentObject(source.Get(), &node));
  motion.AssignRef(motion.targetNode, node);
  const float before = HeadingAngle({0, 0, 1}, Forward(e->WorldMatrix()));
  Step(e.get(), 0.25f);
  EXPECT_NEAR(HeadingAngle({0, 0, 1}, Forward(e->WorldMatrix())), before - 0.25f, kTolerance) << "toward the node";

  // Without targets the spin runs: dt x angular velocity.
  motion.AssignRef(motion.targetNode, ScriptRef());
  motion.AssignRef(motion.targetDirection, ScriptRef());
  const float start = HeadingAngle({0, 0, 1}, Forward(e->WorldMatrix()));
  Step(e.get(), 0.1f);
  EXPECT_NEAR(HeadingAngle({0, 0, 1}, Forward(e->WorldMatrix())), start - 0.3f, kTolerance);
  ExpectNear(ReadVector(rate), {0, -3, 0}, "spin rate");
}

TEST_F(ComponentMotionTest, AlertIsQueuedWithTheDirectionAndAngleEvenWithoutTurning) {
  OwnedEntity e;
  MotionComponent motion;
  Join(motion, e.get());
  ScriptRef listener;
  MotionAlertMember() = ListeningObject(0x1234u, &listener);
  motion.scriptObject.Assign(listener.Get());
  motion.alertAngle = 0.5f;
  motion.maxTurnRate = 0.0f;
  ScriptRef behind = Vector({-4, 0, 0});  // a quarter turn to the left
  motion.AssignRef(motion.targetDirection, behind);
  Step(e.get(), 0.1f);
  EXPECT_TRUE(e->WorldMatrix().NearlyEquals(Matrix4::Identity(), kTolerance)) << "no turn rate, no turn";
  ASSERT_EQ(vm.EventQueue().PendingCount(), 1);
  EXPECT_EQ(vm.EventQueue().Pump(), 1);
  ASSERT_EQ(vm.InvocationCount(), 1);
  const platform::VmInvocation& call = vm.Invocation(0);
  EXPECT_EQ(call.object, listener.Get());
  ASSERT_EQ(call.argc, 2);
  EXPECT_NEAR(call.arguments[1].floatValue, -kPi / 2, kTolerance);

  // Within the alert angle: nothing queued.
  ScriptRef near = Vector({0.1f, 0, 1});
  motion.AssignRef(motion.targetDirection, near);
  Step(e.get(), 0.1f);
  EXPECT_EQ(vm.EventQueue().PendingCount(), 0);

  // The component's object gone before the queue runs: the call does nothing.
  motion.AssignRef(motion.targetDirection, behind);
  Step(e.get(), 0.1f);
  listener.Reset();
  vm.EventQueue().Pump();
  EXPECT_EQ(vm.InvocationCount(), 1);

  // A direction too long for its squared length to be a float still alerts
  // with its unit direction.
  static Float3 heard;
  heard = {};
  ClassRef cls = vm.CreateClass("LongListener");
  constexpr uint32_t kLongAlert = 0x4321u;
  const uint32_t handle = ScriptVm::DeclareMember(cls->Scope(), kLongAlert, nullptr);
  vm.ImplementMember(cls->Scope(), kLongAlert, [](ScriptVm*, ScriptObject*, int32_t argc, ScriptValue* argv, ScriptValue*) {
    if (argc >= 1) ReadScriptVector3(ScriptRef(argv[0].AsObject()), &heard);
    return false;
  });
  ScriptRef longListener;
  vm.CreateObject(vm.ObjectAllocator(), cls, &longListener);
  MotionAlertMember() = handle;
  motion.scriptObject.Assign(longListener.Get());
  ScriptRef far = Vector({-3e25f, 0, 0});
  motion.AssignRef(motion.targetDirection, far);
  Step(e.get(), 0.1f);
  vm.EventQueue().Pump();
  ExpectNear(heard, {-1, 0, 0}, "the long direction's unit vector");
}

// Vectors a script left without a number, or steps that overflow the
// float's range, leave the entity where it was and the vectors at their last
// finite values; the motion that is a number still runs.
TEST_F(ComponentMotionTest, VectorsThatAreNotNumbersNeverReachTheEntity) {
  const float inf = std::numeric_limits<float>::infinity();
  const float nan = std::numeric_limits<float>::quiet_NaN();
  const float big = std::numeric_limits<float>::max();
  struct Case {
    const char* what;
    Float3 velocity;
    Float3 acceleration;
    Float3 spin;
    Float3 direction;
  };
  const Case cases[] = {
      {"infinite velocity", {inf, 0, 0}, {}, {}, {}},
      {"velocity that is no number", {0, nan, 0}, {}, {}, {}},
      {"velocity overflowing with its acceleration", {big, 0, 0}, {big, 0, 0}, {}, {}},
      {"spin that is no number", {}, {}, {0, nan, 0}, {}},
      {"target direction that is no number", {}, {}, {}, {nan, 0, 1}},
  };
  for (const Case& c : cases) {
    OwnedEntity e;
    e->SetWorldMatrix(Matrix4::Translation({1, 2, 3}));
    e->UpdateTransform();
    MotionComponent motion;
    Join(motion, e.get());
    motion.maxTurnRate = 1.0f;
    ScriptRef v = Vector(c.velocity);
    ScriptRef a = Vector(c.acceleration);
    ScriptRef spin = Vector(c.spin);
    ScriptRef direction = Vector(c.direction);
    motion.AssignRef(motion.velocity, v);
    motion.AssignRef(motion.acceleration, a);
    motion.AssignRef(motion.angularVelocity, spin);
    if (c.direction.x != 0 || c.direction.z != 0) motion.AssignRef(motion.targetDirection, direction);
    Step(e.get(), 0.5f);
    EXPECT_TRUE(IsFiniteMatrix(e->WorldMatrix())) << c.what;
    ExpectNear(e->WorldMatrix().GetTranslation(), {1, 2, 3}, c.what);
    if (IsFinite(c.velocity)) ExpectNear(ReadVector(v), c.velocity, c.what);
  }

  // A spin that is no number leaves the velocity working.
  OwnedEntity e;
  MotionComponent motion;
  Join(motion, e.get());
  ScriptRef v = Vector({2, 0, 0});
  ScriptRef spin = Vector({nan, 0, 0});
  motion.AssignRef(motion.velocity, v);
  motion.AssignRef(motion.angularVelocity, spin);
  Step(e.get(), 0.5f);
  EXPECT_TRUE(e->WorldMatrix().NearlyEquals(Matrix4::Translation({1, 0, 0}), kTolerance));
}

// A path of boxed matrices: positions, each facing along `headings` (radians).
ScriptRef MakePath(EntityScriptFixture& f, const std::vector<Float3>& points, const std::vector<float>& headings,
                   std::vector<ScriptRef>* keep) {
  ScriptRef array;
  EXPECT_TRUE(NewScriptArray(&array, ScriptType::Object("Matrix")));
  for (size_t i = 0; i < points.size(); ++i) {
    Matrix4 m = Matrix4::RotateY(i < headings.size() ? headings[i] : 0.0f);
    m.SetTranslation(points[i]);
    keep->push_back(f.Matrix(m));
    GetScriptArray(array)->PushBack(ScriptValue::FromObject(keep->back().Get()));
  }
  return array;
}

TEST_F(ComponentMotionTest, PathFollowerTimesSegmentsAndReportsTheEnd) {
  std::vector<ScriptRef> keep;
  ScriptRef path = MakePath(*this, {{0, 0, 0}, {2, 0, 0}, {2, 0, 4}}, {}, &keep);
  for (uint8_t relative : {1, 0}) {
    SCOPED_TRACE(relative);
    OwnedEntity e;
    PathFollower follower;
    Join(follower, e.get());
    ScriptRef listener;
    PathFinishedMember() = ListeningObject(0x4321u, &listener);
    follower.scriptObject.Assign(listener.Get());
    follower.AssignRef(follower.path, path);
    follower.segmentTime = 1.0f;
    follower.endTime = 2.0f;
    follower.relativeMotion = relative;
    follower.Start();

    Step(e.get(), 0.5f);
    ExpectNear(e->WorldMatrix().GetTranslation(), {1, 0, 0}, "halfway along segment 0");
    Step(e.get(), 1.5f);  // 1 s into the 2 s end segment
    ExpectNear(e->WorldMatrix().GetTranslation(), {2, 0, 2}, "halfway along the end segment");
    EXPECT_EQ(vm.EventQueue().PendingCount(), 0);
    // Crossing the end: at point 2, then 0.5 s further at the last segment's
    // speed (2 units per second along z).
    Step(e.get(), 1.5f);
    ExpectNear(e->WorldMatrix().GetTranslation(), {2, 0, 5}, "past the end");
    EXPECT_EQ(follower.active, 0);
    EXPECT_EQ(vm.EventQueue().Pump(), 1);
    EXPECT_EQ(vm.Invocation(vm.InvocationCount() - 1).object, listener.Get());
    // Finished: further updates leave the entity.
    Step(e.get(), 0.5f);
    ExpectNear(e->WorldMatrix().GetTranslation(), {2, 0, 5}, "stopped");
  }
}

TEST_F(ComponentMotionTest, PathModesKeepOrDropOutsideMovesAndHeadingsTakeTheShortWay) {
  std::vector<ScriptRef> keep;
  const float a = 170.0f * kDegreesToRadians;
  ScriptRef path = MakePath(*this, {{0, 0, 0}, {0, 0, 0}, {0, 0, 0}}, {a, -a, -a}, &keep);
  OwnedEntity e;
  PathFollower follower;
  Join(follower, e.get());
  follower.AssignRef(follower.path, path);
  follower.segmentTime = 1.0f;
  follower.endTime = 1.0f;
  follower.relativeMotion = 0;
  follower.Start();
  Step(e.get(), 0.5f);
  const float heading = HeadingAngle({0, 0, 1}, Forward(e->WorldMatrix()));
  EXPECT_NEAR(std::fabs(heading), kPi, 1e-3f) << "through 180 degrees, not 0";

  // Absolute: an outside move is undone; relative: it is kept.
  for (uint8_t relative : {0, 1}) {
    std::vector<ScriptRef> points;
    ScriptRef line = MakePath(*this, {{0, 0, 0}, {1, 0, 0}, {2, 0, 0}}, {}, &points);
    OwnedEntity moved;
    PathFollower f;
    Join(f, moved.get());
    f.AssignRef(f.path, line);
    f.segmentTime = 1.0f;
    f.endTime = 1.0f;
    f.relativeMotion = relative;
    f.Start();
    Step(moved.get(), 0.5f);
    moved->SetWorldMatrix(Matrix4::Translation(moved->WorldMatrix().GetTranslation() + Float3{0, 0, 3}));
    Step(moved.get(), 0.25f);
    EXPECT_NEAR(moved->WorldMatrix().GetTranslation().x, 0.75f, kTolerance) << int(relative);
    EXPECT_NEAR(moved->WorldMatrix().GetTranslation().z, relative != 0 ? 3.0f : 0.0f, kTolerance) << int(relative);
  }
}

TEST_F(ComponentMotionTest, PathFollowerLeavesTheEntityForUnusablePaths) {
  std::vector<ScriptRef> keep;
  ScriptRef one = MakePath(*this, {{5, 0, 0}}, {}, &keep);
  ScriptRef mixed = MakePath(*this, {{5, 0, 0}, {6, 0, 0}}, {}, &keep);
  GetScriptArray(mixed)->PushBack(ScriptValue::FromObject(Vector({1, 1, 1}).Get()));
  ScriptRef good = MakePath(*this, {{5, 0, 0}, {6, 0, 0}, {7, 0, 0}}, {}, &keep);
  struct Case {
    const char* name;
    ScriptRef path;
    float segmentTime;
    float endTime;
  };
  const Case cases[] = {
      {"no path", ScriptRef(), 1, 1},   {"one point", one, 1, 1},      {"not a matrix", mixed, 1, 1},
      {"zero segment time", good, 0, 1}, {"negative end time", good, 1, -1},
  };
  for (const Case& c : cases) {
    OwnedEntity e;
    e->SetWorldMatrix(Matrix4::Translation({-1, -1, -1}));
    PathFollower follower;
    Join(follower, e.get());
    follower.AssignRef(follower.path, c.path);
    follower.segmentTime = c.segmentTime;
    follower.endTime = c.endTime;
    follower.Start();
    Step(e.get(), 0.5f);
    ExpectNear(e->WorldMatrix().GetTranslation(), {-1, -1, -1}, c.name);
  }
}

// Height offsets a script left without a number read as none (the entity
// is halfway along the first segment, laid out from where it started); a
// scale that overflows the raised height leaves the entity where it was.
TEST_F(ComponentMotionTest, PathFollowerKeepsItsEntityANumber) {
  std::vector<ScriptRef> keep;
  ScriptRef path = MakePath(*this, {{0, 0, 0}, {2, 0, 0}, {2, 0, 4}}, {}, &keep);
  const float inf = std::numeric_limits<float>::infinity();
  struct Case {
    const char* name;
    float offset;
    float scale;
    Float3 want;
  };
  const Case cases[] = {
      {"infinite offset", inf, 1.0f, {0, -1, -1}},
      {"offset that is no number", std::numeric_limits<float>::quiet_NaN(), 1.0f, {0, -1, -1}},
      {"scale overflowing the offset", 1e30f, 1e30f, {-1, -1, -1}},
  };
  for (const Case& c : cases) {
    ScriptRef offsets;
    ASSERT_TRUE(NewScriptArray(&offsets, ScriptType::Float()));
    for (int i = 0; i < 3; ++i) GetScriptArray(offsets)->PushBack(ScriptValue::FromFloat(c.offset));
    OwnedEntity e;
    e->SetWorldMatrix(Matrix4::Translation({-1, -1, -1}));
    PathFollower follower;
    Join(follower, e.get());
    follower.AssignRef(follower.path, path);
    follower.AssignRef(follower.pathOffsets, offsets);
    follower.segmentTime = 1.0f;
    follower.endTime = 2.0f;
    follower.offsetScale = c.scale;
    follower.relativeMotion = 0;
    follower.Start();
    Step(e.get(), 0.5f);
    EXPECT_TRUE(IsFiniteMatrix(e->WorldMatrix())) << c.name;
    ExpectNear(e->WorldMatrix().GetTranslation(), c.want, c.name);
  }
}

TEST_F(ComponentMotionTest, VelocityTrackerMeasuresOverTheWholeSpanAndTranslationHasNoSpin) {
  OwnedEntity e;
  VelocityTracker tracker;
  Join(tracker, e.get());
  ScriptRef linear = Vector({-7, -7, -7});
  ScriptRef angular = Vector({-7, -7, -7});
  tracker.AssignRef(tracker.linearVelocity, linear);
  tracker.AssignRef(tracker.angularVelocity, angular);
  TotalTime = 1.0f;

  Step(e.get(), 0.1f);  // first: records only
  ExpectNear(ReadVector(linear), {-7, -7, -7}, "first update");

  e->SetWorldMatrix(Matrix4::Translation({1, 0, 0}));
  Step(e.get(), 0.0005f);  // too close: nothing measured, nothing stored
  ExpectNear(ReadVector(linear), {-7, -7, -7}, "too close");
  e->SetWorldMatrix(Matrix4::Translation({2, 0, 0}));
  Step(e.get(), 0.0995f);  // 0.1 s since the first
  ExpectNear(ReadVector(linear), {20, 0, 0}, "over the whole span");
  ExpectNear(ReadVector(angular), {0, 0, 0}, "translation only");

  // A turn about Y of 0.2 rad in 0.1 s.
  Matrix4 turned = Matrix4::RotateY(0.2f);
  turned.SetTranslation({2, 0, 0});
  e->SetWorldMatrix(turned);
  Step(e.get(), 0.1f);
  ExpectNear(ReadVector(angular), {0, 2, 0}, "spin about up");

  // Without vectors the tracker still records: values set afterwards
  // measure from the last update.
  tracker.AssignRef(tracker.linearVelocity, ScriptRef());
  e->SetWorldMatrix(Matrix4::Translation({4, 0, 0}));
  Step(e.get(), 0.1f);
  tracker.AssignRef(tracker.linearVelocity, linear);
  e->SetWorldMatrix(Matrix4::Translation({5, 0, 0}));
  Step(e.get(), 0.1f);
  EXPECT_NEAR(ReadVector(linear).x, 10.0f, 1e-3f);

  tracker.Reset();
  e->SetWorldMatrix(Matrix4::Translation({50, 0, 0}));
  Step(e.get(), 0.1f);
  EXPECT_NEAR(ReadVector(linear).x, 10.0f, 1e-3f) << "after a reset only recorded";
}

}  // namespace
}  // namespace engine
