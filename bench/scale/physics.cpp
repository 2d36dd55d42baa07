// How a physics world's step grows with its body count: 100, 1,000 and
// 10,000 spheres of 0.5 m on a grid 1.5 m apart, either resting on one
// fixed box (settled for a second before timing) or falling freely far above
// it (no contacts, every body moving). The time is one 1/60 s step of the
// world. When the peer physics library is installed the same scenes step in
// its discrete dynamics world (one step of the same length, no substeps),
// set up as ours sets up its own (gravity, boxes kept for still bodies), and
// the ratio is ours / peer. Ours steps on the calling thread alone, then on
// 8 of the engine's job workers (the peer's world steps on the calling
// thread). Both worlds put bodies that stay at rest to
// sleep after a while, and a sleeping body costs a step almost nothing (a
// small size, measured over many steps, would sleep), so every body is
// woken (untimed) before each timed step: the resting rows are resting
// bodies awake at every size, however many steps a size takes to measure.
//
// Then ray casts against one static triangle mesh of about 1,000 to 100,000
// triangles (a grid of 1 m squares with hills, bench/physics_scenes.h): the
// same 4,096 seeded rays, each from 5 m above the mesh to 3 m below within
// 8 m across, so a ray crosses about as many triangles at every size and
// what grows is the search for them; reported per ray. The peer casts them
// with its ray test against its triangle tree of the same mesh.
#include <cmath>
#include <memory>
#include <vector>

#ifdef HAVE_PEER_PHYSICS
#include <btBulletDynamicsCommon.h>

#include "platform/physics/bullet_bridge.h"
#endif
#include <chrono>
#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <string>

#include "bench/bench_jobs.h"
#include "bench/physics_scenes.h"
#include "engine/log.h"
#include "platform/physics/physics_engine.h"
#include "scale_table.h"

namespace {

using namespace engine;

constexpr float kStep = 1.0f / 60.0f;
constexpr float kRadius = 0.5f;
constexpr float kSpacing = 1.5f;
constexpr float kFallHeight = 2000.0f;  // far enough that no sphere lands while timed
constexpr int kSettleSteps = 60;

int GridSide(int count) { return static_cast<int>(std::ceil(std::sqrt(static_cast<double>(count)))); }

// Where sphere `i` of a scene starts, and the half width of the floor below.
Float3 SpherePosition(int i, int side, bool resting) {
  return Float3{static_cast<float>(i % side) * kSpacing, resting ? kRadius : kFallHeight,
                static_cast<float>(i / side) * kSpacing};
}
float FloorHalfWidth(int side) { return static_cast<float>(side) * kSpacing + 5.0f; }

class OurScene {
 public:
  OurScene(int count, bool resting, ThreadPool* workers) {
    phx::WorldDesc desc;
    desc.boundsMin = {-5000, -5000, -5000, 0};
    desc.boundsMax = {5000, 5000, 5000, 0};
    world_ = new phx::World(desc, phx::WorldVersion);
    world_->SetStepWorkers(workers);
    const int side = GridSide(count);
    const float half = FloorHalfWidth(side);
    auto* floor = new phx::BoxShape({half, 0.5f, half, 0});
    auto* sphere = new phx::SphereShape(kRadius);
    Add(floor, phx::MotionFixed, Float3{half - 5.0f, -0.5f, half - 5.0f});
    for (int i = 0; i < count; ++i) Add(sphere, phx::MotionDynamic, SpherePosition(i, side, resting));
    floor->RemoveReference();
    sphere->RemoveReference();
    if (resting) {
      for (int s = 0; s < kSettleSteps; ++s) Step();
    }
  }
  ~OurScene() { world_->RemoveReference(); }
  OurScene(const OurScene&) = delete;
  OurScene& operator=(const OurScene&) = delete;

  void Step() { world_->Step(kStep); }
  void WakeAll() {
    for (phx::Body* body : world_->bodies) body->Activate();
  }
  phx::World& World() { return *world_; }

 private:
  void Add(phx::Shape* shape, uint8_t motion, const Float3& at) {
    phx::BodyDesc d;
    d.shape = shape;
    d.motionType = motion;
    d.transform.position = {at.x, at.y, at.z, 0};
    auto* body = new phx::Body(d);
    world_->AddBody(body, 1);
    body->RemoveReference();
  }

  phx::World* world_ = nullptr;
};

#ifdef HAVE_PEER_PHYSICS
class PeerScene {
 public:
  PeerScene(int count, bool resting) {
    ::bench::SetUpLikeOurs(world_);
    const int side = GridSide(count);
    const float half = FloorHalfWidth(side);
    floorShape_ = std::make_unique<btBoxShape>(btVector3(half, 0.5f, half));
    Add(floorShape_.get(), 0.0f, Float3{half - 5.0f, -0.5f, half - 5.0f});
    for (int i = 0; i < count; ++i) Add(&sphereShape_, 1.0f, SpherePosition(i, side, resting));
    if (resting) {
      for (int s = 0; s < kSettleSteps; ++s) Step();
    }
  }
  ~PeerScene() {
    for (auto& body : bodies_) world_.removeRigidBody(body.get());
  }
  PeerScene(const PeerScene&) = delete;
  PeerScene& operator=(const PeerScene&) = delete;

