// Simulated parts on a triangle-mesh floor: a ragdoll of joined bodies
// that falls, lands and rests within its joint limits (uneven ranges too)
// and above the floor, fast thin bodies that stop on it, and a vehicle
// that accelerates, steers and stops on its ray-cast wheels.
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "platform/physics/physics_engine.h"

namespace engine {
namespace {

using namespace engine::phx;

// The w component is left out, so points and directions can be passed alike.
float Dot3(const Vector4& a, const Vector4& b) { return a.x * b.x + a.y * b.y + a.z * b.z; }
Vector4 Rot(const Quaternion& q, const Vector4& v) { return ToVector4(Quaternion::RotateVector(q, Vector4ToFloat3(v))); }

class PartsTest : public ::testing::Test {
 protected:
  PartsTest() : world(WorldDesc{}, WorldVersion) {
    // A 100 x 100 floor at y 0 of 4 x 4 squares, two triangles each.
    std::vector<float> v;
    std::vector<uint32_t> idx;
    // Counts vertices, not squares: 26 per side make 25 squares of 4, from -50 to 50.
    const uint32_t side = 26;
    for (uint32_t z = 0; z < side; ++z)
      for (uint32_t x = 0; x < side; ++x) v.insert(v.end(), {x * 4.0f - 50, 0, z * 4.0f - 50});
    for (uint32_t z = 0; z + 1 < side; ++z)
      for (uint32_t x = 0; x + 1 < side; ++x) {
        const uint32_t i = z * side + x;
        // The corner order makes both triangles face up: for the first, (0,0,4) x (4,0,0) points
        // along +y. Swapping two indices would turn a face downwards.
        idx.insert(idx.end(), {i, i + side, i + 1, i + 1, i + side, i + side + 1});
      }
    BodyDesc d;
    d.shape = new MeshShape(v.data(), static_cast<int32_t>(v.size() / 3), idx.data(), static_cast<int32_t>(idx.size() / 3));
    d.motionType = MotionFixed;
    auto* floor = new Body(d);
    // Drops the creating reference; the body keeps the shape alive from here, as the world does
    // for the floor below.
    d.shape->RemoveReference();
    world.AddBody(floor, 0);
    floor->RemoveReference();
  }
  // Actions go before bodies, since a vehicle works on its chassis. Both loops end only because
  // each removal shortens the list.
  ~PartsTest() override {
    while (!world.actions.empty()) world.RemoveAction(world.actions.back());
    while (!world.bodies.empty()) world.RemoveBody(world.bodies.back());
  }
  void Run(float seconds) {
    // Rounded rather than cut off, so a product that falls just below a whole number doesn't lose
    // a step. Run(2.0f) makes 120 steps.
    for (int i = 0; i < static_cast<int>(std::lround(seconds * 60)); ++i) world.Step(1.0f / 60);
  }
  World world;
};

// The swing (between the twist axes) and twist (about them) of a joint.
void JointAngles(const Constraint& c, float* swing, float* twist) {
  // A joint frame is stored relative to its body, so the body's rotation is applied on the left to
  // bring it into the world. The frame's x is the twist axis.
  const Quaternion a = Quaternion::Multiply(c.bodyA->GetTransform().rotation, c.data.frameA.rotation);
  const Quaternion b = Quaternion::Multiply(c.bodyB->GetTransform().rotation, c.data.frameB.rotation);
  const Vector4 xa = Rot(a, {1, 0, 0, 0}), xb = Rot(b, {1, 0, 0, 0});
  *swing = std::acos(std::fmin(std::fmax(Dot3(xa, xb), -1.0f), 1.0f));
  // The second frame as seen from the first; its x and w parts alone carry the turn about the
  // twist axis.
  const Quaternion rel = Quaternion::Multiply(Quaternion::Conjugate(a), b);
  *twist = 2.0f * std::atan2(rel.x, rel.w);
  // Doubling atan2 gives up to 2 pi either way, because q and -q are the same rotation. With x
  // -0.1 and w -1 the result is about -6.08, which wraps to the true 0.20.
  if (*twist > 3.14159265f) *twist -= 6.2831853f;
  if (*twist < -3.14159265f) *twist += 6.2831853f;
}

// Dropped from 2 m at several tips and turns: it lands on its side, its
// head, its back and nearly upright.
TEST_F(PartsTest, ARagdollDroppedFromTwoMetresRestsWithinItsLimits) {
  PhysicsAsset asset;
  ASSERT_TRUE(asset.Parse(
      "body pelvis box 0.15 0.1 0.1 0 2.0 0 8\n"
      "body chest box 0.18 0.15 0.1 0 2.3 0 10\n"
      "body head sphere 0.11 0 2.6 0 4\n"
      "body thigh_l box 0.07 0.2 0.07 -0.1 1.7 0 5\n"
      "body thigh_r box 0.07 0.2 0.07 0.1 1.7 0 5\n"
      "body arm_l box 0.2 0.06 0.06 -0.4 2.35 0 3\n"
      "constraint pelvis chest 30 -10 10\n"
      "constraint chest head 40 -30 30\n"
      "constraint pelvis thigh_l 60 -5 5\n"
      "constraint pelvis thigh_r 60 -5 5\n"
      "constraint chest arm_l 80 -20 20\n"));
  struct Case {
    Vector4 axis;
    float angle;
  };
  const Case cases[] = {
      {{0, 0, 1, 0}, 0.5f}, {{0, 0, 1, 0}, 0.2f},  {{0, 0, 1, 0}, 1.3f},
      {{1, 0, 0, 0}, 0.8f}, {{1, 0, 1, 0}, 2.2f},  {{0.3f, 1, 0.2f, 0}, 3.0f},
  };
  for (const Case& tc : cases) {
    SCOPED_TRACE(testing::Message() << "tipped " << tc.angle << " about " << tc.axis.x << " " << tc.axis.y << " "
                                    << tc.axis.z);
    PhysicsModelInstance* ragdoll = asset.CreateInstance();
    // One for each constraint line of the asset. A lost joint would otherwise pass unnoticed, as
    // the limits are checked only on the joints present.
    ASSERT_EQ(ragdoll->constraints.size(), 5u);
    Transform tip;
    // The table's axes aren't all of unit length ({1, 0, 1} is 1.41 long), and a rotation built
    // from an axis and angle needs a unit axis.
    const float len = std::sqrt(Dot3(tc.axis, tc.axis));
    tip.rotation = Quaternion::FromAxisAngle({tc.axis.x / len, tc.axis.y / len, tc.axis.z / len}, tc.angle);
    // Turned about a point 2 m up, so that every case falls from 2 m.
    const Vector4 centre{0, 2, 0, 0};
    // Keeps the centre where it is: a point p goes to R p + centre - R centre, which for p =
    // centre is the centre itself.
    tip.position = centre - Rot(tip.rotation, centre);
    ragdoll->SetTransform(tip);
    ragdoll->AddToWorld(&world);
    // How far the joints are past their limits now.
    auto excess = [&] {
      // Starting from 0 means joints inside their limits report 0, not a negative margin.
      float worst = 0;
      for (const Constraint* c : ragdoll->constraints) {
        float swing, twist;
        JointAngles(*c, &swing, &twist);
        worst = std::fmax(worst, swing - c->data.coneLimit);
        // Half the width of the range is allowed to each side, which matches the limits because
        // every twist range in this asset is centred on zero: -10 to 10 allows 10 degrees. A range
        // of -40 to 10 would be measured as 25 either way.
        worst = std::fmax(worst, std::fabs(twist) - 0.5f * (c->data.twistMax - c->data.twistMin));
      }
      return worst;
    };
    float worstLimitExcess = 0;
    float lowest = 10;
    for (int i = 0; i < 300; ++i) {
      world.Step(1.0f / 60);
      // Sampled after every step, since a joint that gives way on impact may be back within its
      // limits by the end.
      worstLimitExcess = std::fmax(worstLimitExcess, excess());
      for (Body* b : ragdoll->bodies) {
        Vector4 lo, hi;
        QueryWorld::BodyBounds(*b, &lo, &hi);
        lowest = std::fmin(lowest, lo.y);
      }
    }
    EXPECT_LT(excess(), 0.03f) << "at rest every joint is within its limits";
    EXPECT_LT(worstLimitExcess, 0.02f) << "the limits hold through the impact";
    EXPECT_GT(lowest, -0.01f) << "no part sinks more than 1 cm into the floor, at any step";
    for (Body* b : ragdoll->bodies) {
      SCOPED_TRACE(b->name);
      EXPECT_LT(b->GetTransform().position.y, 0.6f) << "it came down";
      EXPECT_LT(std::sqrt(Dot3(b->GetLinearVelocity(), b->GetLinearVelocity())), 0.05f) << "and rests";
      EXPECT_FALSE(b->IsActive()) << "asleep";
    }
    // The ragdoll leaves before the next case, so each one falls on a bare floor. The reference
    // from CreateInstance is released last.
    ragdoll->RemoveFromWorld();
    ragdoll->RemoveReference();
  }
}

// Free bodies that move further than their own thickness in a step stop
// on the floor's surface instead of sinking into it for a step: a plank
// falling flat, a box falling on its corner and a small ball.
TEST_F(PartsTest, FastThinBodiesStopAtTheFloor) {
  struct Case {
    const char* what;
    Shape* shape;
    Quaternion turn;
  };
  // Each shape is created with the table and released in the loop once its body holds it. The
  // box's angle is acos(1/sqrt(3)), about 54.7 degrees, between a cube's face normal and its
  // diagonal, so a corner points straight down.
  const Case cases[] = {
      {"plank", new BoxShape({0.5f, 0.02f, 0.5f, 0}), Quaternion{}},
      {"box on its corner", new BoxShape({0.2f, 0.2f, 0.2f, 0}),
       Quaternion::FromAxisAngle({0.7071f, 0, 0.7071f}, 0.9553f)},
      {"ball", new SphereShape(0.03f), Quaternion{}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    BodyDesc d;
    d.shape = c.shape;
    d.mass = 2;
    // A fall from 6 m ends at nearly 11 m/s, about 0.18 m per step against a plank 0.04 thick. The
    // centre comes down inside one triangle, as the nearest diagonal runs along x + z = 0.
    d.transform.position = {0.3f, 6, 0.7f, 0};
    d.transform.rotation = c.turn;
    auto* body = new Body(d);
    c.shape->RemoveReference();
    world.AddBody(body, 1);
    float lowest = 10;
    for (int i = 0; i < 120; ++i) {
      world.Step(1.0f / 60);
      Vector4 lo, hi;
      QueryWorld::BodyBounds(*body, &lo, &hi);
      // The minimum over all steps catches a body that sinks in and is pushed out again, which its
      // final position would hide.
      lowest = std::fmin(lowest, lo.y);
    }
    EXPECT_GT(lowest, -0.01f);
    // Needed beside the depth check, which a body that never fell would pass too.
    EXPECT_LT(body->GetTransform().position.y, 0.5f) << "it came down";
    world.RemoveBody(body);
    body->RemoveReference();
  }
}

TEST(JointLimits, UnevenRangesKeepTheirEnds) {
  WorldDesc desc;
  // Without gravity only the spin set in the loop drives the arm, so the angle reached is the
  // limit's doing.
  desc.gravity = {0, 0, 0, 0};
  World world(desc, WorldVersion);
  auto add = [&](uint8_t motion, const Vector4& at) {
    BodyDesc d;
    d.shape = new BoxShape({0.2f, 0.1f, 0.1f, 0});
    d.motionType = motion;
    d.mass = 2;
    d.transform.position = at;
    auto* body = new Body(d);
    d.shape->RemoveReference();
    world.AddBody(body, 0);
    body->RemoveReference();
    return body;
  };
  Body* post = add(MotionFixed, {0, 1, 0, 0});
  // The two boxes meet at x 0.2, where the joint is anchored below.
  Body* arm = add(MotionDynamic, {0.4f, 1, 0, 0});
  constexpr float degrees = 3.14159265f / 180;
  struct Case {
    const char* what;
    Vector4 spin;  // about the world's axes
    bool twist;    // the twist (x) is measured, else the plane's swing (y)
    float end;     // where the joint stops, degrees
  };
  const Case cases[] = {
      {"twist down to its lower end", {-3, 0, 0, 0}, true, -40},
      {"twist up to its upper end", {3, 0, 0, 0}, true, 10},
      {"plane swing to one end", {0, 3, 0, 0}, false, 50},
      {"plane swing to the other", {0, -3, 0, 0}, false, -20},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // The arm is reused and the last case left it turned against a limit. It has to be reset
    // before SetFromWorldFrames, which takes the current placements as the joint's zero angle.
    Transform at;
    at.position = {0.4f, 1, 0, 0};
    arm->SetTransform(at);
    arm->SetLinearVelocity({0, 0, 0, 0});
    arm->SetAngularVelocity({0, 0, 0, 0});
    ConeTwistData data;
    data.SetFromWorldFrames(post->GetTransform(), arm->GetTransform(), {0.2f, 1, 0, 0}, {1, 0, 0, 0}, {0, 1, 0, 0});
    // Narrower than the 50 degrees expected of one plane swing, so that case also shows that the
    // plane's own range bounds the swing about y, not the cone.
    data.coneLimit = 30 * degrees;
    data.twistMin = -40 * degrees;
    data.twistMax = 10 * degrees;
    data.planeMin = -20 * degrees;
    data.planeMax = 50 * degrees;
    auto* joint = new Constraint(post, arm, data);
    world.AddConstraint(joint);
    float reached = 0;
    for (int i = 0; i < 120; ++i) {
      // Driven on against the limit all the way.
      arm->SetAngularVelocity(c.spin);
      world.Step(1.0f / 60);
      const Quaternion rel = Quaternion::Multiply(Quaternion::Conjugate(Quaternion::Multiply(post->GetTransform().rotation, data.frameA.rotation)),
                                                  Quaternion::Multiply(arm->GetTransform().rotation, data.frameB.rotation));
      // Enough for a turn about a single axis: at -40 degrees x is -0.342 and w 0.940, which gives
      // -40 back.
      const float angle = 2.0f * std::atan2(c.twist ? rel.x : rel.y, rel.w) / degrees;
      // Keeps the signed angle furthest from zero, so overshoot counts as well: of -38, -41 and
      // -40 it keeps -41. Unhindered, 3 rad/s would add almost 3 degrees a step.
      if (std::fabs(angle) > std::fabs(reached)) reached = angle;
    }
    EXPECT_NEAR(reached, c.end, 2.0f);
    // Otherwise the next case's arm would be held by two joints at once.
    world.RemoveConstraint(joint);
    joint->RemoveReference();
  }
  while (!world.bodies.empty()) world.RemoveBody(world.bodies.back());
}

TEST_F(PartsTest, AVehicleAcceleratesSteersAndStops) {
  BodyDesc d;
  d.shape = new BoxShape({0.9f, 0.3f, 2.0f, 0});
  d.motionType = MotionDynamic;
  d.mass = 100;
  d.transform.position = {0, 0.8f, 0, 0};
  d.localCenterOfMass = {0, -0.25f, 0, 0};  // low, as a car's
  auto* chassis = new Body(d);
  d.shape->RemoveReference();
  world.AddBody(chassis, 1);
  auto* vehicle = new Vehicle(chassis);
  chassis->RemoveReference();
  vehicle->data.axes[0] = {1, 0, 0, 0};
  vehicle->data.axes[1] = {0, 1, 0, 0};
  vehicle->data.axes[2] = {0, 0, 1, 0};
  // The per-wheel lists below share this order and length: the two wheels at z 1.4 come first, and
  // they are the ones that steer. Adding a wheel means extending every list.
  vehicle->data.wheels.assign(4, {});
  for (auto& w : vehicle->data.wheels) {
    w.radius = 0.35f;
    w.values[0] = 1.5f;
  }
  vehicle->parts.maxSteeringAngle = 0.6f;
  vehicle->parts.maxTorque = 150;
  vehicle->parts.steers = {1, 1, 0, 0};
  vehicle->parts.torqueShares = {0.25f, 0.25f, 0.25f, 0.25f};
  vehicle->parts.hardpoints = {{-0.8f, -0.2f, 1.4f, 0}, {0.8f, -0.2f, 1.4f, 0}, {-0.8f, -0.2f, -1.4f, 0}, {0.8f, -0.2f, -1.4f, 0}};
  vehicle->parts.suspensionDirections.assign(4, {0, -1, 0, 0});
  vehicle->wheelStates.assign(4, {});
  // Called with all the lists filled and before the vehicle joins the world.
  vehicle->Init();
  world.AddAction(vehicle);
  vehicle->RemoveReference();
  // The height of the chassis's own up axis: 1 when level, 0 on its side. The 0.9 asked for below
  // allows a tilt of about 26 degrees.
  auto up = [&] { return Rot(chassis->GetTransform().rotation, {0, 1, 0, 0}).y; };
  auto heading = [&] {
    // The angle of the forward axis in the floor plane: 0 along +z, growing towards +x.
    const Vector4 f = Rot(chassis->GetTransform().rotation, {0, 0, 1, 0});
    return std::atan2(f.x, f.z);
  };
  Run(1.0f);  // settles on its springs
  // The hardpoint's depth below the origin, the wheel radius and the suspension length add up to
  // 0.7.
  EXPECT_NEAR(chassis->GetTransform().position.y, 0.2f + 0.35f + 0.15f, 0.1f) << "riding at half travel";
  EXPECT_NEAR(vehicle->wheelStates[0].suspensionLength, 0.15f, 0.05f);

  // Inputs stay as set through every step of the following runs, until they are changed.
  vehicle->input.throttle = 1;
  Run(2.0f);
  EXPECT_GT(vehicle->speed, 3.0f);
  EXPECT_GT(chassis->GetTransform().position.z, 3.0f);
  EXPECT_NEAR(heading(), 0.0f, 0.05f) << "straight ahead";
  // In radians; at a radius of 0.35 this is 3.5 m of rolling.
  EXPECT_GT(vehicle->wheelStates[2].spinAngle, 10.0f) << "the wheels roll";

  vehicle->input.steering = 0.5f;
  vehicle->input.throttle = 0.3f;
  Run(2.0f);
  EXPECT_GT(heading(), 0.5f) << "turned towards +x";
  EXPECT_GT(up(), 0.9f) << "upright";

  vehicle->input.steering = 0;
  // No brake is applied here, so the vehicle has to come to rest with the throttle released.
  vehicle->input.throttle = 0;
  Run(5.0f);
  EXPECT_LT(std::fabs(vehicle->speed), 0.1f) << "stopped";
  EXPECT_GT(up(), 0.9f);
  // With its underside on the floor the chassis would sit at 0.3, its half height, so 0.4 tells
  // riding from lying.
  EXPECT_GT(chassis->GetTransform().position.y, 0.4f) << "still on its wheels";
}

}  // namespace
}  // namespace engine
