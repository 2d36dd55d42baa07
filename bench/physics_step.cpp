// One frame of characters walking among 1,024 walls: every controller's
// velocity step, the pre-step and the world step, reported per character,
// for 1,024 characters and for 9. Ray casts against 1,000 static boxes and
// spheres and against a mesh of 10,082 triangles, reported per ray. The
// steps of 1,000 bodies falling onto a floor and each other, and of 1,000
// balls falling onto a plane, reported per step. When the peer physics library is installed, the same scenes run on
// it (its kinematic character controller, its ray test, its dynamics world
// set up as our worlds set it up) in the same program, and each peer
// benchmark reports ours over the peer's ("ours/peer").
#include <benchmark/benchmark.h>

#include <chrono>
#include <functional>
#include <map>
#include <memory>
#include <random>
#include <vector>

#ifdef HAVE_PEER_PHYSICS
#include <BulletCollision/CollisionDispatch/btGhostObject.h>
#include <BulletDynamics/Character/btKinematicCharacterController.h>
#include <btBulletDynamicsCommon.h>
#endif

#include "bench/physics_scenes.h"
#include "core/scene/scene_hooks.h"
#include "physics/body_groups.h"
#include "physics/character_controller.h"
#include "physics/physics_runtime.h"

namespace engine {
namespace {

constexpr int32_t kSide = 32;  // 1,024 walls on a grid, a character beside each
constexpr float kStep = 1.0f / 60;
// Our per-character time by the side of the characters' grid.
std::map<int64_t, double> g_oursPerCharacterNs;

double PerCharacterNs(std::chrono::steady_clock::duration elapsed, int64_t frames, int32_t characterSide) {
  return std::chrono::duration<double, std::nano>(elapsed).count() / static_cast<double>(frames) /
         static_cast<double>(characterSide * characterSide);
}

// The characters stand beside the walls of a characterSide x
// characterSide block in the middle of the wall grid.
float CharacterCoordinate(int32_t k, int32_t characterSide) {
  return static_cast<float>(k + (kSide - characterSide) / 2) * 4.0f - 62.0f;
}

void CharactersAmongWalls(benchmark::State& state) {
  const int32_t side = kSide;
  const auto characterSide = static_cast<int32_t>(state.range(0));
  CurrentSceneLevel() = {{-200, -10, -200}, {200, 50, 200}};
  auto* floor = new phx::BoxShape({200, 0.5f, 200, 0});
  auto* wall = new phx::BoxShape({0.25f, 1, 1.5f, 0});
  std::vector<PlacedObject> objects(1);
  objects[0].shapes[0] = floor;
  objects[0].placement.position = {0, -0.5f, 0, 0};
  PhysicsScene::OnBeforeSceneLoad();
  PhysicsScene::CreateWorlds();
  phx::World* world = GetPhysicsRuntime().primaryWorld;
  {
    phx::BodyDesc d;
    d.shape = floor;
    d.motionType = phx::MotionFixed;
    d.filterWord = 2;
    auto* f = new phx::Body(d);
    world->AddBody(f, 1);
    f->RemoveReference();
  }
  for (int32_t i = 0; i < side; ++i) {
    for (int32_t j = 0; j < side; ++j) {
      phx::BodyDesc d;
      d.shape = wall;
      d.motionType = phx::MotionFixed;
      d.filterWord = 2;
      d.transform.position = {i * 4.0f - 62.0f + 1.2f, 1, j * 4.0f - 62.0f, 0};
      auto* w = new phx::Body(d);
      world->AddBody(w, 1);
      w->RemoveReference();
    }
  }
  floor->RemoveReference();
  wall->RemoveReference();
  // The world's own first steps (its fixed bodies' tree, the solver's
  // first arrays) are paid once for a level, not for each spawn: they run
  // before the characters come.
  for (int32_t i = 0; i < 3; ++i) PhysicsScene::RunPrimaryStep(kStep);
  SetPhysicsPreStepCallback(&PreStepAllControllers);
  std::vector<ControllerModel> models(static_cast<size_t>(characterSide * characterSide));
  std::vector<std::unique_ptr<CharacterControllerComponent>> controllers;
  const Float3 walk{2, 0, 0.3f};
  for (int32_t i = 0; i < characterSide * characterSide; ++i) {
    models[static_cast<size_t>(i)].position = {CharacterCoordinate(i / characterSide, characterSide), 0,
                                               CharacterCoordinate(i % characterSide, characterSide)};
    auto c = std::make_unique<CharacterControllerComponent>();
    c->standingHeight = 1.8f;
    c->Attach(&models[static_cast<size_t>(i)]);
    c->SetExplicitVelocity(&walk);
    controllers.push_back(std::move(c));
  }
  const float dt = kStep;
  // The first frame after the characters spawn is timed apart: their
  // lists of nearby bodies are made by the first step, not before it.
  const auto start = std::chrono::steady_clock::now();
  std::chrono::steady_clock::duration first{};
  for (auto _ : state) {
    for (auto& c : controllers) c->StepWithVelocity(dt);
    PhysicsScene::RunPrimaryStep(dt);
    if (first == std::chrono::steady_clock::duration{}) first = std::chrono::steady_clock::now() - start;
  }
  const auto all = std::chrono::steady_clock::now() - start;
  const double ours = PerCharacterNs(all, state.iterations(), characterSide);
  g_oursPerCharacterNs[characterSide] = ours;
  state.counters["ns/character"] = ours;
  if (state.iterations() > 1) {
    state.counters["first/later"] = PerCharacterNs(first, 1, characterSide) /
                                    PerCharacterNs(all - first, state.iterations() - 1, characterSide);
  }
  state.SetItemsProcessed(state.iterations() * static_cast<int64_t>(controllers.size()));
  controllers.clear();
  SetPhysicsPreStepCallback(nullptr);
  PhysicsScene::OnSceneUnload();
}
BENCHMARK(CharactersAmongWalls)->Arg(kSide)->Arg(3)->Unit(benchmark::kMillisecond);

#ifdef HAVE_PEER_PHYSICS
// The same floor, walls and walkers on the peer's kinematic character
// controller: capsules of the same height, the same walk per frame.
void PeerCharactersAmongWalls(benchmark::State& state) {
  const auto characterSide = static_cast<int32_t>(state.range(0));
  btDefaultCollisionConfiguration config;
  btCollisionDispatcher dispatcher(&config);
  btDbvtBroadphase broadphase;
  btGhostPairCallback ghostPairs;
  broadphase.getOverlappingPairCache()->setInternalGhostPairCallback(&ghostPairs);
  btSequentialImpulseConstraintSolver solver;
  btDiscreteDynamicsWorld world(&dispatcher, &broadphase, &solver, &config);
  world.setGravity(btVector3(0, -9.81f, 0));
  btBoxShape floorShape(btVector3(200, 0.5f, 200));
  btBoxShape wallShape(btVector3(0.25f, 1, 1.5f));
  btCapsuleShape capsule(0.3f, 1.2f);
  std::vector<std::unique_ptr<btCollisionObject>> statics;
  const auto addStatic = [&](btCollisionShape* shape, const btVector3& at) {
    auto object = std::make_unique<btCollisionObject>();
    object->setCollisionShape(shape);
    object->setWorldTransform(btTransform(btQuaternion::getIdentity(), at));
    world.addCollisionObject(object.get(), btBroadphaseProxy::StaticFilter,
                             btBroadphaseProxy::AllFilter ^ btBroadphaseProxy::StaticFilter);
    statics.push_back(std::move(object));
  };
  addStatic(&floorShape, btVector3(0, -0.5f, 0));
  for (int32_t i = 0; i < kSide; ++i)
    for (int32_t j = 0; j < kSide; ++j) addStatic(&wallShape, btVector3(i * 4.0f - 62.0f + 1.2f, 1, j * 4.0f - 62.0f));
  std::vector<std::unique_ptr<btPairCachingGhostObject>> ghosts;
  std::vector<std::unique_ptr<btKinematicCharacterController>> controllers;
  for (int32_t i = 0; i < characterSide * characterSide; ++i) {
    auto ghost = std::make_unique<btPairCachingGhostObject>();
    ghost->setCollisionShape(&capsule);
    ghost->setCollisionFlags(btCollisionObject::CF_CHARACTER_OBJECT);
    ghost->setWorldTransform(btTransform(btQuaternion::getIdentity(),
                                         btVector3(CharacterCoordinate(i / characterSide, characterSide), 0.9f,
                                                   CharacterCoordinate(i % characterSide, characterSide))));
    world.addCollisionObject(ghost.get(), btBroadphaseProxy::CharacterFilter,
                             btBroadphaseProxy::StaticFilter | btBroadphaseProxy::DefaultFilter);
    auto controller = std::make_unique<btKinematicCharacterController>(ghost.get(), &capsule, 0.35f, btVector3(0, 1, 0));
    controller->setWalkDirection(btVector3(2, 0, 0.3f) * kStep);
    world.addAction(controller.get());
    ghosts.push_back(std::move(ghost));
    controllers.push_back(std::move(controller));
  }
  const auto start = std::chrono::steady_clock::now();
  for (auto _ : state) world.stepSimulation(kStep, 0);
  const double peer = PerCharacterNs(std::chrono::steady_clock::now() - start, state.iterations(), characterSide);
  state.counters["ns/character"] = peer;
  if (g_oursPerCharacterNs.count(characterSide) != 0) state.counters["ours/peer"] = g_oursPerCharacterNs[characterSide] / peer;
  state.SetItemsProcessed(state.iterations() * static_cast<int64_t>(controllers.size()));
  for (auto& c : controllers) world.removeAction(c.get());
  for (auto& g : ghosts) world.removeCollisionObject(g.get());
  for (auto& o : statics) world.removeCollisionObject(o.get());
}
BENCHMARK(PeerCharactersAmongWalls)->Arg(kSide)->Arg(3)->Unit(benchmark::kMillisecond);
#endif

// Ray casts against 1,000 static bodies, half boxes (turned about y) and
// half spheres, spread over 200 x 20 x 200 m; 4,096 rays between random
// points of that space, the same bodies and rays on both sides (seeded).
struct StaticScene {
  struct Item {
    bool box;
    float x, y, z, yaw, a, b, c;  // half extents, or a radius
  };
  using Ray = bench::Ray;
  std::vector<Item> items;
  std::vector<Ray> rays;
  StaticScene() {
    std::mt19937 rng(81);
    std::uniform_real_distribution<float> across(-100, 100), up(0, 20), size(0.5f, 2.5f), turn(0, 3.14159f);
    for (int32_t i = 0; i < 1000; ++i) {
      items.push_back({i % 2 == 0, across(rng), up(rng), across(rng), turn(rng), size(rng), size(rng), size(rng)});
    }
    for (int32_t i = 0; i < 4096; ++i) rays.push_back({{across(rng), up(rng), across(rng)}, {across(rng), up(rng), across(rng)}});
  }
};
const StaticScene& Statics() {
  static const StaticScene scene;
  return scene;
}
double g_oursPerRayNs = 0;

// Casts the rays in turn, one per iteration; the time per ray and the
// share of rays that hit.
template <class Cast>
double TimeRays(benchmark::State& state, const std::vector<StaticScene::Ray>& rays, Cast&& cast) {
  int64_t hits = 0, casts = 0;
  size_t next = 0;
  const auto start = std::chrono::steady_clock::now();
  for (auto _ : state) {
    hits += cast(rays[next]) ? 1 : 0;
    next = (next + 1) % rays.size();
    ++casts;
  }
  const double ns = std::chrono::duration<double, std::nano>(std::chrono::steady_clock::now() - start).count() /
                    static_cast<double>(casts);
  state.counters["ns/ray"] = ns;
  state.counters["hit share"] = static_cast<double>(hits) / static_cast<double>(casts);
  state.SetItemsProcessed(casts);
  return ns;
}

double TimeOurRays(benchmark::State& state, phx::World& world, const std::vector<StaticScene::Ray>& rays) {
  const phx::QueryWorld query(&world);
  const phx::QueryFilter filter;
  return TimeRays(state, rays, [&](const StaticScene::Ray& r) { return bench::CastOurRay(query, filter, r); });
}

#ifdef HAVE_PEER_PHYSICS
double TimePeerRays(benchmark::State& state, btCollisionWorld& world, const std::vector<StaticScene::Ray>& rays) {
  return TimeRays(state, rays, [&](const StaticScene::Ray& r) { return bench::CastPeerRay(world, r); });
}
#endif

void RayCastsAmongStatics(benchmark::State& state) {
  const StaticScene& scene = Statics();
  phx::World world(phx::WorldDesc{}, phx::WorldVersion);
  for (const StaticScene::Item& item : scene.items) {
    phx::Body* body = item.box ? phx::AddStaticBox(&world, {item.x, item.y, item.z}, {item.a, item.b, item.c})
                               : phx::AddStaticSphere(&world, {item.x, item.y, item.z}, item.a);
    if (item.box) {
      phx::Transform t = body->GetTransform();
      t.rotation = Quaternion::FromAxisAngle({0, 1, 0}, item.yaw);
      body->SetTransform(t);
    }
  }
  g_oursPerRayNs = TimeOurRays(state, world, scene.rays);
  while (!world.bodies.empty()) world.RemoveBody(world.bodies.back());
}
BENCHMARK(RayCastsAmongStatics);

#ifdef HAVE_PEER_PHYSICS
void PeerRayCastsAmongStatics(benchmark::State& state) {
  const StaticScene& scene = Statics();
  btDefaultCollisionConfiguration config;
  btCollisionDispatcher dispatcher(&config);
  btDbvtBroadphase broadphase;
  btCollisionWorld world(&dispatcher, &broadphase, &config);
  std::vector<std::unique_ptr<btCollisionShape>> shapes;
  std::vector<std::unique_ptr<btCollisionObject>> objects;
  for (const StaticScene::Item& item : scene.items) {
    if (item.box) {
      shapes.push_back(std::make_unique<btBoxShape>(btVector3(item.a, item.b, item.c)));
    } else {
      shapes.push_back(std::make_unique<btSphereShape>(item.a));
    }
    auto object = std::make_unique<btCollisionObject>();
    object->setCollisionShape(shapes.back().get());
    const btQuaternion turn = item.box ? btQuaternion(btVector3(0, 1, 0), item.yaw) : btQuaternion::getIdentity();
    object->setWorldTransform(btTransform(turn, btVector3(item.x, item.y, item.z)));
    world.addCollisionObject(object.get(), btBroadphaseProxy::StaticFilter, btBroadphaseProxy::AllFilter);
    objects.push_back(std::move(object));
  }
  world.updateAabbs();
  const double peer = TimePeerRays(state, world, scene.rays);
  if (g_oursPerRayNs > 0) state.counters["ours/peer"] = g_oursPerRayNs / peer;
  for (auto& o : objects) world.removeCollisionObject(o.get());
}
BENCHMARK(PeerRayCastsAmongStatics);
#endif

// 1,000 bodies (boxes and spheres by turns) on a 10 x 10 grid, ten layers
// from 2 m up, falling onto a static floor box: 240 steps of 1/60 s per
// iteration from a fresh scene (the set-up is not timed), which covers the
// fall, the pile and its settling.
constexpr int32_t kFallingSteps = 240;
struct FallingBody {
  bool box;
  float x, y, z;
};
std::vector<FallingBody> FallingScene() {
  std::vector<FallingBody> bodies;
  for (int32_t i = 0; i < 1000; ++i) {
    const int32_t layer = i / 100, cell = i % 100;
    bodies.push_back({i % 2 == 0, (cell % 10) * 1.2f - 6.0f + (layer % 2) * 0.3f, 2.0f + layer * 1.2f,
                      (cell / 10) * 1.2f - 6.0f});
  }
  return bodies;
}
double g_oursPerStepNs = 0;

void FallingBodies(benchmark::State& state) {
  const std::vector<FallingBody> scene = FallingScene();
  double ns = 0;
  int64_t steps = 0;
  for (auto _ : state) {
    state.PauseTiming();
    auto* world = new phx::World(phx::WorldDesc{}, phx::WorldVersion);
    phx::AddStaticBox(world, {0, -0.5f, 0}, {50, 0.5f, 50});
    auto* box = new phx::BoxShape({0.4f, 0.4f, 0.4f, 0});
    auto* ball = new phx::SphereShape(0.4f);
    for (const FallingBody& f : scene) {
      phx::BodyDesc d;
      d.shape = f.box ? static_cast<phx::Shape*>(box) : ball;
      d.transform.position = {f.x, f.y, f.z, 0};
      auto* body = new phx::Body(d);
      world->AddBody(body, 1);
      body->RemoveReference();
    }
    box->RemoveReference();
    ball->RemoveReference();
    state.ResumeTiming();
    const auto start = std::chrono::steady_clock::now();
    for (int32_t i = 0; i < kFallingSteps; ++i) world->Step(kStep);
    ns += std::chrono::duration<double, std::nano>(std::chrono::steady_clock::now() - start).count();
    steps += kFallingSteps;
    state.PauseTiming();
    while (!world->bodies.empty()) world->RemoveBody(world->bodies.back());
    world->RemoveReference();
    state.ResumeTiming();
  }
  g_oursPerStepNs = ns / static_cast<double>(steps);
  state.counters["us/step"] = g_oursPerStepNs / 1000.0;
}
BENCHMARK(FallingBodies)->Unit(benchmark::kMillisecond)->Iterations(3);

// 1,000 balls of 0.4 m on the same grid falling onto a plane: 300 steps of
// 1/60 s per iteration from a fresh scene. The peer runs the same scene
// twice: its world with its own defaults, and set up as ours is.
constexpr int32_t kSphereSteps = 300;
double g_oursSpheresPerStepNs = 0;

// Times `steps` calls of `step` on the scenes `make` builds afresh (not
// timed) for each iteration; the time per step.
template <class Make>
double TimeSteps(benchmark::State& state, int32_t steps, Make&& make) {
  double ns = 0;
  int64_t stepped = 0;
  for (auto _ : state) {
    state.PauseTiming();
    auto step = make();
    state.ResumeTiming();
    const auto start = std::chrono::steady_clock::now();
    for (int32_t i = 0; i < steps; ++i) step();
    ns += std::chrono::duration<double, std::nano>(std::chrono::steady_clock::now() - start).count();
    stepped += steps;
    state.PauseTiming();
    step = nullptr;
    state.ResumeTiming();
  }
  const double perStep = ns / static_cast<double>(stepped);
  state.counters["us/step"] = perStep / 1000.0;
  return perStep;
}

void FallingSpheresOntoAPlane(benchmark::State& state) {
  const std::vector<FallingBody> scene = FallingScene();
  g_oursSpheresPerStepNs = TimeSteps(state, kSphereSteps, [&] {
    std::shared_ptr<phx::World> world(new phx::World(phx::WorldDesc{}, phx::WorldVersion), [](phx::World* w) {
      while (!w->bodies.empty()) w->RemoveBody(w->bodies.back());
      w->RemoveReference();
    });
    phx::AddStaticPlane(world.get(), {0, 0, 0}, {0, 1, 0});
    auto* ball = new phx::SphereShape(0.4f);
    for (const FallingBody& f : scene) {
      phx::BodyDesc d;
      d.shape = ball;
      d.transform.position = {f.x, f.y, f.z, 0};
      auto* body = new phx::Body(d);
      world->AddBody(body, 1);
      body->RemoveReference();
    }
    ball->RemoveReference();
    return std::function<void()>([world] { world->Step(kStep); });
  });
}
BENCHMARK(FallingSpheresOntoAPlane)->Unit(benchmark::kMillisecond)->Iterations(3);

// A 71 x 71 grid of 1 m squares (10,082 triangles), rays between random
// points 5 m above it and 3 m below.
const bench::MeshRayScene& Mesh() {
  static const bench::MeshRayScene scene(72);
  return scene;
}
double g_oursPerMeshRayNs = 0;

void RayCastsAtAMesh(benchmark::State& state) {
  const bench::MeshRayScene& scene = Mesh();
  phx::World world(phx::WorldDesc{}, phx::WorldVersion);
  bench::AddMeshBody(world, scene);
  g_oursPerMeshRayNs = TimeOurRays(state, world, scene.rays);
  state.counters["triangles"] = scene.TriangleCount();
  while (!world.bodies.empty()) world.RemoveBody(world.bodies.back());
}
BENCHMARK(RayCastsAtAMesh);

#ifdef HAVE_PEER_PHYSICS
void PeerFallingBodies(benchmark::State& state) {
  const std::vector<FallingBody> scene = FallingScene();
  double ns = 0;
  int64_t steps = 0;
  for (auto _ : state) {
    state.PauseTiming();
    auto config = std::make_unique<btDefaultCollisionConfiguration>();
    auto dispatcher = std::make_unique<btCollisionDispatcher>(config.get());
    auto broadphase = std::make_unique<btDbvtBroadphase>();
    auto solver = std::make_unique<btSequentialImpulseConstraintSolver>();
    auto world = std::make_unique<btDiscreteDynamicsWorld>(dispatcher.get(), broadphase.get(), solver.get(), config.get());
    bench::SetUpLikeOurs(*world);
    btBoxShape floorShape(btVector3(50, 0.5f, 50));
    btBoxShape box(btVector3(0.4f, 0.4f, 0.4f));
    btSphereShape ball(0.4f);
    // The margins ours gives these boxes (a tenth of the thinnest half-extent,
    // at most 1 cm): the same contacts on both sides, so the ratio is the
    // adapter's cost and not Bullet's 4 cm default against our 1 cm.
    floorShape.setMargin(0.01f);
    box.setMargin(0.01f);
    std::vector<std::unique_ptr<btRigidBody>> bodies;
    bodies.push_back(std::make_unique<btRigidBody>(btRigidBody::btRigidBodyConstructionInfo(0, nullptr, &floorShape)));
    bodies.back()->setWorldTransform(btTransform(btQuaternion::getIdentity(), btVector3(0, -0.5f, 0)));
    world->addRigidBody(bodies.back().get());
    for (const FallingBody& f : scene) {
      btCollisionShape* shape = f.box ? static_cast<btCollisionShape*>(&box) : &ball;
      btVector3 inertia;
      shape->calculateLocalInertia(1, inertia);
      btRigidBody::btRigidBodyConstructionInfo info(1, nullptr, shape, inertia);
      info.m_friction = 0.5f;
      bodies.push_back(std::make_unique<btRigidBody>(info));
      bodies.back()->setWorldTransform(btTransform(btQuaternion::getIdentity(), btVector3(f.x, f.y, f.z)));
      bodies.back()->setCcdMotionThreshold(0.2f);
      bodies.back()->setCcdSweptSphereRadius(0.32f);
      world->addRigidBody(bodies.back().get());
    }
    state.ResumeTiming();
    const auto start = std::chrono::steady_clock::now();
    for (int32_t i = 0; i < kFallingSteps; ++i) world->stepSimulation(kStep, 0);
    ns += std::chrono::duration<double, std::nano>(std::chrono::steady_clock::now() - start).count();
    steps += kFallingSteps;
    state.PauseTiming();
    for (auto& b : bodies) world->removeRigidBody(b.get());
    bodies.clear();
    world.reset();
    state.ResumeTiming();
  }
  const double peer = ns / static_cast<double>(steps);
  state.counters["us/step"] = peer / 1000.0;
  if (g_oursPerStepNs > 0) state.counters["ours/peer"] = g_oursPerStepNs / peer;
}
BENCHMARK(PeerFallingBodies)->Unit(benchmark::kMillisecond)->Iterations(3);

// The balls on the peer: Arg 0 its world with its defaults, 1 set up as
// ours (boxes kept for still bodies, its own swept contacts for bodies as
// fast as ours sweeps: a step beyond the ball's diameter).
void PeerFallingSpheresOntoAPlane(benchmark::State& state) {
  const std::vector<FallingBody> scene = FallingScene();
  const bool likeOurs = state.range(0) == 1;
  const double peer = TimeSteps(state, kSphereSteps, [&] {
    struct Peer {
      btDefaultCollisionConfiguration config;
      btCollisionDispatcher dispatcher{&config};
      btDbvtBroadphase broadphase;
      btSequentialImpulseConstraintSolver solver;
      btDiscreteDynamicsWorld world{&dispatcher, &broadphase, &solver, &config};
      btStaticPlaneShape plane{btVector3(0, 1, 0), 0};
      btSphereShape ball{0.4f};
      std::vector<std::unique_ptr<btRigidBody>> bodies;
      ~Peer() {
        for (auto& b : bodies) world.removeRigidBody(b.get());
      }
    };
    auto p = std::make_shared<Peer>();
    p->world.setGravity(btVector3(0, -9.8f, 0));
    if (likeOurs) bench::SetUpLikeOurs(p->world);
    p->bodies.push_back(std::make_unique<btRigidBody>(btRigidBody::btRigidBodyConstructionInfo(0, nullptr, &p->plane)));
    p->world.addRigidBody(p->bodies.back().get());
    btVector3 inertia;
    p->ball.calculateLocalInertia(1, inertia);
    for (const FallingBody& f : scene) {
      p->bodies.push_back(std::make_unique<btRigidBody>(btRigidBody::btRigidBodyConstructionInfo(1, nullptr, &p->ball, inertia)));
      p->bodies.back()->setWorldTransform(btTransform(btQuaternion::getIdentity(), btVector3(f.x, f.y, f.z)));
      if (likeOurs) {
        p->bodies.back()->setCcdMotionThreshold(0.8f);
        p->bodies.back()->setCcdSweptSphereRadius(0.32f);
      }
      p->world.addRigidBody(p->bodies.back().get());
    }
    return std::function<void()>([p] { p->world.stepSimulation(kStep, 0); });
  });
  if (g_oursSpheresPerStepNs > 0) state.counters["ours/peer"] = g_oursSpheresPerStepNs / peer;
}
BENCHMARK(PeerFallingSpheresOntoAPlane)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->Iterations(3);

void PeerRayCastsAtAMesh(benchmark::State& state) {
  bench::PeerMeshWorld peer(Mesh());
  const double ns = TimePeerRays(state, peer.World(), Mesh().rays);
  if (g_oursPerMeshRayNs > 0) state.counters["ours/peer"] = g_oursPerMeshRayNs / ns;
}
BENCHMARK(PeerRayCastsAtAMesh);
#endif

}  // namespace
}  // namespace engine