  void Step() { world_.stepSimulation(kStep, 0); }
  void WakeAll() {
    for (auto& body : bodies_) body->activate(true);
  }

 private:
  void Add(btCollisionShape* shape, float mass, const Float3& at) {
    btTransform placement;
    placement.setIdentity();
    placement.setOrigin(btVector3(at.x, at.y, at.z));
    btVector3 inertia(0, 0, 0);
    if (mass > 0) shape->calculateLocalInertia(mass, inertia);
    states_.push_back(std::make_unique<btDefaultMotionState>(placement));
    bodies_.push_back(std::make_unique<btRigidBody>(
        btRigidBody::btRigidBodyConstructionInfo(mass, states_.back().get(), shape, inertia)));
    world_.addRigidBody(bodies_.back().get());
  }

  btDefaultCollisionConfiguration config_;
  btCollisionDispatcher dispatcher_{&config_};
  btDbvtBroadphase broadPhase_;
  btSequentialImpulseConstraintSolver solver_;
  btDiscreteDynamicsWorld world_{&dispatcher_, &broadPhase_, &solver_, &config_};
  btSphereShape sphereShape_{kRadius};
  std::unique_ptr<btBoxShape> floorShape_;
  std::vector<std::unique_ptr<btDefaultMotionState>> states_;
  std::vector<std::unique_ptr<btRigidBody>> bodies_;
};
constexpr const char* kPeer = "peer physics";

// The time of each stage of a step (from the end of the stage before),
// summed over the steps it runs in.
class StageClock : public phx::StepClock {
 public:
  void Start() { last_ = std::chrono::steady_clock::now(); }
  void Mark(const char* stage) override {
    const auto now = std::chrono::steady_clock::now();
    const double ms = std::chrono::duration<double, std::milli>(now - last_).count();
    last_ = now;
    for (auto& s : stages) {
      if (std::strcmp(s.first, stage) == 0) {
        s.second += ms;
        return;
      }
    }
    stages.emplace_back(stage, ms);
  }
  std::vector<std::pair<const char*, double>> stages;

 private:
  std::chrono::steady_clock::time_point last_;
};

// The timed steps of --stages, apart, so that callgrind can count the
// workers' steps alone (--toggle-collect=*StepOnWorkers* with
// --toggle-collect=*Task::Run*: the scene settles, and takes its untimed
// steps, on the calling thread).
[[gnu::noinline]] void StepAlone(OurScene& scene) { scene.Step(); }
[[gnu::noinline]] void StepOnWorkers(OurScene& scene) { scene.Step(); }

// --stages[=steps]: the 10,000 resting bodies' step stage by stage, on the
// calling thread and on the workers (the mean over the steps, 40 unless
// given, each woken first).
void StageTimes(int count, int steps) {
  StageClock clocks[2];
  double totals[2] = {0, 0};
  int which = 0;
  for (ThreadPool* workers : {static_cast<ThreadPool*>(nullptr), WorkerPool}) {
    OurScene ours(count, true, nullptr);
    StageClock& clock = clocks[which];
    for (int s = 0; s < steps + 2; ++s) {
      // The untimed steps too on the calling thread.
      if (s == 2) ours.World().SetStepWorkers(workers);
      ours.WakeAll();
      // Two steps untimed: the first after the wake finds every pair again.
      ours.World().native->dynamics.clock = s < 2 ? nullptr : &clock;
      const auto start = std::chrono::steady_clock::now();
      clock.Start();
      if (s < 2) {
        ours.Step();
      } else {
        (workers != nullptr ? StepOnWorkers : StepAlone)(ours);
      }
      if (s >= 2) totals[which] += std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
    }
    ours.World().native->dynamics.clock = nullptr;
    ++which;
  }
  std::printf("== physics stages | %d resting bodies, mean of %d steps | ms\n", count, steps);
  std::printf("%24s %10s %10s %8s\n", "stage", "1 thread", "8 workers", "ratio");
  // The stages of either run, in the workers' order (the calling thread
  // alone runs some stages as one).
  std::vector<const char*> names;
  for (const StageClock& c : {clocks[1], clocks[0]}) {
    for (const auto& s : c.stages) {
      bool known = false;
      for (const char* n : names) known = known || std::strcmp(n, s.first) == 0;
      if (!known) names.push_back(s.first);
    }
  }
  const auto of = [](const StageClock& c, const char* name) {
    for (const auto& s : c.stages) {
      if (std::strcmp(s.first, name) == 0) return s.second;
    }
    return 0.0;
  };
  for (const char* name : names) {
    const double one = of(clocks[0], name), eight = of(clocks[1], name);
    std::printf("%24s %10.3f %10.3f %8.2f\n", name, one / steps, eight / steps, eight > 0 ? one / eight : 0.0);
  }
  std::printf("%24s %10.3f %10.3f %8.2f\n", "step", totals[0] / steps, totals[1] / steps, totals[0] / totals[1]);
}
#else
constexpr const char* kPeer = nullptr;
#endif

}  // namespace

