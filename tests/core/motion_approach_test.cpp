/*
 * Checks the approach controllers, which move a value, a position or a rotation towards a target
 * step by step, first as plain C++ objects and then through the script classes that wrap them. The
 * plain tests set fields, call Step with a time in seconds and compare the result with a number
 * worked out by hand. The script tests define a class, create an instance, reach its controller
 * through ResolveApproachController and drive it by member hash. Defining a class also fills a
 * handle outside the fixture, so those tests release it at their end. The last test covers
 * ClampToSlab alone.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <memory>

#include "core/motion/approach_controllers.h"
#include "core/motion/motion_module.h"
#include "motion_test_support.h"
#include "script/jobbindings/approach_classes.h"
#include "script/jobbindings/native_class.h"

namespace engine {
namespace {

// A new controller starts with a reference count of one, and the unique_ptr owns that one count.
// It gives it back through Release instead of calling delete, so the count alone decides when the
// controller goes.
struct Deleter {
  void operator()(ApproachController* c) const { ApproachController::Release(c); }
};
template <class T>
using Owned = std::unique_ptr<T, Deleter>;
template <class T>
Owned<T> Make() {
  return Owned<T>(new T());
}

TEST(ApproachDefaultsTest, FreshControllersHoldTheirDefaults) {
  Owned<ProportionalApproach> p = Make<ProportionalApproach>();
  Owned<ProportionalPositionApproach> pp = Make<ProportionalPositionApproach>();
  Owned<RotationApproach> r = Make<RotationApproach>();
  Owned<LinearApproach> l = Make<LinearApproach>();
  // The two proportional forms mark an absent limit differently: the scalar one holds -1, the
  // position one 0. With maxSpeed left at 0 a position controller still covers 5 units in 0.25 s
  // in a later test.
  const struct {
    float value;
    float expected;
  } cases[] = {
      {l->epsilon, 1e-6f},  {l->speed, 0.0f},      {p->gain, 0.0f},      {p->minSpeed, -1.0f},
      {p->maxSpeed, -1.0f}, {pp->gain, 2.0f},      {pp->minSpeed, 0.0f}, {pp->maxSpeed, 0.0f},
      {pp->epsilon, 1e-6f}, {r->rate, 90.0f},      {r->minRate, -1.0f},  {r->maxRate, -1.0f},
  };
  // The index is the only clue to a failing entry, counted from left to right across the table: 4
  // is p->maxSpeed.
  for (size_t i = 0; i < std::size(cases); ++i) EXPECT_FLOAT_EQ(cases[i].value, cases[i].expected) << i;
  EXPECT_EQ(l->refCount, 1);
  EXPECT_TRUE(l->weakSelf.IsNull());
  EXPECT_FLOAT_EQ(r->axis.y, 1.0f);
}

TEST(ApproachScalarTest, LinearAndProportionalStepsNeverPassTheTarget) {
  Owned<LinearApproach> l = Make<LinearApproach>();
  l->target = 10.0f;
  for (int i = 0; i < 5; ++i) EXPECT_FALSE(l->Step(1.0f)) << "speed 0 never arrives";
  EXPECT_FLOAT_EQ(l->current, 0.0f);
  l->speed = 4.0f;
  EXPECT_FALSE(l->Step(0.5f));
  EXPECT_FLOAT_EQ(l->current, 2.0f);
  // 4 x 100 would overshoot by far. The step is cut to the 8 that are left, so the exact
  // comparison below holds without a tolerance.
  EXPECT_TRUE(l->Step(100.0f)) << "a large step lands exactly";
  EXPECT_EQ(l->current, 10.0f);
  l->target = -1.0f;
  l->Step(1.0f);
  EXPECT_FLOAT_EQ(l->current, 6.0f) << "moves down towards a lower target";

  Owned<ProportionalApproach> p = Make<ProportionalApproach>();
  p->target = 8.0f;
  p->gain = 1.0f;
  // The move is gap x gain x dt: 8 x 1 x 0.5 = 4, and in the next step 4 x 1 x 0.5 = 2.
  p->Step(0.5f);
  EXPECT_FLOAT_EQ(p->current, 4.0f) << "gain 1 for 0.5 s halves the gap";
  p->Step(0.5f);
  EXPECT_FLOAT_EQ(p->current, 6.0f);
  p->maxSpeed = 1.0f;
  // The gap of 2 asks for a move of 1, but maxSpeed 1 for 0.5 s allows 0.5.
  p->Step(0.5f);
  EXPECT_FLOAT_EQ(p->current, 6.5f) << "clamped to maxSpeed x dt";
  // A negative maxSpeed lifts the cap, so the lower limit acts alone: 1.5 x 0.01 x 0.5 = 0.0075 is
  // raised to 2 x 0.5 = 1.
  p->maxSpeed = -1.0f;
  p->minSpeed = 2.0f;
  p->gain = 0.01f;
  p->Step(0.5f);
  EXPECT_FLOAT_EQ(p->current, 7.5f) << "raised to minSpeed x dt";
  // The raised step of 2 x 10 = 20 is itself cut to the remaining 0.5, so minSpeed cannot carry
  // the value past the target.
  p->Step(10.0f);
  EXPECT_EQ(p->current, 8.0f);
  EXPECT_TRUE(p->IsDone());
  p->target = 0.0f;
  // -8 x 0.01 x 0.5 = -0.04 is smaller in size than 2 x 0.5, so it becomes -1: the limit works on
  // the size of the step and keeps its sign.
  p->Step(0.5f);
  EXPECT_FLOAT_EQ(p->current, 7.0f) << "a negative step is raised to -minSpeed x dt";
}

class ApproachObjectsTest : public ::testing::Test, public MotionScriptFixture {};

TEST_F(ApproachObjectsTest, CurveControllersFollowTheCurveToItsEnd) {
  Owned<CurveApproach> c = Make<CurveApproach>();
  c->target = 10.0f;
  EXPECT_FALSE(c->Step(0.5f)) << "no curve: no move";
  EXPECT_EQ(c->current, 0.0f);
  // The curve maps time to the share of the way from start to target: 0.5 s of 2 gives 0.25, so
  // 2.5 of 10. The earlier step without a curve did not advance the time, or the value would be 5.
  c->curve = CurveObject({{0.0f, 0.0f}, {2.0f, 1.0f}});
  c->Step(0.5f);
  EXPECT_FLOAT_EQ(c->current, 2.5f);
  // The result is how far the target moved, 20 - 10, and not the distance left, which is 17.5. The
  // curve starts again from the value reached, so the motion goes on without a jump.
  EXPECT_FLOAT_EQ(c->Retarget(20.0f), 10.0f);
  EXPECT_FLOAT_EQ(c->start, 2.5f);
  EXPECT_EQ(c->time, 0.0f);
  c->Step(1.0f);
  EXPECT_FLOAT_EQ(c->current, 2.5f + 17.5f * 0.5f);
  // The time would be 1 + 5 = 6 and is held at 2, the curve's last key.
  EXPECT_TRUE(c->Step(5.0f)) << "time held at the curve's end is past its duration";
  EXPECT_FLOAT_EQ(c->time, 2.0f);
  EXPECT_EQ(c->Retarget(20.0f), 0.0f);
  // Reset has to move start along with current, because the curve's share is applied from start;
  // with the old start the next step would jump back.
  c->Reset(3.0f);
  EXPECT_EQ(c->current, 3.0f);
  EXPECT_EQ(c->start, 3.0f);

  Owned<CurvePositionApproach> cp = Make<CurvePositionApproach>();
  ScriptRef moved = Vector({1, 0, 0});
  cp->SetObject(moved);
  cp->SetTargetObject(Vector({5, 0, 0}));
  cp->curve = CurveObject({{0.0f, 0.0f}, {1.0f, 1.0f}});
  // The start is the object's own position, 1, so a quarter of the curve gives 1 + (5 - 1) x 0.25
  // = 2.
  cp->Step(0.25f);
  EXPECT_FLOAT_EQ(ReadVector(moved).x, 2.0f);
  cp->SetTargetObject(Vector({5, 0, 0}));
  EXPECT_FLOAT_EQ(cp->time, 0.25f) << "a target within epsilon of the old one changes nothing";
  // A real change of target restarts the time and takes the start from where the object is now, 2,
  // and not from where it first stood.
  cp->SetTargetObject(Vector({2, 4, 0}));
  EXPECT_EQ(cp->time, 0.0f);
  EXPECT_FLOAT_EQ(cp->start.x, 2.0f);
  EXPECT_TRUE(cp->Step(1.0f));
  EXPECT_FLOAT_EQ(ReadVector(moved).y, 4.0f);
}

TEST_F(ApproachObjectsTest, PositionControllersMoveTheirObjectAndStopWhenItIsGone) {
  Owned<PositionApproach> p = Make<PositionApproach>();
  ScriptRef moved = Vector({0, 0, 0});
  p->SetObject(moved);
  p->SetTargetObject(Vector({3, 0, 4}));
  p->speed = 1.0f;
  // The way is 5 long, from the sides 3 and 4. A move of 1 x 2.5 is half of it, so each component
  // gets half: 1.5 and 2.
  EXPECT_FALSE(p->Step(2.5f));
  EXPECT_FLOAT_EQ(ReadVector(moved).x, 1.5f);
  EXPECT_FLOAT_EQ(ReadVector(moved).z, 2.0f);
  EXPECT_TRUE(p->Step(100.0f));
  EXPECT_EQ(ReadVector(moved).x, 3.0f);
  EXPECT_EQ(ReadVector(moved).z, 4.0f);

  Owned<ProportionalPositionApproach> pp = Make<ProportionalPositionApproach>();
  ScriptRef other = Vector({0, 0, 0});
  pp->SetObject(other);
  pp->SetTargetObject(Vector({0, 0, 10}));
  pp->Step(0.25f);
  EXPECT_FLOAT_EQ(ReadVector(other).z, 5.0f) << "gain 2 for 0.25 s halves the distance";
  pp->maxSpeed = 4.0f;
  // Gain alone would move 5 x 2 x 0.25 = 2.5; the cap allows 4 x 0.25 = 1.
  pp->Step(0.25f);
  EXPECT_FLOAT_EQ(ReadVector(other).z, 6.0f);

  // A destroyed target: nothing moves, nothing arrives.
  ScriptRef target = Vector({9, 9, 9});
  p->SetTargetObject(target);
  target->flags |= ScriptObject::DestroyedFlag;
  EXPECT_FALSE(p->Step(1.0f));
  EXPECT_FALSE(p->IsDone());
  EXPECT_EQ(ReadVector(moved).x, 3.0f);
  // The flag was set by hand on an object that is still alive, so it is taken off again before the
  // references to it are dropped.
  target->flags &= static_cast<uint16_t>(~ScriptObject::DestroyedFlag);
}

TEST_F(ApproachObjectsTest, RotationTurnsAboutItsAxisByTheRemainingAngle) {
  Owned<RotationApproach> r = Make<RotationApproach>();
  ScriptRef turned = Orientation({0, 0, 0});
  r->SetObject(turned);
  r->SetTargetObject(Orientation({0, 60, 0}));
  float angle = 0.0f;
  ASSERT_TRUE(r->RemainingAngle(&angle));
  EXPECT_NEAR(std::fabs(angle), 60.0f, 1e-3f);
  r->rate = 1.0f;
  r->Step(0.5f);
  ASSERT_TRUE(r->RemainingAngle(&angle));
  EXPECT_NEAR(std::fabs(angle), 30.0f, 1e-3f) << "rate 1 for 0.5 s halves the angle";
  EXPECT_NEAR(ReadOrientation(turned).y, 30.0f, 1e-3f);
  r->maxRate = 10.0f;
  // Half of the remaining 30 degrees would be 15, but maxRate allows 10 x 0.5 = 5, which ends at
  // 35.
  r->Step(0.5f);
  EXPECT_NEAR(ReadOrientation(turned).y, 35.0f, 1e-3f);
  r->maxRate = -1.0f;
  // The rate multiplies the remaining angle, so 25 x 90 x 1 = 2250 degrees is asked for and cut to
  // the 25 that are left.
  r->rate = 90.0f;
  EXPECT_TRUE(r->Step(1.0f)) << "never past the target";
  EXPECT_NEAR(ReadOrientation(turned).y, 60.0f, 1e-3f);

  // Off the up axis the general path turns; a hair off it agrees with the
  // up-axis path.
  Owned<RotationApproach> tilted = Make<RotationApproach>();
  Owned<RotationApproach> upright = Make<RotationApproach>();
  ScriptRef t1 = Orientation({10, -20, 5});
  ScriptRef t2 = Orientation({10, -20, 5});
  tilted->SetObject(t1);
  upright->SetObject(t2);
  tilted->SetTargetObject(Orientation({10, 70, 5}));
  upright->SetTargetObject(Orientation({10, 70, 5}));
  // The small z part is enough to leave the up-axis path, yet it tilts the axis so little that
  // both results must nearly agree. From -20 to 70 is 90 degrees, and half of that ends at 25. The
  // comparison of the two paths allows a wider tolerance for the tilt.
  ASSERT_TRUE(tilted->SetAxis({0, 1, 1e-4f}));
  tilted->rate = upright->rate = 1.0f;
  tilted->Step(0.5f);
  upright->Step(0.5f);
  EXPECT_NEAR(ReadOrientation(t1).y, ReadOrientation(t2).y, 0.05f);
  EXPECT_NEAR(ReadOrientation(t2).y, 25.0f, 1e-3f);
  Owned<RotationApproach> pitched = Make<RotationApproach>();
  ScriptRef t3 = Orientation({0, 0, 0});
  pitched->SetObject(t3);
  pitched->SetTargetObject(Orientation({40, 0, 0}));
  ASSERT_TRUE(pitched->SetAxis({1, 0, 0}));
  EXPECT_TRUE(pitched->Step(100.0f));
  EXPECT_NEAR(ReadOrientation(t3).x, 40.0f, 1e-2f);

  // The axis is stored at unit length: the vector is 5 long, so 3 and 4 become 0.6 and 0.8. A zero
  // vector has no direction, so it is refused and the former axis stays.
  EXPECT_TRUE(r->SetAxis({0, 3, 4}));
  EXPECT_FLOAT_EQ(r->axis.y, 0.6f);
  EXPECT_FLOAT_EQ(r->axis.z, 0.8f);
  EXPECT_FALSE(r->SetAxis({0, 0, 0}));
  EXPECT_FLOAT_EQ(r->axis.z, 0.8f);
}

// ---- Script classes ---------------------------------------------------------------------

constexpr uint32_t kCurrent = 0xbea475c8u;
constexpr uint32_t kTarget = 0x51fb6e78u;
constexpr uint32_t kSpeed = 0x8e5a0472u;
constexpr uint32_t kStep = 0xc35bb0e4u;
constexpr uint32_t kIsDone = 0x5e9535a2u;
constexpr uint32_t kAxis = 0x03d487adu;

class ApproachClassesTest : public ::testing::Test, public MotionScriptFixture {
 protected:
  // The class name is the same for each call; the hash decides which members are bound. The
  // definition also stores the class in the handle for that hash, so a test that calls this
  // releases the handle itself.
  ClassRef Defined(uint32_t hash) {
    ClassRef cls = vm.CreateClass("Approach");
    EXPECT_TRUE(DefineApproachClass(hash, cls.Get()));
    return cls;
  }
};

TEST_F(ApproachClassesTest, InstancesOwnTheirControllerAndCarryTheBaseMembers) {
  ClassRef cls = Defined(LinearApproachClassHash);
  ScriptRef self = New(cls);
  auto* linear = dynamic_cast<LinearApproach*>(ResolveApproachController(self));
  ASSERT_NE(linear, nullptr);
  EXPECT_EQ(linear->refCount, 1);
  EXPECT_EQ(linear->weakSelf.Get(), self.Get()) << "the instance hook binds the weak self";

  Set(self.Get(), kTarget, ScriptValue::FromFloat(3.0f));
  Set(self.Get(), kSpeed, ScriptValue::FromFloat(2.0f));
  // 2 x 1 leaves the value at 2, short of 3; the second step is cut to the last 1 and arrives.
  Call(self.Get(), kStep, {ScriptValue::FromFloat(1.0f)});
  EXPECT_FLOAT_EQ(Get(self.Get(), kCurrent).AsFloat(), 2.0f);
  EXPECT_FALSE(Call(self.Get(), kIsDone).AsBool());
  Call(self.Get(), kStep, {ScriptValue::FromFloat(1.0f)});
  EXPECT_TRUE(Call(self.Get(), kIsDone).AsBool());

  Call(self.Get(), kStep);
  EXPECT_TRUE(Reported(platform::VmReportKind::ArgumentCount));
  vm.ClearError();

  // A class of the other family does not read this controller.
  ClassRef rotation = Defined(RotationApproachClassHash);
  EXPECT_EQ(ApproachClassHandle(RotationApproachClassHash)->Get().Get(), rotation.Get());
  // A hash that belongs to no approach class yields null, so a caller with an unknown hash must
  // test the result before using it.
  EXPECT_EQ(ApproachClassHandle(0x12345678u), nullptr);
  ApproachClassHandle(LinearApproachClassHash)->ref.Release();
  ApproachClassHandle(RotationApproachClassHash)->ref.Release();
}

TEST_F(ApproachClassesTest, AScriptsValueThatIsNotFiniteIsRefusedAndTheControllerKeepsItsState) {
  ClassRef cls = Defined(LinearApproachClassHash);
  ScriptRef self = New(cls);
  auto* linear = dynamic_cast<LinearApproach*>(ResolveApproachController(self));
  ASSERT_NE(linear, nullptr);
  Set(self.Get(), kCurrent, ScriptValue::FromFloat(1.0f));
  Set(self.Get(), kTarget, ScriptValue::FromFloat(4.0f));
  Set(self.Get(), kSpeed, ScriptValue::FromFloat(1.0f));
  // Makes sure that no error is pending from the setup, so that each TakeError below answers for
  // the one call before it.
  ASSERT_FALSE(TakeError());
  for (float bad : {std::numeric_limits<float>::quiet_NaN(), std::numeric_limits<float>::infinity(),
                    -std::numeric_limits<float>::infinity()}) {
    Set(self.Get(), kCurrent, ScriptValue::FromFloat(bad));
    EXPECT_TRUE(TakeError()) << "current " << bad;
    Set(self.Get(), kTarget, ScriptValue::FromFloat(bad));
    EXPECT_TRUE(TakeError()) << "target " << bad;
    Call(self.Get(), kStep, {ScriptValue::FromFloat(bad)});
    EXPECT_TRUE(TakeError()) << "step " << bad;
    // Read from the controller itself and not through the script, so a refused call is shown to
    // leave the stored values as they were.
    EXPECT_FLOAT_EQ(linear->GetCurrent(), 1.0f) << bad;
    EXPECT_FLOAT_EQ(linear->GetTarget(), 4.0f) << bad;
  }
  // An infinite speed is refused as well: times a step of no time it would
  // move the value to no number.
  for (float bad : {std::numeric_limits<float>::infinity(), std::numeric_limits<float>::quiet_NaN()}) {
    Set(self.Get(), kSpeed, ScriptValue::FromFloat(bad));
    EXPECT_TRUE(TakeError()) << "speed " << bad;
  }
  EXPECT_FLOAT_EQ(linear->speed, 1.0f);
  Call(self.Get(), kStep, {ScriptValue::FromFloat(0.0f)});
  EXPECT_FALSE(TakeError());
  EXPECT_FLOAT_EQ(linear->GetCurrent(), 1.0f) << "a step of no time keeps the value";
  // A finite step still moves it.
  Call(self.Get(), kStep, {ScriptValue::FromFloat(1.0f)});
  EXPECT_FALSE(TakeError());
  EXPECT_FLOAT_EQ(Get(self.Get(), kCurrent).AsFloat(), 2.0f);
  ApproachClassHandle(LinearApproachClassHash)->ref.Release();
}

TEST_F(ApproachClassesTest, AxisTakesOnlyLongEnoughLiveVectors) {
  ClassRef cls = Defined(RotationApproachClassHash);
  ScriptRef self = New(cls);
  Set(self.Get(), kAxis, ScriptValue::FromObject(Vector({0, 3, 4}).Get()));
  EXPECT_FALSE(TakeError());
  ScriptValue axis = Get(self.Get(), kAxis);
  ScriptRef axisRef(axis.AsObject());
  EXPECT_FLOAT_EQ(ReadVector(axisRef).z, 0.8f);
  // Finite and not zero, yet refused: a vector also needs a least length before its direction
  // counts.
  Set(self.Get(), kAxis, ScriptValue::FromObject(Vector({0, 0, 1e-7f}).Get()));
  EXPECT_TRUE(TakeError()) << "too short";
  Set(self.Get(), kAxis, ScriptValue());
  EXPECT_TRUE(TakeError()) << "no vector";
  // An infinite component passes the length test and would normalise to no
  // number; no number fails it.
  for (const Float3& bad : {Float3{0, INFINITY, 0}, Float3{-INFINITY, 0, 1}, Float3{std::nanf(""), 1, 0}}) {
    Set(self.Get(), kAxis, ScriptValue::FromObject(Vector(bad).Get()));
    EXPECT_TRUE(TakeError()) << bad.x << " " << bad.y;
  }
  auto* r = dynamic_cast<RotationApproach*>(ResolveApproachController(self));
  ASSERT_NE(r, nullptr);
  // Still the 0.6 from (0, 3, 4): none of the refused vectors changed the axis.
  EXPECT_FLOAT_EQ(r->axis.y, 0.6f);
  ApproachClassHandle(RotationApproachClassHash)->ref.Release();
}

TEST_F(ApproachClassesTest, RegistrationGoesInOrderAndReleaseEmptiesTheHandles) {
  EXPECT_TRUE(RegisterApproachClasses(&environment));
  for (uint32_t hash : ApproachClassHashes) EXPECT_EQ(environment.HandlerCount(hash), 1) << std::hex << hash;
  ClassRef cls = vm.CreateClass("Scalar");
  // Defined directly and not through the environment's handlers, so that ReleaseApproachClasses
  // has a filled handle to empty as well as handlers to remove.
  ASSERT_TRUE(DefineApproachClass(ScalarApproachClassHash, cls.Get()));
  EXPECT_TRUE(ApproachClassHandle(ScalarApproachClassHash)->IsSet());
  ReleaseApproachClasses(&environment);
  for (uint32_t hash : ApproachClassHashes) EXPECT_EQ(environment.HandlerCount(hash), 0);
  EXPECT_FALSE(ApproachClassHandle(ScalarApproachClassHash)->IsSet());
}

}  // namespace
}  // namespace engine

namespace engine {
namespace {

TEST(ClampToSlabTest, PointsOutsideTheSlabMoveOntoItsNearerFace) {
  const Float3 origin{0, 1, 0};
  const Float3 up{0, 1, 0};
  const struct {
    float min, max, y, expected;
  } cases[] = {
      {0.0f, 2.0f, 1.5f, 1.5f},   // inside
      {0.0f, 2.0f, -1.0f, 1.0f},  // below: up to min
      {0.0f, 2.0f, 5.0f, 3.0f},   // above: back to max
      {2.0f, 0.0f, 2.0f, 3.0f},   // min > max: the lower bound wins
  };
  for (const auto& c : cases) {
    // The bounds are heights along up, measured from origin. With origin at 1, y = -1 is a height
    // of -2, which is raised to 0 and gives y = 1. With min 2 and max 0 the height 1 ends at 2, so
    // y = 3. The point moves along up only, which is why x keeps its 4.
    const Float3 out = ClampToSlab(origin, up, c.min, c.max, {4.0f, c.y, 0.0f});
    EXPECT_FLOAT_EQ(out.y, c.expected) << c.min << " " << c.max << " " << c.y;
    EXPECT_FLOAT_EQ(out.x, 4.0f);
  }
}

}  // namespace
}  // namespace engine
