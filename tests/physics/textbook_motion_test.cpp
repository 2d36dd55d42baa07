// Bodies through the world against the mechanics a textbook gives: a drop's
// time and speed, slopes sliding or holding by their friction, head-on
// collisions keeping momentum, bounces keeping their ratio, a body on a
// frictionless plane keeping its speed. Each case is stepped at 1/60 s and
// read back as a program would.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <functional>
#include <string>
#include <vector>

#include "platform/physics/physics_engine.h"

namespace engine {
namespace {

using namespace engine::phx;

constexpr float Dt = 1.0f / 60;
constexpr float G = 9.8f;

class TextbookScene {
 public:
  explicit TextbookScene(const Vector4& gravity = {0, -G, 0, 0}) : world_(Desc(gravity), WorldVersion) {}
  ~TextbookScene() {
    while (!world_.bodies.empty()) world_.RemoveBody(world_.bodies.back());
  }
  TextbookScene(const TextbookScene&) = delete;
  TextbookScene& operator=(const TextbookScene&) = delete;

  Body* Add(Shape* shape, uint8_t motion, const Vector4& at, float mass = 1.0f,
            const Quaternion& turn = Quaternion{}) {
    BodyDesc d;
    d.shape = shape;
    d.motionType = motion;
    d.mass = motion == MotionDynamic ? mass : 0.0f;
    d.transform.position = at;
    d.transform.rotation = turn;
    auto* body = new Body(d);
    shape->RemoveReference();
    world_.AddBody(body, 1);
    body->RemoveReference();
    return body;
  }
  // A fixed floor whose top face passes through `top`, turned by `turn`.
  Body* Floor(const Quaternion& turn = Quaternion{}, float friction = 0.5f, float restitution = 0.0f) {
    const Vector4 down = Rotate(turn, {0, -0.5f, 0, 0});
    Body* floor = Add(new BoxShape({50, 0.5f, 50, 0}), MotionFixed, down, 0, turn);
    floor->surfaceValueA = friction;
    floor->surfaceValueB = restitution;
    return floor;
  }
  void Step(int steps = 1) {
    for (int i = 0; i < steps; ++i) world_.Step(Dt);
  }
  World& world() { return world_; }

  static Vector4 Rotate(const Quaternion& q, const Vector4& v) {
    // v + 2w (u x v) + 2 u x (u x v)
    const float ux = q.x, uy = q.y, uz = q.z, w = q.w;
    const float cx = uy * v.z - uz * v.y, cy = uz * v.x - ux * v.z, cz = ux * v.y - uy * v.x;
    const float dx = uy * cz - uz * cy, dy = uz * cx - ux * cz, dz = ux * cy - uy * cx;
    return {v.x + 2 * (w * cx + dx), v.y + 2 * (w * cy + dy), v.z + 2 * (w * cz + dz), 0};
  }