// Grid sides giving 968, 3,042, 10,082, 29,768 and 100,352 triangles.
constexpr uint32_t kMeshSides[] = {23, 40, 72, 123, 225};
constexpr float kRayReach = 8.0f;

// One ray's time: the median pass over all of the scene's rays, per ray.
template <class Cast>
double PerRay(const ::bench::MeshRayScene& scene, double seconds, Cast&& cast) {
  int hits = 0;
  const auto pass = [&] {
    hits = 0;
    for (const ::bench::Ray& r : scene.rays) hits += cast(r) ? 1 : 0;
  };
  const double perPass = scale::MedianSeconds(pass, seconds);
  const double rays = static_cast<double>(scene.rays.size());
  // Every ray ends below the mesh: one that misses would be a fault.
  if (hits != static_cast<int>(scene.rays.size()))
    std::printf("# %d of %zu rays hit the mesh of %d triangles\n", hits, scene.rays.size(), scene.TriangleCount());
  return perPass / rays;
}

void RayCasts(const scale::Options& options) {
  scale::Table table("physics-rays", "ray casts at a mesh, per ray", "triangle", "triangles", kPeer, false);
  for (uint32_t side : kMeshSides) {
    const ::bench::MeshRayScene scene(side, kRayReach);
    if (!options.Wanted(scene.TriangleCount())) continue;
    double theirs = -1.0;
#ifdef HAVE_PEER_PHYSICS
    {
      ::bench::PeerMeshWorld peer(scene);
      theirs = PerRay(scene, options.seconds, [&](const ::bench::Ray& r) { return ::bench::CastPeerRay(peer.World(), r); });
    }
#endif
    phx::World world(phx::WorldDesc{}, phx::WorldVersion);
    ::bench::AddMeshBody(world, scene);
    const phx::QueryWorld query(&world);
    const phx::QueryFilter filter;
    table.Add(scene.TriangleCount(),
              PerRay(scene, options.seconds, [&](const ::bench::Ray& r) { return ::bench::CastOurRay(query, filter, r); }),
              theirs);
    while (!world.bodies.empty()) world.RemoveBody(world.bodies.back());
  }
}

int main(int argc, char** argv) {
  const scale::Options options = scale::ParseOptions(argc, argv);
  SetLogLevelLimit(4);
  scale::PrintMachine("physics");
  const engine::bench::JobSystem jobs;
#ifdef HAVE_PEER_PHYSICS
  for (int i = 1; i < argc; ++i) {
    if (std::strncmp(argv[i], "--stages", 8) == 0) {
      const int steps = argv[i][8] == '=' ? std::max(1, std::atoi(argv[i] + 9)) : 40;
      StageTimes(options.maxSize > 0 && options.maxSize < 10000 ? static_cast<int>(options.maxSize) : 10000, steps);
      return 0;
    }
  }
#endif
  // --rays: the ray table alone.
  bool raysOnly = false;
  for (int i = 1; i < argc; ++i) raysOnly = raysOnly || std::strcmp(argv[i], "--rays") == 0;
  for (bool resting : {true, false}) {
    if (raysOnly) break;
    struct Row {
      int count;
      double one, eight, theirs;
    };
    std::vector<Row> rows;
    for (int count : {100, 1000, 10000}) {
      if (!options.Wanted(count)) continue;
      Row row{count, 0, 0, -1.0};
#ifdef HAVE_PEER_PHYSICS
      {
        PeerScene peer(count, resting);
        row.theirs = scale::MedianSeconds([&] { peer.Step(); }, options.seconds, [&] { peer.WakeAll(); });
      }
#endif
      for (ThreadPool* workers : {static_cast<ThreadPool*>(nullptr), WorkerPool}) {
        OurScene ours(count, resting, workers);
        (workers != nullptr ? row.eight : row.one) =
            scale::MedianSeconds([&] { ours.Step(); }, options.seconds, [&] { ours.WakeAll(); });
      }
      rows.push_back(row);
    }
    const std::string series = resting ? "resting bodies" : "falling bodies";
    {
      scale::Table table("physics", series, "body", "bodies", kPeer, true);
      for (const Row& r : rows) table.Add(r.count, r.one, r.theirs);
    }
    scale::Table table("physics", series + ", " + std::to_string(WorkerPool->GetWorkerCount()) + " workers", "body",
                       "bodies", kPeer, true);
    for (const Row& r : rows) table.Add(r.count, r.eight, r.theirs);
  }
  RayCasts(options);
  return 0;
}
