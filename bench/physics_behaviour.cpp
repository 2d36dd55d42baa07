// How the simulation behaves where its users look first, beside the peer
// physics library's own API on the same scenes (when it is installed):
//   stack   10 boxes of 1 m on a floor for 10 s: the largest distance any
//           box strays from its place at any step (bound: 1 cm);
//   bounce  a ball of 0.5 m radius dropped 2 m onto a floor: the first
//           bounce's height over the drop, against the square of the
//           combined restitution (the product of the two; bound: 5 %);
//   pile    1,000 spheres and boxes dropped into a 6 x 6 m pit: when every
//           body sleeps (bound: 10 s), and the fastest body rising after
//           the first two seconds against the fastest body of the run.
// Prints one line per scene and engine, and exits 1 when ours misses a
// bound. Steps of 1/60 s throughout. Scene names given as arguments run
// those scenes only.
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <functional>
#include <random>
#include <string>
#include <vector>

#ifdef HAVE_PEER_PHYSICS
#include <btBulletDynamicsCommon.h>
#endif

#include "platform/physics/physics_engine.h"

namespace {

using namespace engine;
using namespace engine::phx;

constexpr float kStep = 1.0f / 60;

// The scenes as each engine builds them: a body is a box (half extents) or
// a sphere (radius in x), with its place, mass (0: fixed) and restitution.
struct BodySpec {
  bool box;
  Vector4 size;
  Vector4 at;
  float mass;
  float restitution = 0;
  float friction = 0.5f;
};

struct Scene {
  std::vector<BodySpec> bodies;
};

// One engine running a scene.
class Runner {
 public:
  virtual ~Runner() = default;
  virtual void Step() = 0;
  virtual Vector4 Position(size_t i) const = 0;
  virtual Vector4 Velocity(size_t i) const = 0;
  virtual bool Awake(size_t i) const = 0;
};

class Ours : public Runner {
 public:
  explicit Ours(const Scene& scene) : world_(WorldDesc{}, WorldVersion) {
    for (const BodySpec& s : scene.bodies) {
      Shape* shape = s.box ? static_cast<Shape*>(new BoxShape(s.size)) : new SphereShape(s.size.x);
      BodyDesc d;
      d.shape = shape;
      d.motionType = s.mass > 0 ? MotionDynamic : MotionFixed;
      d.mass = s.mass > 0 ? s.mass : 1;
      d.transform.position = s.at;
      auto* body = new Body(d);
      shape->RemoveReference();
      body->surfaceValueA = s.friction;
      body->surfaceValueB = s.restitution;
      world_.AddBody(body, 1);
      bodies_.push_back(body);
      body->RemoveReference();
    }
  }
  ~Ours() override {
    while (!world_.bodies.empty()) world_.RemoveBody(world_.bodies.back());
  }
  void Step() override { world_.Step(kStep); }
  Vector4 Position(size_t i) const override { return bodies_[i]->GetTransform().position; }
  Vector4 Velocity(size_t i) const override { return bodies_[i]->GetLinearVelocity(); }
  bool Awake(size_t i) const override { return bodies_[i]->motionType == MotionDynamic && bodies_[i]->IsActive(); }

 private:
  World world_;
  std::vector<Body*> bodies_;
};

#ifdef HAVE_PEER_PHYSICS
// The peer's dynamics world as its documentation sets one up, stepped with
// one fixed step per call.
class Peer : public Runner {
 public:
  explicit Peer(const Scene& scene)
      : dispatcher_(&config_), world_(&dispatcher_, &broadphase_, &solver_, &config_) {
    world_.setGravity(btVector3(0, -9.8f, 0));
    for (const BodySpec& s : scene.bodies) {
      btCollisionShape* shape = s.box ? static_cast<btCollisionShape*>(new btBoxShape(btVector3(s.size.x, s.size.y, s.size.z)))
                                      : new btSphereShape(s.size.x);
      shapes_.push_back(shape);
      btVector3 inertia(0, 0, 0);
      if (s.mass > 0) shape->calculateLocalInertia(s.mass, inertia);
      btRigidBody::btRigidBodyConstructionInfo info(s.mass, nullptr, shape, inertia);
      info.m_startWorldTransform.setOrigin(btVector3(s.at.x, s.at.y, s.at.z));
      info.m_restitution = s.restitution;
      info.m_friction = s.friction;
      auto* body = new btRigidBody(info);
      world_.addRigidBody(body);
      bodies_.push_back(body);
    }
  }
  ~Peer() override {
    for (btRigidBody* b : bodies_) {
      world_.removeRigidBody(b);
      delete b;
    }
    for (btCollisionShape* s : shapes_) delete s;
  }
  void Step() override { world_.stepSimulation(kStep, 0); }
  Vector4 Position(size_t i) const override {
    const btVector3 p = bodies_[i]->getCenterOfMassPosition();
    return {p.x(), p.y(), p.z(), 0};
  }
  Vector4 Velocity(size_t i) const override {
    const btVector3 v = bodies_[i]->getLinearVelocity();
    return {v.x(), v.y(), v.z(), 0};
  }
  bool Awake(size_t i) const override { return bodies_[i]->getInvMass() > 0 && bodies_[i]->isActive(); }

