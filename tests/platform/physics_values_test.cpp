// Values a body may not hold: shapes, masses, places and speeds that are
// not numbers or out of range are refused, at creation and when set, with
// a report naming the body; a world never holds such a value, and what it
// answers stays finite. Asset files that do not load are reported by name.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <limits>
#include <string>
#include <vector>

#include "platform/physics/physics_engine.h"

#include <sys/stat.h>
#include <unistd.h>

namespace engine {
namespace {

using namespace engine::phx;

// A NaN compares unequal even to itself, so checks below use std::isfinite or the text of a report
// rather than ==.
constexpr float NaN = std::numeric_limits<float>::quiet_NaN();
constexpr float Inf = std::numeric_limits<float>::infinity();

struct HeapAllocator : Allocator {
  void* Allocate(size_t size) override { return std::malloc(size); }
  void Free(void* block, size_t) override { std::free(block); }
};
HeapAllocator g_heap;  // outlives every block made through it
// Filled by Capture, which is handed over as a plain function pointer and so has no object to
// write into. The list is shared by the tests here and must be cleared before a case whose reports
// are to be looked at alone.
std::vector<std::string> g_reports;
void Capture(const char* message) { g_reports.emplace_back(message); }

// The fourth component is left out: only x, y and z carry the place or speed.
bool Finite(const Vector4& v) { return std::isfinite(v.x) && std::isfinite(v.y) && std::isfinite(v.z); }

bool BodyIsFinite(const Body& b) {
  const Quaternion q = b.GetTransform().rotation;
  // One sum stands for four checks on the rotation: a NaN or infinite part makes the sum NaN or
  // infinite, and opposite infinities add up to NaN.
  return Finite(b.GetTransform().position) && Finite(b.GetLinearVelocity()) && Finite(b.GetAngularVelocity()) &&
         std::isfinite(q.x + q.y + q.z + q.w);
}

class BodyValuesTest : public ::testing::Test {
 protected:
  // The world, a member, is built before this body runs. The router has to exist before Init takes
  // it, and reports made during Init are dropped so that a test starts with an empty list.
  BodyValuesTest() : world(WorldDesc{}, WorldVersion) {
    router_ = MemoryRouter::Create(&g_heap, {}, 0, 0);
    Engine::Init(router_, &Capture);
    g_reports.clear();
  }
  // Teardown runs in the reverse order of setup. The world member itself is destroyed only after
  // this body, so its bodies are taken out first, while the engine and its memory router are still
  // there. The loop relies on RemoveBody shrinking the list.
  ~BodyValuesTest() override {
    while (!world.bodies.empty()) world.RemoveBody(world.bodies.back());
    Engine::Quit();
    MemoryRouter::Destroy(router_);
  }

  // A body of the shape (the shape's count handed over), added to the world
  // when it can be; the caller's count is released.
  Body* Add(Shape* shape, uint8_t motion, const Vector4& at, float mass = 1.0f, const char* name = "probe") {
    BodyDesc d;
    d.shape = shape;
    d.motionType = motion;
    d.mass = mass;
    d.transform.position = at;
    d.name = name;
    auto* body = new Body(d);
    if (shape != nullptr) shape->RemoveReference();
    world.AddBody(body, 1);
    // Read before the release below, because a refused body may be gone after it. A body that
    // joined stays valid for the caller through the world's own count.
    const bool joined = body->GetWorld() != nullptr;
    body->RemoveReference();  // a refused body goes here
    return joined ? body : nullptr;
  }

  // Both fragments and the error marker must stand in the same report; fragments spread over two
  // reports do not count.
  bool Reported(const std::string& a, const std::string& b) const {
    for (const std::string& r : g_reports) {
      if (r.find(ReportErrorMarker) != std::string::npos && r.find(a) != std::string::npos &&
          r.find(b) != std::string::npos) {
        return true;
      }
    }
    return false;
  }

  World world;

