// One frame of 1,000 characters walking among walls: every controller's
// velocity step, the pre-step and the world step. Reported per character.
// When the peer physics library is installed, the same scene runs on its
// kinematic character controller in the same program, and the second
// benchmark reports our per-character step over the peer's.
#include <benchmark/benchmark.h>

#include <chrono>
#include <memory>
#include <vector>

#ifdef HAVE_PEER_PHYSICS
#include <BulletCollision/CollisionDispatch/btGhostObject.h>
#include <BulletDynamics/Character/btKinematicCharacterController.h>
#include <btBulletDynamicsCommon.h>
#endif

#include "core/scene/scene_hooks.h"
#include "physics/body_groups.h"
#include "physics/character_controller.h"
#include "physics/physics_runtime.h"

namespace engine {
namespace {

constexpr int32_t kSide = 32;  // about 1,000 characters on a grid
constexpr float kStep = 1.0f / 60;
double g_oursPerCharacterNs = 0;

double PerCharacterNs(std::chrono::steady_clock::duration elapsed, int64_t frames) {
  return std::chrono::duration<double, std::nano>(elapsed).count() / static_cast<double>(frames) /
         static_cast<double>(kSide * kSide);
}

void CharactersAmongWalls(benchmark::State& state) {
  const int32_t side = kSide;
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
  SetPhysicsPreStepCallback(&PreStepAllControllers);
  std::vector<ControllerModel> models(static_cast<size_t>(side * side));
  std::vector<std::unique_ptr<CharacterControllerComponent>> controllers;
  const Float3 walk{2, 0, 0.3f};
  for (int32_t i = 0; i < side * side; ++i) {
    models[static_cast<size_t>(i)].position = {(i / side) * 4.0f - 62.0f, 0, (i % side) * 4.0f - 62.0f};
    auto c = std::make_unique<CharacterControllerComponent>();
    c->standingHeight = 1.8f;
    c->Attach(&models[static_cast<size_t>(i)]);
    c->SetExplicitVelocity(&walk);
    controllers.push_back(std::move(c));
  }
  const float dt = kStep;
  const auto start = std::chrono::steady_clock::now();
  for (auto _ : state) {
    for (auto& c : controllers) c->StepWithVelocity(dt);
    PhysicsScene::RunPrimaryStep(dt);
  }
  g_oursPerCharacterNs = PerCharacterNs(std::chrono::steady_clock::now() - start, state.iterations());
  state.counters["ns/character"] = g_oursPerCharacterNs;
  state.SetItemsProcessed(state.iterations() * static_cast<int64_t>(controllers.size()));
  controllers.clear();
  SetPhysicsPreStepCallback(nullptr);
  PhysicsScene::OnSceneUnload();
}
BENCHMARK(CharactersAmongWalls)->Unit(benchmark::kMillisecond);

#ifdef HAVE_PEER_PHYSICS
// The same floor, walls and walkers on the peer's kinematic character
// controller: capsules of the same height, the same walk per frame.
void PeerCharactersAmongWalls(benchmark::State& state) {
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
  for (int32_t i = 0; i < kSide * kSide; ++i) {
    auto ghost = std::make_unique<btPairCachingGhostObject>();
    ghost->setCollisionShape(&capsule);
    ghost->setCollisionFlags(btCollisionObject::CF_CHARACTER_OBJECT);
    ghost->setWorldTransform(
        btTransform(btQuaternion::getIdentity(), btVector3((i / kSide) * 4.0f - 62.0f, 0.9f, (i % kSide) * 4.0f - 62.0f)));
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
  const double peer = PerCharacterNs(std::chrono::steady_clock::now() - start, state.iterations());
  state.counters["ns/character"] = peer;
  if (g_oursPerCharacterNs > 0) state.counters["ours/peer"] = g_oursPerCharacterNs / peer;
  state.SetItemsProcessed(state.iterations() * static_cast<int64_t>(controllers.size()));
  for (auto& c : controllers) world.removeAction(c.get());
  for (auto& g : ghosts) world.removeCollisionObject(g.get());
  for (auto& o : statics) world.removeCollisionObject(o.get());
}
BENCHMARK(PeerCharactersAmongWalls)->Unit(benchmark::kMillisecond);
#endif

}  // namespace
}  // namespace engine