 private:
  btDefaultCollisionConfiguration config_;
  btCollisionDispatcher dispatcher_;
  btDbvtBroadphase broadphase_;
  btSequentialImpulseConstraintSolver solver_;
  btDiscreteDynamicsWorld world_;
  std::vector<btCollisionShape*> shapes_;
  std::vector<btRigidBody*> bodies_;
};
#endif

float Apart(const Vector4& a, const Vector4& b) {
  return std::sqrt((a.x - b.x) * (a.x - b.x) + (a.y - b.y) * (a.y - b.y) + (a.z - b.z) * (a.z - b.z));
}
float Speed(const Vector4& v) { return std::sqrt(v.x * v.x + v.y * v.y + v.z * v.z); }

BodySpec Floor() { return {true, {50, 0.5f, 50, 0}, {0, -0.5f, 0, 0}, 0}; }

Scene Stack() {
  Scene s;
  s.bodies.push_back(Floor());
  for (int i = 0; i < 10; ++i) s.bodies.push_back({true, {0.5f, 0.5f, 0.5f, 0}, {0, 0.5f + i, 0, 0}, 1});
  return s;
}

// The largest distance a box of the stack strays from its place at any step.
float StackSway(Runner& r, const Scene& s, float* across, float* down, float* atEnd) {
  float worst = 0;
  *across = *down = 0;
  for (int step = 0; step < 600; ++step) {
    r.Step();
    for (size_t i = 1; i < s.bodies.size(); ++i) {
      const Vector4 p = r.Position(i), at = s.bodies[i].at;
      worst = std::max(worst, Apart(p, at));
      *across = std::max(*across, std::hypot(p.x - at.x, p.z - at.z));
      *down = std::max(*down, std::fabs(p.y - at.y));
      if (step == 599 && i + 1 == s.bodies.size()) *atEnd = Apart(p, at);
    }
  }
  return worst;
}

Scene Bounce(float ball, float floor, float drop) {
  Scene s;
  s.bodies.push_back(Floor());
  s.bodies[0].restitution = floor;
  s.bodies.push_back({false, {0.5f, 0, 0, 0}, {0, 0.5f + drop, 0, 0}, 1, ball});
  return s;
}

// The height of the ball's lowest point at the top of its first bounce.
float FirstBounce(Runner& r) {
  bool rising = false;
  float top = 0;
  for (int step = 0; step < 600; ++step) {
    r.Step();
    const float vy = r.Velocity(1).y, y = r.Position(1).y - 0.5f;
    if (!rising && vy > 0.01f) rising = true;
    if (rising) {
      top = std::max(top, y);
      if (vy < 0) break;
    }
  }
  return top;
}

Scene Pile() {
  Scene s;
  s.bodies.push_back(Floor());
  // Walls of a 6 x 6 m pit, 3 m high.
  s.bodies.push_back({true, {0.25f, 1.5f, 3.5f, 0}, {3.25f, 1.5f, 0, 0}, 0});
  s.bodies.push_back({true, {0.25f, 1.5f, 3.5f, 0}, {-3.25f, 1.5f, 0, 0}, 0});
  s.bodies.push_back({true, {3.5f, 1.5f, 0.25f, 0}, {0, 1.5f, 3.25f, 0}, 0});
  s.bodies.push_back({true, {3.5f, 1.5f, 0.25f, 0}, {0, 1.5f, -3.25f, 0}, 0});
  std::mt19937 random(7);
  std::uniform_real_distribution<float> jitter(-0.05f, 0.05f), size(0.1f, 0.18f);
  // Ten layers of 10 x 10, spread over the pit, a little apart.
  for (int layer = 0; layer < 10; ++layer) {
    for (int i = 0; i < 10; ++i) {
      for (int j = 0; j < 10; ++j) {
        const Vector4 at{-2.7f + i * 0.6f + jitter(random), 1.0f + layer * 0.6f, -2.7f + j * 0.6f + jitter(random), 0};
        const float h = size(random);
        if (((i + j + layer) & 1) == 0) {
          s.bodies.push_back({true, {h, h, h, 0}, at, 1});
        } else {
          s.bodies.push_back({false, {h, 0, 0, 0}, at, 1});
        }
      }
    }
  }
  return s;
}

struct PileResult {
  float asleepAt = -1;  // seconds; -1: some body still awake after 20 s
  int awakeAt10 = 0;
  float entered = 0;  // the fastest body of the run
  float flung = 0;    // the fastest body rising after the first two seconds
};

PileResult Settle(Runner& r, const Scene& s) {
  PileResult out;
  for (int step = 1; step <= 1200; ++step) {
    r.Step();
    int awake = 0;
    for (size_t i = 5; i < s.bodies.size(); ++i) {
      awake += r.Awake(i) ? 1 : 0;
      const Vector4 v = r.Velocity(i);
      out.entered = std::max(out.entered, Speed(v));
      if (step > 120 && v.y > 0) out.flung = std::max(out.flung, Speed(v));
    }
    if (step == 600) out.awakeAt10 = awake;
    if (awake == 0) {
      out.asleepAt = step * kStep;
      break;
    }
  }
  return out;
}

int g_misses = 0;
std::vector<std::string> g_only;  // the scenes asked for; empty: all

bool Wanted(const char* scene) {
  return g_only.empty() || std::find(g_only.begin(), g_only.end(), scene) != g_only.end();
}

void Line(const char* scene, const char* engine, const char* text, bool bound, bool ours) {
  std::printf("%-8s %-6s %s%s\n", scene, engine, text, bound ? "" : "  (out of bound)");
  if (ours && !bound) ++g_misses;
}

void Run(const char* engineName, const std::function<Runner*(const Scene&)>& make, bool ours) {
  char text[160];
  if (Wanted("stack")) {
    const Scene s = Stack();
    Runner* r = make(s);
    float across = 0, down = 0, end = 0;
    const float sway = StackSway(*r, s, &across, &down, &end);
    delete r;
    std::snprintf(text, sizeof text, "largest stray %.2f cm (across %.2f, up or down %.2f), the top at the end %.2f cm",
                  static_cast<double>(sway * 100), static_cast<double>(across * 100), static_cast<double>(down * 100),
                  static_cast<double>(end * 100));
    Line("stack", engineName, text, sway <= 0.01f, ours);
  }
  struct Drop {
    float ball, floor, drop;
  };
  for (const Drop& d : {Drop{1, 1, 2}, Drop{0.5f, 1, 2}, Drop{1, 1, 2.06f}}) {
    if (!Wanted("bounce")) break;
    const Scene s = Bounce(d.ball, d.floor, d.drop);
    Runner* r = make(s);
    const float ratio = FirstBounce(*r) / d.drop;
    delete r;
    const float wanted = d.ball * d.floor * d.ball * d.floor;
    std::snprintf(text, sizeof text, "restitution %.1f on %.1f from %.2f m: height ratio %.4f (wanted %.4f)",
                  static_cast<double>(d.ball), static_cast<double>(d.floor), static_cast<double>(d.drop),
                  static_cast<double>(ratio), static_cast<double>(wanted));
    Line("bounce", engineName, text, std::fabs(ratio - wanted) <= 0.05f * wanted, ours);
  }
  if (Wanted("pile")) {
    const Scene s = Pile();
    Runner* r = make(s);
    const PileResult p = Settle(*r, s);
    delete r;
    std::snprintf(text, sizeof text,
                  "1,000 bodies: all asleep at %s, %d awake at 10 s, fastest rising after 2 s %.2f m/s (fastest %.2f)",
                  p.asleepAt < 0 ? "never (20 s)" : (std::to_string(p.asleepAt) + " s").c_str(), p.awakeAt10,
                  static_cast<double>(p.flung), static_cast<double>(p.entered));
    Line("pile", engineName, text, p.asleepAt >= 0 && p.asleepAt <= 10 && p.flung <= p.entered, ours);
  }
}

}  // namespace

int main(int argc, char** argv) {
  for (int i = 1; i < argc; ++i) g_only.emplace_back(argv[i]);
  Run("ours", [](const Scene& s) -> Runner* { return new Ours(s); }, true);
#ifdef HAVE_PEER_PHYSICS
  Run("peer", [](const Scene& s) -> Runner* { return new Peer(s); }, false);
#else
  std::printf("(the peer physics library is not installed: no comparison)\n");
#endif
  return g_misses == 0 ? 0 : 1;
}