 private:
  static WorldDesc Desc(const Vector4& gravity) {
    WorldDesc d;
    d.gravity = gravity;
    return d;
  }
  World world_;
};


// A 10 m drop meets the floor when free fall says and as fast.
void DropLandsOnTimeAndAtItsSpeed() {
  TextbookScene scene;
  scene.Floor();
  const float h = 10.0f, r = 0.5f;
  Body* ball = scene.Add(new SphereShape(r), MotionDynamic, {0, r + h, 0, 0});
  float before = 0;
  int landed = -1;
  for (int step = 1; step <= 240 && landed < 0; ++step) {
    const float vy = ball->GetLinearVelocity().y;
    scene.Step();
    if (ball->GetLinearVelocity().y > vy) {
      landed = step;
      before = -vy;
    }
  }
  ASSERT_GT(landed, 0) << "never landed";
  // The step that met the floor ends within one step of the contact.
  EXPECT_NEAR(landed * Dt, std::sqrt(2 * h / G), Dt) << "landed in step " << landed;
  // The speed it brought into the step the floor stopped it in.
  EXPECT_NEAR(before, std::sqrt(2 * G * h), 0.02f * std::sqrt(2 * G * h));
}

// A 1 m box resting on a 30-degree slope slides by g (sin - mu cos) when
// its friction is below the slope's tangent, and stays put above it.
void BoxOnASlope(float mu) {
  const float angle = kPi / 6;
  TextbookScene scene;
  const Quaternion tilt = Quaternion::FromAxisAngle({0, 0, 1}, angle);
  scene.Floor(tilt, 1.0f);  // friction combines by product: the box's own is the pair's
  Body* box = scene.Add(new BoxShape({0.5f, 0.5f, 0.5f, 0}), MotionDynamic,
                        TextbookScene::Rotate(tilt, {0, 0.5f, 0, 0}), 1.0f, tilt);
  box->surfaceValueA = mu;
  scene.Step(30);
  const Vector4 start = box->GetTransform().position;
  const float v0 = Length(box->GetLinearVelocity());
  scene.Step(60);
  const float travelled = Length(box->GetTransform().position - start);
  const float expected = G * (std::sin(angle) - mu * std::cos(angle));
  if (expected > 0) {
    // s = v0 t + a t^2 / 2 over the second.
    EXPECT_NEAR(2 * (travelled - v0), expected, 0.1f * expected) << "travelled " << travelled << " m";
    EXPECT_TRUE(box->IsActive()) << "a sliding box never sleeps";
  } else {
    EXPECT_LT(travelled, 0.01f);
  }
}

// 1 kg at +2 m/s meets 3 kg at -1 m/s without gravity: the momentum (-1
// kg m/s) holds exactly, and the two part by their restitution (their
// product is the pair's): -2.5 and 0.5 m/s elastic, -0.25 both inelastic.
void HeadOn(float restitution, float light, float heavy) {
  TextbookScene scene({0, 0, 0, 0});
  Body* a = scene.Add(new SphereShape(0.5f), MotionDynamic, {-2, 0, 0, 0}, 1.0f);
  Body* b = scene.Add(new SphereShape(0.5f), MotionDynamic, {2, 0, 0, 0}, 3.0f);
  for (Body* body : {a, b}) {
    body->surfaceValueA = 0;
    body->surfaceValueB = std::sqrt(restitution);
  }
  a->SetLinearVelocity({2, 0, 0, 0});
  b->SetLinearVelocity({-1, 0, 0, 0});
  scene.Step(180);
  const float va = a->GetLinearVelocity().x, vb = b->GetLinearVelocity().x;
  EXPECT_NEAR(1.0f * va + 3.0f * vb, -1.0f, 1e-4f);
  EXPECT_NEAR(va, light, 0.01f * std::fabs(light));
  EXPECT_NEAR(vb, heavy, 0.01f * std::fabs(heavy));
}

// A ball bounces back to e^2 of the height it fell from, bounce after
// bounce (e the product of the ball's and the floor's restitution).
void Bounces(float ball, float floor) {
  TextbookScene scene;
  scene.Floor(Quaternion{}, 0.5f, floor);
  const float r = 0.5f, drop = 4.0f;
  Body* body = scene.Add(new SphereShape(r), MotionDynamic, {0, r + drop, 0, 0});
  body->surfaceValueB = ball;
  std::vector<float> apexes{drop};
  bool rising = false;
  float top = 0;
  for (int step = 0; step < 1200 && apexes.size() < 4; ++step) {
    scene.Step();
    const float vy = body->GetLinearVelocity().y;
    if (!rising && vy > 0.01f) {
      rising = true;
      top = 0;
    }
    if (rising) top = std::max(top, body->GetTransform().position.y - r);
    if (rising && vy < 0) {
      rising = false;
      apexes.push_back(top);
    }
  }
  const float e2 = ball * floor * ball * floor;
  ASSERT_EQ(apexes.size(), 4u) << "stopped bouncing";
  for (size_t i = 1; i < apexes.size(); ++i) {
    EXPECT_NEAR(apexes[i] / apexes[i - 1], e2, 0.05f * e2) << "bounce " << i;
  }
}

// Pushed along a frictionless plane once it lies asleep there, a body
// keeps its speed for 10 s: nothing puts it to sleep or wears it down,
// also below the speeds Bullet counts towards sleep.
void CoastsOnAFrictionlessPlane(bool ball, float speed) {
  TextbookScene scene;
  scene.Floor(Quaternion{}, 0.0f);
  Shape* shape = ball ? static_cast<Shape*>(new SphereShape(0.5f)) : new BoxShape({0.5f, 0.5f, 0.5f, 0});
  Body* body = scene.Add(shape, MotionDynamic, {0, 0.5f, 0, 0});
  body->surfaceValueA = 0;
  scene.Step(60);
  body->SetLinearVelocity({speed, 0, 0, 0});
  const float x0 = body->GetTransform().position.x;
  scene.Step(600);
  EXPECT_NEAR(body->GetLinearVelocity().x, speed, 0.01f * speed);
  EXPECT_NEAR(body->GetTransform().position.x - x0, 10 * speed, 0.1f * speed);
}

struct TextbookCase {
  const char* name;
  std::function<void()> run;
};

class TextbookMotion : public ::testing::TestWithParam<TextbookCase> {};

TEST_P(TextbookMotion, HoldsWithinItsTolerance) { GetParam().run(); }

INSTANTIATE_TEST_SUITE_P(
    Cases, TextbookMotion,
    ::testing::Values(TextbookCase{"DropOf10m", DropLandsOnTimeAndAtItsSpeed},
                      TextbookCase{"SlopeFriction0", [] { BoxOnASlope(0.0f); }},
                      TextbookCase{"SlopeFriction03", [] { BoxOnASlope(0.3f); }},
                      TextbookCase{"SlopeFriction07", [] { BoxOnASlope(0.7f); }},
                      TextbookCase{"HeadOnElastic", [] { HeadOn(1.0f, -2.5f, 0.5f); }},
                      TextbookCase{"HeadOnInelastic", [] { HeadOn(0.0f, -0.25f, -0.25f); }},
                      TextbookCase{"BallOf05OnFloorOf1", [] { Bounces(0.5f, 1.0f); }},
                      TextbookCase{"BallOf09OnFloorOf09", [] { Bounces(0.9f, 0.9f); }},
                      TextbookCase{"BoxCoastingAt3", [] { CoastsOnAFrictionlessPlane(false, 3.0f); }},
                      TextbookCase{"BallCoastingAt3", [] { CoastsOnAFrictionlessPlane(true, 3.0f); }},
                      TextbookCase{"BoxCoastingAt05", [] { CoastsOnAFrictionlessPlane(false, 0.5f); }}),
    [](const ::testing::TestParamInfo<TextbookCase>& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace engine
