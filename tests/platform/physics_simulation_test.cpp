// The world's simulation: stacks that stand, bodies that bounce, slide and
// sleep by their materials, the contact events of the pairs that touch, and
// the layer filter and system groups deciding which pairs do.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstring>
#include <vector>

#include "engine/jobs/core_job.h"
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

float Apart(const Vector4& a, const Vector4& b) {
  return std::sqrt((a.x - b.x) * (a.x - b.x) + (a.y - b.y) * (a.y - b.y) + (a.z - b.z) * (a.z - b.z));
}

TEST_F(SimulationTest, AStackOfTenBoxesHoldsEveryBoxAtEveryStepAndSleeps) {
  AddStaticBox(&world, {0, -0.5f, 0}, {20, 0.5f, 20});
  std::vector<Body*> boxes;
  std::vector<Vector4> places;
  for (int i = 0; i < 10; ++i) {
    places.push_back({0, 0.5f + i * 1.0f, 0, 0});
    boxes.push_back(AddDynamic(new BoxShape({0.5f, 0.5f, 0.5f, 0}), places.back()));
  }
  float worst = 0;
  for (int step = 0; step < 600; ++step) {
    world.Step(1.0f / 60);
    for (size_t i = 0; i < boxes.size(); ++i) worst = std::max(worst, Apart(boxes[i]->GetTransform().position, places[i]));
  }
  EXPECT_LT(worst, 0.01f) << "the stack swayed";
  for (Body* b : boxes) EXPECT_FALSE(b->IsActive()) << "a standing stack goes to sleep";
}

// The first bounce of a ball dropped onto a floor returns to the square of
// the combined restitution (the product of the two) of the drop height,
// wherever in a step the ball meets the floor.
TEST_F(SimulationTest, ABounceReturnsTheRestitutionsShareOfTheDrop) {
  struct Case {
    float ball, floor, drop;
  };
  for (const Case& c : {Case{1, 1, 2}, Case{1, 1, 2.06f}, Case{0.5f, 1, 2}, Case{0.8f, 0.9f, 3.3f}, Case{1, 1, 0.7f}}) {
    SCOPED_TRACE(testing::Message() << c.ball << " on " << c.floor << " from " << c.drop);
    while (!world.bodies.empty()) world.RemoveBody(world.bodies.back());
    Body* floor = AddStaticBox(&world, {0, -0.5f, 0}, {20, 0.5f, 20});
    floor->surfaceValueB = c.floor;
    Body* ball = AddDynamic(new SphereShape(0.5f), {0, 0.5f + c.drop, 0, 0});
    ball->surfaceValueB = c.ball;
    bool rising = false;
    float top = 0;
    for (int step = 0; step < 600; ++step) {
      world.Step(1.0f / 60);
      const float vy = ball->GetLinearVelocity().y;
      if (!rising && vy > 0.01f) rising = true;
      if (rising) top = std::max(top, ball->GetTransform().position.y - 0.5f);
      if (rising && vy < 0) break;
    }
    const float wanted = c.ball * c.floor * c.ball * c.floor;
    EXPECT_NEAR(top / c.drop, wanted, 0.05f * wanted);
  }
}

