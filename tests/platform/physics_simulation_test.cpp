// The world's simulation: stacks that stand, bodies that bounce, slide and
// sleep by their materials, the contact events of the pairs that touch, and
// the layer filter and system groups deciding which pairs do.
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "platform/physics/physics_engine.h"

namespace engine {
namespace {

using namespace engine::phx;

class SimulationTest : public ::testing::Test {
 protected:
  SimulationTest() : world(WorldDesc{}, WorldVersion) {}
  ~SimulationTest() override {
    while (!world.bodies.empty()) world.RemoveBody(world.bodies.back());
  }

  Body* AddDynamic(Shape* shape, const Vector4& at, float mass = 1.0f) {
    BodyDesc d;
    d.shape = shape;
    d.motionType = MotionDynamic;
    d.mass = mass;
    d.transform.position = at;
    auto* body = new Body(d);
    shape->RemoveReference();
    world.AddBody(body, 1);
    body->RemoveReference();
    return body;
  }

  void Run(float seconds) {
    const int steps = static_cast<int>(std::lround(seconds * 60.0f));
    for (int i = 0; i < steps; ++i) world.Step(1.0f / 60);
  }

  World world;
};

TEST_F(SimulationTest, AStackOfTenBoxesStandsAndSleeps) {
  AddStaticBox(&world, {0, -0.5f, 0}, {20, 0.5f, 20});
  std::vector<Body*> boxes;
  for (int i = 0; i < 10; ++i) boxes.push_back(AddDynamic(new BoxShape({0.5f, 0.5f, 0.5f, 0}), {0, 0.5f + i * 1.0f, 0, 0}));
  const Vector4 start = boxes.back()->GetTransform().position;
  Run(10.0f);
  const Vector4 end = boxes.back()->GetTransform().position;
  const float moved = std::sqrt((end.x - start.x) * (end.x - start.x) + (end.y - start.y) * (end.y - start.y) +
                                (end.z - start.z) * (end.z - start.z));
  EXPECT_LT(moved, 0.01f);
  for (Body* b : boxes) EXPECT_FALSE(b->IsActive()) << "a standing stack goes to sleep";
}

TEST_F(SimulationTest, MaterialsBounceAndSlide) {
  struct Case {
    const char* what;
    float restitution, friction;
    bool bounces, slides;
  };
  const Case cases[] = {
      {"dead ball", 0.0f, 0.5f, false, false},
      {"lively ball", 0.9f, 0.5f, true, false},
      {"box on ice", 0.0f, 0.0f, false, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    while (!world.bodies.empty()) world.RemoveBody(world.bodies.back());
    // A floor tilted by 0.3 radians about z for the slide, a level one for
    // the drop.
    Body* floor = AddStaticBox(&world, {0, -0.5f, 0}, {20, 0.5f, 20});
    floor->surfaceValueA = c.friction;
    floor->surfaceValueB = c.restitution;
    Body* body;
    if (c.slides) {
      Transform tilt;
      tilt.rotation = Quaternion::FromAxisAngle({0, 0, 1}, 0.3f);
      tilt.position = {0, -0.5f, 0, 0};
      floor->SetTransform(tilt);
      body = AddDynamic(new BoxShape({0.5f, 0.5f, 0.5f, 0}), {0, 0.6f, 0, 0});
      Transform t = body->GetTransform();
      t.rotation = tilt.rotation;
      body->SetTransform(t);
    } else {
      body = AddDynamic(new SphereShape(0.5f), {0, 3, 0, 0});
    }
    body->surfaceValueA = c.friction;
    body->surfaceValueB = c.restitution;
    float highestAfterLanding = -1;
    bool landed = false;
    for (int i = 0; i < 180; ++i) {
      world.Step(1.0f / 60);
      const Vector4 v = body->GetLinearVelocity();
      if (!landed && v.y > -0.01f && i > 10) landed = true;
      if (landed) highestAfterLanding = std::fmax(highestAfterLanding, body->GetTransform().position.y);
    }
    EXPECT_EQ(highestAfterLanding > 1.5f, c.bounces);
    EXPECT_EQ(std::fabs(body->GetTransform().position.x) > 1.0f, c.slides);
  }
}

struct EventLog : ContactListener {
  void ContactPointAdded(const ContactPointEvent& e) override {
    ++begun;
    normal = e.normal;
    speed = e.speed;
    first = e.a->RootBody();
  }
  void ContactProcess(ContactEvent&) override { ++lasting; }
  void ContactRemoved() override { ++ended; }
  int begun = 0, lasting = 0, ended = 0;
  Vector4 normal;
  float speed = 0;
  Body* first = nullptr;
};

TEST_F(SimulationTest, TouchingPairsBeginLastAndEnd) {
  Body* floor = AddStaticBox(&world, {0, -0.5f, 0}, {20, 0.5f, 20});
  Body* ball = AddDynamic(new SphereShape(0.5f), {0, 1.5f, 0, 0});
  EventLog log;
  ball->AddContactListener(&log);
  Run(1.0f);
  EXPECT_EQ(log.begun, 1);
  EXPECT_GT(log.lasting, 10);
  EXPECT_EQ(log.ended, 0);
  EXPECT_EQ(log.first, floor) << "the body that joined first is the first of the pair";
  EXPECT_NEAR(log.normal.y, 1.0f, 1e-3f) << "from the floor towards the ball";
  // Falling 1 m reaches 4.4 m/s; the speed is the closing one.
  EXPECT_NEAR(log.speed, 4.4f, 0.3f);
  Transform away = ball->GetTransform();
  away.position.y = 10;
  ball->SetTransform(away);
  world.Step(1.0f / 60);
  EXPECT_EQ(log.ended, 1);
  ball->RemoveContactListener(&log);
}

TEST_F(SimulationTest, LayersAndSystemGroupsDecideWhatCollides) {
  auto* filter = new LayerFilter();
  filter->DisableLayerPair(1, 3);
  auto* list = new FilterList();
  list->Add(filter);
  world.SetCollisionFilter(list);
  list->RemoveReference();
  Body* floor = AddStaticBox(&world, {0, -0.5f, 0}, {20, 0.5f, 20});
  floor->filterWord = 1;
  struct Case {
    const char* what;
    uint32_t word;
    bool falls;
  };
  const Case cases[] = {
      {"layer the floor meets", 2, false},
      {"layer the floor lets through", 3, true},
      {"same system group as the floor", (7u << 16) | 2, true},
  };
  std::vector<Body*> balls;
  for (size_t i = 0; i < 3; ++i) {
    balls.push_back(AddDynamic(new SphereShape(0.5f), {static_cast<float>(i) * 3, 1, 0, 0}));
    balls.back()->filterWord = cases[i].word;
  }
  floor->filterWord = (7u << 16) | 1;  // changed after joining: the next step follows
  Run(1.0f);
  for (size_t i = 0; i < 3; ++i) {
    SCOPED_TRACE(cases[i].what);
    EXPECT_EQ(balls[i]->GetTransform().position.y < -1.0f, cases[i].falls);
  }
  while (!world.bodies.empty()) world.RemoveBody(world.bodies.back());
  world.SetCollisionFilter(nullptr);
  delete filter;
}

TEST_F(SimulationTest, BodiesAddedAsleepWaitAndImpulsesTurnThroughTheInertia) {
  Body* resting = AddDynamic(new SphereShape(0.5f), {0, 5, 0, 0});
  world.RemoveBody(resting);
  BodyDesc d;
  d.shape = new SphereShape(0.5f);
  d.transform.position = {0, 5, 0, 0};
  auto* asleep = new Body(d);
  d.shape->RemoveReference();
  world.AddBody(asleep, 0);
  Run(0.5f);
  EXPECT_FLOAT_EQ(asleep->GetTransform().position.y, 5.0f);
  asleep->Activate();
  Run(0.5f);
  EXPECT_LT(asleep->GetTransform().position.y, 4.0f);
  // A solid sphere of mass 1 and radius 0.5 has inertia 0.1: a unit
  // angular impulse turns it at 10 rad/s.
  asleep->SetAngularVelocity({});
  asleep->ApplyAngularImpulse({0, 1, 0, 0});
  EXPECT_NEAR(asleep->GetAngularVelocity().y, 10.0f, 1e-3f);
  asleep->RemoveReference();
}

}  // namespace
}  // namespace engine