 private:
  MemoryRouter* router_ = nullptr;
};

TEST_F(BodyValuesTest, BodiesOutOfRangeAreRefusedNamingTheBodyAndTheValue) {
  struct Case {
    const char* what;
    Shape* shape;
    uint8_t motion;
    Vector4 at;
    float mass;
    const char* field;
  };
  // The shapes are allocated once, while the table is built, and Add gives up the count on each,
  // so a row can be used only one time.
  const Case cases[] = {
      {"NaN sphere", new SphereShape(NaN), MotionFixed, {}, 1, "radius nan"},
      {"infinite sphere", new SphereShape(Inf), MotionDynamic, {0, 5, 0, 0}, 1, "radius inf"},
      {"negative radius", new SphereShape(-0.5f), MotionDynamic, {}, 1, "radius -0.5"},
      {"NaN box", new BoxShape({1, NaN, 1, 0}), MotionFixed, {}, 1, "half extents (1, nan, 1)"},
      {"negative box", new BoxShape({0.5f, -0.5f, 0.5f, 0}), MotionDynamic, {}, 1, "half extents"},
      {"NaN capsule", new CapsuleShape({0, 0, 0, 0}, {0, NaN, 0, 0}, 0.3f), MotionDynamic, {}, 1, "end"},
      {"massless", new SphereShape(0.5f), MotionDynamic, {}, 0, "mass 0"},
      {"negative mass", new SphereShape(0.5f), MotionDynamic, {}, -1, "mass -1"},
      {"NaN mass", new SphereShape(0.5f), MotionDynamic, {}, NaN, "mass nan"},
      {"infinite mass", new SphereShape(0.5f), MotionDynamic, {}, Inf, "mass inf"},
      {"huge mass", new SphereShape(0.5f), MotionDynamic, {}, 1e30f, "mass 1e+30"},
      {"NaN place", new SphereShape(0.5f), MotionFixed, {NaN, 0, 0, 0}, 1, "position (nan, 0, 0)"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    g_reports.clear();
    EXPECT_EQ(Add(c.shape, c.motion, c.at, c.mass), nullptr);
    // A bad body is reported twice, once when it is constructed and again when AddBody turns it
    // away, and both reports must name the offending value.
    EXPECT_TRUE(Reported("body 'probe' refused", c.field)) << (g_reports.empty() ? "" : g_reports[0]);
    EXPECT_TRUE(Reported("body 'probe' does not join the world", c.field));
  }
  EXPECT_TRUE(world.bodies.empty());
  // The heaviest and the lightest body a world takes, one on the other, stay
  // numbers (a 1e30 kg body turned the one under it to NaN).
  Add(new BoxShape({10, 0.5f, 10, 0}), MotionFixed, {0, -0.5f, 0, 0});
  // The floor's top is at y = 0, so this box fills 0 to 1. The sphere's lowest point starts at 2 -
  // 0.5 = 1.5 and has a gap of 0.5 to fall before its weight lands on the box; 120 steps give it
  // two seconds.
  Body* light = Add(new BoxShape({0.5f, 0.5f, 0.5f, 0}), MotionDynamic, {0, 0.5f, 0, 0}, MinBodyMass);
  Body* heavy = Add(new SphereShape(0.5f), MotionDynamic, {0, 2, 0, 0}, MaxBodyMass);
  ASSERT_NE(light, nullptr);
  ASSERT_NE(heavy, nullptr);
  for (int i = 0; i < 120; ++i) world.Step(1.0f / 60);
  EXPECT_TRUE(BodyIsFinite(*light));
  EXPECT_TRUE(BodyIsFinite(*heavy));
}

TEST_F(BodyValuesTest, SettersRefuseValuesOutOfRangeAndKeepWhatTheBodyHad) {
  Add(new BoxShape({10, 0.5f, 10, 0}), MotionFixed, {0, -0.5f, 0, 0}, 1, "floor");
  Body* ball = Add(new SphereShape(0.5f), MotionDynamic, {0, 2, 0, 0}, 1, "ball");
  ASSERT_NE(ball, nullptr);
  struct Case {
    const char* call;
    // The lambdas capture nothing, so they convert to a plain function pointer and get the body as
    // an argument.
    void (*set)(Body*);
    const char* field;
  };
  // The impulse rows reach two different checks. 1e20 is refused as an impulse, while 1e9 passes
  // that check and is refused for the speed it would give: on a mass of 1 that is 1e9. The
  // all-zero quaternion is finite but has no length, so it is no rotation.
  const Case cases[] = {
      {"SetTransform", [](Body* b) { b->SetTransform({Quaternion{}, {0, NaN, 0, 0}}); }, "position (0, nan, 0)"},
      {"SetTransform", [](Body* b) { b->SetTransform({Quaternion{0, 0, 0, 0}, {0, 2, 0, 0}}); }, "rotation"},
      {"SetLinearVelocity", [](Body* b) { b->SetLinearVelocity({Inf, 0, 0, 0}); }, "linear velocity (inf, 0, 0)"},
      {"SetAngularVelocity", [](Body* b) { b->SetAngularVelocity({0, 0, NaN, 0}); }, "angular velocity"},
      {"SetShape",
       [](Body* b) {
         Shape* s = new SphereShape(NaN);
         b->SetShape(s);
         s->RemoveReference();
       },
       "radius nan"},
      {"ApplyLinearImpulse", [](Body* b) { b->ApplyLinearImpulse({0, NaN, 0, 0}); }, "impulse (0, nan, 0)"},
      {"ApplyLinearImpulse", [](Body* b) { b->ApplyLinearImpulse({0, 1e20f, 0, 0}); }, "impulse (0, 1e+20, 0)"},
      {"ApplyLinearImpulse", [](Body* b) { b->ApplyLinearImpulse({0, 1e9f, 0, 0}); }, "linear velocity"},
      {"ApplyPointImpulse", [](Body* b) { b->ApplyPointImpulse({1, 0, 0, 0}, {Inf, 0, 0, 0}); }, "point"},
      {"ApplyAngularImpulse", [](Body* b) { b->ApplyAngularImpulse({0, 1e9f, 0, 0}); }, "angular velocity"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.call);
    g_reports.clear();
    // Taken anew for each row, since the step at the end of the previous one has moved the ball.
    const Vector4 place = ball->GetTransform().position, speed = ball->GetLinearVelocity();
    const Shape* shape = ball->GetShape();
    c.set(ball);
    EXPECT_TRUE(Reported(std::string("body 'ball': ") + c.call + " refused", c.field))
        << (g_reports.empty() ? "no report" : g_reports[0]);
    EXPECT_EQ(ball->GetShape(), shape);
    EXPECT_EQ(ball->GetTransform().position.y, place.y);
    EXPECT_EQ(ball->GetLinearVelocity().y, speed.y);
    EXPECT_TRUE(BodyIsFinite(*ball));
    // A step after the refusal shows that no bad value was kept somewhere the getters do not
    // reveal.
    world.Step(1.0f / 60);
    EXPECT_TRUE(BodyIsFinite(*ball));
  }
}

TEST_F(BodyValuesTest, AShapeTurnedToNaNInPlaceIsTriedByNoQuery) {
  // Shapes are not to be changed while their body is in a world; one that is
  // anyway must not become a wall for every ray.
  auto* box = new BoxShape({1, 1, 1, 0});
  Body* wall = Add(box, MotionFixed, {0, 0, 0, 0});
  ASSERT_NE(wall, nullptr);
  // Written straight into the shape, past the checks made at creation. The pointer is still good
  // because the body holds the shape, which is why the assertion above comes first.
  box->halfExtents.y = NaN;
  world.BoundsChanged(wall);
  QueryWorld query(&world);
  QueryFilter filter;
  // One ray runs through the place where the box stood, the other 100 units to the side.
  // Comparisons with NaN are false, so a test that rejects by comparing could let both through as
  // hits.
  for (float x : {0.0f, 100.0f}) {
    RayHit hit;
    EXPECT_FALSE(query.CastRay({x, 10, 0, 0}, {x, -10, 0, 0}, filter, &hit)) << x;
    EXPECT_TRUE(Finite(hit.position));
  }
}

TEST_F(BodyValuesTest, AssetFilesThatDoNotLoadAreReportedByName) {
  // The process id keeps test runs going on at the same time out of each other's folder.
  const std::string dir = ::testing::TempDir() + "/phys-assets-" + std::to_string(::getpid());
  ::mkdir(dir.c_str(), 0700);
  const std::string good = "body crate box 0.5 0.5 0.5 0 0.5 0 10\nbody lid box 0.5 0.1 0.5 0 1.1 0 10\n";
  std::string flipped = good;
  // Index 15 is the '0' that opens the first "0.5", just after "body crate box ".
  flipped[15] = '\x9f';  // inside the first half extent
  struct Case {
    const char* what;
    const char* file;  // null: a folder
    std::string bytes;
    const char* why;   // null: it loads
  };
  const Case cases[] = {
      {"sound", "good.phy", good, nullptr},
      {"missing", "ghost.phy", "", "cannot be opened"},
      {"folder", nullptr, "", "is a folder"},
      {"empty", "empty.phy", "", "holds no bodies"},
      {"flipped byte", "flipped.phy", flipped, "line 1"},
      {"cut short", "cut.phy", good.substr(0, 30), "line 1: body 'crate': a box needs"},
      {"garbage", "garbage.phy", std::string("\x7f\x45\x4c\x46\x02\x01\x01", 7), "line 1: unknown record kind"},
      {"NaN size", "nan.phy", "body b sphere nan 0 1 0 1\n", "line 1: body 'b': radius nan"},
      {"infinite mass", "inf.phy", "body b sphere 1 0 1 0 inf\n", "line 1: body 'b': mass inf"},
  };
  ResourceLoader loader;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    g_reports.clear();
    std::string path = dir + "/" + (c.file != nullptr ? c.file : "folder.phy");
    if (c.file == nullptr) {
      ::mkdir(path.c_str(), 0700);
    } else if (std::string(c.what) != "missing") {
      // The temporary stream is closed at the end of this statement, so the bytes are on disk
      // before the load. Binary mode keeps them unchanged.
      std::ofstream(path, std::ios::binary) << c.bytes;
    }
    PhysicsAsset* asset = loader.LoadFile(path);
    if (c.why == nullptr) {
      ASSERT_NE(asset, nullptr);
      EXPECT_EQ(asset->bodies.size(), 2u);
      EXPECT_TRUE(g_reports.empty());
      asset->RemoveReference();
    } else {
      EXPECT_EQ(asset, nullptr);
      EXPECT_TRUE(Reported("physics asset " + path, c.why)) << (g_reports.empty() ? "no report" : g_reports[0]);
    }
    if (c.file == nullptr) {
      ::rmdir(path.c_str());
    } else {
      // For the missing file this fails, and the result is ignored. Each row clears away its own
      // entry because the final rmdir works only on an empty folder.
      std::remove(path.c_str());
    }
  }
  ::rmdir(dir.c_str());
}

}  // namespace
}  // namespace engine
