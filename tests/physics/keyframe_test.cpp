/*
 * Checks how a target pose becomes velocities on a keyframed body. The tests start with the 16-bit
 * limit codes and the rotation angle, go on to the velocity call, and end with the pass that
 * places a body whose limit is exceeded. The body's record shows what a call did to it.
 * ApplyKeyframeVelocities takes the reciprocal of the step, while World::Step and
 * KeyframeBodyToMatrix take the step itself, so 0.1 s is written as 10 in the first.
 */
#include "physics/keyframe_velocities.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>

#include "platform/physics/keyframe_constants.h"

namespace engine {
namespace {

// A keyframed sphere; the caller releases it.
phx::Body* MakeKeyframed(const Vector4& position, const Vector4& localCom = {}) {
  // The body keeps its own reference to the shape, so the local one is dropped once the body
  // exists and the shape goes with the body.
  auto* shape = new phx::SphereShape(0.5f);
  phx::BodyDesc desc;
  desc.shape = shape;
  desc.motionType = phx::MotionKeyframed;
  desc.transform.position = position;
  desc.localCenterOfMass = localCom;
  auto* body = new phx::Body(desc);
  shape->RemoveReference();
  return body;
}

TEST(VelocityLimitCodes, ExpandToTheirSpeeds) {
  struct Case {
    uint16_t code;
    float speed;
  };
  // The code is added to 0x3b800 and shifted left by 12 to form the bits of a float: 0x4000 gives
  // 0x3f800000, which is 1.0. Code 0 is an exception, since the same sum would give 0x3b800000,
  // about 0.0039, and a zero limit has to be exactly 0.
  const Case cases[] = {{0, 0.0f},      {0x4000, 1.0f},          {0x3800, 0.5f},
                        {0x4800, 2.0f}, {0x0001, 0.0039081573f}, {0xffff, 16773120.0f}};
  for (const Case& c : cases) EXPECT_FLOAT_EQ(ExpandVelocityLimit(c.code), c.speed) << std::hex << c.code;
  for (uint32_t v : {1u, 0x1234u, 0x4000u, 0xfffeu}) {
    const float f = ExpandVelocityLimit(static_cast<uint16_t>(v));
    uint32_t bits;
    std::memcpy(&bits, &f, 4);
    EXPECT_EQ(bits, (v + 0x3b800u) << 12) << v;
  }
  // The body's 8-bit code is the high byte; the encoder never lowers a limit.
  EXPECT_EQ(phx::ExpandVelocityLimitCode(0x40), 0x4000);
  // The high byte keeps three mantissa bits, so neighbouring limits lie at most an eighth apart.
  // 3.7 falls between 3.5 and 3.75 and has to round up, which stays inside the factor of 1.2.
  for (float limit : {0.5f, 1.0f, 3.7f, 200.0f, 1000.0f}) {
    const float stored = ExpandVelocityLimit(phx::ExpandVelocityLimitCode(phx::EncodeVelocityLimit(limit)));
    EXPECT_GE(stored, limit);
    EXPECT_LT(stored, limit * 1.2f);
  }
  EXPECT_EQ(phx::EncodeVelocityLimit(0.0f), 0);
}

TEST(RotationAngle, IsTheShortestAngle) {
  float angle[4];
  const Quaternion quarter = Quaternion::FromAxisAngle({0, 0, 1}, kPi / 2);
  phx::GetRotationAngle(quarter, angle);
  for (float a : angle) EXPECT_NEAR(a, kPi / 2, 1e-6f);
  // A quaternion and its negation are the same rotation, so the sign of w must not turn a quarter
  // turn into three quarters.
  const Quaternion negated{-quarter.x, -quarter.y, -quarter.z, -quarter.w};
  phx::GetRotationAngle(negated, angle);
  EXPECT_NEAR(angle[0], kPi / 2, 1e-6f) << "w < 0 gives the same short angle";
  phx::GetRotationAngle(Quaternion{0, 0, 0, 1.0000001f}, angle);
  EXPECT_EQ(angle[0], 0.0f) << "|w| above 1 is clamped";
}

TEST(KeyframeVelocities, AtRestOnTargetTouchesNothing) {
  // With code 0 a speed of zero still does not count as exceeded, because the limit has to be
  // passed and not just met.
  for (uint8_t code : {uint8_t{0}, uint8_t{0x40}}) {
    phx::Body* body = MakeKeyframed({1, 2, 3, 0});
    body->linearLimitCode = code;
    body->angularLimitCode = code;
    EXPECT_FALSE(ApplyKeyframeVelocities({1, 2, 3, 0}, Quaternion::Identity(), 60.0f, body)) << int(code);
    EXPECT_EQ(body->record.activated, 0);
    EXPECT_EQ(body->record.linearSet, 0);
    EXPECT_EQ(body->record.angularSet, 0);
    body->RemoveReference();
  }
}

TEST(KeyframeVelocities, LimitsDecideTheResult) {
  struct Case {
    uint8_t linearCode;
    float moveX;  // over a step of 0.1 s
    bool exceeded;
  };
  // Code 0x40 is 1.0 per second: 0.1 in 0.1 s is exactly at it.
  const Case cases[] = {{0, 0.001f, true}, {0x40, 0.1f, false}, {0x40, 0.1001f, true}, {0x40, -0.05f, false}};
  // The move times 10 is the speed held against the limit: 0.1 gives 1.0 and passes, 0.1001 gives
  // 1.001 and does not, and -0.05 counts by its size, 0.5. With code 0 even 0.01 is too fast.
  for (const Case& c : cases) {
    phx::Body* body = MakeKeyframed({});
    body->linearLimitCode = c.linearCode;
    EXPECT_EQ(ApplyKeyframeVelocities({c.moveX, 0, 0, 0}, Quaternion::Identity(), 10.0f, body), c.exceeded) << c.moveX;
    EXPECT_EQ(body->record.linearSet, 1) << "set also when exceeded";
    EXPECT_NEAR(body->GetLinearVelocity().x, c.moveX * 10.0f, 1e-5f);
    body->RemoveReference();
  }
  phx::Body* body = MakeKeyframed({});
  body->angularLimitCode = 0;
  EXPECT_TRUE(ApplyKeyframeVelocities({}, Quaternion::FromAxisAngle({0, 1, 0}, 0.01f), 10.0f, body));
  body->RemoveReference();
}

TEST(KeyframeVelocities, RotationToAngularVelocity) {
  phx::Body* body = MakeKeyframed({});
  // A quarter turn about z in 0.1 s.
  ApplyKeyframeVelocities({}, Quaternion::FromAxisAngle({0, 0, 1}, kPi / 2), 10.0f, body);
  EXPECT_NEAR(body->GetAngularVelocity().z, 15.708f, 1e-3f);
  EXPECT_NEAR(body->GetAngularVelocity().x, 0.0f, 1e-6f);

  // The same target written with w < 0: the axis is negated, so the body
  // still turns the short way.
  const Quaternion q = Quaternion::FromAxisAngle({0, 0, 1}, kPi / 2);
  phx::Body* other = MakeKeyframed({});
  ApplyKeyframeVelocities({}, Quaternion{-q.x, -q.y, -q.z, -q.w}, 10.0f, other);
  EXPECT_NEAR(other->GetAngularVelocity().z, 15.708f, 1e-3f);

  // A difference below the threshold gives exactly no angular velocity.
  phx::Body* still = MakeKeyframed({});
  // A spin set beforehand shows that the zeros below are written by the call and are not just the
  // initial value.
  still->SetAngularVelocity({1, 0, 0, 0});
  ApplyKeyframeVelocities({}, Quaternion::FromAxisAngle({0, 1, 0}, 1e-7f), 10.0f, still);
  EXPECT_EQ(still->GetAngularVelocity().x, 0.0f);
  EXPECT_EQ(still->GetAngularVelocity().y, 0.0f);
  EXPECT_EQ(still->GetAngularVelocity().z, 0.0f);
  for (phx::Body* b : {body, other, still}) b->RemoveReference();
}

TEST(KeyframeVelocities, ToleranceIsPerComponent) {
  const float tol = phx::KeyframeVelocityTolerance;
  struct Case {
    Vector4 current;
    bool set;
  };
  // (A body never holds a velocity that is not a number: its setter refuses one.)
  const Case cases[] = {{{0.5f * tol, -0.5f * tol, tol, 0}, false},
                        {{0, 2 * tol, 0, 0}, true},
                        {{0, 0, -2 * tol, 0}, true}};
  for (const Case& c : cases) {
    phx::Body* body = MakeKeyframed({});
    body->SetLinearVelocity(c.current);
    // Clears what the setter above may have recorded, so that the checks see only the call under
    // test. A difference of exactly the tolerance leaves the velocity alone.
    body->record = {};
    ApplyKeyframeVelocities({}, Quaternion::Identity(), 60.0f, body);
    EXPECT_EQ(body->record.linearSet, c.set ? 1 : 0) << c.current.x << " " << c.current.y << " " << c.current.z;
    EXPECT_EQ(body->record.activated, c.set ? 1 : 0);
    body->RemoveReference();
  }
}

TEST(KeyframeVelocities, OneStepLandsOnTheTarget) {
  phx::WorldDesc desc;
  desc.gravity = {};
  auto* world = new phx::World(desc, phx::WorldVersion);
  // Centre of mass off the origin, so the turn moves the origin too.
  phx::Body* body = MakeKeyframed({1, 0, 0, 0}, {0.5f, 0.25f, -0.3f, 0});
  world->AddBody(body, 1);
  const float dt = 1.0f / 30;
  const Quaternion target = Quaternion::FromAxisAngle({0.3f, 1, 0.2f}, 0.7f);
  const Vector4 position{1.5f, -0.2f, 0.4f, 0};
  // The velocities hold for one step of the same dt; another step length would stop short of the
  // target or overshoot it.
  EXPECT_FALSE(ApplyKeyframeVelocities(position, target, 1.0f / dt, body));
  world->Step(dt);
  const phx::Transform& t = body->GetTransform();
  EXPECT_NEAR(t.position.x, position.x, 1e-5f);
  EXPECT_NEAR(t.position.y, position.y, 1e-5f);
  EXPECT_NEAR(t.position.z, position.z, 1e-5f);
  EXPECT_TRUE(Quaternion::NearlyEquals(t.rotation, target, 1e-5f));
  body->RemoveReference();
  world->RemoveReference();
}

TEST(KeyframePass, PlacesBodiesOverTheirLimitAndKeepsThemThere) {
  phx::WorldDesc desc;
  auto* world = new phx::World(desc, phx::WorldVersion);
  phx::Body* body = MakeKeyframed({});
  body->linearLimitCode = phx::EncodeVelocityLimit(1.0f);
  world->AddBody(body, 1);
  const Matrix4 target = Matrix4::FromQuaternionTranslation(Quaternion::FromAxisAngle({0, 1, 0}, 0.5f), {5, 0, 0});
  // 5 units in a sixtieth of a second is a speed of 300 against a limit of about 1, so the body is
  // placed and the call returns true.
  EXPECT_TRUE(KeyframeBodyToMatrix(body, target, 1.0f / 60));
  EXPECT_EQ(body->record.placed, 1);
  world->Step(1.0f / 60);
  EXPECT_NEAR(body->GetTransform().position.x, 5.0f, 1e-5f) << "no jump velocity carries it past";
  // Within the limit the body is driven, not placed; a step of 0 uses the
  // minimum step.
  const Matrix4 near = Matrix4::FromQuaternionTranslation(Quaternion::FromAxisAngle({0, 1, 0}, 0.5f), {5.01f, 0, 0});
  // 0.01 in a sixtieth of a second is 0.6 per second, within the limit. The entry with a null body
  // has to be skipped.
  const KeyframeTarget items[2] = {{body, near}, {nullptr, near}};
  EXPECT_EQ(RunKeyframePass(items, 2, 1.0f / 60), 0);
  EXPECT_EQ(body->record.placed, 1);
  // The world has not stepped since the pass, so the body is still 0.01 short of the target.
  EXPECT_TRUE(KeyframeBodyToMatrix(body, near, 0.0f)) << "0.01 in the minimum step is far over the limit";
  body->RemoveReference();
  world->RemoveReference();
}

}  // namespace
}  // namespace engine