// A pit of balls and boxes dropped in layers comes to rest and sleeps,
// and no body is flung out of it.
TEST_F(SimulationTest, APileSettlesAndSleeps) {
  AddStaticBox(&world, {0, -0.5f, 0}, {20, 0.5f, 20});
  AddStaticBox(&world, {1.75f, 1, 0}, {0.25f, 1, 2});
  AddStaticBox(&world, {-1.75f, 1, 0}, {0.25f, 1, 2});
  AddStaticBox(&world, {0, 1, 1.75f}, {2, 1, 0.25f});
  AddStaticBox(&world, {0, 1, -1.75f}, {2, 1, 0.25f});
  std::vector<Body*> pile;
  for (int layer = 0; layer < 4; ++layer) {
    for (int i = 0; i < 5; ++i) {
      for (int j = 0; j < 5; ++j) {
        const Vector4 at{-1.2f + i * 0.6f + 0.02f * layer, 0.5f + layer * 0.6f, -1.2f + j * 0.6f - 0.01f * i, 0};
        const float h = 0.12f + 0.01f * static_cast<float>((i * 7 + j * 3 + layer) % 6);
        Shape* shape = ((i + j + layer) & 1) == 0 ? static_cast<Shape*>(new BoxShape({h, h, h, 0})) : new SphereShape(h);
        pile.push_back(AddDynamic(shape, at));
      }
    }
  }
  float fastest = 0, risingLate = 0, asleepAt = -1;
  for (int step = 1; step <= 600 && asleepAt < 0; ++step) {
    world.Step(1.0f / 60);
    bool awake = false;
    for (Body* b : pile) {
      const Vector4 v = b->GetLinearVelocity();
      const float speed = std::sqrt(v.x * v.x + v.y * v.y + v.z * v.z);
      fastest = std::max(fastest, speed);
      if (step > 120 && v.y > 0) risingLate = std::max(risingLate, speed);
      awake = awake || b->IsActive();
    }
    if (!awake) asleepAt = static_cast<float>(step) / 60;
  }
  EXPECT_GT(asleepAt, 0.0f) << "still awake after 10 s";
  EXPECT_LT(risingLate, fastest) << "a body left the pile faster than any entered it";
  for (Body* b : pile) EXPECT_LT(std::fabs(b->GetTransform().position.x), 1.5f) << "inside the pit";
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

// A floor of two faces turned up. Thrown up at it from below, a ball meets
// a one-sided floor only once past it, and comes to rest on top; a
// two-sided floor stops it underneath. From above both hold it.
TEST_F(SimulationTest, AOneSidedFaceLetsABodyPassFromBehindOnly) {
  const struct {
    uint8_t oneSided;
    float startY, speedY;
    bool endsOnTop;
  } cases[] = {{1, -1.0f, 9.0f, true}, {0, -1.0f, 9.0f, false}, {1, 1.0f, 0.0f, true}, {0, 1.0f, 0.0f, true}};
  const float corners[] = {-4, 0, -4, -4, 0, 4, 4, 0, 4, 4, 0, -4};
  const uint32_t faces[] = {0, 1, 2, 0, 2, 3};  // counter-clockwise seen from above
  for (const auto& c : cases) {
    auto* mesh = new MeshShape(corners, 4, faces, 2);
    mesh->oneSided = c.oneSided;
    Vector4 up;
    ASSERT_TRUE(mesh->GetFaceHit(1, &up));
    EXPECT_NEAR(up.y, 1.0f, 1e-6f);
    EXPECT_FALSE(mesh->GetFaceHit(2, &up)) << "no third face";
    BodyDesc d;
    d.shape = mesh;
    d.motionType = MotionFixed;
    auto* floor = new Body(d);
    mesh->RemoveReference();
    world.AddBody(floor, 1);
    floor->RemoveReference();
    Body* ball = AddDynamic(new SphereShape(0.25f), {0, c.startY, 0, 0});
    ball->SetLinearVelocity({0, c.speedY, 0, 0});
    Run(4.0f);
    const float y = ball->GetTransform().position.y;
    if (c.endsOnTop) {
      EXPECT_NEAR(y, 0.25f, 0.05f) << int(c.oneSided) << " from " << c.startY;
    } else {
      EXPECT_LT(y, 0.0f) << int(c.oneSided) << " from " << c.startY;
    }
    while (!world.bodies.empty()) world.RemoveBody(world.bodies.back());
  }
}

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

// A scene of many islands, built the same in any world: balls and boxes
// resting on the floor one by one (more islands than the solver takes in
// one group), stacks of three, bodies thrown down fast enough for the
// look-ahead, combined shapes, and (`linked`) a joined pair and a keyframed
// platform that carries a row of boxes (one body in many islands).
void BuildManyIslands(World& world, bool linked) {
  AddStaticBox(&world, {15, -0.5f, 15}, {30, 0.5f, 30});
  const auto add = [&](Shape* shape, uint8_t motion, const Vector4& at) {
    BodyDesc d;
    d.shape = shape;
    d.motionType = motion;
    d.transform.position = at;
    auto* body = new Body(d);
    shape->RemoveReference();
    world.AddBody(body, 1);
    body->RemoveReference();
    return body;
  };
  for (int i = 0; i < 600; ++i) {
    const float x = static_cast<float>(i % 25) * 1.2f, z = static_cast<float>(i / 25) * 1.2f;
    switch (i % 6) {
      case 0:
      case 1:
        add(new SphereShape(0.4f), MotionDynamic, {x, 0.4f, z, 0});
        break;
      case 2:
        for (int k = 0; k < 3; ++k) add(new BoxShape({0.3f, 0.3f, 0.3f, 0}), MotionDynamic, {x, 0.3f + 0.6f * k, z, 0});
        break;
      case 3: {
        Body* thrown = add(new SphereShape(0.2f), MotionDynamic, {x, 3.0f, z, 0});
        thrown->SetLinearVelocity({0, -40, 0, 0});
        break;
      }
      case 4: {
        auto* combined = new CombinedShape(2);
        Transform left, right;
        left.position = {-0.25f, 0, 0, 0};
        right.position = {0.25f, 0, 0, 0};
        auto* part = new BoxShape({0.2f, 0.2f, 0.2f, 0});
        combined->AddInstance(part, left);
        combined->AddInstance(part, right);
        part->RemoveReference();
        add(combined, MotionDynamic, {x, 0.25f, z, 0});
        break;
      }
      default:
        add(new BoxShape({0.4f, 0.2f, 0.3f, 0}), MotionDynamic, {x, 0.6f + 0.1f * static_cast<float>(i % 4), z, 0});
        break;
    }
  }
  if (!linked) return;
  Body* platform = add(new BoxShape({8, 0.25f, 0.5f, 0}), MotionKeyframed, {10, 0.25f, 32, 0});
  platform->SetLinearVelocity({0.5f, 0, 0, 0});
  for (int k = 0; k < 10; ++k) add(new BoxShape({0.3f, 0.3f, 0.3f, 0}), MotionDynamic, {3.0f + 1.5f * k, 0.8f, 32, 0});
  Body* post = add(new BoxShape({0.2f, 0.5f, 0.2f, 0}), MotionDynamic, {5, 2, 36, 0});
  Body* arm = add(new BoxShape({0.5f, 0.1f, 0.1f, 0}), MotionDynamic, {5.7f, 2.5f, 36, 0});
  ConeTwistData data;
  data.SetFromWorldFrames(post->GetTransform(), arm->GetTransform(), {5.2f, 2.5f, 36, 0}, {1, 0, 0, 0}, {0, 1, 0, 0});
  data.coneLimit = 0.5f;
  data.twistMax = 0.3f;
  data.twistMin = -0.3f;
  auto* joint = new Constraint(post, arm, data);
  world.AddConstraint(joint);
  joint->RemoveReference();
}

bool SameBits(const Vector4& a, const Vector4& b) { return std::memcmp(&a, &b, 3 * sizeof(float)) == 0; }

// The step's stages on job workers give what the calling thread alone
// gives, to the bit, at every step: placements, speeds, sleep and the
// pairs in contact. Without keyframed bodies and joints the island pass
// takes its records on the workers too.
class ParallelStepTest : public ::testing::TestWithParam<bool> {};

TEST_P(ParallelStepTest, WorkersGiveTheCallingThreadsPlacementsToTheBit) {
  engine::ThreadPool pool("step workers", 4, 0, 256, -1, 0, false);
  World alone(WorldDesc{}, WorldVersion), shared(WorldDesc{}, WorldVersion);
  BuildManyIslands(alone, GetParam());
  BuildManyIslands(shared, GetParam());
  shared.SetStepWorkers(&pool, 0);
  // The program's per-thread set-up begins each part, wherever it runs.
  static std::atomic<int64_t> enters;
  enters = 0;
  shared.SetStepThreadEnter([] { enters.fetch_add(1); });
  ASSERT_EQ(alone.bodies.size(), shared.bodies.size());
  size_t touched = 0;
  for (int step = 0; step < 90; ++step) {
    alone.Step(1.0f / 60);
    shared.Step(1.0f / 60);
    for (size_t i = 0; i < alone.bodies.size(); ++i) {
      const Body& a = *alone.bodies[i];
      const Body& b = *shared.bodies[i];
      ASSERT_TRUE(SameBits(a.GetTransform().position, b.GetTransform().position)) << "body " << i << ", step " << step;
      ASSERT_EQ(std::memcmp(&a.GetTransform().rotation, &b.GetTransform().rotation, sizeof(Quaternion)), 0)
          << "body " << i << ", step " << step;
      ASSERT_TRUE(SameBits(a.GetLinearVelocity(), b.GetLinearVelocity())) << "body " << i << ", step " << step;
      ASSERT_TRUE(SameBits(a.GetAngularVelocity(), b.GetAngularVelocity())) << "body " << i << ", step " << step;
      ASSERT_EQ(a.IsActive(), b.IsActive()) << "body " << i << ", step " << step;
    }
    ASSERT_EQ(alone.touching.size(), shared.touching.size()) << "step " << step;
    const auto index = [](const World& w, const Body* body) {
      return std::find(w.bodies.begin(), w.bodies.end(), body) - w.bodies.begin();
    };
    for (size_t k = 0; k < alone.touching.size(); k += 37) {
      EXPECT_EQ(index(alone, alone.touching[k].first), index(shared, shared.touching[k].first));
      EXPECT_EQ(index(alone, alone.touching[k].second), index(shared, shared.touching[k].second));
    }
    touched = std::max(touched, alone.touching.size());
  }
  EXPECT_GT(touched, 600u) << "the scene rests its bodies on the floor";
  EXPECT_GE(enters.load(), 90) << "every step's parts began with the thread hook";
  while (!alone.bodies.empty()) alone.RemoveBody(alone.bodies.back());
  while (!shared.bodies.empty()) shared.RemoveBody(shared.bodies.back());
}

INSTANTIATE_TEST_SUITE_P(Scenes, ParallelStepTest, ::testing::Values(true, false));

}  // namespace
}  // namespace engine
